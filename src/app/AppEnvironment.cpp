#include "app/AppEnvironment.h"

#include "sidecars/CatalogueSidecars.h"
#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarQueue.h"
#include "sidecars/SidecarRetrySchedule.h"
#include "sidecars/SidecarWriter.h"
#include "ingest/MediaCacheManager.h"
#include "ingest/PreviewDecoders.h"
#include "ingest/ThumbnailCatalog.h"
#include "ingest/media/FrameBufferPool.h"
#include "platform/AppFolders.h"
#include "platform/Error.h"
#include "platform/FollowUpWork.h"
#include "platform/ImageClassifier.h"
#include "platform/LanguageModel.h"
#include "platform/Logging.h"
#include "platform/MountMonitor.h"
#include "platform/SignalWait.h"
#include "platform/UserDefaults.h"
#include "platform/WordEmbeddings.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/LibraryWatcher.h"
#include "scanning/ScanCoordinator.h"
#include "scanning/ScanThreads.h"
#include "tags/TagVocabularySeeder.h"
#include "ui/ActionOutcome.h"
#include "ui/PendingReviewEdits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <utility>

namespace vt {

namespace {

// The seeding runs after the container is built, interleaved with the first
// window, in the container's task scope; it touches nothing of the container and
// its failure is not the container's. Quitting lets a write under way end, as it
// does an edit's.
QCoro::Task<void> seedVocabulary(std::function<QCoro::Task<void>(AppDatabase)> seed, AppDatabase database)
{
    const FollowUpWork::Hold running;
    try {
        QCoro::Task<void> seeding = seed(std::move(database));
        co_await seeding;
    } catch (...) {
        qCCritical(log::vocabulary, "Seeding the tag vocabulary failed: %s", qUtf8Printable(describe(std::current_exception())));
    }
}

} // namespace

AppEnvironment::Sources AppEnvironment::Sources::defaults()
{
    Sources sources;
    sources.makeCatalogueFolder = [] {
        const QString folder = platform::applicationDataFolder();
        platform::makePrivateFolder(folder);
        return folder;
    };
    sources.openDatabase = [](const QString& catalogueFolder) { return AppDatabase(catalogueFolder); };
    sources.makeThumbnails = [](const QString& catalogueFolder) { return ThumbnailCatalog::open(catalogueFolder); };
    sources.seedVocabulary = [](AppDatabase database) { return TagVocabularySeeder(std::move(database)).seed(); };
    sources.makeMountMonitor = [] { return std::make_unique<platform::MountMonitor>(); };
    sources.languageModel = std::make_shared<UnavailableLanguageModel>();
    sources.wordEmbeddings = std::make_shared<UnavailableWordEmbeddings>();
    sources.imageClassifier = std::make_shared<UnavailableImageClassifier>();
    return sources;
}

AppEnvironment::AppEnvironment(QObject* parent)
    : AppEnvironment(Sources::defaults(), parent)
{
}

AppEnvironment::AppEnvironment(Sources sources, QObject* parent)
    : QObject(parent)
    , m_userDefaults(std::make_unique<UserDefaults>())
    , m_cameraProfiles(CameraProfileRegistry::load())
    , m_metadataProviders(MetadataProviderChain::defaultProviders(m_cameraProfiles))
    , m_languageModel(sources.languageModel ? sources.languageModel : std::make_shared<UnavailableLanguageModel>())
    , m_wordEmbeddings(sources.wordEmbeddings ? sources.wordEmbeddings : std::make_shared<UnavailableWordEmbeddings>())
    , m_imageClassifier(sources.imageClassifier ? sources.imageClassifier : std::make_shared<UnavailableImageClassifier>())
    , m_scanThreads(std::make_unique<ScanThreads>())
    , m_previewDecoders(std::make_shared<PreviewDecoders>(std::make_shared<media::FrameBufferPool>()))
{
    build(sources);
}

const std::shared_ptr<media::FrameBufferPool>& AppEnvironment::framePool() const
{
    return m_previewDecoders->frames();
}

void AppEnvironment::writeFailedSidecarsAgain()
{
    if (!m_repository || !m_availability || !m_sidecarBacklog || m_shutdown != Shutdown::no)
        return;
    // The clips behind are looked for in every library that can be written
    // now, whichever program's write of them failed, each library in passes
    // of its own: a drive that stopped answering holds up only its own
    // clips. One pass of a library at a time; a change meanwhile runs one
    // more. A library the availability has not checked yet waits for its
    // first refresh.
    for (const QUuid& library : writableLibraries()) {
        if (m_rewritingSidecars.contains(library)) {
            m_rewriteAgain.insert(library);
            continue;
        }
        m_rewritingSidecars.insert(library);
        m_tasks.start([this, library](TaskToken token) { return writeFailedSidecarsAgainIn(library, token); });
    }
    if (m_rewritingSidecars.isEmpty() && m_sidecarRetry)
        m_sidecarRetry->passEnded(false);
}

QList<QUuid> AppEnvironment::writableLibraries() const
{
    QList<QUuid> writable;
    const QHash<QUuid, bool> reachable = m_availability->reachable();
    for (auto it = reachable.cbegin(); it != reachable.cend(); ++it)
        if (it.value() && !m_availability->readOnly().contains(it.key()))
            writable.append(it.key());
    return writable;
}

QCoro::Task<void> AppEnvironment::writeFailedSidecarsAgainIn(QUuid library, TaskToken token)
{
    const FollowUpWork::Hold running;
    const std::shared_ptr<SidecarBacklog> backlog = m_sidecarBacklog;
    const AppDatabase database = *m_database;
    const ClipLocator locator = m_repository->locator();
    const std::shared_ptr<ClipSidecars> writer = m_repository->sidecarWriter;
    bool clipsLeft = false;
    do {
        m_rewriteAgain.remove(library);
        const quint64 failedBefore = backlog->failures();
        QList<QUuid> clips;
        qsizetype written = 0;
        bool failed = false;
        try {
            QCoro::Task<QList<QUuid>> finding = backlog->toWriteAgain(database, {library});
            clips = co_await finding;
            if (!token)
                co_return;
            if (!clips.isEmpty()) {
                QCoro::Task<int> writing = writer->writeAgain(locator, clips);
                written = co_await writing;
                if (written > 0)
                    qCInfo(log::sidecarWriter, "Wrote %lld sidecar(s) that had fallen behind", static_cast<long long>(written));
            }
        } catch (const std::exception& error) {
            qCCritical(log::sidecarWriter, "Writing failed sidecars again failed: %s", qUtf8Printable(describe(error)));
            failed = true; // tried again later
        }
        if (!token)
            co_return;
        clipsLeft = clipsLeft || failed || written < clips.size() || backlog->failures() != failedBefore;
    } while (m_rewriteAgain.contains(library) && writableLibraries().contains(library));
    m_rewriteAgain.remove(library);
    m_rewritingSidecars.remove(library);
    // The schedule hears of the passes once none runs, with whether any left clips behind.
    m_rewriteLeft = m_rewriteLeft || clipsLeft;
    if (m_rewritingSidecars.isEmpty() && m_sidecarRetry)
        m_sidecarRetry->passEnded(std::exchange(m_rewriteLeft, false));
}

AppEnvironment::~AppEnvironment()
{
    // Quitting awaited shutDown(); whatever still runs here is only reported.
    // Work left behind holds its own copies of the catalogue and finds the
    // services gone when it resumes.
    if (!m_jobs.isIdle()) {
        qCWarning(log::app, "Ending with background work still running: %d scans, %d ingests, %d follow-up writes",
                  m_jobs.count(JobTracker::Kind::scan), m_jobs.count(JobTracker::Kind::ingest), m_jobs.count(JobTracker::Kind::followUp));
    }
    // The watcher and the availability hold the coordinator and the mount
    // monitor by pointer: end them first.
    m_watcher.reset();
    m_mediaCache.reset();
    m_availability.reset();
    m_scanCoordinator.reset();
    // A read still decoding rows on the pool's threads must not outlive the
    // process's end. After shutDown() there is none; this joins threads only
    // and runs no events, and a write left waiting for another program's lock
    // gives up at once.
    if (m_database) {
        m_database->pool->stopWaitingForLocks();
        m_database->pool->waitForIdle();
    }
}

void AppEnvironment::stopWaitingForTheCatalogue()
{
    if (m_database) {
        qCInfo(log::app, "Catalogue writes no longer wait for other programs");
        m_database->pool->stopWaitingForLocks();
    }
}

QCoro::Task<bool> AppEnvironment::shutDown()
{
    QPointer<AppEnvironment> self(this);
    if (m_shutdown != Shutdown::no) {
        if (m_shutdown == Shutdown::running)
            co_await qCoro(this, &AppEnvironment::shutDownEnded);
        co_return self && self->m_shutdownClean;
    }
    m_shutdown = Shutdown::running;
    qCInfo(log::app, "Shutting down");
    if (m_outsideCommitsTimer)
        m_outsideCommitsTimer->stop();
    if (m_sidecarRetry)
        m_sidecarRetry->disconnect(); // no passes begin from now on

    // Scans and ingests stop; edits already made still reach the catalogue and
    // their sidecars, or the sidecar would wait for the clip's next edit.
    if (m_scanCoordinator)
        m_scanCoordinator->stopAll();
    m_jobs.cancelAll();
    QCoro::Task<bool> jobs = awaitJobsWhileTheyGetOn();
    bool clean = co_await jobs;
    if (!self)
        co_return false;
    if (!clean) {
        qCWarning(log::app, "Background work did not end in time: %d scans, %d ingests, %d follow-up writes",
                  m_jobs.count(JobTracker::Kind::scan), m_jobs.count(JobTracker::Kind::ingest), m_jobs.count(JobTracker::Kind::followUp));
        // What waits for the catalogue now would hold up the end for as long
        // as the catalogue's busy wait; it is given up.
        stopWaitingForTheCatalogue();
    }

    // Reads still under way on the pool (a window's live query, a watcher's
    // refresh) end off this thread; their results come back to a loop that
    // still runs, so their tasks end instead of being left behind.
    if (m_database) {
        const std::shared_ptr<db::DatabasePool> pool = m_database->pool;
        QFutureWatcher<void> reads;
        const std::chrono::milliseconds readsLimit =
            m_shutdownBy.isForever() ? readsShutdownLimit
                                     : std::clamp(std::chrono::milliseconds(m_shutdownBy.remainingTime()), std::chrono::milliseconds(100), readsShutdownLimit);
        QCoro::Task<bool> ending = emittedWithin(&reads, &QFutureWatcher<void>::finished, readsLimit);
        reads.setFuture(QtConcurrent::run([pool] { pool->waitForIdle(); }));
        co_await ending;
        if (!self)
            co_return false;
        if (!reads.isFinished()) {
            qCWarning(log::app, "Catalogue reads did not end in time");
            clean = false;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return false;
    }
    m_shutdownClean = clean;
    m_shutdown = Shutdown::done;
    qCInfo(log::app, "Shut down");
    Q_EMIT shutDownEnded();
    co_return clean;
}

int AppEnvironment::sidecarWritesLeft() const
{
    return m_sidecarQueue ? m_sidecarQueue->waitingCount() : 0;
}

QCoro::Task<bool> AppEnvironment::awaitJobsWhileTheyGetOn()
{
    // Thousands of sidecars just edited on a healthy drive take longer than
    // any fixed bound, and each one not written waits for the next start: the
    // wait goes on while the work gets on. A drive that stopped answering gets
    // nowhere; a few seconds of that and the process ends without it.
    // Only work done counts: a write that failed (the catalogue held by another
    // program past its busy wait, a turn held elsewhere) ends its job, yet
    // nothing got on, and waiting on would only meet the next one failing.
    QPointer<AppEnvironment> self(this);
    const auto progress = [this] {
        const quint64 written = m_sidecarQueue ? m_sidecarQueue->doneCount() : 0;
        const int running = m_jobs.count(JobTracker::Kind::scan) + m_jobs.count(JobTracker::Kind::ingest);
        return std::pair(written, running);
    };
    auto seen = progress();
    QDeadlineTimer stalled(jobsShutdownLimit);
    int told = -1;
    for (;;) {
        const int left = sidecarWritesLeft();
        if (left != told) {
            told = left;
            Q_EMIT sidecarWritesLeftChanged(left);
        }
        if (m_jobs.isIdle())
            co_return true;
        if (stalled.hasExpired() || m_shutdownBy.hasExpired())
            co_return false;
        constexpr std::chrono::milliseconds look{100};
        const QDeadlineTimer next = std::min(stalled, m_shutdownBy);
        QCoro::Task<bool> idle = m_jobs.whenIdle(std::min(look, std::chrono::milliseconds(std::max<qint64>(0, next.remainingTime()))));
        co_await idle;
        if (!self)
            co_return false;
        const auto now = progress();
        if (now != seen) {
            seen = now;
            stalled.setRemainingTime(jobsShutdownLimit);
        }
    }
}

QString AppEnvironment::unopenedCatalogueText()
{
    return QCoreApplication::translate("AppEnvironment", "The library database could not be opened.");
}

void AppEnvironment::build(Sources& sources)
{
    std::optional<AppDatabase> opened;
    try {
        const QString folder = sources.makeCatalogueFolder();
        m_catalogueFolder = folder;
        opened = sources.openDatabase(folder);
    } catch (...) {
        // The window says it in one plain sentence; the database's own words
        // ("disk I/O error") are for the log.
        const std::exception_ptr failure = std::current_exception();
        qCCritical(log::app, "Failed to open database: %s", qUtf8Printable(describe(failure)));
        m_startupError = ActionOutcome::userText(failure, unopenedCatalogueText());
        return;
    }
    const AppDatabase database = *opened;
    built("database");

    // One backlog for both writers, and one queue, so a clip's updates through
    // either keep their order; before anything scans, the list an earlier
    // version kept beside the catalogue is taken over.
    const CatalogueSidecars sidecars(database);
    m_sidecarBacklog = sidecars.backlog;
    m_sidecarQueue = sidecars.queue;
    LibraryRepository repository(database, sidecars.makeWriter());
    std::unique_ptr<ThumbnailCatalog> thumbnails = sources.makeThumbnails ? sources.makeThumbnails(m_catalogueFolder) : nullptr;
    m_database = database;
    m_repository = repository;
    built("repository");
    m_tags.emplace(database, sidecars.makeWriter());
    m_reviewEdits = std::make_unique<PendingReviewEdits>(repository, m_tags);
    m_thumbnails = std::move(thumbnails);
    if (m_thumbnails)
        built("thumbnails");

    if (sources.makeMountMonitor)
        m_mounts = sources.makeMountMonitor();
    // Without a preview store the ingest has nowhere to put previews: scans only scan.
    const auto ingest = m_thumbnails ? ScanCoordinator::Ingest::afterEachScan : ScanCoordinator::Ingest::none;
    auto coordinator = std::make_unique<ScanCoordinator>(database, repository, ingest, m_metadataProviders, *m_scanThreads,
                                                         m_previewDecoders);
    coordinator->setJobTracker(&m_jobs);
    if (m_thumbnails)
        connect(coordinator.get(), &ScanCoordinator::previewsChanged, m_thumbnails.get(), &ThumbnailCatalog::nextRevision);
    auto availability = std::make_unique<LibraryAvailability>(repository, m_mounts.get(), &m_scanThreads->checks());
    // A scan that found its root gone (or back) tells the windows at once.
    connect(coordinator.get(), &ScanCoordinator::lastSummaryChanged, availability.get(), &LibraryAvailability::requestRefresh);
    m_scanCoordinator = std::move(coordinator);
    built("scanCoordinator");
    m_availability = std::move(availability);
    built("availability");

    // A write that failed may mean the library's folder is gone: the windows
    // learn it at once. A library that can be written again gets its failed
    // sidecars written, with the catalogue's whole state of each clip.
    connect(m_sidecarBacklog.get(), &SidecarBacklog::writeFailed, m_availability.get(), &LibraryAvailability::requestRefresh);
    const auto rewrite = [this] { writeFailedSidecarsAgain(); };
    connect(m_availability.get(), &LibraryAvailability::reachableChanged, this, rewrite);
    connect(m_availability.get(), &LibraryAvailability::readOnlyChanged, this, rewrite);
    // A full drive or a folder in a sidecar's place ends without an event:
    // the clips are tried again while the passes leave some behind.
    m_sidecarRetry = std::make_unique<SidecarRetrySchedule>(m_sidecarBacklog);
    // The availability is looked at again too, so a folder that became writable is seen.
    connect(m_sidecarRetry.get(), &SidecarRetrySchedule::due, m_availability.get(), &LibraryAvailability::requestRefresh);
    connect(m_sidecarRetry.get(), &SidecarRetrySchedule::due, this, rewrite);
    built("tags");

    m_watcher = std::make_unique<LibraryWatcher>(repository, *m_userDefaults, m_scanCoordinator.get(), m_availability.get(), m_mounts.get(),
                                                 &m_scanThreads->checks());
    built("watcher");

    if (sources.seedVocabulary) {
        m_tasks.start([seed = sources.seedVocabulary, database](TaskToken) { return seedVocabulary(seed, database); });
        built("seeding");
    }

    if (m_thumbnails) {
        m_mediaCache = std::make_unique<MediaCacheManager>(m_thumbnails->store());
        built("mediaCache");
    }

    // Another program writing the catalogue (the developers' harness) passes no hook of
    // this process: its commits are looked for every second, so the windows show them too.
    m_outsideCommitsTimer = new QTimer(this);
    m_outsideCommitsTimer->setInterval(std::chrono::seconds(1));
    connect(m_outsideCommitsTimer, &QTimer::timeout, this,
            [this] { m_tasks.start([this](TaskToken token) { return checkOutsideCommits(token); }); });
    m_outsideCommitsTimer->start();

    qCInfo(log::app, "Database ready");
}

QCoro::Task<void> AppEnvironment::checkOutsideCommits(TaskToken token)
{
    // One check at a time: a writer busy with a long scan write is not asked again meanwhile.
    if (m_checkingOutsideCommits || !m_database || m_shutdown != Shutdown::no)
        co_return;
    m_checkingOutsideCommits = true;
    const std::shared_ptr<db::DatabasePool> pool = m_database->pool;
    QCoro::Task<bool> checking = pool->checkOutsideCommits();
    const bool changed = co_await checking;
    if (!token)
        co_return;
    m_checkingOutsideCommits = false;
    if (changed)
        qCDebug(log::app, "Another program changed the catalogue");
}

} // namespace vt
