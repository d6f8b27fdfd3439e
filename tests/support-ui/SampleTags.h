#pragma once

#include "tags/TagSuggestion.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vt::test {

/// A tag as the views receive it, made up for a widget test: a fresh id, the name
/// lower-cased as its canonical key.
inline TagSuggestion sampleTag(const QString& name, QStringList path = {}, qint64 usageCount = 1,
                               std::optional<QString> matchedAlias = std::nullopt)
{
    TagSuggestion tag;
    tag.id = QUuid::createUuid();
    tag.canonicalKey = name.toLower();
    tag.displayName = name;
    tag.path = std::move(path);
    tag.usageCount = usageCount;
    tag.matchedAlias = std::move(matchedAlias);
    return tag;
}

/// The display names of tags, in list order, for comparing what a view holds.
inline QStringList displayNames(const QList<TagSuggestion>& tags)
{
    QStringList names;
    for (const TagSuggestion& tag : tags)
        names.append(tag.displayName);
    return names;
}

} // namespace vt::test
