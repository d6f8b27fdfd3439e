#include "scanning/LibraryScanner.h"
#include "scanning/FileTimes.h"
#include "scanning/FoundFileList.h"

#include "ingest/ThumbnailStore.h"

#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "platform/Identifiers.h"
#include "platform/Logging.h"
#include "platform/SecurityScopedAccess.h"
#include "platform/db/CatalogueFailure.h"
#include "platform/db/Outcome.h"
#include "scanning/ClipFingerprint.h"
#include "platform/MountTable.h"
#include "platform/RootReachability.h"
#include "scanning/ScanProgressChannel.h"
#include "scanning/ScanThreads.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <utility>

#include <sys/stat.h>

namespace vt {

namespace {

// Runs `work` on a scanner thread, one operation of the scanner at a time,
// and hands back its value or its exception unchanged.
template <typename Owner, typename F, typename R = std::invoke_result_t<F&>>
QCoro::Task<R> serially(std::shared_ptr<Owner> keepAlive, std::mutex* mutex, F work)
{
    QThreadPool* threads = &keepAlive->threads.scanners();
    QFuture<db::detail::Outcome<R>> future = QtConcurrent::run(threads, [keepAlive, mutex, work = std::move(work)]() mutable {
        return db::detail::Outcome<R>::capture([&] {
            std::lock_guard lock(*mutex);
            return work();
        });
    });
    db::detail::Outcome<R> outcome = co_await future;
    co_return outcome.get();
}

// The reachability check on the blocking-check pool, waited for at most
// `timeout` on this thread (which has no event loop): a stat stuck on a share
// that stopped answering counts as not reachable instead of hanging the scan.
bool rootAnswersWithin(QThreadPool& checks, const SecurityScopedAccess::Bookmark& bookmark, const QString& mountInfoPath,
                       std::chrono::milliseconds timeout)
{
    struct Answer {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<bool> reachable;
    };
    auto answer = std::make_shared<Answer>();
    // The check may outlive this call; it owns what it uses.
    checks.start([answer, bookmark, mountInfoPath] {
        bool reachable = false;
        try {
            reachable = RootReachability::isReachable(bookmark, MountTable::read(mountInfoPath));
        } catch (...) {
            qCWarning(log::scanner, "Could not tell whether the library's folder is reachable: %s",
                      qUtf8Printable(describe(std::current_exception())));
            reachable = false;
        }
        std::lock_guard lock(answer->mutex);
        answer->reachable = reachable;
        answer->ready.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    answer->ready.wait_for(lock, timeout, [&] { return answer->reachable.has_value(); });
    return answer->reachable.value_or(false);
}

} // namespace

ScanCancelled::ScanCancelled()
    : Error(QStringLiteral("The scan was cancelled."))
{
}

bool LibraryScanner::StopFlags::requested() const
{
    return (scanner && scanner->load()) || (run && run->load());
}

QString LibraryScanner::Core::fingerprint(const QString& path) const
{
    return options.fingerprint ? options.fingerprint(path) : ClipFingerprint::compute(path);
}

QString LibraryScanner::Core::fingerprint(const QByteArray& nativePath, ClipFingerprint::Reader& reader,
                                          ClipFingerprint::Reader::Opened* opened) const
{
    if (!options.fingerprint)
        return reader.compute(nativePath, opened);
    const QString path = QFile::decodeName(nativePath);
    QString fingerprint = options.fingerprint(path);
    if (opened) {
        struct stat info {};
        if (::stat(nativePath.constData(), &info) != 0)
            throw FileError(QStringLiteral("Could not read the size of \"%1\": %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        *opened = ClipFingerprint::Reader::Opened{qint64(info.st_size), msecsOf(info.st_mtim)};
    }
    return fingerprint;
}

LibraryScanner::LibraryScanner(std::shared_ptr<Core> core)
    : m_core(std::move(core))
{
}

std::shared_ptr<LibraryScanner> LibraryScanner::create(AppDatabase database, ScanThreads& threads, Options options)
{
    if (options.writeBatchSize < 1)
        options.writeBatchSize = 1;
    auto core = std::make_shared<Core>(std::move(database), threads, std::move(options));
    return std::shared_ptr<LibraryScanner>(new LibraryScanner(std::move(core)));
}

std::shared_ptr<LibraryScanner> LibraryScanner::create(AppDatabase database, ScanThreads& threads)
{
    return create(std::move(database), threads, Options());
}

const AppDatabase& LibraryScanner::database() const
{
    return m_core->database;
}

qint64 LibraryScanner::writeBatchSize() const
{
    return m_core->options.writeBatchSize;
}

void LibraryScanner::cancel()
{
    m_core->cancelled = true;
}

QCoro::AsyncGenerator<ScanProgress> LibraryScanner::scan(const Library& library)
{
    std::shared_ptr<Core> core = m_core;
    core->cancelled = false;
    // The run stops when nobody listens any more.
    auto runStopped = std::make_shared<std::atomic_bool>(false);
    auto channel = ScanProgressChannel::create([runStopped] { *runStopped = true; });
    // The scan starts now, not when the stream is first read.
    core->threads.scanners().start([core, channel, runStopped, library] {
        std::lock_guard lock(core->serial);
        run(*core, *channel, library, *runStopped);
    });
    return ScanProgressChannel::stream(channel);
}

QList<QUuid> LibraryScanner::sidecarsBehind() const
{
    std::lock_guard lock(m_core->behindMutex);
    return m_core->sidecarsBehind;
}

void LibraryScanner::run(Core& core, ScanProgressChannel& channel, const Library& library, const std::atomic_bool& runStopped)
{
    const StopFlags stop{&core.cancelled, &runStopped};
    const ProgressCallback progress = [&channel](const ScanProgress& value) { channel.push(value); };

    channel.push(ScanProgress{library.id, ScanProgress::Preparing{}});
    {
        // A scan that fails early found none behind, not the last one's.
        std::lock_guard lock(core.behindMutex);
        core.sidecarsBehind.clear();
    }
    QList<SidecarTurnMissed> turnsMissed;
    QList<SidecarUnreadable> unreadable;
    // Sidecars that could not be read are said whatever else failed.
    const auto withUnreadable = [&unreadable](const QString& message) {
        return unreadable.isEmpty() ? message : SidecarsUnreadable(unreadable).description() + QLatin1Char(' ') + message;
    };
    try {
        const SecurityScopedAccess::Bookmark bookmark = SecurityScopedAccess::decodeBookmark(library.rootBookmark);
        const QString root = bookmark.path;
        ScanSummary summary;
        bool reachedFolder = true;
        QList<QUuid> sidecarsBehind;
        QList<LeftBehind> leftBehind;
        std::exception_ptr importFailure;
        {
            const SecurityScopedAccess::Scope access(root);
            const bool reachable = rootAnswersWithin(core.threads.checks(), bookmark, core.options.mountInfoPath, core.options.reachabilityTimeout);
            if (!reachable) {
                // A disconnected drive or share: its clips are offline, not missing.
                qCInfo(log::scanner, "Root unreachable, marking library offline");
                writeAvailability(core, AssetAvailability::offline, library.id);
                reachedFolder = false;
            } else {
                SidecarsToLookAt sidecars;
                qint64 undecodableNames = 0;
                Reconciliation reconciliation;
                {
                    const auto rootReachable = [&] {
                        return rootAnswersWithin(core.threads.checks(), bookmark, core.options.mountInfoPath, core.options.reachabilityTimeout);
                    };
                    reconciliation = walkAndReconcile(core, root, library.id, progress, stop, rootReachable, &sidecars, &undecodableNames);
                }
                if (!reconciliation.rootReached) {
                    // Gone while being scanned: like a drive found disconnected, the
                    // scan did not reach the folder; the availability check blocks it.
                    reachedFolder = false;
                } else {
                    // Only the sidecars the walk could not tell current need a look.
                    const QList<SidecarCandidate> candidates =
                        sidecarCandidates(core, library.id, sidecars, reconciliation.unenteredFolders);
                    SidecarScanPass::Outcome pass =
                        sidecarPass(core, root).run(candidates, reconciliation.addedIDs, reconciliation.contentChanged);
                    // Temporary files left by killed writes go after the scan, never on its path.
                    startSweep(core, library.id, root, reconciliation);
                    sidecarsBehind = std::move(pass.behind);
                    importFailure = pass.failure;
                    turnsMissed = reconciliation.turnsMissed + pass.turnsMissed;
                    unreadable = pass.unreadable;
                    leftBehind = reconciliation.leftBehind;
                    summary = reconciliation.summary;
                    summary.undecodableNames = undecodableNames;
                }
            }
        }
        {
            std::lock_guard lock(core.behindMutex);
            core.sidecarsBehind = importFailure ? QList<QUuid>() : sidecarsBehind;
            core.leftBehind = importFailure ? QList<LeftBehind>() : leftBehind;
        }
        // A sidecar the catalogue refused to take in (a read-only catalogue) fails
        // the scan, which would otherwise say all is up to date; its file stays
        // as it is, for the next scan to take in.
        if (importFailure)
            std::rethrow_exception(importFailure);
        // So do sidecars whose clips' turns could not be taken (another program
        // held one past the wait, or the lock could not be opened): they were
        // not looked at. The other clips were, and those found behind are
        // written all the same (sidecarsBehind()).
        if (!turnsMissed.isEmpty())
            throw SidecarTurnsMissed(turnsMissed);
        // So do sidecars that could not be read: set aside beside their clips,
        // whose work goes to new ones (sidecarsBehind()), never up to date.
        if (!unreadable.isEmpty())
            throw SidecarsUnreadable(unreadable);
        channel.push(ScanProgress{library.id, ScanProgress::Finished{summary, reachedFolder}});
        channel.finish();
    } catch (const ScanCancelled&) {
        qCInfo(log::scanner, "Scan cancelled");
        channel.finish();
    } catch (const SidecarTurnsMissed& error) {
        // The log has the lock and why; the user gets the clips, what stood in
        // the way and what to do.
        qCCritical(log::scanner, "Scan failed: %s", qUtf8Printable(describe(error)));
        QList<QUuid> clips;
        for (const SidecarTurnMissed& missed : std::as_const(turnsMissed))
            if (!missed.assetID.isNull() && !clips.contains(missed.assetID))
                clips.append(missed.assetID);
        channel.push(ScanProgress{library.id, ScanProgress::Failed{withUnreadable(SidecarTurnsMissed::userText(turnsMissed)), clips}});
        channel.finish();
    } catch (const SidecarsUnreadable& error) {
        qCCritical(log::scanner, "Scan failed: %s", qUtf8Printable(describe(error)));
        channel.push(ScanProgress{library.id, ScanProgress::Failed{error.description()}});
        channel.finish();
    } catch (const std::exception& error) {
        qCCritical(log::scanner, "Scan failed: %s", qUtf8Printable(describe(error)));
        // Our own failures (a folder that cannot be reopened or read) say why; the
        // catalogue's words stay in the log.
        const QString message = withUnreadable(db::CatalogueFailure::userText(std::current_exception()));
        channel.push(ScanProgress{library.id, ScanProgress::Failed{message}});
        channel.finish();
    }
}

QCoro::Task<void> LibraryScanner::removeSidecarsLeftBehind()
{
    std::shared_ptr<Core> core = m_core;
    auto work = [core] {
        QList<LeftBehind> sidecars;
        {
            std::lock_guard lock(core->behindMutex);
            sidecars = std::exchange(core->leftBehind, {});
        }
        SidecarMove::removeLeftBehind(core->database, sidecars);
    };
    auto task = serially(core, &core->serial, std::move(work));
    co_await std::move(task);
}

QCoro::Task<QList<LibraryScanner::FoundFile>> LibraryScanner::enumerateMediaFiles(QString root, QUuid libraryID, ProgressCallback progress)
{
    std::shared_ptr<Core> core = m_core;
    auto work = [core, root, libraryID, progress] {
        const StopFlags stop{&core->cancelled, nullptr};
        return walk(root, libraryID, progress, stop).toList();
    };
    auto task = serially(core, &core->serial, std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<LibraryScanner::Reconciliation> LibraryScanner::reconcile(QList<FoundFile> files, Library library, ProgressCallback progress)
{
    std::shared_ptr<Core> core = m_core;
    const QUuid libraryID = library.id;
    const QByteArray rootBookmark = library.rootBookmark;
    auto work = [core, files, libraryID, progress, rootBookmark] {
        const StopFlags stop{&core->cancelled, nullptr};
        // A bookmark that does not resolve names no root that could be reached.
        const auto rootReachable = [&] {
            try {
                return rootAnswersWithin(core->threads.checks(), SecurityScopedAccess::decodeBookmark(rootBookmark), core->options.mountInfoPath,
                                         core->options.reachabilityTimeout);
            } catch (const SecurityScopedAccess::AccessError& error) {
                qCWarning(log::scanner, "The library's folder cannot be found: %s", qUtf8Printable(error.description()));
                return false;
            }
        };
        FoundFileList list = FoundFileList::from(files);
        return reconcileFiles(*core, list, libraryID, progress, stop, rootReachable);
    };
    auto task = serially(core, &core->serial, std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<qint64> LibraryScanner::importSidecars(QString root, QList<Asset> assets, QSet<QUuid> newlyAdded)
{
    std::shared_ptr<Core> core = m_core;
    auto work = [core, root, assets, newlyAdded] {
        return sidecarPass(*core, root).run(sidecarCandidates(*core, assets), newlyAdded).imported;
    };
    auto task = serially(core, &core->serial, std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<void> LibraryScanner::applyChanges(QList<Asset> inserts, QList<Asset> updates, QList<QUuid> missingIDs,
                                               QList<QUuid> staleMediaIDs)
{
    std::shared_ptr<Core> core = m_core;
    auto work = [core, inserts, updates, missingIDs, staleMediaIDs] { writeChanges(*core, inserts, updates, missingIDs, staleMediaIDs); };
    auto task = serially(core, &core->serial, std::move(work));
    co_await std::move(task);
}

QCoro::Task<void> LibraryScanner::setAvailability(AssetAvailability availability, Library library)
{
    std::shared_ptr<Core> core = m_core;
    const QUuid libraryID = library.id;
    auto work = [core, availability, libraryID] { writeAvailability(*core, availability, libraryID); };
    auto task = serially(core, &core->serial, std::move(work));
    co_await std::move(task);
}

QCoro::Task<QList<Asset>> LibraryScanner::liveAssets(QUuid libraryID)
{
    std::shared_ptr<Core> core = m_core;
    const QUuid id = libraryID;
    auto work = [core, id] { return readLiveAssets(*core, id); };
    auto task = serially(core, &core->serial, std::move(work));
    co_return co_await std::move(task);
}

QList<Asset> LibraryScanner::readLiveAssets(Core& core, const QUuid& libraryID)
{
    return core.database.pool->readSync([&](db::Connection& db) {
        // Sized once: a list that grows by doubling holds up to three times the
        // clips' records at its peak, and a large library has many.
        const QString live = QStringLiteral("library_id = ? AND deleted_at IS NULL");
        QList<Asset> assets;
        assets.reserve(db::fetchCount<Asset>(db, live, db::args(libraryID)));
        db.forEachRow(QStringLiteral("SELECT %1 FROM asset WHERE %2").arg(db::columnList<Asset>(), live), db::args(libraryID),
                      [&](const db::Row& row) { assets.append(db::decode<Asset>(row)); });
        return assets;
    });
}

void LibraryScanner::writeChanges(Core& core, const QList<Asset>& inserts, const QList<Asset>& updates,
                                  const QList<QUuid>& missingIDs, const QList<QUuid>& staleMediaIDs, const QStringList& missingPaths)
{
    if (inserts.isEmpty() && updates.isEmpty() && missingIDs.isEmpty())
        return;
    const QString liveLibrary = QStringLiteral("id = ? AND deleted_at IS NULL");
    const QUuid firstLibrary = inserts.isEmpty() ? QUuid() : inserts.constFirst().libraryID;
    const bool newClipsAlone = updates.isEmpty() && missingIDs.isEmpty() && staleMediaIDs.isEmpty() && !inserts.isEmpty()
                               && inserts.size() <= db::rowsPerInsert<Asset>(1)
                               && std::all_of(inserts.cbegin(), inserts.cend(), [&](const Asset& asset) { return asset.libraryID == firstLibrary; });
    if (newClipsAlone) {
        // A first scan's batches: one statement, a transaction of its own, which
        // skips the copy of every page it changes that SQLite keeps to undo one
        // statement of a larger transaction. The statement checks the library
        // itself, as below.
        core.database.pool->withWriter(
            [&](db::Connection& db) {
                db::insertAllWhere(db, inserts, QStringLiteral("EXISTS (SELECT 1 FROM library WHERE %1)").arg(liveLibrary),
                                   db::args(firstLibrary));
            });
        return;
    }
    core.database.pool->writeSync([&](db::Connection& db) {
        // A library removed while its scan ran takes none of the scan's rows:
        // a full row written now would bring its clips back to life (or add
        // new ones) under a library nobody can see or remove any more.
        QHash<QUuid, bool> liveLibraries;
        auto isLive = [&](const QUuid& libraryID) {
            auto found = liveLibraries.constFind(libraryID);
            if (found == liveLibraries.cend())
                found = liveLibraries.insert(
                    libraryID, db::fetchCount<Library>(db, liveLibrary, db::args(libraryID)) > 0);
            return *found;
        };
        const QString ofLiveClips = QStringLiteral(" AND deleted_at IS NULL");

        // Changed and moved clips first: a moved clip frees its old path,
        // which a new clip of the same batch may take. Only what the scan
        // learned from the file system is written: the scan read these rows a
        // while ago, and the rest of a row (an edit's stamp, a removal) may
        // have changed since.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<QUuid> updated;
        for (const Asset& asset : updates) {
            if (!isLive(asset.libraryID))
                continue;
            updated.append(asset.id);
            db::updateColumns<Asset>(db,
                                     {{QStringLiteral("relative_path"), db::encodeValue(asset.relativePath)},
                                      {QStringLiteral("filename"), db::encodeValue(asset.filename)},
                                      {QStringLiteral("fingerprint"), db::encodeValue(asset.fingerprint)},
                                      {QStringLiteral("file_size"), db::encodeValue(asset.fileSize)},
                                      {QStringLiteral("file_mtime"), db::encodeValue(asset.fileModifiedAt)},
                                      {QStringLiteral("availability"), db::encodeValue(asset.availability)},
                                      {QStringLiteral("path_taken"), db::encodeValue(asset.pathTaken)}},
                                     QStringLiteral("id = ?") + ofLiveClips, db::args(asset.id));
        }
        // The scanner's own marks are no work of the user's: `worked_at` stays.
        db::forEachIdChunk(updated, [&](const QString& marks, const db::Arguments& ids) {
            LibraryRepository::markChanged(db, now, {}, QStringLiteral("id IN ") + marks, ids);
        });
        // New rows in one statement (see db::insertAll), in their order.
        QList<Asset> live;
        live.reserve(inserts.size());
        for (const Asset& asset : inserts) {
            if (isLive(asset.libraryID))
                live.append(asset);
        }
        db::insertAll(db, live);
        // Media facts of content that changed in place are no longer true;
        // the next ingest reads them again. The capture row (with a hand-set
        // profile) stays.
        db::forEachIdChunk(staleMediaIDs, [&](const QString& marks, const db::Arguments& ids) {
            db.execute(QStringLiteral("DELETE FROM asset_media WHERE asset_id IN (SELECT id FROM asset WHERE id IN %1%2)")
                           .arg(marks, ofLiveClips),
                       ids);
        });
        const QList<db::Assignment> missing{{QStringLiteral("availability"), db::encodeValue(AssetAvailability::missing)}};
        if (!missingPaths.isEmpty()) {
            // Each clip was missed at the path the scan read; one that another
            // scan has moved since is not missing.
            for (qsizetype i = 0; i < missingIDs.size(); ++i)
                LibraryRepository::markChanged(db, now, missing, QStringLiteral("id = ? AND relative_path = ?") + ofLiveClips,
                                               db::args(missingIDs[i], missingPaths.value(i)));
        } else if (!missingIDs.isEmpty()) {
            db::forEachIdChunk(missingIDs, [&](const QString& marks, const db::Arguments& ids) {
                LibraryRepository::markChanged(db, now, missing, QStringLiteral("id IN ") + marks + ofLiveClips, ids);
            });
        }
    });
    if (!staleMediaIDs.isEmpty())
        discardPreviews(core.database.folder, staleMediaIDs);
}

void LibraryScanner::writeAvailability(Core& core, AssetAvailability availability, const QUuid& libraryID)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    core.database.pool->writeSync([&](db::Connection& db) {
        LibraryRepository::markChanged(db, now, {{QStringLiteral("availability"), db::encodeValue(availability)}},
                                       QStringLiteral("library_id = ? AND deleted_at IS NULL"), db::args(libraryID));
    });
}

void LibraryScanner::discardPreviews(const QString& catalogueFolder, const QList<QUuid>& assetIDs)
{
    if (assetIDs.isEmpty())
        return;
    try {
        const ThumbnailStore store(catalogueFolder);
        for (const QUuid& id : assetIDs)
            store.removeMedia(id);
    } catch (const std::exception& error) {
        // No preview folders, so no previews to discard.
        qCDebug(log::scanner, "No previews to discard: %s", qUtf8Printable(describe(error)));
    }
}

} // namespace vt
