/*
 * Reads and changes libraries, collections and clips through SQL that mostly treats a row with
 * `deleted_at` set as gone. The static functions do the work on a connection whose transaction the
 * caller holds; the asynchronous ones wrap them, or a write of their own, in a pool task, and the
 * generators rerun them as live queries. Removal only stamps rows, so anything derived from live
 * clips, such as tag usage, has to be recounted afterwards in the same write.
 */
#include "catalogue/LibraryRepository.h"

#include "catalogue/AssetListItemRequest.h"
#include "catalogue/DuplicateFinder.h"
#include "catalogue/RecordMappings.h"
#include "platform/db/ObservationQueue.h"

namespace vt {

namespace {

// The one recount of tag usage over live clips, of the tags `which` selects (a condition on
// `t`, empty for every tag). Rows whose count is right are left alone: a recount that changes
// nothing (every launch's) then wakes no live query that reads tags.
void recountTagsWhere(db::Connection& db, const QString& which, const db::Arguments& arguments)
{
    // The inner COUNT gives 0 for a tag without live clips, so such tags are reset too. IS NOT
    // also compares NULL, where <> would skip the row. A stored 3 with two live uses becomes 2; a
    // stored 2 is not touched.
    db.execute(QStringLiteral("UPDATE tag\n"
                              "SET usage_count = counted.uses\n"
                              "FROM (\n"
                              "    SELECT t.id AS id, (\n"
                              "        SELECT COUNT(*)\n"
                              "        FROM asset_tag at\n"
                              "        JOIN asset a ON a.id = at.asset_id\n"
                              "        WHERE at.tag_id = t.id AND a.deleted_at IS NULL\n"
                              "    ) AS uses\n"
                              "    FROM tag t%1\n"
                              ") AS counted\n"
                              "WHERE tag.id = counted.id AND tag.usage_count IS NOT counted.uses")
                   .arg(which.isEmpty() ? QString() : QStringLiteral(" WHERE ") + which),
               arguments);
}

} // namespace

// Builds one UPDATE from the assignments, the stamp and the caller's condition. Column names and
// `where` become part of the SQL text; the values are bound.
void LibraryRepository::markChanged(db::Connection& db, const QDateTime& now, const QList<db::Assignment>& assignments,
                                    const QString& where, const db::Arguments& arguments)
{
    QStringList sets;
    db::Arguments all;
    for (const db::Assignment& assignment : assignments) {
        sets.append(assignment.column + QStringLiteral(" = ?"));
        all.append(assignment.value);
    }
    // Dates are stored as fixed-width UTC text, so the later of two is the larger.
    sets.append(QStringLiteral("updated_at = MAX(updated_at, ?)"));
    // Values bind by position, so they follow the text: the assignments, then the time for MAX,
    // then the arguments of `where`. Another order would put values in the wrong columns.
    all.append(db::encodeValue(now));
    all += arguments;
    db.execute(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(db::tableName<Asset>(), sets.join(QStringLiteral(", ")), where), all);
}

void LibraryRepository::recountTags(db::Connection& db, const QList<QUuid>& tagIDs)
{
    // Each tag's count depends on that tag alone, so the ids can be recounted chunk by chunk. The
    // marks follow IN directly and so bring their own parentheses.
    db::forEachIdChunk(tagIDs, [&](const QString& marks, const db::Arguments& ids) { recountTagsWhere(db, QStringLiteral("t.id IN ") + marks, ids); });
}

void LibraryRepository::recountTags(db::Connection& db)
{
    // The empty condition drops the inner WHERE, so the statement covers the whole tag table.
    recountTagsWhere(db, QString(), {});
}

QList<Library> LibraryRepository::liveLibraries(db::Connection& db)
{
    return db::fetchAll<Library>(db, QStringLiteral("WHERE deleted_at IS NULL ORDER BY name"));
}

QCoro::Task<QList<Library>> LibraryRepository::liveLibraries() const
{
    // The local copy keeps the pool alive while the task is suspended; after this line the
    // coroutine no longer reads the repository, which may be gone by then.
    auto pool = database.pool;
    auto read = pool->read([](db::Connection& db) { return liveLibraries(db); });
    co_return co_await std::move(read);
}

void LibraryRepository::addLibrary(db::Connection& db, const Library& library, const std::optional<Volume>& volume)
{
    // The volume goes in first because the library can name it in `volumeID`. An existing volume
    // row is kept as it is, so several libraries can share one.
    if (volume)
        db::insert(db, *volume, db::Conflict::ignore);
    db::insert(db, library);
}

qint64 LibraryRepository::markScanned(db::Connection& db, const QUuid& libraryID, const QDateTime& at)
{
    // Both columns take the same time. The condition is the id alone, so a soft-deleted library is
    // stamped too; an unknown id changes nothing and returns 0.
    return db::updateColumns<Library>(db, {{QStringLiteral("last_scan_at"), db::encodeValue(at)}, {QStringLiteral("updated_at"), db::encodeValue(at)}},
                                      QStringLiteral("id = ?"), db::args(libraryID));
}

QList<SmartCollection> LibraryRepository::liveCollections(db::Connection& db)
{
    return db::fetchAll<SmartCollection>(db, QStringLiteral("WHERE deleted_at IS NULL ORDER BY name"));
}

void LibraryRepository::saveCollection(db::Connection& db, const SmartCollection& collection)
{
    db::insert(db, collection);
}

std::optional<SmartCollection> LibraryRepository::fetchSmartCollection(db::Connection& db, const QUuid& id)
{
    return db::fetchOne<SmartCollection>(db, QStringLiteral("WHERE id = ?"), db::args(id));
}

QCoro::Task<QList<QUuid>> LibraryRepository::removeLibrary(QUuid id) const
{
    // Taken once, before the write is queued, so the library and its clips carry exactly the same
    // deletion time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto pool = database.pool;
    // The task is made before it is awaited: GCC 12 destroys the captures of a
    // lambda made inside a co_await expression twice.
    auto write = pool->write([id, now](db::Connection& db) {
        // Read the ids first: the soft delete below hides these rows.
        QList<QUuid> removed;
        db.forEachRow(QStringLiteral("SELECT id FROM asset WHERE library_id = ? AND deleted_at IS NULL"), db::args(id),
                      [&](const db::Row& row) { removed.append(row.at<QUuid>(0)); });
        // Shared by both updates below. The pending state marks the deletion as a change still to
        // be synced.
        const QList<db::Assignment> stamp{{QStringLiteral("deleted_at"), db::encodeValue(now)},
                                          {QStringLiteral("updated_at"), db::encodeValue(now)},
                                          {QStringLiteral("sync_state"), db::encodeValue(SyncState::pending)}};
        db::updateColumns<Library>(db, stamp, QStringLiteral("id = ?"), db::args(id));
        // Clips deleted earlier are left out, so they keep their own deletion time and match the
        // ids collected above.
        db::updateColumns<Asset>(db, stamp, QStringLiteral("library_id = ? AND deleted_at IS NULL"), db::args(id));
        // Must come after the clips are stamped, as the recount skips deleted clips; before it,
        // the removed ones would still count. Every tag is recounted because the removed clips may
        // carry any of them.
        recountTags(db);
        return removed;
    });
    co_return co_await std::move(write);
}

QCoro::Task<void> LibraryRepository::deleteCollection(QUuid id) const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto pool = database.pool;
    // Captures copies, not `this`, so the write does not depend on the repository living on. An id
    // that matches no collection changes nothing.
    auto write = pool->write([id, now](db::Connection& db) {
        db::updateColumns<SmartCollection>(db,
                                           {{QStringLiteral("deleted_at"), db::encodeValue(now)},
                                            {QStringLiteral("updated_at"), db::encodeValue(now)},
                                            {QStringLiteral("sync_state"), db::encodeValue(SyncState::pending)}},
                                           QStringLiteral("id = ?"), db::args(id));
    });
    co_await std::move(write);
}

QCoro::Task<void> LibraryRepository::saveCollection(SmartCollection collection) const
{
    auto pool = database.pool;
    auto write = pool->write([collection](db::Connection& db) { saveCollection(db, collection); });
    co_await std::move(write);
}

QCoro::Task<void> LibraryRepository::insertMarker(AssetMarker marker) const
{
    auto pool = database.pool;
    auto write = pool->write([marker](db::Connection& db) { insertMarker(db, marker); });
    co_await std::move(write);
}

namespace {

// Newest first; the row id breaks ties so that raising the limit pages
// without repeating or skipping clips.
const QString kNewestFirst = QStringLiteral(" ORDER BY \"asset\".\"added_at\" DESC, \"asset\".rowid DESC LIMIT ?");

} // namespace

QList<AssetListItem> LibraryRepository::assets(db::Connection& db, const std::optional<QUuid>& inLibrary, int limit)
{
    // The newest clips are picked from the clip table alone, then joined:
    // joining first would look up the parts of every clip of the scope.
    const QString scope = inLibrary ? QStringLiteral("s.\"deleted_at\" IS NULL AND s.\"library_id\" = ?") : QStringLiteral("s.\"deleted_at\" IS NULL");
    // Bound in the order of the placeholders: the library id if there is one, the limit of the
    // inner pick, then the limit in kNewestFirst.
    db::Arguments arguments;
    if (inLibrary)
        arguments.append(db::encodeValue(*inLibrary));
    arguments.append(qint64(limit));
    // The limit is bound a second time for the outer query, which must sort again because IN keeps
    // no order. With a limit of 200 over 50,000 clips, the inner query picks 200 row ids and only
    // those are joined.
    arguments.append(qint64(limit));
    return fetchAssetListItems(db,
                               QStringLiteral("WHERE \"asset\".rowid IN (SELECT s.rowid FROM \"asset\" s WHERE ") + scope
                                   + QStringLiteral(" ORDER BY s.\"added_at\" DESC, s.rowid DESC LIMIT ?)") + kNewestFirst,
                               arguments);
}

QList<AssetListItem> LibraryRepository::assetsTaggedWith(db::Connection& db, const QUuid& tagID, int limit)
{
    // The limit comes last because kNewestFirst ends the statement with its placeholder. SQLite
    // reads a negative limit as no limit.
    return fetchAssetListItems(db,
                               QStringLiteral("WHERE \"asset\".\"deleted_at\" IS NULL AND \"asset\".\"id\" IN (SELECT asset_id FROM asset_tag WHERE tag_id = ?)")
                                   + kNewestFirst,
                               db::args(tagID, qint64(limit)));
}

namespace {

// The clips the condition picks, newest first with the row id breaking ties,
// read from the clip table's own columns (no joined table). Sorted in memory:
// no index orders clips by when they were added, and the temporary b-tree
// SQLite would build takes about three times as long over a large library.
QList<QUuid> idsNewestFirst(db::Connection& db, const QString& condition, const db::Arguments& arguments)
{
    // `condition` is appended to an existing WHERE, so it must be empty or begin with " AND". The
    // columns after the id are the sort keys, in order of weight: the time added, then the row id.
    return db.uuidsInDescendingOrder(QStringLiteral("SELECT \"id\", \"added_at\", rowid FROM \"asset\" WHERE \"deleted_at\" IS NULL") + condition,
                                     arguments);
}

} // namespace

QList<QUuid> LibraryRepository::assetIDs(db::Connection& db, const std::optional<QUuid>& inLibrary)
{
    if (inLibrary)
        return idsNewestFirst(db, QStringLiteral(" AND \"library_id\" = ?"), db::args(*inLibrary));
    return idsNewestFirst(db, QString(), {});
}

QList<QUuid> LibraryRepository::assetIDsTaggedWith(db::Connection& db, const QUuid& tagID)
{
    // The subquery only tests membership, so a clip appears once however its tag rows are stored.
    // Tag rows of deleted clips drop out through the base condition.
    return idsNewestFirst(db, QStringLiteral(" AND \"id\" IN (SELECT asset_id FROM asset_tag WHERE tag_id = ?)"), db::args(tagID));
}

// Works in two passes, since a query with IN returns rows in no promised order: the chunks fill a
// hash by id, then the ids are walked in the caller's order. For C, A, B with B deleted the result
// is C, A.
QList<AssetListItem> LibraryRepository::listItems(db::Connection& db, const QList<QUuid>& ids)
{
    QHash<QUuid, AssetListItem> found;
    found.reserve(ids.size());
    db::forEachIdChunk(ids, [&](const QString& placeholders, const db::Arguments& arguments) {
        const QList<AssetListItem> chunk = fetchAssetListItems(
            db, QStringLiteral("WHERE \"asset\".\"deleted_at\" IS NULL AND \"asset\".\"id\" IN ") + placeholders, arguments);
        for (const AssetListItem& item : chunk)
            found.insert(item.id(), item);
    });
    QList<AssetListItem> items;
    items.reserve(found.size());
    // An id missing from the hash is skipped, so the result can be shorter than `ids` and
    // positions in the two lists need not match. An id given twice yields its item twice.
    for (const QUuid& id : ids)
        if (const auto it = found.constFind(id); it != found.cend())
            items.append(*it);
    return items;
}

QCoro::Task<QList<AssetListItem>> LibraryRepository::listItems(QList<QUuid> ids) const
{
    auto pool = database.pool;
    // The list moves into the lambda, so the read owns its ids and the caller's list may go.
    auto read = pool->read([ids = std::move(ids)](db::Connection& db) { return listItems(db, ids); });
    co_return co_await std::move(read);
}

qint64 LibraryRepository::clipCount(db::Connection& db, const std::optional<QUuid>& inLibrary)
{
    if (inLibrary)
        return db::fetchCount<Asset>(db, QStringLiteral("deleted_at IS NULL AND library_id = ?"), db::args(*inLibrary));
    return db::fetchCount<Asset>(db, QStringLiteral("deleted_at IS NULL"));
}

QHash<QUuid, qint64> LibraryRepository::clipCounts(db::Connection& db)
{
    QHash<QUuid, qint64> counts;
    // Grouping yields a row only where there is a live clip, so a reader should take a missing id
    // as 0. The library's own deletion is not looked at.
    db.forEachRow(QStringLiteral("SELECT library_id, COUNT(*) FROM asset WHERE deleted_at IS NULL GROUP BY library_id"), {},
                  [&](const db::Row& row) { counts.insert(row.at<QUuid>(0), row.at<qint64>(1)); });
    return counts;
}

QSet<QString> LibraryRepository::sharedFingerprints(db::Connection& db, const QList<QUuid>& ids)
{
    QSet<QString> result;
    // DISTINCT works within one chunk only; the set merges a fingerprint that turns up in several.
    db::forEachIdChunk(ids, [&](const QString& placeholders, const db::Arguments& arguments) {
        // The other copy is sought in the whole clip table, so it need not be among `ids`; `b.id
        // <> a.id` keeps a clip from matching itself. INDEXED BY makes SQLite fail the statement
        // when it cannot use that index, so dropping or renaming the index breaks this query.
        db.forEachRow(QStringLiteral("SELECT DISTINCT a.fingerprint FROM asset a\n"
                                     "WHERE a.id IN %1 AND a.deleted_at IS NULL AND a.fingerprint <> ''\n"
                                     "  AND EXISTS (SELECT 1 FROM asset b INDEXED BY index_asset_on_fingerprint\n"
                                     "              WHERE b.fingerprint = a.fingerprint AND b.id <> a.id AND b.deleted_at IS NULL)")
                          .arg(placeholders),
                      arguments, [&](const db::Row& row) { result.insert(row.at<QString>(0)); });
    });
    return result;
}

QSet<QString> LibraryRepository::duplicateFingerprints(db::Connection& db)
{
    QSet<QString> result;
    // Uses the finder's own statement, so the marks and the groups of duplicates follow one
    // definition.
    db.forEachRow(DuplicateFinder::duplicateFingerprintsStatement(), {}, [&](const db::Row& row) { result.insert(row.at<QString>(0)); });
    return result;
}

QCoro::AsyncGenerator<QList<AssetListItem>> LibraryRepository::assets(std::optional<QUuid> inLibrary, int limit) const
{
    // The query runs again for later results, so the lambda holds copies of the scope and limit
    // rather than references to the parameters, which end with this call.
    return database.pool->values([inLibrary, limit](db::Connection& db) { return assets(db, inLibrary, limit); });
}

QCoro::AsyncGenerator<QList<AssetListItem>> LibraryRepository::assetsTaggedWith(QUuid tagID, int limit) const
{
    return database.pool->values([tagID, limit](db::Connection& db) { return assetsTaggedWith(db, tagID, limit); });
}

QCoro::AsyncGenerator<qint64> LibraryRepository::observeClipCount(std::optional<QUuid> inLibrary) const
{
    // Needs no `this`: clipCount() is static and gets the connection of each run.
    return database.pool->values([inLibrary](db::Connection& db) { return clipCount(db, inLibrary); });
}

} // namespace vt
