#include "tags/ClipList.h"

#include "catalogue/LibraryRepository.h"
#include "platform/db/Codec.h"
#include "tags/SearchQuery.h"

#include <algorithm>

namespace vt {

namespace {

QList<QUuid> collectionIDs(db::Connection& db, const QUuid& collectionID)
{
    const std::optional<SmartCollection> collection = LibraryRepository::fetchSmartCollection(db, collectionID);
    QList<QUuid> all = LibraryRepository::assetIDs(db, std::nullopt);
    // Blank search text shows the base list, every library's clips.
    if (!collection || collection->query.trimmed().isEmpty())
        return all;
    const SearchQuery query{QStringView(collection->query)};
    if (query.isEmpty())
        return all.mid(0, ClipList::searchLimit);
    const QSet<QUuid> matching = query.matchingAssetIDs(db, std::nullopt);
    QList<QUuid> ids;
    for (const QUuid& id : std::as_const(all)) {
        if (ids.size() == ClipList::searchLimit)
            break;
        if (matching.contains(id))
            ids.append(id);
    }
    return ids;
}

} // namespace

QList<QUuid> ClipList::ids(db::Connection& db, const ClipListScope& scope)
{
    switch (scope.kind) {
    case ClipListScope::Kind::allLibraries:
        return LibraryRepository::assetIDs(db, std::nullopt);
    case ClipListScope::Kind::library:
        return LibraryRepository::assetIDs(db, scope.id);
    case ClipListScope::Kind::tag:
        return LibraryRepository::assetIDsTaggedWith(db, scope.id);
    case ClipListScope::Kind::collection:
        return collectionIDs(db, scope.id);
    }
    return {};
}

ClipList::Head ClipList::head(db::Connection& db, const ClipListScope& scope, int limit)
{
    QString condition;
    db::Arguments arguments;
    switch (scope.kind) {
    case ClipListScope::Kind::allLibraries:
        condition = QStringLiteral(" ORDER BY rowid DESC");
        break;
    case ClipListScope::Kind::library:
        condition = QStringLiteral(" AND library_id = ? ORDER BY availability DESC, rowid DESC");
        arguments = db::args(scope.id);
        break;
    case ClipListScope::Kind::tag:
        condition = QStringLiteral(" AND id IN (SELECT asset_id FROM asset_tag WHERE tag_id = ?)");
        arguments = db::args(scope.id);
        break;
    case ClipListScope::Kind::collection: {
        // A collection holds a search's clips at most: its whole list is short.
        const QList<QUuid> all = ids(db, scope);
        return {all.mid(0, std::max(limit, 0)), all.size()};
    }
    }
    // The order of ids(): newest first, the row id breaking ties. No index orders
    // the clips by date, so the scope is read once: that one pass counts it and
    // keeps the newest, where ORDER BY ... LIMIT and COUNT(*) would take two.
    // Clips are mostly added in row order, so the rows are read backwards where the
    // table or the library's index gives that order without a sort: the newest come
    // first, and nearly every later row is passed over with one comparison.
    db::Connection::UuidHead read = db.firstUuidsInDescendingOrder(
        QStringLiteral("SELECT id, added_at, rowid FROM asset WHERE deleted_at IS NULL") + condition, arguments, std::max(limit, 0));
    return {std::move(read.ids), read.count};
}

QList<QUuid> ClipList::page(const QList<QUuid>& ids, qsizetype index)
{
    if (index < 0 || index * pageSize >= ids.size())
        return {};
    return ids.mid(index * pageSize, pageSize);
}

QList<AssetListItem> ClipList::items(db::Connection& db, const QList<QUuid>& ids)
{
    return LibraryRepository::listItems(db, ids);
}

QCoro::Task<QList<QUuid>> ClipList::ids(AppDatabase database, ClipListScope scope)
{
    auto read = database.pool->read([scope](db::Connection& db) { return ids(db, scope); });
    co_return co_await std::move(read);
}

QCoro::Task<QList<AssetListItem>> ClipList::items(AppDatabase database, QList<QUuid> ids)
{
    auto read = database.pool->read([ids = std::move(ids)](db::Connection& db) { return items(db, ids); });
    co_return co_await std::move(read);
}

} // namespace vt
