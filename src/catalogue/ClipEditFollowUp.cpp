/*
 * After an edit, hands the clips to the sidecar follow-up when there is one, and otherwise
 * refreshes their search rows itself; a refresh that fails is logged and swallowed, so the caller
 * still gets a default outcome.
 */
#include "catalogue/ClipEditFollowUp.h"

#include "catalogue/SearchIndexer.h"
#include "platform/Error.h"
#include "platform/Logging.h"

namespace vt {

// Every awaited task below is built in a statement of its own: GCC 12 can
// destroy temporaries of a co_await expression twice.
QCoro::Task<void> reindexQuietly(AppDatabase database, QList<QUuid> assetIDs)
{
    try {
        // The lambda takes its own copy of the ids, since the catch block still needs the list for
        // its count.
        QCoro::Task<void> write = database.pool->write([assetIDs](db::Connection& db) { SearchIndexer::reindex(db, assetIDs); });
        co_await write;
    } catch (...) {
        qCCritical(log::searchIndex, "Re-indexing %lld clips after an edit failed: %s", static_cast<long long>(assetIDs.size()),
                   qUtf8Printable(describe(std::current_exception())));
    }
}

QCoro::Task<SidecarOutcome> followUpClipEdit(AppDatabase database, std::shared_ptr<const ClipSidecars> sidecars, QList<Asset> assets,
                                             Reindex reindex, QList<QUuid> reindexedToo)
{
    if (sidecars) {
        QCoro::Task<SidecarOutcome> followUp = sidecars->followUp(database, assets, reindex, reindexedToo);
        co_return co_await followUp;
    }
    if (reindex == Reindex::yes && !(assets.isEmpty() && reindexedToo.isEmpty())) {
        QList<QUuid> ids;
        for (const Asset& asset : std::as_const(assets))
            ids.append(asset.id);
        // One write covers both lists: two edited clips and one extra give three ids, with
        // duplicates left in.
        ids += reindexedToo;
        QCoro::Task<void> rows = reindexQuietly(database, ids);
        co_await rows;
    }
    co_return SidecarOutcome{};
}

} // namespace vt
