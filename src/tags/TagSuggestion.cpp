/*
 * Builds tag snapshots from database rows, together with the ancestor path shown beside each name.
 * A row conversion hands the row's parent id to a TagAncestry, which climbs the hierarchy and
 * keeps what it has read. Callers converting several rows should pass one TagAncestry to all of
 * them, because the overload taking a connection starts with an empty store on each call.
 */
#include "tags/TagSuggestion.h"

#include "platform/TextRules.h"
#include "platform/db/Codec.h"

#include <algorithm>

namespace vt {

const QString TagSuggestion::pathSeparator = QStringLiteral(" \u203A ");

QString TagSuggestion::joinedPath(const QStringList& entries)
{
    return entries.join(pathSeparator);
}

QString TagSuggestion::pathText() const
{
    return joinedPath(path);
}

QString TagSuggestion::pathWithName() const
{
    return joinedPath(path + QStringList{displayName});
}

std::optional<TagAncestry::Ancestor> TagAncestry::ancestor(const QUuid& id)
{
    if (const auto found = m_read.constFind(id); found != m_read.constEnd())
        return *found;
    std::optional<Ancestor> result;
    // By primary key and with no condition on deleted_at: a merged-away
    // parent still shows in the path and the walk goes on through it.
    if (const auto row = m_db.fetchOne(QStringLiteral("SELECT canonical_key, parent_id FROM tag WHERE id = ?"), db::args(id)))
        result = Ancestor{row->get<QString>(u"canonical_key"), row->get<std::optional<QUuid>>(u"parent_id")};
    // A miss is stored as well, as an empty optional, so an id that names no row is not queried
    // again.
    m_read.insert(id, result);
    return result;
}

QStringList TagAncestry::pathAbove(const std::optional<QUuid>& parent)
{
    QStringList path;
    std::optional<QUuid> cursor = parent;
    // With "water" as the parent and "nature" above it, the first step gives [water], the second
    // puts nature in front, and the empty parent of nature ends the loop.
    for (int step = 0; step < maximumDepth && cursor; ++step) {
        const auto found = ancestor(*cursor);
        if (!found)
            break;
        path.prepend(found->canonicalKey);
        cursor = found->parentID;
    }
    return path;
}

TagSuggestion TagSuggestion::fromRow(const db::Row& row, db::Connection& db)
{
    TagAncestry ancestry(db);
    return fromRow(row, ancestry);
}

TagSuggestion TagSuggestion::fromRow(const db::Row& row, TagAncestry& ancestry)
{
    TagSuggestion suggestion;
    suggestion.id = row.get<QUuid>(u"id");
    suggestion.displayName = row.get<QString>(u"display_name");
    const auto matched = row.get<std::optional<QString>>(u"matched");
    suggestion.path = ancestry.pathAbove(row.get<std::optional<QUuid>>(u"parent_id"));
    suggestion.canonicalKey = row.get<QString>(u"canonical_key");
    // A kind that is null or unknown reads as subject instead of failing the whole row.
    suggestion.kind = fromText<TagKind>(row.get<std::optional<QString>>(u"kind").value_or(QString())).value_or(TagKind::subject);
    suggestion.usageCount = row.get<std::optional<qint64>>(u"usage_count").value_or(0);
    if (matched && !TextRules::canonicallyEqual(*matched, TextRules::trimAndFold(suggestion.displayName)))
        suggestion.matchedAlias = *matched;
    return suggestion;
}

void TagSuggestion::insertInNameOrder(QList<TagSuggestion>& tags, const TagSuggestion& tag)
{
    tags.append(tag);
    std::stable_sort(tags.begin(), tags.end(), [](const TagSuggestion& a, const TagSuggestion& b) {
        return TextRules::codePointLess(a.displayName, b.displayName);
    });
}

} // namespace vt
