/*
 * Runs a search text against the catalogue in two steps: SearchQuery finds the matching ids, then
 * the list items are fetched for them up to the search limit.
 */
#include "tags/ClipSearch.h"

#include "tags/SearchQuery.h"

namespace vt {

std::optional<QUuid> ClipSearch::libraryOf(const ClipListScope& scope)
{
    if (scope.kind == ClipListScope::Kind::library)
        return scope.id;
    return std::nullopt;
}

QList<AssetListItem> ClipSearch::results(db::Connection& db, const QString& text, const std::optional<QUuid>& libraryID)
{
    const SearchQuery query(text);
    // No match set is passed here, which leaves the list unfiltered; an empty set, handled below,
    // means that nothing matched.
    if (query.isEmpty())
        return SearchQuery::fetchListItems(db, ClipList::searchLimit, libraryID, std::nullopt);
    const QSet<QUuid> matches = query.matchingAssetIDs(db, libraryID);
    if (matches.isEmpty())
        return {};
    return SearchQuery::fetchListItems(db, ClipList::searchLimit, libraryID, matches);
}

QCoro::Task<QList<AssetListItem>> ClipSearch::results(AppDatabase database, QString text, std::optional<QUuid> libraryID)
{
    auto read = database.pool->read([text = std::move(text), libraryID](db::Connection& db) { return results(db, text, libraryID); });
    co_return co_await std::move(read);
}

} // namespace vt
