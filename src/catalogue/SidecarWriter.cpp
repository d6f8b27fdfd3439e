#include "catalogue/SidecarWriter.h"

#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "catalogue/SidecarBacklog.h"
#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/SecurityScopedAccess.h"

#include <QFileInfo>

#include <algorithm>

namespace vt {

std::optional<QString> SidecarWriter::applicationVersion()
{
    const QString version = QStringLiteral(VT_VERSION);
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

SidecarDocument SidecarWriter::catalogueState(db::Connection& db, const Asset& asset, const QDateTime& now)
{
    SidecarDocument document;
    document.updatedAt = now;
    document.fingerprint = asset.fingerprint;
    document.filename = asset.filename;

    const auto args = db::args(asset.id);
    db.forEachRow(QStringLiteral("SELECT t.canonical_key FROM %1 AS a JOIN %2 AS t ON t.id = a.tag_id "
                                 "WHERE a.asset_id = ? AND t.deleted_at IS NULL ORDER BY t.canonical_key")
                      .arg(db::tableName<AssetTag>(), db::tableName<Tag>()),
                  args, [&](const db::Row& row) { document.tags.append(row.at<QString>(0)); });

    if (const auto review = db::fetchOne<AssetReview>(db, QStringLiteral("WHERE asset_id = ?"), args)) {
        document.rating = review->rating;
        document.notes = review->notes;
    }
    for (const AssetMarker& marker : LibraryRepository::markers(db, asset.id))
        document.markers.append(SidecarDocument::Marker{marker.positionSeconds, marker.kind, marker.label});

    const auto capture = db::fetchOne<AssetCapture>(db, QStringLiteral("WHERE asset_id = ?"), args);
    if (capture && capture->colorProfile && capture->colorProfileSource == ColorProfileSource::manual)
        document.colorProfile = SidecarDocument::ColorProfileEntry{*capture->colorProfile, toText(ColorProfileSource::manual),
                                                                   capture->colorProfileConfidence};
    return document;
}

QCoro::Task<void> SidecarWriter::write(Asset asset, ClipLocator locator, SidecarQueue::Ticket place) const
{
    // A local ticket is released as soon as the body ends, also by an error;
    // the parameter would live on with the task object.
    // The queue is kept here too: the ticket holds on to it until it is released.
    const std::shared_ptr<SidecarQueue> line = queue;
    SidecarQueue::Ticket ticket = std::move(place);
    if (!ticket.isValid())
        ticket = line->reserve(asset.id);
    const std::function<void(const Asset&)> hook = beforeWrite;
    const std::shared_ptr<SidecarBacklog> failed = backlog;
    const SidecarStore files = store;
    co_await ticket.turn();
    if (hook)
        hook(asset);

    // One read in the clip's turn locates the file and takes the clip's work,
    // so it holds every edit committed before ours; the time of the clip's
    // last work, read with it, says which state that is. Awaited tasks are built in
    // statements of their own (GCC 12 can destroy temporaries of a co_await
    // expression twice).
    struct Located {
        std::optional<QString> path;
        SidecarDocument state;
        std::optional<QDateTime> version;
    };
    const auto clipVersion = [](db::Connection& db, const QUuid& id) {
        std::optional<QDateTime> version;
        db.forEachRow(QStringLiteral("SELECT worked_at FROM %1 WHERE id = ?").arg(db::tableName<Asset>()), db::args(id),
                      [&](const db::Row& row) { version = row.at<std::optional<QDateTime>>(0); });
        return version;
    };
    // Another program writing this clip's sidecar at the same time may put
    // its older state in place after ours; a later edit of this program writes
    // after us anyway. So the file is written again while the clip changed
    // during the write and nothing of ours waits to write it.
    constexpr int mostRounds = 3;
    for (int round = 1;; ++round) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCoro::Task<Located> read = locator.database.pool->read([asset, now, clipVersion](db::Connection& db) {
            Located located{ClipLocator::filePath(db, asset), {}, {}};
            if (located.path) {
                located.state = catalogueState(db, asset, now);
                located.version = clipVersion(db, asset.id);
            }
            return located;
        });
        Located located;
        try {
            located = co_await read;
        } catch (...) {
            if (failed)
                failed->remember(asset.id, asset.libraryID);
            throw;
        }
        if (!located.path) {
            qCInfo(log::sidecarWriter, "Skipped sidecar for %s: not reachable", qUtf8Printable(asset.filename));
            co_return;
        }
        writeFile(files, asset, *located.path, located.state, located.version, failed.get());

        if (round == mostRounds || line->pendingCount(asset.id) > 1)
            break;
        QCoro::Task<std::optional<QDateTime>> check =
            locator.database.pool->read([id = asset.id, clipVersion](db::Connection& db) { return clipVersion(db, id); });
        const std::optional<QDateTime> version = co_await check;
        if (version == located.version)
            break;
        qCInfo(log::sidecarWriter, "Writing the sidecar of %s again: the clip changed while it was written",
               qUtf8Printable(asset.filename));
    }
    if (failed)
        failed->wrote(asset.id, asset.libraryID);
}

void SidecarWriter::writeFile(const SidecarStore& files, const Asset& asset, const QString& path, const SidecarDocument& state,
                              const std::optional<QDateTime>& version, SidecarBacklog* failed)
{
    SecurityScopedAccess::Scope access(QFileInfo(path).path());
    SidecarDocument document = files.read(path).value_or(state);
    document.tags = state.tags;
    document.tagsListed = true;
    document.notes = state.notes;
    document.rating = state.rating;
    document.markers = state.markers;
    document.colorProfile = state.colorProfile;
    document.updatedAt = QDateTime::currentDateTimeUtc();
    document.fingerprint = asset.fingerprint;
    document.filename = asset.filename;
    document.writtenBy = applicationVersion();

    try {
        if (document.hasContent()) {
            files.write(document, path, version);
        } else {
            // Removing a file this build cannot judge would lose what it holds.
            files.checkReplaceable(path);
            // A sidecar left in place still lists what the clip no longer has.
            if (!files.remove(path))
                throw SidecarStore::WriteError::notWritable(path);
        }
    } catch (const SidecarStore::WriteError& error) {
        // A file this build must leave alone stays so; writing it again would not help,
        // yet the clip stays unwritten until a later write of it succeeds.
        if (failed && error.mayPassLater())
            failed->remember(asset.id, asset.libraryID);
        else if (failed)
            failed->failedForGood(asset.id);
        throw;
    } catch (...) {
        if (failed)
            failed->remember(asset.id, asset.libraryID);
        throw;
    }
}

QCoro::Task<int> SidecarWriter::writeAgain(ClipLocator locator, QList<QUuid> assetIDs) const
{
    QCoro::Task<QList<Asset>> read = locator.database.pool->read([assetIDs](db::Connection& db) {
        QList<Asset> assets;
        db::forEachIdChunk(assetIDs, [&](const QString& marks, const db::Arguments& arguments) {
            assets += db::fetchAll<Asset>(db, QStringLiteral("WHERE deleted_at IS NULL AND id IN ") + marks, arguments);
        });
        return assets;
    });
    const QList<Asset> assets = co_await read;
    if (backlog) {
        for (const QUuid& id : assetIDs)
            if (std::none_of(assets.cbegin(), assets.cend(), [&](const Asset& asset) { return asset.id == id; }))
                backlog->forget(id); // the clip is gone: nothing to write
    }
    int written = 0;
    for (const Asset& asset : assets) {
        QCoro::Task<void> write = this->write(asset, locator);
        try {
            co_await write;
            ++written;
        } catch (const std::exception& error) {
            qCCritical(log::sidecarWriter, "Writing the sidecar of %s again failed: %s", qUtf8Printable(asset.filename),
                       qUtf8Printable(describe(error)));
        }
    }
    if (written > 0)
        qCInfo(log::sidecarWriter, "Wrote %d sidecar(s) that had failed before", written);
    co_return written;
}

} // namespace vt
