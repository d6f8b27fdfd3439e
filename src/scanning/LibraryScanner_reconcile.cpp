// Reconciliation: each found file against the library's known clips.
#include "scanning/LibraryScanner.h"

#include "platform/Logging.h"

#include <QHash>

#include <vector>

namespace vt {

namespace {

// Sizes equal and dates less than one second apart: the file is taken as
// unchanged without reading it. A file without a date borrows the clip's.
bool looksUnchanged(const Asset& known, const LibraryScanner::FoundFile& file)
{
    if (known.fileSize != file.size || !known.fileModifiedAt)
        return false;
    const QDateTime fileDate = file.modifiedAt.value_or(*known.fileModifiedAt);
    return qAbs(known.fileModifiedAt->msecsTo(fileDate)) < 1000;
}

} // namespace

LibraryScanner::Reconciliation LibraryScanner::reconcileFiles(Core& core, const QList<FoundFile>& files, const QUuid& libraryID,
                                                              const ProgressCallback& progress, const StopFlags& stop)
{
    const QList<Asset> known = readLiveAssets(core, libraryID);

    // Both maps stay as built: clips created in this scan never enter them,
    // and a moved clip's old path stays in the path map.
    QHash<QString, qsizetype> byPath;
    QHash<QString, QList<qsizetype>> byFingerprint;
    byPath.reserve(known.size());
    byFingerprint.reserve(known.size());
    for (qsizetype i = 0; i < known.size(); ++i) {
        if (!byPath.contains(known[i].relativePath))
            byPath.insert(known[i].relativePath, i);
        byFingerprint[known[i].fingerprint].append(i);
    }
    std::vector<bool> seen(size_t(known.size()), false);

    const qint64 batchSize = core.options.writeBatchSize;
    QList<Asset> inserts;
    QList<Asset> updates;
    QList<QUuid> staleMedia; // clips whose content changed in place: their media facts go
    inserts.reserve(batchSize);
    updates.reserve(batchSize);

    Reconciliation result;
    ScanSummary& summary = result.summary;

    // clear() keeps the lists' storage for the next batch.
    auto flush = [&](const QList<QUuid>& missing) {
        writeChanges(core, inserts, updates, missing, staleMedia);
        inserts.clear();
        updates.clear();
        staleMedia.clear();
    };

    // A file at a path the catalogue does not know (or whose clip a moved copy
    // already claimed): the first unclaimed clip with its fingerprint has
    // moved here; without one, it is a new clip.
    auto placeByContent = [&](const FoundFile& file) {
        QString fingerprint;
        try {
            fingerprint = core.fingerprint(file.url);
        } catch (...) {
            ++summary.unreadable;
            return;
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (const auto candidates = byFingerprint.constFind(fingerprint); candidates != byFingerprint.cend()) {
            for (const qsizetype index : *candidates) {
                if (seen[size_t(index)])
                    continue;
                Asset moved = known[index];
                qCDebug(log::scanner, "Relocated %s \u2192 %s", qUtf8Printable(moved.filename), qUtf8Printable(file.relativePath));
                moved.relativePath = file.relativePath;
                moved.filename = file.filename;
                moved.fileSize = file.size;
                moved.fileModifiedAt = file.modifiedAt;
                moved.availability = AssetAvailability::online;
                moved.updatedAt = now;
                updates.append(std::move(moved));
                seen[size_t(index)] = true;
                ++summary.relocated;
                return;
            }
        }
        Asset added;
        added.id = QUuid::createUuid();
        added.libraryID = libraryID;
        added.mediaKind = MediaKind::video;
        added.relativePath = file.relativePath;
        added.filename = file.filename;
        added.fingerprint = fingerprint;
        added.fileSize = file.size;
        added.fileModifiedAt = file.modifiedAt;
        added.availability = AssetAvailability::online;
        added.addedAt = now;
        added.firstSeenAt = file.modifiedAt.value_or(now);
        added.createdAt = now;
        added.updatedAt = now;
        added.syncState = SyncState::local;
        result.addedIDs.insert(added.id);
        inserts.append(std::move(added));
        ++summary.added;
    };

    const qint64 total = files.size();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const FoundFile& file = files[i];
        if (stop.requested()) {
            flush({});
            throw ScanCancelled();
        }
        if (i % 64 == 0 || total <= 256) {
            if (progress)
                progress(ScanProgress{libraryID, ScanProgress::Reconciling{i, total}});
        }
        if (inserts.size() + updates.size() >= batchSize)
            flush({});

        const auto atPath = byPath.constFind(file.relativePath);
        if (atPath == byPath.cend()) {
            placeByContent(file);
            continue;
        }
        const qsizetype index = *atPath;
        const Asset& clip = known[index];
        if (seen[size_t(index)]) {
            // A moved copy met earlier already claimed this clip and queued its
            // row; a second row for it would undo the move.
            if (looksUnchanged(clip, file))
                ++summary.unchanged;
            else
                placeByContent(file);
            continue;
        }
        if (looksUnchanged(clip, file)) {
            seen[size_t(index)] = true;
            ++summary.unchanged;
            if (clip.availability != AssetAvailability::online) {
                Asset back = clip;
                back.availability = AssetAvailability::online;
                back.updatedAt = QDateTime::currentDateTimeUtc();
                updates.append(std::move(back));
            }
            continue;
        }
        QString fingerprint;
        try {
            fingerprint = core.fingerprint(file.url);
        } catch (...) {
            ++summary.unreadable; // left unclaimed: marked missing below
            continue;
        }
        Asset changed = clip;
        if (fingerprint != clip.fingerprint)
            staleMedia.append(clip.id);
        changed.fingerprint = fingerprint;
        changed.fileSize = file.size;
        changed.fileModifiedAt = file.modifiedAt;
        changed.availability = AssetAvailability::online;
        changed.updatedAt = QDateTime::currentDateTimeUtc();
        updates.append(std::move(changed));
        seen[size_t(index)] = true;
        ++summary.updated;
    }

    QList<QUuid> missing;
    for (qsizetype i = 0; i < known.size(); ++i) {
        if (!seen[size_t(i)] && known[i].availability != AssetAvailability::missing)
            missing.append(known[i].id);
    }
    summary.markedMissing = missing.size();
    flush(missing);

    qCInfo(log::scanner, "Scan complete: %lld added, %lld relocated, %lld updated, %lld missing, %lld unchanged",
           static_cast<long long>(summary.added), static_cast<long long>(summary.relocated),
           static_cast<long long>(summary.updated), static_cast<long long>(summary.markedMissing),
           static_cast<long long>(summary.unchanged));
    return result;
}

} // namespace vt
