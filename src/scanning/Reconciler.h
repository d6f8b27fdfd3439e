#pragma once

#include "scanning/BatchWriter.h"
#include "scanning/FingerprintPipeline.h"
#include "scanning/LibraryScanner.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace vt {

// Matches the found files with the library's known clips and hands the rows to
// write to the batch writer each time a batch is full. A clip is its content: a
// file still at its own path keeps its clip, whatever else the walk finds. While
// the walk goes on, catchUp() takes the files whose reads have ended, in walk
// order, and decides every file whose outcome cannot depend on files met later:
// a file at a known path that looks unchanged or holds its own clip's content,
// a new file whose content no open clip holds. The others wait for the end of
// the walk, which tells where each clip's content turned up: a file at a new
// path whose content belongs to a clip not claimed yet (that clip moved, unless
// its own path still holds it), and a file at a known path whose content is
// not its clip's (another clip moved there, or the clip's own content moved
// elsewhere or lies online in another library and the name repeats, or else
// the clip changed in place).
// finish() places these files, reports the progress and writes the last batch
// with the missing marks.
class LibraryScanner::Reconciler {
public:
    Reconciler(Core& core, const KnownClips& known, FingerprintPipeline& pipeline, const QUuid& libraryID, const StopFlags& stop,
               const std::function<bool()>& rootReachable);

    /// Reconciles the files met so far whose reads have ended, up to the first
    /// one still being read. Reports no progress: the walk reports its own.
    void catchUp(FoundFileList& files);

    /// Writes what is pending and stops the scan.
    [[noreturn]] void cancel();

    /// Reconciles the rest of the files, takes the clips below
    /// `unenteredFolders` as they were, places the files that waited for the
    /// walk's end, marks the clips no file claimed missing and writes the last
    /// batch.
    Reconciliation finish(FoundFileList& files, const ProgressCallback& progress, const QStringList& unenteredFolders);

    /// Whether known clip `index` was found at its own path, looking unchanged
    /// (its row keeps its path and content).
    bool foundUnchanged(qsizetype index) const { return m_unchanged[size_t(index)]; }

private:
    // A read that failed is judged before anything is taken as gone: a root
    // that went away (a drive pulled, a folder moved mid-scan) fails every read,
    // and its clips are not missing. Otherwise the file itself may be gone (its
    // clip goes missing), or there but unreadable (its clip keeps its state).
    enum class Failure {
        rootLost,
        fileGone,
        fileUnreadable,
    };

    void stopWhenAsked();
    void flush(const QList<QUuid>& missing, const QStringList& missingPaths = {});
    // The catalogue's row of a known clip, for the clips this scan writes.
    Asset fullRow(qsizetype index);
    // The same for several known clips at once, by id.
    QHash<QUuid, Asset> fullRows(const QList<qsizetype>& indexes);
    // Reads the known clips' fingerprints when the first new or changed file is
    // matched by its content: an unchanged rescan reads none. The rows this scan
    // wrote before then are of clips it has claimed, which no file can claim again.
    void readFingerprints();
    // Whether known clip `index` has the content `fingerprint`.
    bool holdsItsContent(qsizetype index, const QString& fingerprint);
    // The first known clip, in known-clip order, with the content `fingerprint`
    // that may still have moved (see mayHaveMoved()), or -1.
    qsizetype openHolder(const QString& fingerprint);
    // Whether a file whose content is `fingerprint` must wait for the end of the
    // walk. `atPath` is the clip at the file's path, or -1. A file at a new path
    // waits while a clip not claimed yet carries its content: it may be that
    // clip moved (unless that clip's own path, met later, still holds it). A
    // file at a known path waits unless it holds its own clip's content.
    bool waitsForTheWalk(const QString& fingerprint, qsizetype atPath);
    Failure judgeFailure(const FoundFileList& files, qsizetype file, const QString& error);
    FingerprintPipeline::Read fingerprintOf(FoundFileList& files, qsizetype index);
    // A file at a path the catalogue does not know: a new clip, or it waits.
    void placeByContent(const FoundFileList& files, qsizetype file, FingerprintPipeline::Read read);
    // Those of `fingerprints` that a clip of another library holds online, in one read.
    QSet<QString> cataloguedElsewhere(const QStringList& fingerprints);
    // The files that waited for the end of the walk, in walk order: first each
    // one whose content is a clip still unclaimed is that clip, moved there
    // (the clip that was at its path leaves it); then each other one is a
    // change in place of the clip at its path while that clip is unclaimed and
    // no other library holds its content, or else a new clip (a clip whose
    // content another library holds leaves its path). Reports its own
    // progress, over the files that waited, and stops when asked before
    // anything of it is written.
    void placeWaiting(const FoundFileList& files, const ProgressCallback& progress);
    // Queue the row of known clip `index` (`row`, as the catalogue holds it)
    // whose file is now files[file]. `pathReused`: the walk found other content
    // at the clip's own path.
    void relocate(const FoundFileList& files, qsizetype file, qsizetype index, const QString& fingerprint, bool pathReused, Asset row,
                  QList<Asset>& updates);
    void changeInPlace(const FoundFileList& files, qsizetype file, qsizetype index, const QString& fingerprint, Asset row,
                       QList<Asset>& updates);
    // Queues `row`, of known clip `index`, with the size and date of files[file], which claims it.
    void claim(Asset row, const FoundFileList& files, qsizetype file, qsizetype index, QList<Asset>& updates);
    void addNew(const FoundFileList& files, qsizetype file, const QString& fingerprint);
    // Reconciles files[m_next]; a full batch is handed to the writer first.
    void reconcileNext(FoundFileList& files);

    // Where a known clip stands in this scan.
    enum class Claim : unsigned char {
        open,      ///< no file has claimed it yet
        claimed,   ///< a file of this scan is this clip (at its own path or moved)
        displaced, ///< unclaimed, and another clip took its path
        unseen     ///< below a folder the walk could not enter: as it was, wherever a copy lies
    };
    // Whether a file elsewhere may still be this clip, moved there.
    static bool mayHaveMoved(Claim claim) { return claim == Claim::open || claim == Claim::displaced; }
    // A file that waits for the end of the walk (see the class comment).
    struct Waiting {
        qsizetype file = 0;
        qsizetype atPath = -1; // the known clip at the file's path, or -1
        QString fingerprint;
    };

    Core& m_core;
    const KnownClips& m_known;
    FingerprintPipeline& m_pipeline;
    const QUuid m_libraryID;
    const StopFlags m_stop;
    const std::function<bool()>& m_rootReachable;
    BatchWriter m_writer;
    std::vector<Claim> m_claims;   // by known clip
    std::vector<bool> m_unchanged; // by known clip: see foundUnchanged()
    std::vector<Waiting> m_waiting;
    // The known clips that have one content, in known-clip order, and the first
    // of them that may still have moved: a clip before it is claimed or unseen
    // for good, so no search looks at it again.
    struct Holders {
        QList<qsizetype> clips;
        qsizetype firstOpen = 0;
    };
    std::optional<QHash<QString, Holders>> m_byFingerprint; // by fingerprint, read once
    std::vector<QString> m_fingerprints;                    // by known clip, read with them
    BatchWriter::Batch m_batch;                             // rows pending (the missing marks come with the last)
    Reconciliation m_result;
    qsizetype m_next = 0; // the first file not reconciled yet
    bool m_rootLost = false;
};

} // namespace vt
