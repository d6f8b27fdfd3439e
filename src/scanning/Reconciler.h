#pragma once

#include "scanning/BatchWriter.h"
#include "scanning/FingerprintPipeline.h"
#include "scanning/LibraryScanner.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace vt {

// Matches the found files with the library's known clips, one file at a time in
// walk order, and hands the rows to write to the batch writer each time a batch
// is full. While the walk goes on, catchUp() takes the files whose reads have
// ended; finish() takes the rest, reports the progress and writes the last batch
// with the missing marks. Each file is judged against the clips as the files
// before it left them, so the result does not depend on how far the walk had got.
class LibraryScanner::Reconciler {
public:
    Reconciler(Core& core, const KnownClips& known, FingerprintPipeline& pipeline, const QUuid& libraryID, const StopFlags& stop,
               const std::function<bool()>& rootReachable);

    /// Reconciles the files met so far whose reads have ended, up to the first
    /// one still being read. Reports no progress: the walk reports its own.
    void catchUp(FoundFileList& files);

    /// Writes what is pending and stops the scan.
    [[noreturn]] void cancel();

    /// Reconciles the rest of the files, marks the clips no file claimed missing
    /// (but those below `unenteredFolders`) and writes the last batch.
    Reconciliation finish(FoundFileList& files, const ProgressCallback& progress, const QStringList& unenteredFolders);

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
    // The known clips by fingerprint, read when the first file is placed by its
    // content: an unchanged rescan builds no such map. The rows this scan wrote
    // before then are of clips it has claimed, which no file can claim again.
    const QHash<QString, QList<qsizetype>>& byFingerprint();
    Failure judgeFailure(const FoundFileList& files, qsizetype file, const QString& error);
    FingerprintPipeline::Read fingerprintOf(FoundFileList& files, qsizetype index);
    // A file at a path the catalogue does not know (or whose clip a moved copy
    // already claimed): the first unclaimed clip with its fingerprint has
    // moved here; without one, it is a new clip.
    void placeByContent(const FoundFileList& files, qsizetype file, FingerprintPipeline::Read read);
    // Reconciles files[m_next]; a full batch is handed to the writer first.
    void reconcileNext(FoundFileList& files);

    Core& m_core;
    const KnownClips& m_known;
    FingerprintPipeline& m_pipeline;
    const QUuid m_libraryID;
    const StopFlags m_stop;
    const std::function<bool()>& m_rootReachable;
    BatchWriter m_writer;
    std::vector<bool> m_seen;
    std::optional<QHash<QString, QList<qsizetype>>> m_byFingerprint;
    BatchWriter::Batch m_batch; // rows pending (the missing marks come with the last)
    Reconciliation m_result;
    qsizetype m_next = 0; // the first file not reconciled yet
    bool m_rootLost = false;
};

} // namespace vt
