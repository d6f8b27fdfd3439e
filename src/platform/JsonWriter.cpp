/*
 * Serializes a QJsonValue tree by recursion: write() starts an empty buffer and writeValue()
 * appends to it, going one level deeper for each array element and object member. Object members
 * are first copied out and sorted, so their order follows the options. Line breaks and indentation
 * come from newline(), which lets one traversal serve both layouts. A value with no JSON form
 * raises JsonEncodingError, and the partly filled buffer is dropped with it.
 */
#include "platform/JsonWriter.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <vector>
#include <cmath>

namespace vt {

namespace {

// One object member while its object is being sorted. The key's UTF-8 form is made once here, so
// that the comparators need not convert it again at each comparison.
struct Member {
    QString key;
    // These bytes put U+FF5E (EF BD 9E) before U+1F600 (F0 9F 98 80); UTF-16 units would reverse
    // the two, because the surrogate D83D is below FF5E.
    QByteArray utf8;
    QJsonValue value;
};

void appendNumber(QByteArray& out, const QJsonValue& value)
{
    const double number = value.toDouble();
    if (!std::isfinite(number))
        throw JsonEncodingError(QStringLiteral("Unable to encode the number %1 as JSON: JSON has no form for it.")
                                    .arg(QString::number(number)));
    // QJsonValue gives a whole double in range the integer type, so 4.0 is written as 4.
    const QCborValue cbor = QCborValue::fromJsonValue(value);
    // Large enough for both forms: a 64-bit integer takes at most 20 characters and a
    // shortest-form double at most 24.
    char buffer[32];
    std::to_chars_result result;
    if (cbor.isInteger())
        result = std::to_chars(buffer, buffer + sizeof buffer, cbor.toInteger());
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, number);
    // to_chars writes no terminating zero, so the length has to come from its end pointer.
    out.append(buffer, result.ptr - buffer);
}

} // namespace

QByteArray JsonWriter::write(const QJsonValue& value) const
{
    QByteArray out;
    writeValue(out, value, 0);
    return out;
}

// At depth 2 with an indentWidth of 2 this adds a line break and four spaces. In the compact
// layout it adds nothing, so callers need not test the layout.
void JsonWriter::newline(QByteArray& out, int depth) const
{
    if (m_options.layout != Layout::pretty)
        return;
    out.append('\n');
    out.append(QByteArray(depth * m_options.indentWidth, ' '));
}

void JsonWriter::writeValue(QByteArray& out, const QJsonValue& value, int depth) const
{
    switch (value.type()) {
    case QJsonValue::Null:
        out.append("null");
        return;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        return;
    case QJsonValue::Double:
        appendNumber(out, value);
        return;
    case QJsonValue::String:
        writeString(out, value.toString());
        return;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        out.append('[');
        // Returning before any newline() keeps an empty array as "[]" in the pretty layout too.
        if (array.isEmpty()) {
            out.append(']');
            return;
        }
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                out.append(',');
            newline(out, depth + 1);
            writeValue(out, array.at(i), depth + 1);
        }
        newline(out, depth);
        out.append(']');
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        out.append('{');
        if (object.isEmpty()) {
            out.append('}');
            return;
        }
        std::vector<Member> members;
        members.reserve(object.size());
        for (auto it = object.begin(); it != object.end(); ++it)
            members.push_back(Member{it.key(), it.key().toUtf8(), it.value()});
        // keyLess has to be a strict weak ordering, as the sort requires. Keys it treats as equal
        // stay in the object's own iteration order because the sort is stable.
        if (m_options.keyLess) {
            std::stable_sort(members.begin(), members.end(),
                             [&](const Member& a, const Member& b) { return m_options.keyLess(a.key, b.key); });
        } else if (m_options.keyOrder == KeyOrder::caseInsensitive) {
            std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
                const int folded = a.key.compare(b.key, Qt::CaseInsensitive);
                // "A" and "a" fold to the same text, so their bytes decide: 0x41 comes before
                // 0x61.
                return folded != 0 ? folded < 0 : a.utf8 < b.utf8;
            });
        } else {
            // UTF-8 byte order is code point order; QString's own order (UTF-16 units) is not.
            std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.utf8 < b.utf8; });
        }
        bool first = true;
        for (const Member& member : members) {
            if (!first)
                out.append(',');
            first = false;
            newline(out, depth + 1);
            writeString(out, member.key);
            out.append(m_options.layout == Layout::pretty ? " : " : ":");
            writeValue(out, member.value, depth + 1);
        }
        newline(out, depth);
        out.append('}');
        return;
    }
    case QJsonValue::Undefined:
        break;
    }
    throw JsonEncodingError(QStringLiteral("Unable to encode an undefined value as JSON."));
}

void JsonWriter::writeString(QByteArray& out, const QString& text) const
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    for (const char c : utf8) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the control
        // character test below.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '/':
            out.append(m_options.escapeSlash ? "\\/" : "/");
            break;
        default:
            if (byte < 0x20) {
                out.append("\\u00");
                out.append(hex[byte >> 4]);
                out.append(hex[byte & 0xF]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

} // namespace vt
