#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <functional>

namespace vt {

/// A value that JSON cannot carry (a non-finite number) was handed to the writer.
class JsonEncodingError : public Error {
public:
    using Error::Error;
};

/// Turns a QJsonValue into exact, reproducible JSON bytes. Unlike QJsonDocument
/// it lets the caller fix the order of object keys, whether "/" is escaped and
/// the layout, and it refuses NaN and infinities instead of writing null.
///
/// Numbers: a whole number within 64-bit range is written as an integer
/// (QJsonValue keeps no difference between 4 and 4.0); any other number in its
/// shortest form that reads back to the same double. Strings: '"', '\\' and
/// control characters are escaped; everything else is written as UTF-8.
class JsonWriter {
public:
    enum class KeyOrder {
        byteWise,        ///< by the keys' UTF-8 bytes (code point order)
        caseInsensitive, ///< by the case-folded keys, ties by their bytes ("filename" before "fileSize")
    };
    enum class Layout {
        pretty,  ///< one member or element per line, `"key" : value`, nested levels indented
        compact, ///< no whitespace at all
    };

    struct Options {
        KeyOrder keyOrder = KeyOrder::byteWise;
        bool escapeSlash = false; ///< write "/" as "\/"
        Layout layout = Layout::pretty;
        int indentWidth = 2; ///< spaces per level in the pretty layout
        /// Overrides keyOrder when set: true when the first key comes before the second.
        std::function<bool(const QString&, const QString&)> keyLess = {};
    };

    JsonWriter() = default;
    explicit JsonWriter(Options options)
        : m_options(std::move(options))
    {
    }

    const Options& options() const { return m_options; }

    /// The JSON text of `value`, with no trailing newline. Throws JsonEncodingError
    /// for a non-finite number or an undefined value anywhere inside it.
    QByteArray write(const QJsonValue& value) const;

private:
    void writeValue(QByteArray& out, const QJsonValue& value, int depth) const;
    void writeString(QByteArray& out, const QString& text) const;
    void newline(QByteArray& out, int depth) const;

    Options m_options;
};

} // namespace vt
