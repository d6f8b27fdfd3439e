#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/Library.h"
#include "catalogue/LibraryRepository.h"
#include "ingest/MetadataProviderChain.h"
#include "platform/JobTracker.h"
#include "scanning/ScanProgress.h"
#include "scanning/ScanSummary.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

class QTimer;

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <exception>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vt {

class PreviewDecoders;
class ScanThreads;

/// The one door for background work on a library: a scan (scanner, ingest,
/// re-index, last-scan stamp) or a metadata re-read (ingest with refresh,
/// re-index), at most one job per library at a time. Publishes each
/// library's progress; a finished job's entry lingers four seconds, and a
/// failed scan's stays until the library's next job (or a cancel).
/// Main thread only.
///
/// The coordinator owns its jobs. Quitting calls stopAll() and awaits
/// jobsEnded() before destroying it; destroying it with jobs still out only
/// cancels them (it never waits): each comes back later to find the
/// coordinator gone and ends.
class ScanCoordinator : public QObject {
    Q_OBJECT
public:
    /// One scan's run: its progress stream, and a way to stop it.
    struct ScanRun {
        virtual ~ScanRun() = default;
        virtual QCoro::AsyncGenerator<ScanProgress> progress(const Library& library) = 0;
        virtual void cancel() = 0;
        /// Once the stream has ended: the clips whose sidecars are to be
        /// written again (LibraryScanner::sidecarsBehind()); none by default.
        virtual QList<QUuid> sidecarsBehind() const { return {}; }
        /// Once those are written: removes the sidecars the scan left at moved
        /// clips' old places (LibraryScanner::removeSidecarsLeftBehind()).
        virtual QCoro::Task<void> removeSidecarsLeftBehind() { co_return; }
    };
    /// One ingest run.
    struct IngestRun {
        using ProgressCallback = std::function<void(qint64 processed, qint64 total)>;
        virtual ~IngestRun() = default;
        virtual QCoro::Task<qint64> ingest(Library library, bool refresh, ProgressCallback progress) = 0;
        virtual void cancel() = 0;
    };
    /// Makes the runs a job uses; the defaults are the library scanner (batches
    /// of 200 rows) and the media ingest service. Tests give their own.
    struct Workers {
        std::function<std::unique_ptr<ScanRun>()> makeScan;
        std::function<std::unique_ptr<IngestRun>()> makeIngest;
    };

    /// Whether jobs ingest. The application ingests after each scan; a coordinator of
    /// `none` only scans (and re-indexes and stamps), and drops re-read requests.
    enum class Ingest {
        afterEachScan,
        none,
    };

    /// The application's runs (defaultWorkers), the scanners working on `threads`, the ingest
    /// reading capture data through `providers` and decoding with `decoders`.
    ScanCoordinator(AppDatabase database, LibraryRepository repository, Ingest ingest, MetadataProviderList providers,
                    ScanThreads& threads, std::shared_ptr<PreviewDecoders> decoders, QObject* parent = nullptr);
    ScanCoordinator(AppDatabase database, LibraryRepository repository, Ingest ingest, Workers workers,
                    QObject* parent = nullptr);
    ~ScanCoordinator() override;

    /// Starts a scan job for the library; while one runs for it, the request
    /// is remembered as one follow-up scan after it instead.
    void scan(const Library& library);
    /// Starts a metadata re-read job unless one is running or the coordinator does not ingest.
    void rereadMetadata(const Library& library);
    /// Stops the library's job and removes its entries at once.
    void cancel(const QUuid& libraryID);
    /// Stops every job and starts none from now on (the first step of quitting);
    /// jobsEnded() follows once each job has come back from the work it awaited.
    void stopAll();
    /// Whether stopAll() was called.
    bool isStopping() const { return m_closing; }
    /// Job coroutines that have not returned yet, running or cancelled.
    int liveJobCount() const;
    /// Registers every job, and the ingest inside it, in `tracker` from now on,
    /// with a way to cancel it; none: jobs are not registered.
    void setJobTracker(JobTracker* tracker) { m_tracker = tracker; }

    /// Scans every auto-sync library (launch); returns once the jobs exist.
    QCoro::Task<void> scanAutoSyncLibraries();

    /// A change under a library was seen while its job runs: one rescan is
    /// remembered and started when that job ends, so the end of a copy that
    /// lands during a scan is not lost. Does nothing when no job runs.
    void rememberRescan(const QUuid& libraryID);

    const QHash<QUuid, ScanProgress>& progress() const { return m_progress; }
    const std::optional<ScanSummary>& lastSummary() const { return m_lastSummary; }
    /// Libraries whose job has not finished its work yet.
    bool isRunning(const QUuid& libraryID) const { return m_running.contains(libraryID); }
    QList<QUuid> runningLibraries() const { return m_running.keys(); }

    /// How long a finished job's progress stays visible.
    std::chrono::milliseconds linger{4000};
    /// How often the sidecar turns of clips a scan could not look at are tried, so that the
    /// library is scanned again as soon as they are free. Meanwhile the failed entry stays.
    std::chrono::milliseconds missedTurnRetry{2000};
    /// Whether every one of the clips' sidecar turns can be taken now. Called off the main
    /// thread; by default takes and lets go of each turn without waiting.
    std::function<bool(const QList<QUuid>&)> turnsFree;

    /// The application's runs: LibraryScanner on `threads` (which outlive the coordinator's
    /// jobs) and MediaIngestService, with the preview store in the catalogue's folder,
    /// capture data from `providers` and the clips decoded by `decoders`.
    static Workers defaultWorkers(AppDatabase database, MetadataProviderList providers, ScanThreads& threads,
                                  std::shared_ptr<PreviewDecoders> decoders);

Q_SIGNALS:
    void progressChanged();
    void lastSummaryChanged();
    void runningTasksChanged();
    /// Previews were stored or replaced: by every eighth clip an ingest reports and once
    /// at the end of each ingest that succeeded. Whoever shows thumbnails reloads them.
    void previewsChanged();
    /// The last job coroutine has returned.
    void jobsEnded();

private:
    struct Job;
    std::shared_ptr<Job> startJob(const QUuid& libraryID);
    QCoro::Task<void> runScan(std::shared_ptr<Job> job, Library library);
    QCoro::Task<void> runReread(std::shared_ptr<Job> job, Library library);
    /// Runs `start` now, or once the library's cancelled jobs have ended.
    void startAfterPredecessors(const std::shared_ptr<Job>& job, std::function<void()> start);
    void startWaitingJob(const QUuid& libraryID);
    QCoro::Task<bool> ingest(std::shared_ptr<Job> job, Library library, bool refresh, qint64* count, std::exception_ptr* failure);
    QCoro::Task<void> reindex(QUuid libraryID);
    /// Removes the finished job's entry after `linger`, unless a newer job or a cancel took it over.
    void clearAfterLinger(const std::shared_ptr<Job>& job);
    /// Keeps the failed job's entry and scans the library again once the clips' turns are
    /// free, unless a newer job or a cancel took the entry over first.
    void watchMissedTurns(const std::shared_ptr<Job>& job, const Library& library, const QList<QUuid>& clips);
    /// Whether a job coroutine should stop at once (the coordinator is gone or going).
    static bool closing(const QPointer<ScanCoordinator>& self) { return !self || self->m_closing; }
    void setProgress(const std::shared_ptr<Job>& job, ScanProgress progress);
    void finishJob(const std::shared_ptr<Job>& job);
    /// The job's ticket in the tracker, cancelling it through cancel(); none without a tracker.
    JobTracker::Ticket track(JobTracker::Kind kind, const std::shared_ptr<Job>& job);
    class JobRun;
    /// The first step of every job (a scan or a re-read): held until the job returns.
    JobRun beginRun(const std::shared_ptr<Job>& job);

    AppDatabase m_database;
    LibraryRepository m_repository;
    Ingest m_ingest;
    Workers m_workers;

    QHash<QUuid, ScanProgress> m_progress;
    QHash<QUuid, quint64> m_progressOwner;                 // which job wrote a library's entry
    QHash<QUuid, std::shared_ptr<Job>> m_running;          // runningTasks
    QHash<QUuid, QList<std::shared_ptr<Job>>> m_cancelled; // cancelled jobs that have not ended yet
    QHash<QUuid, QTimer*> m_lingerTimers;                  // one per library, owned by the coordinator
    QHash<QUuid, QTimer*> m_turnWatches;                   // one per library, owned by the coordinator
    std::optional<ScanSummary> m_lastSummary;
    quint64 m_nextJobID = 1;
    struct JobCount;
    std::shared_ptr<JobCount> m_liveJobs; // job coroutines that have not returned
    QPointer<JobTracker> m_tracker;
    bool m_closing = false;
};

} // namespace vt
