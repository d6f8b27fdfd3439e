#include "catalogue/ClipEditFollowUp.h"

#include "catalogue/SearchIndexer.h"
#include "catalogue/SidecarQueue.h"
#include "catalogue/SidecarWriter.h"
#include "platform/Error.h"
#include "platform/Logging.h"

#include <vector>

namespace vt {

// Every awaited task below is built in a statement of its own: GCC 12 can
// destroy temporaries of a co_await expression twice.
QCoro::Task<void> reindexQuietly(AppDatabase database, QList<QUuid> assetIDs)
{
    try {
        QCoro::Task<void> write = database.pool->write([assetIDs](db::Connection& db) { SearchIndexer::reindex(db, assetIDs); });
        co_await write;
    } catch (...) {
        qCCritical(log::searchIndex, "Re-indexing %lld clips after an edit failed: %s", static_cast<long long>(assetIDs.size()),
                   qUtf8Printable(describe(std::current_exception())));
    }
}

QCoro::Task<SidecarOutcome> followUpClipEdit(AppDatabase database, std::shared_ptr<SidecarWriter> writer, QList<Asset> assets,
                                             Reindex reindex, SidecarParts edited, QList<QUuid> reindexedToo)
{
    std::vector<SidecarQueue::Ticket> tickets;
    if (writer) {
        tickets.reserve(size_t(assets.size()));
        for (const Asset& asset : std::as_const(assets))
            tickets.push_back(writer->queue->reserve(asset.id));
    }

    if (reindex == Reindex::yes && !(assets.isEmpty() && reindexedToo.isEmpty())) {
        QList<QUuid> ids;
        ids.reserve(assets.size() + reindexedToo.size());
        for (const Asset& asset : std::as_const(assets))
            ids.append(asset.id);
        ids += reindexedToo;
        QCoro::Task<void> rows = reindexQuietly(database, ids);
        co_await rows;
    }

    SidecarOutcome outcome;
    if (!writer)
        co_return outcome;
    const ClipLocator locator(database);
    for (qsizetype i = 0; i < assets.size(); ++i) {
        const Asset& asset = assets[i];
        QCoro::Task<void> write = writer->write(asset, locator, std::move(tickets[size_t(i)]), edited);
        try {
            co_await write;
        } catch (...) {
            qCCritical(log::sidecarWriter, "Rewriting the sidecar of %s failed: %s", qUtf8Printable(asset.filename),
                       qUtf8Printable(describe(std::current_exception())));
            if (outcome.succeeded())
                outcome.failure = std::current_exception();
        }
    }
    co_return outcome;
}

} // namespace vt
