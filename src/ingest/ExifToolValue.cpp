/*
 * Holds one JSON value as a text, a number or neither, and reads it back in the form the caller
 * asks for. A number asked for as text goes through numberText(), a text asked for as a number
 * through the decimal parser. intValue() builds on doubleValue(), so the text "12.7" and the
 * number 12.7 both give 12.
 */
#include "ingest/ExifToolValue.h"

#include "ingest/CaptureTextReaders.h"
#include "platform/TextRules.h"

#include <QLocale>

#include <cmath>

namespace vt {

namespace {

// 2^63 as a double: the first value past the signed 64-bit range.
constexpr double twoTo63 = 9223372036854775808.0;

std::optional<qint64> truncated(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::trunc(value);
    // The upper bound is exclusive because -2^63 fits a signed 64-bit integer and 2^63 does not.
    // The check comes before the cast, since casting an out-of-range double is undefined.
    if (whole < -twoTo63 || whole >= twoTo63)
        return std::nullopt;
    return static_cast<qint64>(whole);
}

} // namespace

ExifToolValue ExifToolValue::fromJson(const QJsonValue& value)
{
    if (value.isDouble())
        return ExifToolValue(value.toDouble());
    if (value.isString())
        return ExifToolValue(value.toString());
    return {};
}

std::optional<QString> ExifToolValue::stringValue() const
{
    if (const auto* text = std::get_if<QString>(&m_value))
        return text->isEmpty() ? std::nullopt : std::optional<QString>(*text);
    if (const auto* number = std::get_if<double>(&m_value))
        return numberText(*number);
    return std::nullopt;
}

std::optional<double> ExifToolValue::doubleValue() const
{
    if (const auto* number = std::get_if<double>(&m_value))
        return *number;
    if (const auto* text = std::get_if<QString>(&m_value))
        return capture::parseDecimal(TextRules::trimmedOfBlanks(*text));
    return std::nullopt;
}

std::optional<qint64> ExifToolValue::intValue() const
{
    if (const auto value = doubleValue())
        return truncated(*value);
    return std::nullopt;
}

QString ExifToolValue::numberText(double number)
{
    if (!std::isfinite(number))
        return QString::number(number);
    // 50.0 gives "50", while 1e20 fails truncated() and gives "1e+20".
    if (std::trunc(number) == number) {
        if (const auto whole = truncated(number))
            return QString::number(*whole);
        // A whole number beyond 64 bits has no integer text; keep it short.
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    const double magnitude = std::fabs(number);
    // 0.00005 gives "5e-05", while 0.0001 still gives "0.0001".
    if (magnitude != 0 && magnitude < 0.0001)
        return QString::number(number, 'e', QLocale::FloatingPointShortest);
    return QString::number(number, 'f', QLocale::FloatingPointShortest);
}

} // namespace vt
