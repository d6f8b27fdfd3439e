#include "scanning/ScanCoordinator.h"

#include "catalogue/RecordMappings.h"
#include "catalogue/SearchIndexer.h"
#include "sidecars/SidecarTurn.h"
#include "sidecars/SidecarWriter.h"
#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/db/CatalogueFailure.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace vt {

using namespace std::chrono_literals;

struct ScanCoordinator::Job {
    quint64 id = 0;
    QUuid libraryID;
    bool cancelled = false;
    bool ended = false;
    bool rescanPending = false;
    std::function<void()> stopWork; // stops the run in progress (scan or ingest)
    std::function<void()> start;    // set while the job waits for a cancelled predecessor
};

/// The job coroutines whose frames still exist. Shared with the frames, so a
/// frame that comes back after a timed-out wait touches no freed coordinator.
struct ScanCoordinator::JobCount {
    int live = 0;
    std::function<void()> onIdle;

    /// Counts one job coroutine for as long as its frame exists.
    class Guard {
    public:
        explicit Guard(std::shared_ptr<JobCount> count)
            : m_count(std::move(count))
        {
            ++m_count->live;
        }
        ~Guard()
        {
            if (--m_count->live == 0 && m_count->onIdle)
                m_count->onIdle();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        std::shared_ptr<JobCount> m_count;
    };
};

/// What a job holds from its first step until it returns: it counts as a live job,
/// the tracker can stop it, and however it returns it lets go of its run, which
/// its entry may outlive.
class ScanCoordinator::JobRun {
public:
    JobRun(std::shared_ptr<JobCount> count, JobTracker::Ticket tracked, std::shared_ptr<Job> job)
        : m_counted(std::move(count))
        , m_tracked(std::move(tracked))
        , m_job(std::move(job))
    {
    }
    ~JobRun()
    {
        m_job->stopWork = nullptr;
        m_job->ended = true;
    }
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

private:
    JobCount::Guard m_counted;
    JobTracker::Ticket m_tracked;
    std::shared_ptr<Job> m_job;
};

ScanCoordinator::ScanCoordinator(AppDatabase database, LibraryRepository repository, Ingest ingest, MetadataProviderList providers,
                                 ScanThreads& threads, std::shared_ptr<PreviewDecoders> decoders, QObject* parent)
    : ScanCoordinator(database, std::move(repository), ingest,
                      defaultWorkers(database, std::move(providers), threads, std::move(decoders)), parent)
{
}

ScanCoordinator::ScanCoordinator(AppDatabase database, LibraryRepository repository, Ingest ingest, Workers workers,
                                 QObject* parent)
    : QObject(parent)
    , m_database(std::move(database))
    , m_repository(std::move(repository))
    , m_ingest(ingest)
    , m_workers(std::move(workers))
    , m_liveJobs(std::make_shared<JobCount>())
{
    turnsFree = [folder = m_database.folder](const QList<QUuid>& clips) {
        for (const QUuid& clip : clips) {
            try {
                const SidecarTurn turn(folder, clip, std::chrono::milliseconds(0));
            } catch (const SidecarTurn::Unavailable&) {
                return false;
            }
        }
        return true;
    };
    m_liveJobs->onIdle = [self = QPointer<ScanCoordinator>(this)] {
        // The last frame is returning: tell once it is gone.
        if (self)
            QMetaObject::invokeMethod(self.data(), &ScanCoordinator::jobsEnded, Qt::QueuedConnection);
    };
}

ScanCoordinator::~ScanCoordinator()
{
    // Quitting has stopped and awaited the jobs by now. Any still out are
    // cancelled and left to end on their own: their frames share the count,
    // not the coordinator, and find it gone when they resume. Nothing is
    // told: whoever listened may be gone already.
    m_closing = true;
    m_liveJobs->onIdle = nullptr;
    for (const auto& job : std::as_const(m_running)) {
        job->cancelled = true;
        job->start = nullptr; // never started: nothing to wait for
        if (job->stopWork)
            job->stopWork();
    }
    if (m_liveJobs->live > 0)
        qCWarning(log::scanCoordinator, "%d background jobs were still running when the coordinator ended", m_liveJobs->live);
}

void ScanCoordinator::stopAll()
{
    m_closing = true;
    for (const QUuid& libraryID : m_running.keys())
        cancel(libraryID);
    if (m_liveJobs->live == 0)
        QMetaObject::invokeMethod(this, &ScanCoordinator::jobsEnded, Qt::QueuedConnection);
}

int ScanCoordinator::liveJobCount() const
{
    return m_liveJobs->live;
}

std::shared_ptr<ScanCoordinator::Job> ScanCoordinator::startJob(const QUuid& libraryID)
{
    auto job = std::make_shared<Job>();
    job->id = m_nextJobID++;
    job->libraryID = libraryID;
    m_running.insert(libraryID, job);
    Q_EMIT runningTasksChanged();
    return job;
}

void ScanCoordinator::scan(const Library& library)
{
    if (m_closing)
        return;
    // A request while the library's job runs starts nothing now, but is
    // remembered: what changed meanwhile gets one more scan when the job ends.
    if (m_running.contains(library.id)) {
        rememberRescan(library.id);
        return;
    }
    auto job = startJob(library.id);
    startAfterPredecessors(job, [this, job, library] { runScan(job, library); });
}

void ScanCoordinator::rereadMetadata(const Library& library)
{
    if (m_closing || m_running.contains(library.id) || m_ingest == Ingest::none)
        return;
    auto job = startJob(library.id);
    startAfterPredecessors(job, [this, job, library] { runReread(job, library); });
}

void ScanCoordinator::startAfterPredecessors(const std::shared_ptr<Job>& job, std::function<void()> start)
{
    auto& cancelled = m_cancelled[job->libraryID];
    cancelled.removeIf([](const std::shared_ptr<Job>& other) { return other->ended; });
    if (cancelled.isEmpty()) {
        m_cancelled.remove(job->libraryID);
        start();
    } else {
        job->start = std::move(start); // startWaitingJob() runs it
    }
}

void ScanCoordinator::startWaitingJob(const QUuid& libraryID)
{
    if (m_closing)
        return;
    auto& cancelled = m_cancelled[libraryID];
    cancelled.removeIf([](const std::shared_ptr<Job>& other) { return other->ended; });
    if (!cancelled.isEmpty())
        return;
    m_cancelled.remove(libraryID);
    const auto job = m_running.value(libraryID);
    if (job && job->start)
        std::exchange(job->start, nullptr)();
}

void ScanCoordinator::cancel(const QUuid& libraryID)
{
    if (auto job = m_running.take(libraryID)) {
        job->cancelled = true;
        if (job->start) {
            // It was still waiting for a cancelled predecessor: it never ran.
            job->start = nullptr;
            job->ended = true;
        } else {
            if (job->stopWork)
                job->stopWork();
            // A new job for this library waits until this one has ended.
            m_cancelled[libraryID].append(job);
        }
        Q_EMIT runningTasksChanged();
    }
    if (QTimer* timer = m_lingerTimers.value(libraryID))
        timer->stop();
    m_progressOwner.remove(libraryID);
    if (m_progress.remove(libraryID))
        Q_EMIT progressChanged();
}

void ScanCoordinator::rememberRescan(const QUuid& libraryID)
{
    if (auto job = m_running.value(libraryID))
        job->rescanPending = true;
}

QCoro::Task<void> ScanCoordinator::scanAutoSyncLibraries()
{
    QPointer<ScanCoordinator> self(this);
    QList<Library> libraries;
    try {
        auto read = m_repository.liveLibraries();
        libraries = co_await std::move(read);
    } catch (const std::exception& error) {
        qCCritical(log::scanCoordinator, "Could not list libraries at launch: %s", qUtf8Printable(describe(error)));
        co_return;
    }
    if (!self)
        co_return;
    for (const Library& library : std::as_const(libraries))
        if (library.autoSync)
            scan(library);
}

void ScanCoordinator::setProgress(const std::shared_ptr<Job>& job, ScanProgress progress)
{
    // Only the library's current job writes its entry: a cancelled job never
    // overwrites what a newer one shows.
    if (job->cancelled || m_running.value(job->libraryID) != job)
        return;
    progress.libraryID = job->libraryID;
    m_progressOwner.insert(job->libraryID, job->id);
    if (m_progress.value(job->libraryID) == progress && m_progress.contains(job->libraryID))
        return;
    m_progress.insert(job->libraryID, progress);
    Q_EMIT progressChanged();
}

QCoro::Task<bool> ScanCoordinator::ingest(std::shared_ptr<Job> job, Library library, bool refresh, qint64* count, std::exception_ptr* failure)
{
    QPointer<ScanCoordinator> self(this);
    std::shared_ptr<IngestRun> run = m_workers.makeIngest();
    job->stopWork = [run] { run->cancel(); };
    const JobTracker::Ticket tracked = m_tracker ? m_tracker->start(JobTracker::Kind::ingest, [run] { run->cancel(); }) : JobTracker::Ticket();
    if (job->cancelled)
        run->cancel();
    // Reports come from the ingest's own thread; each becomes a main-thread task.
    IngestRun::ProgressCallback report = [self, job](qint64 processed, qint64 total) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(), [self, job, processed, total] {
                if (!self)
                    return;
                self->setProgress(job, ScanProgress{job->libraryID, ScanProgress::Ingesting{processed, total}});
                if (processed % 8 == 0 && !job->cancelled)
                    Q_EMIT self->previewsChanged();
            },
            Qt::QueuedConnection);
    };
    bool succeeded = false;
    try {
        auto task = run->ingest(library, refresh, std::move(report));
        *count = co_await std::move(task);
        succeeded = true;
    } catch (const std::exception&) {
        *failure = std::current_exception();
    }
    if (self)
        job->stopWork = nullptr;
    co_return succeeded;
}

QCoro::Task<void> ScanCoordinator::reindex(QUuid libraryID)
{
    try {
        auto write = m_database.pool->write([libraryID](db::Connection& db) { SearchIndexer::reindex(db, libraryID); });
        co_await std::move(write);
    } catch (const std::exception& error) {
        qCCritical(log::scanCoordinator, "Re-indexing failed: %s", qUtf8Printable(describe(error)));
    }
}

JobTracker::Ticket ScanCoordinator::track(JobTracker::Kind kind, const std::shared_ptr<Job>& job)
{
    if (!m_tracker)
        return {};
    return m_tracker->start(kind, [self = QPointer<ScanCoordinator>(this), weak = std::weak_ptr<Job>(job)] {
        const auto job = weak.lock();
        if (self && job && self->m_running.value(job->libraryID) == job)
            self->cancel(job->libraryID);
    });
}

ScanCoordinator::JobRun ScanCoordinator::beginRun(const std::shared_ptr<Job>& job)
{
    return JobRun(m_liveJobs, track(JobTracker::Kind::scan, job), job);
}

void ScanCoordinator::finishJob(const std::shared_ptr<Job>& job)
{
    job->ended = true;
    if (m_running.value(job->libraryID) == job) {
        m_running.remove(job->libraryID);
        Q_EMIT runningTasksChanged();
    } else if (job->cancelled) {
        // A newer job may be waiting for this one; it starts from a fresh event.
        const QUuid libraryID = job->libraryID;
        QMetaObject::invokeMethod(
            this, [this, libraryID] { startWaitingJob(libraryID); }, Qt::QueuedConnection);
    }
}

void ScanCoordinator::clearAfterLinger(const std::shared_ptr<Job>& job)
{
    if (job->cancelled)
        return; // cancel() removed its entry already
    QTimer*& timer = m_lingerTimers[job->libraryID];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
    }
    timer->disconnect(this);
    const QUuid libraryID = job->libraryID;
    const quint64 jobID = job->id;
    connect(timer, &QTimer::timeout, this, [this, libraryID, jobID] {
        // A cancel or a newer job that took the entry over leaves it alone.
        if (m_progressOwner.value(libraryID) == jobID && !m_running.contains(libraryID)) {
            m_progressOwner.remove(libraryID);
            if (m_progress.remove(libraryID))
                Q_EMIT progressChanged();
        }
    });
    timer->start(linger);
}

QCoro::Task<void> ScanCoordinator::runScan(std::shared_ptr<Job> job, Library library)
{
    const JobRun running = beginRun(job);
    QPointer<ScanCoordinator> self(this);

    ScanSummary summary;
    bool reachedFolder = false;
    QList<QUuid> sidecarsBehind;
    std::optional<ScanProgress> failedPhase;
    std::shared_ptr<ScanRun> run;
    if (!job->cancelled) {
        run = m_workers.makeScan();
        job->stopWork = [run] { run->cancel(); };
        auto stream = run->progress(library);
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            if (closing(self))
                co_return;
            if (job->cancelled)
                break; // dropping the stream stops the scan
            const ScanProgress& value = *it;
            if (const auto* finished = std::get_if<ScanProgress::Finished>(&value.phase)) {
                summary = finished->summary;
                reachedFolder = finished->reachedFolder;
                sidecarsBehind = run->sidecarsBehind();
            } else {
                if (std::holds_alternative<ScanProgress::Failed>(value.phase)) {
                    failedPhase = value;
                    // Failed at some clips only: those its other clips found behind are written.
                    sidecarsBehind = run->sidecarsBehind();
                }
                setProgress(job, value);
            }
            co_await ++it;
        }
        if (closing(self))
            co_return;
        job->stopWork = nullptr;
    }

    // Sidecars that fell behind their clips' work are written as the backlog
    // would have written them, in their clips' turns; failures are logged, and
    // the clips wait in the backlog.
    if (!sidecarsBehind.isEmpty() && m_repository.sidecarWriter && !job->cancelled) {
        const std::shared_ptr<ClipSidecars> writer = m_repository.sidecarWriter;
        QCoro::Task<int> writing = writer->writeAgain(m_repository.locator(), sidecarsBehind, ClipSidecars::Rewrite::foundBehindByScan);
        try {
            if (const int written = co_await writing; written > 0)
                qCInfo(log::scanCoordinator, "Brought %d sidecar(s) up to date with their clips' work", written);
        } catch (const std::exception& error) {
            qCCritical(log::scanCoordinator, "Could not write the sidecars that fell behind: %s", qUtf8Printable(describe(error)));
            // The scan's sidecar work failed: it says so, as a sidecar it could not read.
            if (!failedPhase)
                failedPhase = ScanProgress{library.id, ScanProgress::Failed{db::CatalogueFailure::userText(std::current_exception())}};
        }
        if (closing(self))
            co_return;
        // Sidecars the drive would not move along with their clips go once the
        // clips' new ones are written.
        QCoro::Task<void> tidying = run->removeSidecarsLeftBehind();
        co_await tidying;
        if (closing(self))
            co_return;
    }

    if (m_ingest == Ingest::afterEachScan && !job->cancelled) {
        qint64 count = 0;
        std::exception_ptr failure;
        auto ingestTask = ingest(job, library, false, &count, &failure);
        const bool ok = co_await std::move(ingestTask);
        if (closing(self))
            co_return;
        if (ok)
            Q_EMIT previewsChanged();
        else
            qCCritical(log::scanCoordinator, "Ingest failed: %s", qUtf8Printable(describe(failure)));
    }

    auto reindexTask = reindex(library.id);
    co_await std::move(reindexTask);
    if (closing(self))
        co_return;

    // Only a scan that reached the library's folder and did not fail is stamped as scanned.
    if (reachedFolder && !failedPhase && !job->cancelled) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QUuid id = library.id;
        try {
            auto stamp = m_database.pool->write([id, now](db::Connection& db) { LibraryRepository::markScanned(db, id, now); });
            co_await std::move(stamp);
        } catch (const std::exception& error) {
            qCCritical(log::scanCoordinator, "Could not record the scan time: %s", qUtf8Printable(describe(error)));
        }
        if (closing(self))
            co_return;
    }

    if (!job->cancelled) {
        m_lastSummary = summary;
        Q_EMIT lastSummaryChanged();
        // A failed scan ends in its failed phase, not as finished; a finished one keeps
        // whether it reached the library's folder.
        setProgress(job, failedPhase ? *failedPhase : ScanProgress{library.id, ScanProgress::Finished{summary, reachedFolder}});
    }
    finishJob(job);

    if (job->rescanPending && !job->cancelled) {
        // A change arrived while this job ran: scan the library once more.
        const QUuid id = library.id;
        try {
            auto read = m_database.pool->read([id](db::Connection& db) {
                return db::fetchOne<Library>(db, QStringLiteral("WHERE id = ? AND deleted_at IS NULL"), db::args(id));
            });
            const std::optional<Library> fresh = co_await std::move(read);
            if (!closing(self) && fresh)
                self->scan(*fresh);
        } catch (const std::exception& error) {
            qCCritical(log::scanCoordinator, "Could not read the library to scan once more: %s", qUtf8Printable(describe(error)));
        }
        if (closing(self))
            co_return;
    }

    // Clips whose turns were missed are said until a scan has looked at them;
    // any other failure until the library's next scan, so that the window
    // never goes back to saying all is up to date meanwhile.
    const auto* failed = failedPhase ? std::get_if<ScanProgress::Failed>(&failedPhase->phase) : nullptr;
    if (failed && !failed->clipsNotRead.isEmpty() && !job->cancelled)
        watchMissedTurns(job, library, failed->clipsNotRead);
    else if (!failed)
        clearAfterLinger(job);
}

void ScanCoordinator::watchMissedTurns(const std::shared_ptr<Job>& job, const Library& library, const QList<QUuid>& clips)
{
    QTimer*& slot = m_turnWatches[library.id];
    if (!slot)
        slot = new QTimer(this);
    QTimer* timer = slot;
    timer->stop();
    timer->disconnect(this);
    timer->setInterval(missedTurnRetry);
    const quint64 jobID = job->id;
    const QUuid libraryID = library.id;
    // Whether the entry is still this job's: a newer job looks at the clips itself, a cancel
    // (the library removed) wants nothing more.
    const auto stillOurs = [this, libraryID, jobID] {
        return !m_closing && m_progressOwner.value(libraryID) == jobID && !m_running.contains(libraryID);
    };
    auto checking = std::make_shared<bool>(false);
    connect(timer, &QTimer::timeout, this, [this, timer, library, clips, stillOurs, checking] {
        if (!stillOurs()) {
            timer->stop();
            return;
        }
        if (std::exchange(*checking, true))
            return;
        auto* watcher = new QFutureWatcher<bool>(this);
        connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, timer, library, stillOurs, checking] {
            *checking = false;
            watcher->deleteLater();
            if (!watcher->future().resultCount() || !watcher->result() || !stillOurs())
                return;
            timer->stop();
            qCInfo(log::scanCoordinator, "The sidecar turns a scan missed are free: scanning the library again");
            scan(library);
        });
        watcher->setFuture(QtConcurrent::run([check = turnsFree, clips] { return !check || check(clips); }));
    });
    timer->start();
}

QCoro::Task<void> ScanCoordinator::runReread(std::shared_ptr<Job> job, Library library)
{
    const JobRun running = beginRun(job);
    QPointer<ScanCoordinator> self(this);

    qint64 count = 0;
    std::exception_ptr failure;
    bool ok = false;
    if (!job->cancelled) {
        auto ingestTask = ingest(job, library, true, &count, &failure);
        ok = co_await std::move(ingestTask);
        if (closing(self))
            co_return;
    }
    if (ok) {
        Q_EMIT previewsChanged();
        auto reindexTask = reindex(library.id);
        co_await std::move(reindexTask);
        if (closing(self))
            co_return;
        setProgress(job, ScanProgress{library.id, ScanProgress::Refreshed{count}});
    } else if (!job->cancelled) {
        qCCritical(log::scanCoordinator, "Metadata refresh failed: %s", qUtf8Printable(describe(failure)));
        // Our own failures say why; the catalogue's words stay in the log.
        setProgress(job, ScanProgress{library.id, ScanProgress::Failed{db::CatalogueFailure::userText(failure)}});
    }
    finishJob(job);
    clearAfterLinger(job);
}

} // namespace vt
