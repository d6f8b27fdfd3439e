#include "sidecars/SidecarWriter.h"

#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarCase.h"
#include "sidecars/SidecarSweep.h"
#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/db/Outcome.h"
#include "platform/RootReachability.h"
#include "platform/SecurityScopedAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace vt {

std::optional<QString> SidecarWriter::applicationVersion()
{
    const QString version = QStringLiteral(VT_VERSION);
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

namespace {

std::optional<QDateTime> clipVersion(db::Connection& db, const QUuid& id)
{
    std::optional<QDateTime> version;
    db.forEachRow(QStringLiteral("SELECT worked_at FROM %1 WHERE id = ?").arg(db::tableName<Asset>()), db::args(id),
                  [&](const db::Row& row) { version = row.at<std::optional<QDateTime>>(0); });
    return version;
}

} // namespace

SidecarWriter::Turn SidecarWriter::writeInTurn(const SidecarStore& files, const std::function<QDateTime()>& clock, const Asset& asset,
                                               const AppDatabase& database, bool contentSettled, bool unlessHeld, SidecarBacklog* failed)
{
    // Every writer and scan of this catalogue, in any program, reads the
    // clip's state, puts its file in place and records it in one turn: a
    // write from an older state is never seen between its file and its
    // record, where it would pass for work done elsewhere. Never without
    // the turn: a turn that cannot be taken fails the write.
    const auto remembered = [&] {
        if (failed)
            failed->remember(asset.id, asset.libraryID);
    };
    std::optional<SidecarTurn> turn;
    try {
        turn.emplace(database.folder, asset.id, unlessHeld ? std::chrono::milliseconds(0) : SidecarTurn::defaultPatience);
    } catch (const SidecarTurn::Unavailable& error) {
        if (unlessHeld && error.cause() == SidecarTurn::Unavailable::Cause::held)
            return {Turn::Outcome::held, {}, {}};
        remembered();
        throw;
    } catch (...) {
        remembered();
        throw;
    }

    // One read locates the file and takes the clip with its work, so it holds
    // every edit committed before ours; the time of the clip's last work, read
    // with it, says which state that is, and the record says what the file was
    // when this catalogue last wrote or read it.
    std::optional<QString> path;
    SidecarClip clip;
    QByteArray rootBookmark;
    try {
        path = database.pool->readSync([&](db::Connection& db) {
            std::optional<QString> located = ClipLocator::filePath(db, asset);
            if (located) {
                Asset current = asset;
                current.workedAt = clipVersion(db, asset.id);
                clip = SidecarClip::read(db, current);
                rootBookmark = db.fetchValue<QByteArray>(QStringLiteral("SELECT root_bookmark FROM library WHERE id = ?"),
                                                         db::args(asset.libraryID))
                                   .value_or(QByteArray());
            }
            return located;
        });
    } catch (...) {
        remembered();
        throw;
    }
    if (!path)
        return {Turn::Outcome::notReachable, {}, {}};
    // A library whose folder cannot be reached (a scan said "Root
    // unreachable"; its drive gone, the mount point left as an empty folder)
    // gets nothing written into what stands at its place, which would also
    // keep the drive from mounting there again: the clip stays behind and is
    // written when the folder is back.
    if (!RootReachability::isReachable(rootBookmark)) {
        remembered();
        throw SidecarStore::WriteError::notConnected(*path);
    }

    const SecurityScopedAccess::Scope access(QFileInfo(*path).path());
    // A sidecar parked by a case-only rename that did not end holds work (maybe
    // another computer's) that no look at the sidecar's name sees: it is taken
    // in before anything is written, and not left behind.
    if (SidecarCase::hasParked(*path)) {
        if (!SidecarStore::stampOf(SidecarStore::sidecarPath(*path))) {
            // Back under its name, it is looked at below like any other.
            SidecarCase::putBack(*path);
        } else {
            SidecarCase::ParkedTakeIn parked;
            try {
                parked = SidecarCase::takeInParked(files, database, *path, clip, SidecarLookRules{});
            } catch (...) {
                remembered();
                throw;
            }
            const QString name = QFileInfo(SidecarStore::parkedPath(SidecarStore::sidecarPath(*path))).fileName();
            switch (parked.outcome) {
            case SidecarCase::Parked::clipChanged:
                return {Turn::Outcome::changedMeanwhile, clip.asset.workedAt, {}};
            case SidecarCase::Parked::unreadable:
            case SidecarCase::Parked::otherContent:
                // Not this clip's work to judge: it stays as it is.
                qCInfo(log::sidecarWriter, "Left the parked sidecar %s as it is", qUtf8Printable(name));
                break;
            case SidecarCase::Parked::notRemoved:
                qCWarning(log::sidecarWriter, "Could not remove the parked sidecar %s: %s", qUtf8Printable(name),
                          qUtf8Printable(parked.removalError));
                break;
            case SidecarCase::Parked::removed:
                break;
            }
            if (parked.tookWork)
                qCInfo(log::sidecarWriter, "Took in the work of the parked sidecar of %s", qUtf8Printable(asset.filename));
        }
    }
    const SidecarLook look = lookAtSidecar(files, *path, clip, SidecarLookRules{});
    const SidecarThen then = contentSettled ? SidecarThen::writeSettled : SidecarThen::write;
    const SidecarPlan plan = SidecarPlan::of(look, then);
    if (plan.leave) {
        qCInfo(log::sidecarWriter, "Left the sidecar of %s as it is: it belongs to other content", qUtf8Printable(asset.filename));
        if (failed)
            failed->failedForGood(asset.id);
        throw SidecarStore::WriteError::otherContent(*path);
    }
    if (plan.writesCatalogue()) {
        // The other computer's work comes into the catalogue first, with
        // where it came from, in one write that checks that the clip is still
        // as read; otherwise it is looked at again with what changed. The
        // file is then written holding it.
        SidecarActed acted;
        try {
            acted = database.pool->writeSync([&](db::Connection& db) { return actOnLook(db, clip, look, then); });
        } catch (...) {
            remembered();
            throw;
        }
        if (acted.lookAgain)
            return {Turn::Outcome::changedMeanwhile, clip.asset.workedAt, {}};
        clip.asset.workedAt = acted.workedAt;
    }

    writeFile(files, database, *path, clip, look, clock ? clock() : QDateTime::currentDateTimeUtc(), failed);
    return {Turn::Outcome::written, clip.asset.workedAt, *path};
}

QCoro::Task<void> SidecarWriter::write(Asset asset, ClipLocator locator, SidecarQueue::Ticket place, bool contentSettled) const
{
    // The queue is kept here too: the ticket holds on to it until it is released.
    const std::shared_ptr<SidecarQueue> line = queue;
    SidecarQueue::Ticket ticket = std::move(place);
    if (!ticket.isValid())
        ticket = line->reserve(asset.id);
    QCoro::Task<bool> writing = writeInOrder(std::move(asset), std::move(locator), ticket, contentSettled, false);
    co_await writing;
}

QCoro::Task<bool> SidecarWriter::writeInOrder(Asset asset, ClipLocator locator, SidecarQueue::Ticket& ticket, bool contentSettled,
                                              bool unlessHeld) const
{
    // The place is given up as soon as the body ends, also by an error, unless
    // the turn was held and the caller tries again later in the same place.
    bool keepPlace = false;
    const auto giveUpPlace = qScopeGuard([&] {
        if (!keepPlace)
            ticket.release();
    });
    const std::shared_ptr<SidecarQueue> line = queue;
    const std::function<void(const Asset&)> hook = beforeWrite;
    const std::function<QDateTime()> now = clock;
    const std::shared_ptr<SidecarBacklog> failed = backlog;
    const std::shared_ptr<SidecarThreads> workers = threads;
    const SidecarStore files = store;
    co_await ticket.turn();
    if (hook)
        hook(asset);

    // Another program writing this clip's sidecar at the same time may put
    // its older state in place after ours; a later edit of this program writes
    // after us anyway. So the file is written again while the clip changed
    // during the write and nothing of ours waits to write it. The files and
    // the catalogue are worked on off this thread, on the threads of the
    // clip's library: a drive may be slow, or stop answering.
    // Awaited tasks are built in statements of their own (GCC 12 can destroy
    // temporaries of a co_await expression twice).
    constexpr int mostRounds = 3;
    QString written;
    for (int round = 1;; ++round) {
        const bool onlyIfFree = unlessHeld && round == 1;
        QFuture<db::detail::Outcome<Turn>> work = QtConcurrent::run(
            workers->forLibrary(asset.libraryID), [files, now, asset, database = locator.database, contentSettled, onlyIfFree, failed] {
                return db::detail::Outcome<Turn>::capture(
                    [&] { return writeInTurn(files, now, asset, database, contentSettled, onlyIfFree, failed.get()); });
            });
        db::detail::Outcome<Turn> outcome = co_await work;
        const Turn done = outcome.get();
        written = done.clipPath;
        if (done.outcome == Turn::Outcome::held) {
            keepPlace = true;
            co_return false;
        }
        if (done.outcome == Turn::Outcome::notReachable) {
            qCInfo(log::sidecarWriter, "Skipped sidecar for %s: not reachable", qUtf8Printable(asset.filename));
            ticket.releaseDone();
            co_return true;
        }
        if (done.outcome == Turn::Outcome::changedMeanwhile) {
            if (round < mostRounds)
                continue;
            // Edits keep landing: the file, holding the other computer's
            // work, stays until the clip is written again.
            if (failed)
                failed->remember(asset.id, asset.libraryID);
            co_return true;
        }
        if (round >= mostRounds || line->pendingCount(asset.id) > 1)
            break;
        QCoro::Task<std::optional<QDateTime>> check =
            locator.database.pool->read([id = asset.id](db::Connection& db) { return clipVersion(db, id); });
        const std::optional<QDateTime> version = co_await check;
        if (version == done.version)
            break;
        qCInfo(log::sidecarWriter, "Writing the sidecar of %s again: the clip changed while it was written",
               qUtf8Printable(asset.filename));
    }
    if (failed)
        failed->wrote(asset.id, asset.libraryID);
    ticket.releaseDone();
    if (!written.isEmpty())
        sweepAfterWrite(*workers, locator.database, asset, written);
    co_return true;
}

QCoro::Task<int> SidecarWriter::writeEach(ClipLocator locator, std::vector<std::pair<Asset, SidecarQueue::Ticket>> clips, bool contentSettled,
                                          std::function<void(const Asset&, std::exception_ptr)> failedOne) const
{
    // The queue outlives the tickets.
    const std::shared_ptr<SidecarQueue> line = queue;
    // A clip whose turn another program holds now waits at the back, in its
    // place in the queue: the clips behind it are written first, rather than
    // after a wait that quitting may not sit out.
    int written = 0;
    std::vector<std::pair<Asset, SidecarQueue::Ticket>> held;
    for (std::pair<Asset, SidecarQueue::Ticket>& clip : clips) {
        // A clip named twice waits behind its own first place, which is kept.
        if (std::any_of(held.cbegin(), held.cend(), [&](const auto& other) { return other.first.id == clip.first.id; })) {
            held.push_back(std::move(clip));
            continue;
        }
        QCoro::Task<bool> write = writeInOrder(clip.first, locator, clip.second, contentSettled, true);
        try {
            if (co_await write)
                ++written;
            else
                held.push_back(std::move(clip));
        } catch (...) {
            failedOne(clip.first, std::current_exception());
        }
    }
    if (!held.empty())
        qCInfo(log::sidecarWriter, "Another program is at the sidecars of %lld clip(s): they are written last",
               static_cast<long long>(held.size()));
    for (std::pair<Asset, SidecarQueue::Ticket>& clip : held) {
        QCoro::Task<bool> write = writeInOrder(clip.first, locator, clip.second, contentSettled, false);
        try {
            co_await write;
            ++written;
        } catch (...) {
            failedOne(clip.first, std::current_exception());
        }
    }
    co_return written;
}

void SidecarWriter::sweepAfterWrite(SidecarThreads& threads, const AppDatabase& database, const Asset& asset, const QString& clipPath)
{
    const QString folder = QFileInfo(clipPath).path();
    if (!SidecarSweep::dueAfterWrite(folder))
        return;
    const QString relative = QDir::cleanPath(asset.relativePath);
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const QString relativeFolder = slash < 0 ? QString() : relative.left(slash);
    if (!clipPath.endsWith(QLatin1Char('/') + relative))
        return;
    const QString root = clipPath.chopped(relative.size() + 1);
    const QUuid libraryID = asset.libraryID;
    threads.forLibrary(libraryID)->start([database, libraryID, root, relativeFolder] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
        SidecarSweep().sweep(database, libraryID, root, SidecarSweep::listIn(root, relativeFolder), now);
    });
}

void SidecarWriter::writeFile(const SidecarStore& files, const AppDatabase& database, const QString& path, const SidecarClip& clip,
                              const SidecarLook& look, const QDateTime& now, SidecarBacklog* failed)
{
    const Asset& asset = clip.asset;
    // The work goes into the file's own document where there is one (keeping
    // projects and members this version does not know), else a fresh one.
    SidecarDocument document = look.document.value_or(clip.state);
    const bool merged = look.finding == SidecarFinding::changedElsewhere;
    document.setWork((merged ? look.merged.work : clip.state).work());
    document.lineage = merged && look.merged.lineage ? look.merged.lineage : clip.state.lineage;
    document.updatedAt = now;
    // Never dated before the document it replaces: a program that decides
    // between two copies by their times (an earlier version of this one)
    // would take that document for the newer one, and what this write took
    // off would come back. Its lineage still tells this program the order.
    const auto notBefore = [&document](const std::optional<SidecarDocument>& replaced) {
        if (replaced && replaced->updatedAt.isValid() && replaced->updatedAt >= document.updatedAt)
            document.updatedAt = replaced->updatedAt.toUTC().addMSecs(1);
    };
    notBefore(look.document);
    if (clip.record && look.finding != SidecarFinding::current && look.finding != SidecarFinding::oursBehind)
        notBefore(SidecarRecords::documentOf(*clip.record));
    document.fingerprint = asset.fingerprint;
    document.filename = asset.filename;
    document.writtenBy = applicationVersion();

    const std::optional<QDateTime>& version = asset.workedAt;
    try {
        // A sidecar stays once written, holding no work when all came off, so
        // that taking work off travels with the footage like adding it.
        if (!document.hasContent() && look.finding == SidecarFinding::missing) {
            // A folder or drive that is away is no removed file: what came
            // off meanwhile is written when it is back.
            if (!QFileInfo(QFileInfo(path).path()).isDir())
                throw SidecarStore::WriteError::notWritable(path);
            database.pool->writeSync([&](db::Connection& db) { SidecarRecords::forget(db, asset.id); });
            return;
        }
        // What is about to be put in place is recorded first: a file holding
        // these bytes is this catalogue's own, whatever happens between.
        const auto intend = [&](const QByteArray& bytes) {
            database.pool->writeSync(
                [&](db::Connection& db) { SidecarRecords::intend(db, SidecarIntent{asset.id, SidecarRecords::digestOf(bytes), version}); });
        };
        const SidecarStore::WrittenFile written = files.write(document, path, version, intend);
        if (written.setAside)
            qCWarning(log::sidecarWriter, "Set the unreadable sidecar of %s aside as %s: %s", qUtf8Printable(asset.filename),
                      qUtf8Printable(QFileInfo(written.setAside->keptPath).fileName()), qUtf8Printable(written.setAside->reason));
        // What the file now is, so that the next scan or edit knows it as this
        // catalogue's own without reading it. A record that cannot be saved
        // leaves the clip behind: the write failed, and the intent stays.
        SidecarRecord record = SidecarRecords::make(asset.id, written.stamp, written.bytes, version, clip.record);
        // Another program may rewrite the file within the drive's time step
        // without the stamp showing it: the next look then compares its bytes.
        record.recordedNs = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1'000'000;
        const QString sidecar = SidecarStore::sidecarPath(path);
        const std::optional<SidecarStore::FileStamp> standing = SidecarStore::stampOf(sidecar);
        database.pool->writeSync([&](db::Connection& db) {
            if (!SidecarRecords::saveIfCurrent(db, record, standing))
                qCInfo(log::sidecarWriter, "Another program replaced a sidecar right after it was written: %s",
                       qUtf8Printable(QFileInfo(sidecar).fileName()));
            SidecarRecords::dropIntent(db, asset.id);
        });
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

QCoro::Task<int> SidecarWriter::writeAgain(ClipLocator locator, QList<QUuid> assetIDs, Rewrite why) const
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
    // Each library's clips on that library's own threads, all libraries at
    // once: a drive that stopped answering holds up only its own clips.
    const auto turnsMissed = std::make_shared<QList<SidecarTurnMissed>>();
    std::vector<QCoro::Task<int>> libraries;
    for (QList<Asset>& clips : byLibrary(assets))
        libraries.push_back(writeAgainIn(locator, std::move(clips), why, turnsMissed));
    int written = 0;
    for (QCoro::Task<int>& library : libraries) {
        const int done = co_await library;
        written += done;
    }
    if (why == Rewrite::foundBehindByScan && !turnsMissed->isEmpty())
        throw SidecarTurnsMissed(*turnsMissed, SidecarTurnsMissed::Step::write);
    co_return written;
}

QList<QList<Asset>> SidecarWriter::byLibrary(const QList<Asset>& assets)
{
    QList<QList<Asset>> libraries;
    QHash<QUuid, qsizetype> places;
    for (const Asset& asset : assets) {
        auto place = places.constFind(asset.libraryID);
        if (place == places.cend()) {
            place = places.insert(asset.libraryID, libraries.size());
            libraries.append(QList<Asset>{});
        }
        libraries[*place].append(asset);
    }
    return libraries;
}

QCoro::Task<int> SidecarWriter::writeAgainIn(ClipLocator locator, QList<Asset> assets, Rewrite why,
                                             std::shared_ptr<QList<SidecarTurnMissed>> turnsMissed) const
{
    std::vector<std::pair<Asset, SidecarQueue::Ticket>> clips;
    clips.reserve(size_t(assets.size()));
    for (const Asset& asset : std::as_const(assets))
        clips.emplace_back(asset, queue->reserve(asset.id));
    QCoro::Task<int> writing =
        writeEach(locator, std::move(clips), why == Rewrite::foundBehindByScan, [turnsMissed](const Asset& asset, std::exception_ptr failure) {
            qCCritical(log::sidecarWriter, "Writing the sidecar of %s again failed: %s", qUtf8Printable(asset.filename),
                       qUtf8Printable(describe(failure)));
            try {
                std::rethrow_exception(failure);
            } catch (const SidecarTurn::Unavailable& error) {
                turnsMissed->append(SidecarTurnMissed::of(asset.filename, error));
            } catch (...) {
                // Logged; the clip stays in the backlog.
            }
        });
    co_return co_await writing;
}

QCoro::Task<SidecarOutcome> SidecarWriter::followUp(AppDatabase database, QList<Asset> assets, Reindex reindex,
                                                    QList<QUuid> reindexedToo) const
{
    // The caller (followUpClipEdit()) holds the writer until this ends.
    std::vector<SidecarQueue::Ticket> tickets;
    tickets.reserve(size_t(assets.size()));
    for (const Asset& asset : std::as_const(assets))
        tickets.push_back(queue->reserve(asset.id));

    if (reindex == Reindex::yes && !(assets.isEmpty() && reindexedToo.isEmpty())) {
        QList<QUuid> ids;
        ids.reserve(assets.size() + reindexedToo.size());
        for (const Asset& asset : std::as_const(assets))
            ids.append(asset.id);
        ids += reindexedToo;
        QCoro::Task<void> rows = reindexQuietly(database, ids);
        co_await rows;
    }

    // Each library's clips in the order given, on that library's own threads,
    // all libraries at once: a clip on a drive that stopped answering holds up
    // only the clips of its own library. The outcome waits for them all.
    const ClipLocator locator(database);
    std::vector<QCoro::Task<SidecarOutcome>> libraries;
    QHash<QUuid, qsizetype> places;
    std::vector<std::vector<std::pair<Asset, SidecarQueue::Ticket>>> clips;
    for (qsizetype i = 0; i < assets.size(); ++i) {
        auto place = places.constFind(assets[i].libraryID);
        if (place == places.cend()) {
            place = places.insert(assets[i].libraryID, qsizetype(clips.size()));
            clips.emplace_back();
        }
        clips[size_t(*place)].emplace_back(assets[i], std::move(tickets[size_t(i)]));
    }
    for (auto& library : clips)
        libraries.push_back(followUpIn(locator, std::move(library)));
    SidecarOutcome outcome;
    for (QCoro::Task<SidecarOutcome>& library : libraries) {
        SidecarOutcome done = co_await library;
        if (outcome.succeeded() && !done.succeeded())
            outcome = std::move(done);
    }
    co_return outcome;
}

QCoro::Task<SidecarOutcome> SidecarWriter::followUpIn(ClipLocator locator, std::vector<std::pair<Asset, SidecarQueue::Ticket>> clips) const
{
    auto outcome = std::make_shared<SidecarOutcome>();
    QCoro::Task<int> writing = writeEach(locator, std::move(clips), false, [outcome](const Asset& asset, std::exception_ptr failure) {
        qCCritical(log::sidecarWriter, "Rewriting the sidecar of %s failed: %s", qUtf8Printable(asset.filename), qUtf8Printable(describe(failure)));
        if (outcome->succeeded())
            outcome->failure = failure;
    });
    co_await writing;
    co_return *outcome;
}

} // namespace vt
