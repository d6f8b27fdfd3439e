#include "scanning/ScanCoordinator.h"

#include "catalogue/RecordMappings.h"
#include "catalogue/SearchIndexer.h"
#include "ingest/ThumbnailCatalog.h"
#include "platform/Error.h"
#include "platform/Logging.h"

#include <QElapsedTimer>

#include <qcoro/qcorotimer.h>

namespace vt {

using namespace std::chrono_literals;

struct ScanCoordinator::Job {
    quint64 id = 0;
    QUuid libraryID;
    bool cancelled = false;
    bool ended = false;
    bool rescanPending = false;
    std::function<void()> stopWork; // stops the run in progress (scan or ingest)
};

ScanCoordinator::ScanCoordinator(std::shared_ptr<AppDatabase> database, LibraryRepository repository, ThumbnailCatalog* thumbnails,
                                 QObject* parent)
    : ScanCoordinator(database, std::move(repository), thumbnails, defaultWorkers(database), parent)
{
}

ScanCoordinator::ScanCoordinator(std::shared_ptr<AppDatabase> database, LibraryRepository repository, ThumbnailCatalog* thumbnails,
                                 Workers workers, QObject* parent)
    : QObject(parent)
    , m_database(std::move(database))
    , m_repository(std::move(repository))
    , m_thumbnails(thumbnails)
    , m_workers(std::move(workers))
{
}

ScanCoordinator::~ScanCoordinator()
{
    for (const auto& job : std::as_const(m_running)) {
        job->cancelled = true;
        if (job->stopWork)
            job->stopWork();
    }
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
    // A request while the library's job runs starts nothing now, but is
    // remembered: what changed meanwhile gets one more scan when the job ends.
    if (m_running.contains(library.id)) {
        rememberRescan(library.id);
        return;
    }
    runScan(startJob(library.id), library);
}

void ScanCoordinator::rereadMetadata(const Library& library)
{
    if (m_running.contains(library.id) || !m_thumbnails)
        return;
    runReread(startJob(library.id), library);
}

void ScanCoordinator::cancel(const QUuid& libraryID)
{
    if (auto job = m_running.take(libraryID)) {
        job->cancelled = true;
        if (job->stopWork)
            job->stopWork();
        // A new job for this library waits until this one has ended.
        m_cancelled[libraryID].append(job);
        Q_EMIT runningTasksChanged();
    }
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
        auto read = m_database->writer->read([](db::Connection& db) { return LibraryRepository::liveLibraries(db); });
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

void ScanCoordinator::bumpRevision()
{
    if (m_thumbnails)
        m_thumbnails->setRevision(m_thumbnails->revision() + 1);
}

QCoro::Task<void> ScanCoordinator::waitForPredecessors(QUuid libraryID, std::shared_ptr<Job> job)
{
    QPointer<ScanCoordinator> self(this);
    for (;;) {
        if (!self)
            co_return;
        auto& cancelled = m_cancelled[libraryID];
        cancelled.removeIf([](const std::shared_ptr<Job>& other) { return other->ended; });
        if (cancelled.isEmpty() || job->cancelled)
            co_return;
        co_await QCoro::sleepFor(20ms);
    }
}

QCoro::Task<bool> ScanCoordinator::ingest(std::shared_ptr<Job> job, Library library, bool refresh, qint64* count, QString* failure)
{
    QPointer<ScanCoordinator> self(this);
    std::shared_ptr<IngestRun> run = m_workers.makeIngest();
    job->stopWork = [run] { run->cancel(); };
    if (job->cancelled)
        run->cancel();
    // Reports come from the ingest's own thread; each becomes a main-thread task.
    IngestRun::ProgressCallback report = [self, job](qint64 processed, qint64 total) {
        if (!self)
            return;
        QMetaObject::invokeMethod(self.data(), [self, job, processed, total] {
            if (!self)
                return;
            self->setProgress(job, ScanProgress{job->libraryID, ScanProgress::Ingesting{processed, total}});
            if (processed % 8 == 0 && !job->cancelled)
                self->bumpRevision();
        }, Qt::QueuedConnection);
    };
    bool succeeded = false;
    try {
        auto task = run->ingest(library, refresh, std::move(report));
        *count = co_await std::move(task);
        succeeded = true;
    } catch (const std::exception& error) {
        *failure = describe(error);
    }
    if (self)
        job->stopWork = nullptr;
    co_return succeeded;
}

QCoro::Task<void> ScanCoordinator::reindex(QUuid libraryID)
{
    try {
        auto write = m_database->writer->write([libraryID](db::Connection& db) { SearchIndexer::reindex(db, libraryID); });
        co_await std::move(write);
    } catch (const std::exception& error) {
        qCCritical(log::scanCoordinator, "Re-indexing failed: %s", qUtf8Printable(describe(error)));
    }
}

void ScanCoordinator::finishJob(const std::shared_ptr<Job>& job)
{
    job->ended = true;
    if (m_running.value(job->libraryID) == job) {
        m_running.remove(job->libraryID);
        Q_EMIT runningTasksChanged();
    }
}

QCoro::Task<void> ScanCoordinator::lingerThenClear(std::shared_ptr<Job> job)
{
    QPointer<ScanCoordinator> self(this);
    QElapsedTimer elapsed;
    elapsed.start();
    // A cancel (or a newer job taking the entry over) ends the linger at once.
    while (self && elapsed.elapsed() < linger.count() && m_progressOwner.value(job->libraryID) == job->id)
        co_await QCoro::sleepFor(std::min<std::chrono::milliseconds>(50ms, linger));
    if (!self)
        co_return;
    if (m_progressOwner.value(job->libraryID) == job->id && !m_running.contains(job->libraryID)) {
        m_progressOwner.remove(job->libraryID);
        if (m_progress.remove(job->libraryID))
            Q_EMIT progressChanged();
    }
}

QCoro::Task<void> ScanCoordinator::runScan(std::shared_ptr<Job> job, Library library)
{
    QPointer<ScanCoordinator> self(this);
    auto predecessors = waitForPredecessors(library.id, job);
    co_await std::move(predecessors);
    if (!self)
        co_return;

    ScanSummary summary;
    bool reachedFolder = false;
    std::optional<ScanProgress> failedPhase;
    if (!job->cancelled) {
        std::shared_ptr<ScanRun> run = m_workers.makeScan();
        job->stopWork = [run] { run->cancel(); };
        auto stream = run->progress(library);
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            if (!self)
                co_return;
            if (job->cancelled)
                break; // dropping the stream stops the scan
            const ScanProgress& value = *it;
            if (const auto* finished = std::get_if<ScanProgress::Finished>(&value.phase)) {
                summary = finished->summary;
                reachedFolder = finished->reachedFolder;
            } else {
                if (std::holds_alternative<ScanProgress::Failed>(value.phase))
                    failedPhase = value;
                setProgress(job, value);
            }
            co_await ++it;
        }
        if (!self)
            co_return;
        job->stopWork = nullptr;
    }

    if (m_thumbnails && !job->cancelled) {
        qint64 count = 0;
        QString failure;
        auto ingestTask = ingest(job, library, false, &count, &failure);
        const bool ok = co_await std::move(ingestTask);
        if (!self)
            co_return;
        if (ok)
            bumpRevision();
        else
            qCCritical(log::scanCoordinator, "Ingest failed: %s", qUtf8Printable(failure));
    }

    auto reindexTask = reindex(library.id);
    co_await std::move(reindexTask);
    if (!self)
        co_return;

    // Only a scan that reached the library's folder and did not fail is stamped as scanned.
    if (reachedFolder && !failedPhase && !job->cancelled) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QUuid id = library.id;
        try {
            auto stamp = m_database->writer->write([id, now](db::Connection& db) { LibraryRepository::markScanned(db, id, now); });
            co_await std::move(stamp);
        } catch (const std::exception& error) {
            qCCritical(log::scanCoordinator, "Could not record the scan time: %s", qUtf8Printable(describe(error)));
        }
        if (!self)
            co_return;
    }

    if (!job->cancelled) {
        m_lastSummary = summary;
        Q_EMIT lastSummaryChanged();
        // A failed scan ends in its failed phase, not as finished.
        setProgress(job, failedPhase ? *failedPhase : ScanProgress{library.id, ScanProgress::Finished{summary}});
    }
    finishJob(job);

    if (job->rescanPending && !job->cancelled) {
        // A change arrived while this job ran: scan the library once more.
        const QUuid id = library.id;
        try {
            auto read = m_database->writer->read([id](db::Connection& db) {
                return db::fetchOne<Library>(db, QStringLiteral("WHERE id = ? AND deleted_at IS NULL"), db::args(id));
            });
            const std::optional<Library> fresh = co_await std::move(read);
            if (self && fresh)
                self->scan(*fresh);
        } catch (const std::exception&) {
        }
        if (!self)
            co_return;
    }

    auto lingerTask = lingerThenClear(job);
    co_await std::move(lingerTask);
}

QCoro::Task<void> ScanCoordinator::runReread(std::shared_ptr<Job> job, Library library)
{
    QPointer<ScanCoordinator> self(this);
    auto predecessors = waitForPredecessors(library.id, job);
    co_await std::move(predecessors);
    if (!self)
        co_return;

    qint64 count = 0;
    QString failure;
    bool ok = false;
    if (!job->cancelled) {
        auto ingestTask = ingest(job, library, true, &count, &failure);
        ok = co_await std::move(ingestTask);
        if (!self)
            co_return;
    }
    if (ok) {
        bumpRevision();
        auto reindexTask = reindex(library.id);
        co_await std::move(reindexTask);
        if (!self)
            co_return;
        setProgress(job, ScanProgress{library.id, ScanProgress::Refreshed{count}});
    } else if (!job->cancelled) {
        qCCritical(log::scanCoordinator, "Metadata refresh failed: %s", qUtf8Printable(failure));
        setProgress(job, ScanProgress{library.id, ScanProgress::Failed{failure}});
    }
    finishJob(job);
    auto lingerTask = lingerThenClear(job);
    co_await std::move(lingerTask);
}

} // namespace vt
