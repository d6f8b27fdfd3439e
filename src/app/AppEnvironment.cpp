#include "app/AppEnvironment.h"

#include "catalogue/SidecarBacklog.h"
#include "catalogue/SidecarWriter.h"
#include "ingest/MediaCacheManager.h"
#include "ingest/ThumbnailCatalog.h"
#include "ingest/media/FrameBufferPool.h"
#include "platform/AppFolders.h"
#include "platform/Error.h"
#include "platform/FollowUpWork.h"
#include "platform/ImageClassifier.h"
#include "platform/LanguageModel.h"
#include "platform/Logging.h"
#include "platform/MountMonitor.h"
#include "platform/UserDefaults.h"
#include "platform/WordEmbeddings.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/LibraryWatcher.h"
#include "scanning/ScanCoordinator.h"
#include "tags/TagVocabularySeeder.h"

#include <QCoreApplication>
#include <QPointer>
#include <QDeadlineTimer>

namespace vt {

namespace {

// The seeding runs after the container is built, interleaved with the first
// window; the container keeps no handle and its failure is not the container's.
QCoro::Task<void> seedDetached(std::function<QCoro::Task<void>(AppDatabase)> seed, AppDatabase database, std::shared_ptr<bool> running)
{
    try {
        QCoro::Task<void> seeding = seed(std::move(database));
        co_await seeding;
    } catch (...) {
        qCCritical(log::vocabulary, "Seeding the tag vocabulary failed: %s", qUtf8Printable(describe(std::current_exception())));
    }
    *running = false;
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
    , m_framePool(std::make_shared<media::FrameBufferPool>())
{
    build(sources);
}

QCoro::Task<void> AppEnvironment::writeFailedSidecarsAgain()
{
    if (!m_repository || !m_availability || !m_sidecarBacklog)
        co_return;
    // One pass at a time; a change meanwhile runs one more.
    if (m_rewritingSidecars) {
        m_rewriteAgain = true;
        co_return;
    }
    const FollowUpWork::Hold running;
    m_rewritingSidecars = true;
    QPointer<AppEnvironment> self(this);
    do {
        m_rewriteAgain = false;
        QList<QUuid> writable;
        const QHash<QUuid, QUuid> pending = m_sidecarBacklog->pending();
        for (const QUuid& library : pending) {
            // A library the availability has not checked yet waits for its first refresh.
            if (m_availability->reachable().value(library, false) && !m_availability->readOnly().contains(library) && !writable.contains(library))
                writable.append(library);
        }
        const QList<QUuid> clips = m_sidecarBacklog->pendingIn(writable);
        if (clips.isEmpty())
            continue;
        const std::shared_ptr<SidecarWriter> writer = m_repository->sidecarWriter;
        try {
            QCoro::Task<int> writing = writer->writeAgain(m_repository->locator(), clips);
            co_await writing;
        } catch (const std::exception& error) {
            qCCritical(log::sidecarWriter, "Writing failed sidecars again failed: %s", qUtf8Printable(describe(error)));
        }
        if (!self)
            co_return;
    } while (m_rewriteAgain);
    m_rewritingSidecars = false;
}

AppEnvironment::~AppEnvironment()
{
    // Edits the windows started and let go of (a rating given just before
    // quitting) still write their sidecars: they need only the catalogue,
    // which outlives them, and a sidecar left behind would wait for the
    // clip's next edit.
    FollowUpWork::waitForAll(QDeadlineTimer(10000));
    // The watcher and the availability hold the coordinator and the mount
    // monitor by pointer: end them first.
    m_watcher.reset();
    m_mediaCache.reset();
    m_availability.reset();
    m_scanCoordinator.reset();
    // A seeding write still under way would outlive the process's end on the
    // writer's thread: let it finish first (it is one short write).
    QDeadlineTimer deadline(10000);
    while (m_seeding && *m_seeding && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // Tasks of the services just ended may still hold the catalogue with a
    // read under way (a watcher's refresh, a window's live query): the process
    // must not end while the pool's threads run.
    if (m_database)
        m_database->pool->waitForIdle();
}

void AppEnvironment::build(Sources& sources)
{
    std::optional<AppDatabase> opened;
    try {
        const QString folder = sources.makeCatalogueFolder();
        m_catalogueFolder = folder;
        opened = sources.openDatabase(folder);
    } catch (const std::exception& error) {
        m_startupError = describe(error);
        qCCritical(log::app, "Failed to open database: %s", qUtf8Printable(*m_startupError));
        return;
    }
    const AppDatabase database = *opened;
    built("database");

    // One backlog for both writers, kept beside the catalogue across restarts,
    // and one queue, so a clip's updates through either keep their order.
    m_sidecarBacklog = std::make_shared<SidecarBacklog>(m_catalogueFolder + QStringLiteral("/sidecars-to-write"));
    m_sidecarQueue = std::make_shared<SidecarQueue>();
    const auto makeWriter = [this] {
        auto writer = std::make_shared<SidecarWriter>();
        writer->queue = m_sidecarQueue;
        writer->backlog = m_sidecarBacklog;
        return writer;
    };
    LibraryRepository repository(database, makeWriter());
    std::unique_ptr<ThumbnailCatalog> thumbnails = sources.makeThumbnails ? sources.makeThumbnails(m_catalogueFolder) : nullptr;
    m_database = database;
    m_repository = repository;
    built("repository");
    m_thumbnails = std::move(thumbnails);
    if (m_thumbnails)
        built("thumbnails");

    if (sources.makeMountMonitor)
        m_mounts = sources.makeMountMonitor();
    // Without a preview store the ingest has nowhere to put previews: scans only scan.
    const auto ingest = m_thumbnails ? ScanCoordinator::Ingest::afterEachScan : ScanCoordinator::Ingest::none;
    auto coordinator = std::make_unique<ScanCoordinator>(database, repository, ingest, m_metadataProviders, m_framePool);
    if (m_thumbnails)
        connect(coordinator.get(), &ScanCoordinator::previewsChanged, m_thumbnails.get(), &ThumbnailCatalog::nextRevision);
    auto availability = std::make_unique<LibraryAvailability>(repository, m_mounts.get());
    // A scan that found its root gone (or back) tells the windows at once.
    connect(coordinator.get(), &ScanCoordinator::lastSummaryChanged, availability.get(), &LibraryAvailability::requestRefresh);
    m_scanCoordinator = std::move(coordinator);
    built("scanCoordinator");
    m_availability = std::move(availability);
    built("availability");

    m_tags.emplace(database, makeWriter());

    // A write that failed may mean the library's folder is gone: the windows
    // learn it at once. A library that can be written again gets its failed
    // sidecars written, with the catalogue's whole state of each clip.
    connect(m_sidecarBacklog.get(), &SidecarBacklog::writeFailed, m_availability.get(), &LibraryAvailability::requestRefresh);
    const auto rewrite = [this] { writeFailedSidecarsAgain(); };
    connect(m_availability.get(), &LibraryAvailability::reachableChanged, this, rewrite);
    connect(m_availability.get(), &LibraryAvailability::readOnlyChanged, this, rewrite);
    built("tags");

    m_watcher = std::make_unique<LibraryWatcher>(repository, *m_userDefaults, m_scanCoordinator.get(), m_availability.get(), m_mounts.get());
    built("watcher");

    if (sources.seedVocabulary) {
        m_seeding = std::make_shared<bool>(true);
        QCoro::Task<void> seeding = seedDetached(sources.seedVocabulary, database, m_seeding);
        Q_UNUSED(seeding);
        built("seeding");
    }

    if (m_thumbnails) {
        m_mediaCache = std::make_unique<MediaCacheManager>(m_thumbnails->store());
        built("mediaCache");
    }

    qCInfo(log::app, "Database ready");
}

} // namespace vt
