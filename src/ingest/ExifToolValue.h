#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>
#include <variant>

namespace vt {

/// One value of the metadata tool's JSON output: a text, a number or anything else.
class ExifToolValue {
public:
    struct Other {
        friend bool operator==(Other, Other) = default;
    };

    ExifToolValue() = default;
    explicit ExifToolValue(QString text)
        : m_value(std::move(text))
    {
    }
    explicit ExifToolValue(double number)
        : m_value(number)
    {
    }

    /// A JSON number becomes a number and a JSON text a text; anything else is "other".
    static ExifToolValue fromJson(const QJsonValue& value);

    /// A non-empty text unchanged, or a number written as text; nothing otherwise.
    std::optional<QString> stringValue() const;
    /// A number, or a text (trimmed of blanks) that is a C-locale number as a whole.
    std::optional<double> doubleValue() const;
    /// The number truncated toward zero; nothing when it is not finite or outside 64 bits.
    std::optional<qint64> intValue() const;

    /// Writes a number as the tool's text would read: whole numbers without a fraction,
    /// others as the shortest round-tripping text, in exponent form below 0.0001.
    static QString numberText(double number);

    friend bool operator==(const ExifToolValue&, const ExifToolValue&) = default;

private:
    std::variant<Other, QString, double> m_value;
};

} // namespace vt
