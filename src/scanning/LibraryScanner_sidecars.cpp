// The scan's side of the sidecars: which clips' sidecars need a look after
// the walk (those the walk could not tell current), handed to the sidecar
// pass (SidecarScanPass), and the moves of moved clips' sidecars.
#include "scanning/LibraryScanner.h"

#include "scanning/ScanThreads.h"
#include "scanning/UnenteredFolders.h"

#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarMove.h"
#include "platform/Logging.h"

#include <algorithm>

namespace vt {

namespace {

// The live clips of the library that hold the given relative paths.
QList<Asset> liveClipsAt(db::Connection& db, const QUuid& libraryID, const QSet<QString>& relativePaths)
{
    const QStringList paths(relativePaths.cbegin(), relativePaths.cend());
    QList<Asset> assets;
    for (qsizetype start = 0; start < paths.size(); start += db::idsPerStatement) {
        const QStringList chunk = paths.mid(start, db::idsPerStatement);
        db::Arguments arguments = db::args(libraryID);
        for (const QString& path : chunk)
            arguments.append(db::encodeValue(path));
        const QString marks = QStringList(chunk.size(), QStringLiteral("?")).join(QStringLiteral(", "));
        // Not a clip whose path another clip took: the sidecar there is the other clip's.
        assets += db::fetchAll<Asset>(
            db, QStringLiteral("WHERE library_id = ? AND deleted_at IS NULL AND path_taken = 0 AND relative_path IN (%1)").arg(marks),
            arguments);
    }
    return assets;
}

} // namespace

std::optional<LibraryScanner::LeftBehind> LibraryScanner::carrySidecar(const QString& catalogueFolder, const QUuid& assetID,
                                                                       const QString& root, const QString& oldRelativePath,
                                                                       const QString& newClipPath, const QString& fingerprint,
                                                                       bool oldPathReused, const SidecarMove::MoveFunction& move)
{
    return SidecarMove::carry(catalogueFolder, assetID, root, oldRelativePath, newClipPath, fingerprint, oldPathReused, move);
}

QList<SidecarCandidate> LibraryScanner::sidecarCandidates(Core& core, const QUuid& libraryID,
                                                          const SidecarsToLookAt& sidecars,
                                                          const QStringList& unenteredFolders)
{
    if (sidecars.clips.isEmpty() && sidecars.paths.isEmpty())
        return {};
    const UnenteredFolders notLookedAt(unenteredFolders);
    return core.database.pool->readSync([&](db::Connection& db) {
        // The clips as they are after the reconciliation (where they lie now,
        // and whether they are still there), with their records, in one read.
        QList<Asset> clips = liveClipsAt(db, libraryID, sidecars.paths);
        QSet<QUuid> seen;
        for (const Asset& clip : std::as_const(clips))
            seen.insert(clip.id);
        QList<QUuid> ids;
        for (const QUuid& id : sidecars.clips)
            if (!seen.contains(id))
                ids.append(id);
        db::forEachIdChunk(ids, [&](const QString& marks, const db::Arguments& arguments) {
            clips += db::fetchAll<Asset>(db, QStringLiteral("WHERE deleted_at IS NULL AND id IN ") + marks, arguments);
        });
        clips.removeIf([&](const Asset& clip) {
            return clip.libraryID != libraryID || clip.availability != AssetAvailability::online || notLookedAt.covers(clip.relativePath);
        });
        // The same tree is looked at in the same order.
        std::sort(clips.begin(), clips.end(), [](const Asset& a, const Asset& b) { return a.relativePath < b.relativePath; });
        return SidecarCandidate::read(db, clips);
    });
}

SidecarScanPass LibraryScanner::sidecarPass(const Core& core, const QString& root)
{
    return SidecarScanPass(core.database, root, {core.options.beforeImport, core.options.onSidecarRead});
}

void LibraryScanner::startSweep(const Core& core, const QUuid& libraryID, const QString& root, const Reconciliation& reconciliation)
{
    if (reconciliation.temporaries.isEmpty())
        return;
    SidecarSweep sweep;
    sweep.beforeOpen = core.options.beforeSweepOpen;
    const bool started = core.threads.sweeps().tryStart(
        [sweep, database = core.database, libraryID, root, files = reconciliation.temporaries, before = reconciliation.walkStartedNs] {
            sweep.sweep(database, libraryID, root, files, before);
        });
    if (!started)
        qCDebug(log::scanner, "Left the temporary files for a later scan: an earlier sweep still runs");
}

QList<SidecarCandidate> LibraryScanner::sidecarCandidates(Core& core, const QList<Asset>& assets)
{
    return core.database.pool->readSync([&](db::Connection& db) { return SidecarCandidate::read(db, assets); });
}

} // namespace vt
