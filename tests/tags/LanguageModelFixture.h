#pragma once

#include "TagCatalogue.h"

#include "platform/LanguageModel.h"
#include "tags/TagRepository.h"

#include <QLocale>

#include <memory>

namespace vt::test {

/// Sets the default locale for one test and puts the old one back.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_previous); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    QLocale m_previous;
};

/// Makes every read of the tag vocabulary fail from now on.
inline void breakTagReads(TagCatalogue& catalogue)
{
    catalogue.write([](db::Connection& c) { c.execute(QStringLiteral("DROP TABLE tag_localization"), {}); });
}

inline QStringList keysOf(const QList<TagSuggestion>& tags)
{
    QStringList keys;
    for (const auto& tag : tags)
        keys.append(tag.canonicalKey);
    return keys;
}

} // namespace vt::test
