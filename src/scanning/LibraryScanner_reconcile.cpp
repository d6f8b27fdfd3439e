// Reconciliation: each found file against the library's known clips.
#include "scanning/LibraryScanner.h"
#include "scanning/FingerprintPipeline.h"
#include "scanning/FoundFileList.h"
#include "scanning/KnownClips.h"
#include "scanning/Reconciler.h"
#include "scanning/SidecarLookout.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>

#include <optional>

namespace vt {

LibraryScanner::Reconciliation LibraryScanner::reconcileFiles(Core& core, FoundFileList& files, const QUuid& libraryID,
                                                              const ProgressCallback& progress, const StopFlags& stop,
                                                              const std::function<bool()>& rootReachable)
{
    const KnownClips known = readKnownClips(core, libraryID);
    // Which files need reading depends only on the catalogue as it was.
    FingerprintPipeline pipeline(core, stop);
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (known.needsRead(files, i))
            pipeline.add(i, QFile::encodeName(files.url(i)), false);
    }
    Reconciler reconciler(core, known, pipeline, libraryID, stop, rootReachable);
    return reconciler.finish(files, progress, {});
}

LibraryScanner::Reconciliation LibraryScanner::walkAndReconcile(Core& core, const QString& root, const QUuid& libraryID,
                                                                const ProgressCallback& progress, const StopFlags& stop,
                                                                const std::function<bool()>& rootReachable,
                                                                SidecarsToLookAt* sidecars, qint64* undecodableNames)
{
    // The catalogue as it was decides which files are read, so it is read first,
    // and each file that must be read is queued as soon as the walk meets it. The
    // files whose reads have ended are reconciled while the walk goes on, so the
    // catalogue's writes start with the walk too.
    const KnownClips known = readKnownClips(core, libraryID);
    FingerprintPipeline pipeline(core, stop);
    Reconciler reconciler(core, known, pipeline, libraryID, stop, rootReachable);
    QByteArray path = QFile::encodeName(QDir::cleanPath(root));
    if (!path.endsWith('/'))
        path.append('/');
    const qsizetype base = path.size();
    WalkHooks hooks;
    // Only a file at a known path may be left unread, which its size and date decide;
    // any other file is read, and the read tells its size and date.
    hooks.needsStat = [&known](QByteArrayView relativePath) { return known.atPath(relativePath) >= 0; };
    hooks.found = [&](FoundFileList& files, qsizetype index, bool measured) {
        if (!measured || known.needsRead(files, index)) {
            path.resize(base);
            path.append(files.relativePathBytes(index));
            pipeline.add(index, path, !measured);
        }
        reconciler.catchUp(files);
    };
    // The sidecars are looked at beside the walk, as it lists them.
    std::optional<SidecarLookout> lookout;
    // Clips with a parked sidecar beside them: looked at whatever stands
    // under their sidecar names, which alone would hide its work.
    QSet<QString> parked;
    if (sidecars) {
        lookout.emplace(core, known, libraryID, path);
        hooks.sidecar = [&lookout](QByteArrayView relativeClipPath) { lookout->listed(relativeClipPath); };
        hooks.parked = [&parked](QByteArrayView relativeClipPath) { parked.insert(QString::fromUtf8(relativeClipPath)); };
    }
    // The store's temporary files, named for the sweep after the scan.
    QList<SidecarSweep::Left> temporaries;
    hooks.temporary = [&temporaries](QByteArrayView relativePath) {
        if (temporaries.size() >= SidecarSweep::mostFiles)
            return;
        const QString path = QString::fromUtf8(relativePath);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        temporaries.append({slash < 0 ? QString() : path.left(slash), path.mid(slash + 1)});
    };
    const qint64 walkStartedNs = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
    QStringList unentered;
    FoundFileList files;
    try {
        files = walk(root, libraryID, progress, stop, &unentered, undecodableNames, &hooks);
    } catch (const ScanCancelled&) {
        // As a cancel during the reconciliation: what was reconciled is written.
        reconciler.cancel();
    }
    Reconciliation reconciliation = reconciler.finish(files, progress, unentered);
    reconciliation.unenteredFolders = unentered;
    reconciliation.temporaries = std::move(temporaries);
    reconciliation.walkStartedNs = walkStartedNs;
    if (lookout) {
        *sidecars = lookout->finish([&reconciler](qsizetype knownClip) { return reconciler.foundUnchanged(knownClip); });
        sidecars->paths.unite(parked);
    }
    return reconciliation;
}

} // namespace vt
