#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/Asset.h"
#include "catalogue/Library.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarMove.h"
#include "sidecars/SidecarScanPass.h"
#include "sidecars/SidecarSweep.h"
#include "platform/Error.h"
#include "scanning/ClipFingerprint.h"
#include "scanning/ScanProgress.h"
#include "scanning/ScanProgressChannel.h"
#include "scanning/ScanSummary.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vt {

class FoundFileList;
class ScanThreads;

/// The scan was cancelled (its consumer stopped listening, or cancel() was called).
class ScanCancelled : public Error {
public:
    ScanCancelled();
};

/// Brings the catalogue in line with what lies in one library folder: walks
/// the folder, reconciles the media files with the library's clips (new,
/// changed, moved, missing), reads the user's work back from sidecar files and
/// reports its progress as a stream.
///
/// One scanner serves one scan. Its operations run one at a time on a worker
/// thread of its own, never on the caller's thread; the asynchronous forms
/// resume their caller on the caller's thread. Create it with create().
class LibraryScanner : public std::enable_shared_from_this<LibraryScanner> {
public:
    /// One media file the walk found.
    struct FoundFile {
        QString url;          ///< the file's absolute path
        QString relativePath; ///< below the library root, "/"-separated, no leading "/"
        QString filename;     ///< the last path component
        qint64 size = 0;      ///< 0 when the file system reported none
        std::optional<QDateTime> modifiedAt;

        bool operator==(const FoundFile&) const = default;
    };

    /// Receives one progress value per call, on the scanner's thread.
    using ProgressCallback = std::function<void(const ScanProgress&)>;
    /// Computes a file's content fingerprint; throws when the file cannot be read.
    using FingerprintFunction = std::function<QString(const QString& path)>;

    /// Settings fixed at creation. The defaults are the application's.
    struct Options {
        /// Pending row writes per catalogue write during reconciliation.
        qint64 writeBatchSize = 200;
        /// The mount table that tells a mounted volume from its leftover mount-point folder.
        QString mountInfoPath = QStringLiteral("/proc/self/mountinfo");
        /// How long the reachability check of the root may take before the root counts as unreachable.
        std::chrono::milliseconds reachabilityTimeout = std::chrono::seconds(10);
        /// ClipFingerprint::compute when empty. Called from several threads
        /// at once (files are read in parallel), so it must be thread-safe.
        FingerprintFunction fingerprint;
        /// Called on the scanner's thread with each clip whose sidecar the scan
        /// is about to look at, after it read the clip rows. Lets a test land
        /// edits between that read and the import.
        std::function<void(const Asset&)> beforeImport;
        /// Called on the scanner's thread with each clip whose sidecar the scan
        /// reads in full (what the drive showed of it had changed).
        std::function<void(const Asset&)> onSidecarRead;
        /// Moves a moved clip's sidecar along without replacing a file, leaving
        /// errno set on failure; empty: the system's. Lets a test stand in a
        /// drive that refuses the move.
        std::function<bool(const QByteArray& from, const QByteArray& to)> moveSidecar;
        /// Called on the sweep's thread with each temporary file the sweep
        /// after a scan opens; lets a test stand in an open that waits on a
        /// drive stuck in a write.
        std::function<void(const QString& path)> beforeSweepOpen;
    };

    /// A moved clip's sidecar that the drive would not move along, left at the
    /// clip's old place: the file as the scan found it there.
    using LeftBehind = SidecarMove::LeftBehind;

    /// What a reconciliation did: its counts and the clips it catalogued anew.
    struct Reconciliation {
        ScanSummary summary;
        QSet<QUuid> addedIDs;
        /// Clips whose content changed in place (a new fingerprint at their own path).
        QSet<QUuid> contentChanged;
        /// Folders below the root the walk could not enter (relative paths).
        QStringList unenteredFolders;
        /// False when the library's root could no longer be reached before the
        /// end: nothing was then marked missing, and the rows still pending were
        /// dropped (the summary is empty).
        bool rootReached = true;
        /// Sidecars of moved clips left at their old places, each holding the
        /// document this catalogue recorded for its clip.
        QList<LeftBehind> leftBehind;
        /// Moved clips whose sidecars stayed where they were: their turns could not be taken.
        QList<SidecarTurnMissed> turnsMissed;
        /// The sidecar store's temporary files the walk listed (at most
        /// SidecarSweep::mostFiles), and when the walk began (ns since the
        /// epoch): only files made before it may be left by a killed write.
        QList<SidecarSweep::Left> temporaries;
        qint64 walkStartedNs = 0;
    };

    /// A scanner on the catalogue, working on `threads`, which must outlive the
    /// scanner's work (the service container's, or the caller's own).
    static std::shared_ptr<LibraryScanner> create(AppDatabase database, ScanThreads& threads, Options options);
    static std::shared_ptr<LibraryScanner> create(AppDatabase database, ScanThreads& threads);

    /// The catalogue the scanner reads and writes.
    const AppDatabase& database() const;
    /// Pending row writes per catalogue write (200 unless set otherwise).
    qint64 writeBatchSize() const;

    /// Starts a scan of the library at once and returns its progress: always
    /// `preparing` first, then `enumerating` and `reconciling` values, then one
    /// `finished` or `failed`; nothing closes a cancelled scan. Read the stream
    /// on the calling thread (it needs an event loop). Dropping the stream
    /// cancels the scan.
    QCoro::AsyncGenerator<ScanProgress> scan(const Library& library);

    /// Asks the running scan, and work started later, to stop at its next check.
    void cancel();

    /// The clips whose sidecars the last finished scan found lacking work the
    /// catalogue holds (missing, behind the clip's last work, of other content,
    /// an earlier version put back): whoever ran the scan writes them again
    /// from the catalogue. Read once the scan's stream has ended. A scan that
    /// failed only because some clips' sidecar turns could not be taken
    /// (SidecarTurnsMissed) holds those its other clips found.
    QList<QUuid> sidecarsBehind() const;

    /// Removes the sidecars the last finished scan left at its moved clips' old
    /// places (the drive refused to move them) and found holding this
    /// catalogue's recorded document: each once its clip's new sidecar stands
    /// beside the clip as this catalogue recorded it, and only while it is
    /// still as the scan found it. Call once the sidecars behind are written
    /// (sidecarsBehind()). Never fails.
    QCoro::Task<void> removeSidecarsLeftBehind();

    /// The media files below `root` in walk order. Throws FileError when the
    /// root cannot be listed, ScanCancelled when cancelled.
    QCoro::Task<QList<FoundFile>> enumerateMediaFiles(QString root, QUuid libraryID, ProgressCallback progress);

    /// A file name's bytes as the log shows them: well-formed UTF-8 characters
    /// as they are; bytes that are not text and control characters as \xHH, and
    /// the backslash as two.
    static QString escapedName(QByteArrayView bytes);
    /// Matches the found files with the library's live clips and writes the
    /// outcome in batches; marks unclaimed clips missing, but only while the
    /// library's root is still reachable (see Reconciliation::rootReached). A
    /// file that is there but cannot be read keeps its clip's state. Returns the
    /// summary and the ids of the clips it added (their sidecars are read
    /// whatever their time). Throws the catalogue's error, or ScanCancelled
    /// after writing the rows built so far.
    QCoro::Task<Reconciliation> reconcile(QList<FoundFile> files, Library library, ProgressCallback progress);

    /// Imports the sidecar of every clip whose sidecar changed since the
    /// catalogue last wrote or read it (or, for `newlyAdded` clips, whatever it
    /// holds) and carries its fingerprint, one write per clip; returns how many
    /// were imported. Never fails.
    QCoro::Task<qint64> importSidecars(QString root, QList<Asset> assets, QSet<QUuid> newlyAdded = {});

    /// One write: changed rows, new rows, dropped media facts of clips whose
    /// content changed, and missing marks. Writes nothing for empty lists.
    QCoro::Task<void> applyChanges(QList<Asset> inserts, QList<Asset> updates, QList<QUuid> missingIDs,
                                   QList<QUuid> staleMediaIDs = {});

    /// Sets every live clip of the library to `availability`, in one write.
    QCoro::Task<void> setAvailability(AssetAvailability availability, Library library);

    /// The library's clips that are not soft-deleted, whatever their availability.
    QCoro::Task<QList<Asset>> liveAssets(QUuid libraryID);

    /// Moves a relocated clip's sidecar along to beside its new place, in the
    /// clip's sidecar turn (SidecarMove::carry()); `move` stands in for the
    /// move when given (Options::moveSidecar). Fails only with
    /// SidecarTurn::Unavailable.
    static std::optional<LeftBehind> carrySidecar(const QString& catalogueFolder, const QUuid& assetID, const QString& root,
                                                  const QString& oldRelativePath, const QString& newClipPath, const QString& fingerprint,
                                                  bool oldPathReused = false, const SidecarMove::MoveFunction& move = {});

    /// Deletes the preview files of clips whose content changed from the preview
    /// store of `catalogueFolder`, so the next ingest makes them again. Never fails.
    static void discardPreviews(const QString& catalogueFolder, const QList<QUuid>& assetIDs);

private:
    struct Core {
        Core(AppDatabase database, ScanThreads& threads, Options options)
            : database(std::move(database))
            , threads(threads)
            , options(std::move(options))
        {
        }

        AppDatabase database;
        ScanThreads& threads;
        Options options;
        std::mutex serial; // one operation at a time
        std::atomic_bool cancelled{false};
        mutable std::mutex behindMutex;
        QList<QUuid> sidecarsBehind;  // of the last finished scan, under behindMutex
        QList<LeftBehind> leftBehind; // of the last finished scan, under behindMutex

        QString fingerprint(const QString& path) const;
        /// The same for a path in the file system's bytes, reading through `reader`
        /// (one per thread); `opened`, when given, receives the read file's size and date.
        QString fingerprint(const QByteArray& nativePath, ClipFingerprint::Reader& reader,
                            ClipFingerprint::Reader::Opened* opened) const;
    };

    class FingerprintPipeline;
    class KnownClips;
    class BatchWriter;
    class Reconciler;
    class SidecarLookout;

    /// Told of each media file as the walk finds it, so that reading it can start at once.
    struct WalkHooks {
        /// Whether the walk must learn the file's size and date itself; when not,
        /// the file is read anyway, and they come from the look at the opened file.
        std::function<bool(QByteArrayView relativePath)> needsStat;
        /// The file just added to the list; `measured` is false when its size and
        /// date are still to come from its read.
        std::function<void(FoundFileList& files, qsizetype index, bool measured)> found;
        /// A sidecar in a listing: the one of the clip at `relativeClipPath` (a
        /// file that need not be there).
        std::function<void(QByteArrayView relativeClipPath)> sidecar;
        /// A temporary file of the sidecar store in a listing, at `relativePath`.
        std::function<void(QByteArrayView relativePath)> temporary;
        /// A parked sidecar in a listing (SidecarStore::parkedPath()): the one
        /// of the clip at `relativeClipPath`.
        std::function<void(QByteArrayView relativeClipPath)> parked;
    };

    /// Stop requests a blocking operation looks at: the scanner's and its run's.
    struct StopFlags {
        const std::atomic_bool* scanner = nullptr;
        const std::atomic_bool* run = nullptr;
        bool requested() const;
    };

    explicit LibraryScanner(std::shared_ptr<Core> core);

    static void run(Core& core, ScanProgressChannel& channel, const Library& library, const std::atomic_bool& runStopped);
    /// Folders below the root that could not be listed are added to `unenteredFolders`
    /// (relative paths), when given. Media files and folders whose names are not valid
    /// UTF-8 are left out, each named in the log, and counted in `undecodableNames`.
    static FoundFileList walk(const QString& root, const QUuid& libraryID, const ProgressCallback& progress, const StopFlags& stop,
                              QStringList* unenteredFolders = nullptr, qint64* undecodableNames = nullptr,
                              const WalkHooks* hooks = nullptr);
    /// `rootReachable` is asked before any clip is taken as gone.
    static Reconciliation reconcileFiles(Core& core, FoundFileList& files, const QUuid& libraryID,
                                         const ProgressCallback& progress, const StopFlags& stop,
                                         const std::function<bool()>& rootReachable);
    /// The sidecars a scan's walk left for the sidecar pass to look at (see SidecarCandidate).
    struct SidecarsToLookAt {
        /// Clips with a record of a sidecar or work of their own whose sidecar the
        /// walk did not find as recorded beside the clip's unchanged file.
        QList<QUuid> clips;
        /// Relative paths of clips whose sidecars the walk listed, but not as the
        /// sidecar recorded for the clip that kept that path.
        QSet<QString> paths;
    };
    /// The walk and the reconciliation of a run in one: the files that must be read are
    /// read, and the files met so far reconciled and their rows written, while the walk
    /// goes on. The library's clips are read before the walk. Meanwhile each sidecar the
    /// walk lists is looked at (SidecarLookout): one as recorded beside a clip that
    /// stayed as it was needs no further look, and the others go to `sidecars`. The
    /// walk's other outputs as walk() gives them.
    static Reconciliation walkAndReconcile(Core& core, const QString& root, const QUuid& libraryID,
                                           const ProgressCallback& progress, const StopFlags& stop,
                                           const std::function<bool()>& rootReachable, SidecarsToLookAt* sidecars,
                                           qint64* undecodableNames);
    static KnownClips readKnownClips(Core& core, const QUuid& libraryID);
    /// `missingPaths`, when given, holds the path at which each of `missingIDs`
    /// was looked for: a clip whose row has another path by now is left alone.
    static void writeChanges(Core& core, const QList<Asset>& inserts, const QList<Asset>& updates,
                             const QList<QUuid>& missingIDs, const QList<QUuid>& staleMediaIDs,
                             const QStringList& missingPaths = {});
    static void writeAvailability(Core& core, AssetAvailability availability, const QUuid& libraryID);
    static QList<Asset> readLiveAssets(Core& core, const QUuid& libraryID);
    /// The library's online clips the walk left to the sidecar pass, in order of
    /// their paths; nothing below `unenteredFolders`.
    static QList<SidecarCandidate> sidecarCandidates(Core& core, const QUuid& libraryID, const SidecarsToLookAt& sidecars,
                                                     const QStringList& unenteredFolders);
    /// The given clips with the catalogue's records of their sidecars.
    static QList<SidecarCandidate> sidecarCandidates(Core& core, const QList<Asset>& assets);
    /// The sidecar pass over the library at `root`, with the scanner's hooks.
    static SidecarScanPass sidecarPass(const Core& core, const QString& root);
    /// Starts the sweep of the temporary files the walk listed on the scan
    /// threads' sweep thread, off the scan's path: the scan never waits for
    /// it. Skipped while an earlier sweep still runs (the next scan lists the
    /// files again).
    static void startSweep(const Core& core, const QUuid& libraryID, const QString& root, const Reconciliation& reconciliation);

    std::shared_ptr<Core> m_core;
};

} // namespace vt
