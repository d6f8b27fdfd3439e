#include "scanning/Reconciler.h"

#include "scanning/FoundFileList.h"
#include "scanning/KnownClips.h"
#include "scanning/UnenteredFolders.h"

#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarRecord.h"
#include "sidecars/SidecarTurn.h"
#include "platform/Logging.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

namespace vt {

namespace {

// Whether nothing is left at `path`; an entry of any kind, or one that cannot
// be looked at, counts as still there.
bool isGone(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

} // namespace

LibraryScanner::Reconciler::Reconciler(Core& core, const KnownClips& known, FingerprintPipeline& pipeline, const QUuid& libraryID,
                                       const StopFlags& stop, const std::function<bool()>& rootReachable)
    : m_core(core)
    , m_known(known)
    , m_pipeline(pipeline)
    , m_libraryID(libraryID)
    , m_stop(stop)
    , m_rootReachable(rootReachable)
    , m_writer(core)
    // Both tables stay as built: clips created in this scan never enter them,
    // and a moved clip's old path stays in the path table.
    , m_claims(size_t(known.size()), Claim::open)
    , m_unchanged(size_t(known.size()), false)
{
    m_batch.inserts.reserve(core.options.writeBatchSize);
    m_batch.updates.reserve(core.options.writeBatchSize);
}

void LibraryScanner::Reconciler::catchUp(FoundFileList& files)
{
    while (m_next < files.size() && !m_rootLost && m_pipeline.ready(m_next)) {
        stopWhenAsked();
        reconcileNext(files);
    }
}

void LibraryScanner::Reconciler::cancel()
{
    flush({});
    m_writer.waitUntilWritten();
    throw ScanCancelled();
}

LibraryScanner::Reconciliation LibraryScanner::Reconciler::finish(FoundFileList& files, const ProgressCallback& progress,
                                                                  const QStringList& unenteredFolders)
{
    // Progress before every 64th file, as if no file had been reconciled during the
    // walk; the rows of the batches handed over before a report are in the catalogue
    // when it comes.
    const qint64 total = files.size();
    for (qsizetype i = 0; i < files.size() && !m_rootLost; ++i) {
        stopWhenAsked();
        if ((i % 64 == 0 || total <= 256) && progress) {
            m_writer.waitUntilWritten();
            progress(ScanProgress{m_libraryID, ScanProgress::Reconciling{i, total}});
        }
        if (i == m_next)
            reconcileNext(files);
    }
    // A clip below a folder the walk could not enter was not looked for: it
    // keeps its state, and no file elsewhere is taken for it having moved.
    if (const UnenteredFolders unentered(unenteredFolders); !unentered.isEmpty()) {
        for (qsizetype i = 0; !m_rootLost && i < m_known.size(); ++i) {
            if (m_claims[size_t(i)] == Claim::open && unentered.covers(m_known.path(i)))
                m_claims[size_t(i)] = Claim::unseen;
        }
    }
    if (!m_rootLost)
        placeWaiting(files, progress);
    ScanSummary& summary = m_result.summary;

    QList<QUuid> missing;
    QStringList missingPaths;
    QList<qsizetype> displaced;
    for (qsizetype i = 0; !m_rootLost && i < m_known.size(); ++i) {
        if (m_claims[size_t(i)] == Claim::displaced) {
            displaced.append(i);
        } else if (m_claims[size_t(i)] == Claim::open && m_known[i].availability != AssetAvailability::missing) {
            missing.append(m_known[i].id);
            missingPaths.append(QString::fromUtf8(m_known.path(i)));
        }
    }
    // The walk's listing may be older than the root's disappearance: a clip is
    // only taken as gone while the root is still there.
    if ((!missing.isEmpty() || !displaced.isEmpty()) && !m_rootReachable())
        m_rootLost = true;
    if (m_rootLost) {
        // What is still pending was seen in a folder that is gone now: nothing
        // more is written, and the next scan starts over from the catalogue.
        m_writer.waitUntilWritten();
        qCWarning(log::scanner, "Root became unreachable during the scan; no clip was marked missing");
        Reconciliation lost;
        lost.rootReached = false;
        return lost;
    }
    // A clip whose path another clip moved onto, and whose own content is
    // nowhere, is missing (its row left the path as such).
    for (const qsizetype index : displaced) {
        if (m_known[index].availability != AssetAvailability::missing)
            ++summary.markedMissing;
    }
    summary.markedMissing += missing.size();
    flush(missing, missingPaths);
    m_writer.waitUntilWritten();

    qCInfo(log::scanner, "Scan complete: %lld added, %lld relocated, %lld updated, %lld missing, %lld unchanged",
           static_cast<long long>(summary.added), static_cast<long long>(summary.relocated),
           static_cast<long long>(summary.updated), static_cast<long long>(summary.markedMissing),
           static_cast<long long>(summary.unchanged));
    return std::move(m_result);
}

void LibraryScanner::Reconciler::stopWhenAsked()
{
    if (m_stop.requested())
        cancel();
}

void LibraryScanner::Reconciler::flush(const QList<QUuid>& missing, const QStringList& missingPaths)
{
    if (m_batch.inserts.isEmpty() && m_batch.updates.isEmpty() && missing.isEmpty())
        return;
    m_batch.missing = missing;
    m_batch.missingPaths = missingPaths;
    m_batch = m_writer.write(std::move(m_batch));
    m_batch.inserts.reserve(m_core.options.writeBatchSize);
    m_batch.updates.reserve(m_core.options.writeBatchSize);
}

Asset LibraryScanner::Reconciler::fullRow(qsizetype index)
{
    const QUuid id = m_known[index].id;
    const std::optional<Asset> asset = m_core.database.pool->readSync(
        [&](db::Connection& db) { return db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(id)); });
    if (!asset)
        throw FileError(QStringLiteral("The clip %1 left the catalogue during the scan.").arg(id.toString()));
    return *asset;
}

QHash<QUuid, Asset> LibraryScanner::Reconciler::fullRows(const QList<qsizetype>& indexes)
{
    QList<QUuid> ids;
    ids.reserve(indexes.size());
    for (const qsizetype index : indexes)
        ids.append(m_known[index].id);
    const QHash<QUuid, Asset> rows = m_core.database.pool->readSync([&](db::Connection& db) {
        QHash<QUuid, Asset> found;
        found.reserve(ids.size());
        db::forEachIdChunk(ids, [&](const QString& marks, const db::Arguments& arguments) {
            for (Asset& asset : db::fetchAll<Asset>(db, QStringLiteral("WHERE id IN ") + marks, arguments))
                found.insert(asset.id, std::move(asset));
        });
        return found;
    });
    for (const QUuid& id : ids) {
        if (!rows.contains(id))
            throw FileError(QStringLiteral("The clip %1 left the catalogue during the scan.").arg(id.toString()));
    }
    return rows;
}

void LibraryScanner::Reconciler::readFingerprints()
{
    if (m_byFingerprint)
        return;
    const QHash<QUuid, QString> fingerprints = m_core.database.pool->readSync([&](db::Connection& db) {
        QHash<QUuid, QString> found;
        found.reserve(m_known.size());
        db.forEachRow(QStringLiteral("SELECT id, fingerprint FROM asset WHERE ") + KnownClips::liveClips(), db::args(m_libraryID),
                      [&](const db::Row& row) { found.insert(row.at<QUuid>(0), row.at<QString>(1)); });
        return found;
    });
    QHash<QString, Holders>& map = m_byFingerprint.emplace();
    map.reserve(m_known.size());
    m_fingerprints.reserve(size_t(m_known.size()));
    for (qsizetype i = 0; i < m_known.size(); ++i) {
        const QString& fingerprint = m_fingerprints.emplace_back(fingerprints.value(m_known[i].id));
        map[fingerprint].clips.append(i);
    }
}

bool LibraryScanner::Reconciler::holdsItsContent(qsizetype index, const QString& fingerprint)
{
    readFingerprints();
    return m_fingerprints[size_t(index)] == fingerprint;
}

qsizetype LibraryScanner::Reconciler::openHolder(const QString& fingerprint)
{
    readFingerprints();
    const auto found = m_byFingerprint->find(fingerprint);
    if (found == m_byFingerprint->end())
        return -1;
    Holders& holders = *found;
    while (holders.firstOpen < holders.clips.size() && !mayHaveMoved(m_claims[size_t(holders.clips[holders.firstOpen])]))
        ++holders.firstOpen;
    return holders.firstOpen < holders.clips.size() ? holders.clips[holders.firstOpen] : -1;
}

QSet<QString> LibraryScanner::Reconciler::cataloguedElsewhere(const QStringList& fingerprints)
{
    QSet<QString> found;
    // By the index on fingerprint: one look for all, however many clips the library has.
    m_core.database.pool->readSync([&](db::Connection& db) {
        for (qsizetype start = 0; start < fingerprints.size(); start += db::idsPerStatement) {
            const QStringList chunk = fingerprints.mid(start, db::idsPerStatement);
            db::Arguments arguments = db::args(m_libraryID, AssetAvailability::online);
            for (const QString& fingerprint : chunk)
                arguments.append(db::encodeValue(fingerprint));
            const QString marks = QStringList(chunk.size(), QStringLiteral("?")).join(QStringLiteral(", "));
            db.forEachRow(QStringLiteral("SELECT DISTINCT fingerprint FROM asset WHERE library_id <> ? AND availability = ? AND "
                                         "deleted_at IS NULL AND fingerprint IN (%1)")
                              .arg(marks),
                          arguments, [&](const db::Row& row) { found.insert(row.at<QString>(0)); });
        }
    });
    return found;
}

LibraryScanner::Reconciler::Failure LibraryScanner::Reconciler::judgeFailure(const FoundFileList& files, qsizetype file,
                                                                             const QString& error)
{
    ++m_result.summary.unreadable;
    if (!m_rootReachable()) {
        m_rootLost = true;
        return Failure::rootLost;
    }
    if (isGone(files.url(file)))
        return Failure::fileGone;
    qCWarning(log::scanner, "Could not read %s, left as it was: %s", qUtf8Printable(files.relativePath(file)), qUtf8Printable(error));
    return Failure::fileUnreadable;
}

LibraryScanner::FingerprintPipeline::Read LibraryScanner::Reconciler::fingerprintOf(FoundFileList& files, qsizetype index)
{
    FingerprintPipeline::Read read = m_pipeline.take(index, files);
    if (read.opened)
        files.setMeasured(index, read.opened->size, read.opened->modifiedMsecs);
    return read;
}

void LibraryScanner::Reconciler::placeByContent(const FoundFileList& files, qsizetype file, FingerprintPipeline::Read read)
{
    if (read.passedOver) {
        // Not counted, as the walk counts no entry it cannot look at; unless the
        // root went away, which is why every read fails.
        if (!m_rootReachable())
            m_rootLost = true;
        return;
    }
    if (!read.fingerprint) {
        judgeFailure(files, file, read.error);
        return;
    }
    if (waitsForTheWalk(*read.fingerprint, -1))
        m_waiting.push_back(Waiting{file, -1, std::move(*read.fingerprint)});
    else
        addNew(files, file, *read.fingerprint);
}

bool LibraryScanner::Reconciler::waitsForTheWalk(const QString& fingerprint, qsizetype atPath)
{
    // Other content at a clip's own path: the clip may have moved elsewhere
    // (camera names repeat), or another clip moved here; the walk's end tells.
    if (atPath >= 0)
        return !holdsItsContent(atPath, fingerprint);
    // A clip claimed now stays claimed: only the files still to come can
    // change where the open ones stand.
    return openHolder(fingerprint) >= 0;
}

void LibraryScanner::Reconciler::placeWaiting(const FoundFileList& files, const ProgressCallback& progress)
{
    if (m_waiting.empty())
        return;
    // Where each file goes is decided first, by the claims alone; the rows of the
    // clips concerned are then read at once, and the files placed in walk order.
    enum class Outcome : unsigned char {
        added,     ///< a new clip
        moved,     ///< `clip`, moved here
        changed,   ///< `clip` changed in place
        replacing, ///< a new clip at `clip`'s path, which `clip` leaves (its content lies in another library)
    };
    struct Placing {
        Outcome outcome = Outcome::added;
        qsizetype clip = -1;
    };
    std::vector<Placing> placing(m_waiting.size());
    QList<qsizetype> concerned;
    // First each file whose content is a clip that may have moved is that clip.
    for (size_t w = 0; w < m_waiting.size(); ++w) {
        stopWhenAsked();
        const Waiting& waiting = m_waiting[w];
        const qsizetype open = openHolder(waiting.fingerprint);
        if (open < 0)
            continue;
        placing[w] = Placing{Outcome::moved, open};
        m_claims[size_t(open)] = Claim::claimed;
        concerned.append(open);
        if (waiting.atPath >= 0) {
            // Another clip's content at this clip's path: that clip moved here,
            // and this one is found elsewhere by its own content, or missing.
            if (m_claims[size_t(waiting.atPath)] == Claim::open)
                m_claims[size_t(waiting.atPath)] = Claim::displaced;
            concerned.append(waiting.atPath);
        }
    }
    // Then each other one is new content, or a copy of a clip still in its own
    // place. At a clip's own path, it is that clip changed in place, unless the
    // clip's own content turned up elsewhere: then the clip moved there, and
    // this file is new under a name that repeats. So it is too when another
    // library holds that content online (a card's footage copied to a drive
    // before the card was refilled): the clip leaves its path, missing with
    // its work, none of which is the new file's.
    std::vector<size_t> atOwnPath;
    QStringList ownContent;
    for (size_t w = 0; w < m_waiting.size(); ++w) {
        const qsizetype atPath = m_waiting[w].atPath;
        if (placing[w].outcome == Outcome::added && atPath >= 0 && m_claims[size_t(atPath)] == Claim::open) {
            atOwnPath.push_back(w);
            ownContent.append(m_fingerprints[size_t(atPath)]);
        }
    }
    ownContent.removeDuplicates();
    const QSet<QString> elsewhere = ownContent.isEmpty() ? QSet<QString>() : cataloguedElsewhere(ownContent);
    for (const size_t w : atOwnPath) {
        const qsizetype atPath = m_waiting[w].atPath;
        if (elsewhere.contains(m_fingerprints[size_t(atPath)])) {
            placing[w] = Placing{Outcome::replacing, atPath};
            m_claims[size_t(atPath)] = Claim::displaced;
        } else {
            placing[w] = Placing{Outcome::changed, atPath};
            m_claims[size_t(atPath)] = Claim::claimed;
        }
        concerned.append(atPath);
    }
    const QHash<QUuid, Asset> rows = fullRows(concerned);
    const auto rowOf = [&](qsizetype index) { return rows.value(m_known[index].id); };
    // The clips whose own paths hold other content now: a sidecar beside such a
    // path that carries the clip's fingerprint is still the clip's own.
    QSet<qsizetype> pathReused;
    for (const Waiting& waiting : m_waiting) {
        if (waiting.atPath >= 0)
            pathReused.insert(waiting.atPath);
    }

    // Paths may change hands here (names swapped, a file moved onto another
    // clip's name). Every row placed here goes out in the last write, and a clip
    // whose path another clip takes first leaves it: it keeps the path as its
    // last one, missing, and no longer holds it, so that no two clips hold one
    // path in between; found elsewhere by its content, it holds that one. A stop
    // asked for in between writes none of them; progress comes before every
    // 64th file (each, for up to 256), over the files that waited.
    const qint64 total = qint64(m_waiting.size());
    QList<Asset> leaving;
    QList<Asset> placed;
    placed.reserve(qsizetype(m_waiting.size()));
    const auto leave = [&](qsizetype index) {
        Asset left = rowOf(index);
        left.pathTaken = true;
        left.availability = AssetAvailability::missing;
        leaving.append(std::move(left));
    };
    for (size_t w = 0; w < m_waiting.size(); ++w) {
        stopWhenAsked();
        if ((w % 64 == 0 || total <= 256) && progress)
            progress(ScanProgress{m_libraryID, ScanProgress::Reconciling{qint64(w), total}});
        const Waiting& waiting = m_waiting[w];
        const Placing& place = placing[w];
        switch (place.outcome) {
        case Outcome::moved:
            if (waiting.atPath >= 0)
                leave(waiting.atPath);
            relocate(files, waiting.file, place.clip, waiting.fingerprint, pathReused.contains(place.clip), rowOf(place.clip), placed);
            break;
        case Outcome::changed:
            changeInPlace(files, waiting.file, place.clip, waiting.fingerprint, rowOf(place.clip), placed);
            break;
        case Outcome::replacing:
            leave(place.clip);
            addNew(files, waiting.file, waiting.fingerprint);
            break;
        case Outcome::added:
            addNew(files, waiting.file, waiting.fingerprint);
            break;
        }
    }
    m_batch.updates += leaving;
    m_batch.updates += placed;
    m_waiting.clear();
}

void LibraryScanner::Reconciler::relocate(const FoundFileList& files, qsizetype file, qsizetype index, const QString& fingerprint,
                                          bool pathReused, Asset moved, QList<Asset>& updates)
{
    const QString relativePath = files.relativePath(file);
    const QString url = files.url(file);
    qCDebug(log::scanner, "Relocated %s \u2192 %s", qUtf8Printable(moved.filename), qUtf8Printable(relativePath));
    // The work beside the clip follows it; done before the row is written, so
    // a scan stopped in between finds it in place. A clip that left its path
    // for another clip in an earlier scan has no file of its own to take it from.
    if (url.endsWith(relativePath) && !moved.pathTaken) {
        std::optional<LeftBehind> left;
        try {
            left = carrySidecar(m_core.database.folder, moved.id, url.chopped(relativePath.size()), moved.relativePath, url, fingerprint,
                                pathReused, m_core.options.moveSidecar);
        } catch (const SidecarTurn::Unavailable& error) {
            // Left where it is; the scan says so at its end.
            qCWarning(log::scanner, "Skipped the sidecar of %s: %s", qUtf8Printable(moved.filename), error.what());
            m_result.turnsMissed.append(SidecarTurnMissed::of(moved.filename, error, moved.id));
        }
        // One left behind holding this catalogue's own recorded document goes once
        // the clip's new sidecar is written (removeSidecarsLeftBehind()); one
        // holding anything else stays.
        if (left) {
            const std::optional<SidecarRecord> record =
                m_core.database.pool->readSync([&](db::Connection& db) { return SidecarRecords::fetch(db, moved.id); });
            if (record && record->document == left->bytes) {
                left->assetID = moved.id;
                m_result.leftBehind.append(std::move(*left));
            }
        }
    }
    moved.relativePath = relativePath;
    moved.filename = files.filename(file);
    claim(std::move(moved), files, file, index, updates);
    ++m_result.summary.relocated;
}

void LibraryScanner::Reconciler::changeInPlace(const FoundFileList& files, qsizetype file, qsizetype index, const QString& fingerprint,
                                               Asset changed, QList<Asset>& updates)
{
    if (fingerprint != changed.fingerprint) {
        m_batch.staleMedia.append(changed.id); // its media facts go
        m_result.contentChanged.insert(changed.id);
    }
    changed.fingerprint = fingerprint;
    claim(std::move(changed), files, file, index, updates);
    ++m_result.summary.updated;
}

void LibraryScanner::Reconciler::claim(Asset row, const FoundFileList& files, qsizetype file, qsizetype index, QList<Asset>& updates)
{
    row.fileSize = files.fileSize(file);
    row.fileModifiedAt = files.modifiedAt(file);
    row.availability = AssetAvailability::online;
    row.pathTaken = false;
    updates.append(std::move(row));
    m_claims[size_t(index)] = Claim::claimed;
}

void LibraryScanner::Reconciler::addNew(const FoundFileList& files, qsizetype file, const QString& fingerprint)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Asset added;
    added.id = QUuid::createUuid();
    added.libraryID = m_libraryID;
    added.mediaKind = MediaKind::video;
    added.relativePath = files.relativePath(file);
    added.filename = files.filename(file);
    added.fingerprint = fingerprint;
    added.fileSize = files.fileSize(file);
    added.fileModifiedAt = files.modifiedAt(file);
    added.availability = AssetAvailability::online;
    added.addedAt = now;
    added.firstSeenAt = added.fileModifiedAt.value_or(now);
    added.createdAt = now;
    added.updatedAt = now;
    // No work here yet: a sidecar that arrives after its clip (copied by a tool
    // that keeps the file's older time) is taken in like one found with it.
    added.workedAt = std::nullopt;
    added.syncState = SyncState::local;
    m_result.addedIDs.insert(added.id);
    m_batch.inserts.append(std::move(added));
    ++m_result.summary.added;
}

void LibraryScanner::Reconciler::reconcileNext(FoundFileList& files)
{
    const qsizetype i = m_next++;
    if (m_batch.inserts.size() + m_batch.updates.size() >= m_core.options.writeBatchSize)
        flush({});

    const qsizetype index = m_known.atPath(files.relativePathBytes(i));
    if (index < 0) {
        placeByContent(files, i, fingerprintOf(files, i));
        return;
    }
    const KnownClips::Clip& clip = m_known[index];
    if (KnownClips::looksUnchanged(clip, files, i)) {
        m_claims[size_t(index)] = Claim::claimed;
        m_unchanged[size_t(index)] = true;
        ++m_result.summary.unchanged;
        if (clip.availability != AssetAvailability::online) {
            Asset back = fullRow(index);
            back.availability = AssetAvailability::online;
            m_batch.updates.append(std::move(back));
        }
        return;
    }
    FingerprintPipeline::Read read = fingerprintOf(files, i);
    if (!read.fingerprint) {
        // A file that is gone leaves its clip unclaimed (marked missing below).
        if (judgeFailure(files, i, read.error) == Failure::fileUnreadable)
            m_claims[size_t(index)] = Claim::claimed;
        return;
    }
    if (waitsForTheWalk(*read.fingerprint, index))
        m_waiting.push_back(Waiting{i, index, std::move(*read.fingerprint)});
    else
        changeInPlace(files, i, index, *read.fingerprint, fullRow(index), m_batch.updates);
}

} // namespace vt
