#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/AssetListItem.h"

#include <QList>
#include <QUuid>

#include <qcoro/qcorotask.h>

namespace vt {

/// What a clip list shows: one library, every library, one tag or one collection.
struct ClipListScope {
    enum class Kind {
        allLibraries,
        library,
        tag,
        collection
    };

    Kind kind = Kind::allLibraries;
    /// The library, tag or collection; null for all libraries.
    QUuid id;

    static ClipListScope allLibraries() { return {}; }
    static ClipListScope library(const QUuid& id) { return {Kind::library, id}; }
    static ClipListScope tag(const QUuid& id) { return {Kind::tag, id}; }
    static ClipListScope collection(const QUuid& id) { return {Kind::collection, id}; }

    friend bool operator==(const ClipListScope&, const ClipListScope&) = default;
};

/// The clips of a scope for a view that shows them page by page: the ordered
/// ids first, reading only what the order needs, then the list items of the
/// page being shown. Newest first (`added_at`), the row id breaking ties.
///
/// A collection is a saved search: its clips are those its query finds in
/// every library (at most `searchLimit`, as a search yields); a collection
/// that is gone, or whose query is blank, lists every library's clips.
class ClipList {
public:
    /// Clips per page.
    static constexpr int pageSize = 300;
    /// The most clips a search (and so a collection) yields.
    static constexpr int searchLimit = 500;

    /// The first ids of a scope and how many it holds.
    struct Head {
        QList<QUuid> ids;
        qsizetype total = 0;
        friend bool operator==(const Head&, const Head&) = default;
    };

    /// The ordered ids of the scope's live clips, inside the caller's read.
    static QList<QUuid> ids(db::Connection& db, const ClipListScope& scope);
    /// The first `limit` of those ids and their number, inside the caller's read. For a
    /// library, a tag or every library, SQLite keeps only the first `limit` while it
    /// reads: a view showing its first pages needs no list of the whole catalogue.
    static Head head(db::Connection& db, const ClipListScope& scope, int limit);
    /// The `index`-th page (from 0) of `ids`; empty past the end.
    static QList<QUuid> page(const QList<QUuid>& ids, qsizetype index);
    /// The list items of a page of ids, in its order, inside the caller's read.
    static QList<AssetListItem> items(db::Connection& db, const QList<QUuid>& ids);

    /// The ordered ids in a read of their own.
    static QCoro::Task<QList<QUuid>> ids(AppDatabase database, ClipListScope scope);
    /// The list items of a page in a read of their own.
    static QCoro::Task<QList<AssetListItem>> items(AppDatabase database, QList<QUuid> ids);

    /// The live id list: `onChange(QList<QUuid>)` gets the ids at once and again
    /// whenever a commit changes them, on the calling thread; `onError(std::exception_ptr)`
    /// gets a failed read, which ends it. Dropping the handle stops it.
    template <typename OnChange, typename OnError>
    static db::ValueObservation observeIDs(const AppDatabase& database, ClipListScope scope, OnChange onChange, OnError onError)
    {
        return database.pool->observe([scope](db::Connection& db) { return ids(db, scope); }, std::move(onChange), std::move(onError));
    }
};

} // namespace vt
