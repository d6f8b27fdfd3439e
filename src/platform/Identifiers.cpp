#include "platform/Identifiers.h"

namespace vt {

std::optional<QUuid> uuidFromText(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (int i = 0; i < 36; ++i) {
        const char16_t c = text[i].unicode();
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphenPlace ? c != u'-' : !hex)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

std::optional<QUuid> uuidFromBlobOrText(const QByteArray& bytes)
{
    if (bytes.size() == 16)
        return QUuid::fromRfc4122(bytes);
    if (bytes.size() == 36)
        return uuidFromText(QString::fromLatin1(bytes));
    return std::nullopt;
}

} // namespace vt
