#include "scanning/Reconciler.h"

#include "scanning/FoundFileList.h"
#include "scanning/KnownClips.h"

#include "catalogue/RecordMappings.h"
#include "platform/Logging.h"

#include <QFile>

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
    , m_seen(size_t(known.size()), false)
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
    ScanSummary& summary = m_result.summary;

    // A clip below a folder the walk could not enter was not looked for: it keeps its state.
    QList<QByteArray> unentered;
    for (const QString& folder : unenteredFolders)
        unentered.append(folder.toUtf8());
    auto notLookedFor = [&](QByteArrayView relativePath) {
        return std::any_of(unentered.cbegin(), unentered.cend(), [&](const QByteArray& folder) {
            return relativePath.size() > folder.size() && relativePath.startsWith(folder) && relativePath.at(folder.size()) == '/';
        });
    };
    QList<QUuid> missing;
    QStringList missingPaths;
    for (qsizetype i = 0; !m_rootLost && i < m_known.size(); ++i) {
        if (!m_seen[size_t(i)] && m_known[i].availability != AssetAvailability::missing && !notLookedFor(m_known.path(i))) {
            missing.append(m_known[i].id);
            missingPaths.append(QString::fromUtf8(m_known.path(i)));
        }
    }
    // The walk's listing may be older than the root's disappearance: a clip is
    // only taken as gone while the root is still there.
    if (!missing.isEmpty() && !m_rootReachable())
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
    summary.markedMissing = missing.size();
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

const QHash<QString, QList<qsizetype>>& LibraryScanner::Reconciler::byFingerprint()
{
    if (m_byFingerprint)
        return *m_byFingerprint;
    const QHash<QUuid, QString> fingerprints = m_core.database.pool->readSync([&](db::Connection& db) {
        QHash<QUuid, QString> found;
        found.reserve(m_known.size());
        db.forEachRow(QStringLiteral("SELECT id, fingerprint FROM asset WHERE ") + KnownClips::liveClips(), db::args(m_libraryID),
                      [&](const db::Row& row) { found.insert(row.at<QUuid>(0), row.at<QString>(1)); });
        return found;
    });
    QHash<QString, QList<qsizetype>>& map = m_byFingerprint.emplace();
    map.reserve(m_known.size());
    for (qsizetype i = 0; i < m_known.size(); ++i)
        map[fingerprints.value(m_known[i].id)].append(i);
    return map;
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
    ScanSummary& summary = m_result.summary;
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
    const QString fingerprint = std::move(*read.fingerprint);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QHash<QString, QList<qsizetype>>& clipsByFingerprint = byFingerprint();
    if (const auto candidates = clipsByFingerprint.constFind(fingerprint); candidates != clipsByFingerprint.cend()) {
        for (const qsizetype index : *candidates) {
            if (m_seen[size_t(index)])
                continue;
            Asset moved = fullRow(index);
            const QString relativePath = files.relativePath(file);
            const QString url = files.url(file);
            qCDebug(log::scanner, "Relocated %s \u2192 %s", qUtf8Printable(moved.filename), qUtf8Printable(relativePath));
            // The work beside the clip follows it; done before the row is
            // written, so a scan stopped in between finds it in place.
            if (url.endsWith(relativePath))
                carrySidecar(url.chopped(relativePath.size()), moved.relativePath, url, fingerprint);
            moved.relativePath = relativePath;
            moved.filename = files.filename(file);
            moved.fileSize = files.fileSize(file);
            moved.fileModifiedAt = files.modifiedAt(file);
            moved.availability = AssetAvailability::online;
            moved.updatedAt = now;
            m_batch.updates.append(std::move(moved));
            m_seen[size_t(index)] = true;
            ++summary.relocated;
            return;
        }
    }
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
    added.workedAt = now; // its work, none yet, is as the catalogue has it from now on
    added.syncState = SyncState::local;
    m_result.addedIDs.insert(added.id);
    m_batch.inserts.append(std::move(added));
    ++summary.added;
}

void LibraryScanner::Reconciler::reconcileNext(FoundFileList& files)
{
    const qsizetype i = m_next++;
    ScanSummary& summary = m_result.summary;
    if (m_batch.inserts.size() + m_batch.updates.size() >= m_core.options.writeBatchSize)
        flush({});

    const qsizetype index = m_known.atPath(files.relativePathBytes(i));
    if (index < 0) {
        placeByContent(files, i, fingerprintOf(files, i));
        return;
    }
    const KnownClips::Clip& clip = m_known[index];
    if (m_seen[size_t(index)]) {
        // A moved copy met earlier already claimed this clip and queued its
        // row; a second row for it would undo the move.
        if (KnownClips::looksUnchanged(clip, files, i))
            ++summary.unchanged;
        else
            placeByContent(files, i, fingerprintOf(files, i));
        return;
    }
    if (KnownClips::looksUnchanged(clip, files, i)) {
        m_seen[size_t(index)] = true;
        ++summary.unchanged;
        if (clip.availability != AssetAvailability::online) {
            Asset back = fullRow(index);
            back.availability = AssetAvailability::online;
            back.updatedAt = QDateTime::currentDateTimeUtc();
            m_batch.updates.append(std::move(back));
        }
        return;
    }
    const FingerprintPipeline::Read read = fingerprintOf(files, i);
    if (!read.fingerprint) {
        // A file that is gone leaves its clip unclaimed (marked missing below).
        if (judgeFailure(files, i, read.error) == Failure::fileUnreadable)
            m_seen[size_t(index)] = true;
        return;
    }
    const QString& fingerprint = *read.fingerprint;
    Asset changed = fullRow(index);
    if (fingerprint != changed.fingerprint) {
        m_batch.staleMedia.append(changed.id); // its media facts go
        m_result.contentChanged.insert(changed.id);
    }
    changed.fingerprint = fingerprint;
    changed.fileSize = files.fileSize(i);
    changed.fileModifiedAt = files.modifiedAt(i);
    changed.availability = AssetAvailability::online;
    changed.updatedAt = QDateTime::currentDateTimeUtc();
    m_batch.updates.append(std::move(changed));
    m_seen[size_t(index)] = true;
    ++summary.updated;
}

} // namespace vt
