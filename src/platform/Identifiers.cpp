#include "platform/Identifiers.h"

namespace vt {

namespace {

// Only the hyphenated form, either case: QUuid would also take braces and
// other lengths, which the catalogue never writes.
char16_t unit(QChar c) { return c.unicode(); }
char16_t unit(char c) { return char16_t(uchar(c)); }

template <typename Text>
bool isHyphenated(Text text)
{
    if (text.size() != 36)
        return false;
    for (int i = 0; i < 36; ++i) {
        const char16_t c = unit(text[i]);
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphenPlace ? c != u'-' : !hex)
            return false;
    }
    return true;
}

} // namespace

std::optional<QUuid> uuidFromText(QStringView text)
{
    return isHyphenated(text) ? std::optional(QUuid::fromString(text)) : std::nullopt;
}

std::optional<QUuid> uuidFromText(QUtf8StringView text)
{
    // Checked to be ASCII, so Latin-1 reads it as well.
    return isHyphenated(text) ? std::optional(QUuid::fromString(QLatin1StringView(text.data(), text.size()))) : std::nullopt;
}

std::optional<QUuid> uuidFromBytes(QByteArrayView bytes)
{
    if (bytes.size() == 16)
        return QUuid::fromRfc4122(bytes);
    if (bytes.size() == 36)
        return uuidFromText(QUtf8StringView(bytes.data(), bytes.size()));
    return std::nullopt;
}

std::optional<QUuid> uuidFromBlobOrText(const QByteArray& bytes) { return uuidFromBytes(bytes); }

} // namespace vt
