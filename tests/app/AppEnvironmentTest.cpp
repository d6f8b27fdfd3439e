#include "app/AppEnvironment.h"

#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarBacklog.h"
#include "catalogue/ReadOnlyFolder.h"
#include "sidecars/SidecarQueue.h"
#include "sidecars/SidecarRetrySchedule.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarWriter.h"
#include "ingest/MediaCacheManager.h"
#include "ingest/ThumbnailCatalog.h"
#include "ingest/media/FrameBufferPool.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "platform/UserDefaults.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/LibraryWatcher.h"
#include "scanning/ScanCoordinator.h"
#include "support-ui/CatalogueBuilder.h"
#include "support/EventLoopProbe.h"
#include "support/MediaFixtures.h"
#include "support/ScratchEnvironment.h"
#include "support/ScriptedBackends.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <stdexcept>

namespace vt {
namespace {

class AppEnvironmentTest : public ::testing::Test {
protected:
    // The application's own sources with no tags seeded: the tests make the tags they need.
    static AppEnvironment::Sources withoutSeedTags()
    {
        auto sources = AppEnvironment::Sources::defaults();
        sources.seedVocabulary = {};
        return sources;
    }

    /// The clips of the library whose sidecars are behind their work, as any program finds them.
    static QList<QUuid> behindIn(const AppDatabase& database, const Library& library)
    {
        return database.pool->readSync([&](db::Connection& db) { return SidecarBacklog::behindIn(db, {library.id}); });
    }

    test::ScratchDataHome home;
    log::LogCapture capture;
};

TEST_F(AppEnvironmentTest, BuildsEveryServiceInOrderOverOneCatalogue)
{
    bool databaseOpenWhenThumbnailsMade = false;
    auto sources = AppEnvironment::Sources::defaults();
    std::optional<AppDatabase> opened;
    QString databaseFolder, thumbnailsFolder;
    sources.openDatabase = [&](const QString& folder) {
        databaseFolder = folder;
        return *(opened = AppDatabase(folder));
    };
    sources.makeThumbnails = [&](const QString& folder) {
        databaseOpenWhenThumbnailsMade = bool(opened);
        thumbnailsFolder = folder;
        return ThumbnailCatalog::open(folder);
    };
    AppEnvironment environment(sources);

    EXPECT_EQ(environment.buildOrder(), (QStringList{QStringLiteral("database"), QStringLiteral("repository"), QStringLiteral("thumbnails"),
                                                     QStringLiteral("scanCoordinator"), QStringLiteral("availability"), QStringLiteral("tags"),
                                                     QStringLiteral("watcher"), QStringLiteral("seeding"), QStringLiteral("mediaCache")}));
    EXPECT_TRUE(databaseOpenWhenThumbnailsMade);
    EXPECT_FALSE(environment.startupError());
    ASSERT_TRUE(environment.database() && environment.repository() && environment.tags());
    EXPECT_TRUE(environment.scanCoordinator() && environment.availability() && environment.watcher());
    EXPECT_TRUE(environment.thumbnails() && environment.mediaCache());

    // The folder the defaults made in the data home, handed to what opens in it.
    EXPECT_EQ(environment.catalogueFolder(), home.catalogueFolder());
    EXPECT_EQ(databaseFolder, home.catalogueFolder());
    EXPECT_EQ(thumbnailsFolder, home.catalogueFolder());
    EXPECT_EQ(environment.thumbnails()->store().cacheDirectory(), home.catalogueFolder() + QStringLiteral("/media-cache"));

    // One catalogue shared by everything; a sidecar writer of its own per repository.
    EXPECT_EQ(environment.database()->pool, opened->pool);
    EXPECT_EQ(environment.repository()->database.pool, opened->pool);
    EXPECT_EQ(environment.tags()->database.pool, opened->pool);
    ASSERT_TRUE(environment.repository()->sidecarWriter && environment.tags()->sidecarWriter);
    EXPECT_NE(environment.repository()->sidecarWriter.get(), environment.tags()->sidecarWriter.get());

    EXPECT_EQ(capture.messages(QStringLiteral("app")), QStringList{QStringLiteral("Database ready")});
}

TEST_F(AppEnvironmentTest, ACatalogueThatCannotOpenLeavesEveryServiceAbsent)
{
    // The catalogue folder's place is taken by a file.
    QFile blocker(home.catalogueFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    int seeded = 0, thumbnailsMade = 0;
    auto sources = AppEnvironment::Sources::defaults();
    sources.makeThumbnails = [&](const QString& folder) {
        ++thumbnailsMade;
        return ThumbnailCatalog::open(folder);
    };
    sources.seedVocabulary = [&](AppDatabase) -> QCoro::Task<void> {
        ++seeded;
        co_return;
    };
    AppEnvironment environment(sources);

    ASSERT_TRUE(environment.startupError());
    EXPECT_FALSE(environment.startupError()->isEmpty());
    EXPECT_FALSE(environment.database() || environment.repository() || environment.tags());
    EXPECT_TRUE(environment.catalogueFolder().isEmpty());
    EXPECT_FALSE(environment.scanCoordinator() || environment.availability() || environment.watcher());
    EXPECT_FALSE(environment.thumbnails() || environment.mediaCache());
    EXPECT_TRUE(environment.buildOrder().isEmpty());
    EXPECT_EQ(seeded, 0);
    EXPECT_EQ(thumbnailsMade, 0);
    EXPECT_EQ(capture.messages(QStringLiteral("app")), QStringList{QStringLiteral("Failed to open database: ") + *environment.startupError()});
}

TEST_F(AppEnvironmentTest, ACatalogueFileSQLiteCannotOpenIsToldInOnePlainSentenceAndLoggedInFull)
{
    // Not a database: SQLite's own words for it are for the log.
    const QString folder = home.makeCatalogueFolder();
    QFile garbage(folder + QStringLiteral("/library.sqlite"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();

    AppEnvironment environment;
    ASSERT_TRUE(environment.startupError());
    EXPECT_EQ(*environment.startupError(), QStringLiteral("The library database could not be opened."));
    EXPECT_FALSE(environment.repository());
    const QStringList lines = capture.messages(QStringLiteral("app"));
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Failed to open database: "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("not a database"))) << lines[0].toStdString();
}

TEST_F(AppEnvironmentTest, EveryServiceOpensInTheCatalogueFolderItIsHandedWhateverTheDataHomeSays)
{
    // A data home under a plain file: a service that looked its folder up in the
    // environment could make nothing there.
    QTemporaryDir scratch;
    const QString plain = home.moveUnderAPlainFile();
    const QString folder = scratch.filePath(QStringLiteral("catalogue"));
    ASSERT_TRUE(QDir().mkdir(folder));

    auto sources = AppEnvironment::Sources::defaults();
    sources.makeCatalogueFolder = [folder] { return folder; };
    sources.makeMountMonitor = nullptr;
    AppEnvironment environment(sources);
    ASSERT_FALSE(environment.startupError()) << environment.startupError()->toStdString();
    ASSERT_TRUE(environment.database() && environment.thumbnails() && environment.mediaCache());
    EXPECT_EQ(environment.catalogueFolder(), folder);
    EXPECT_EQ(environment.database()->pool->path(), folder + QStringLiteral("/library.sqlite"));
    EXPECT_EQ(environment.thumbnails()->store().rootDirectory(), folder + QStringLiteral("/media-cache/thumbnails"));

    // The media cache measures the store's folder.
    QFile preview(folder + QStringLiteral("/media-cache/thumbnails/preview.jpg"));
    ASSERT_TRUE(preview.open(QIODevice::WriteOnly));
    preview.write(QByteArray(64 * 1024, 'p'));
    preview.close();
    QCoro::Task<void> measuring = environment.mediaCache()->refreshSize();
    ASSERT_TRUE(QTest::qWaitFor([&] { return environment.mediaCache()->sizeInBytes().has_value(); }, 5000)) << "the cache's size";
    EXPECT_GE(*environment.mediaCache()->sizeInBytes(), 64 * 1024);
    EXPECT_TRUE(QFileInfo(plain).isFile());
}

TEST_F(AppEnvironmentTest, WithoutAPreviewStoreThereIsNoMediaCacheButEverythingElse)
{
    auto sources = AppEnvironment::Sources::defaults();
    sources.makeThumbnails = [](const QString&) { return std::unique_ptr<ThumbnailCatalog>(); };
    AppEnvironment environment(sources);
    EXPECT_FALSE(environment.thumbnails());
    EXPECT_FALSE(environment.mediaCache());
    EXPECT_TRUE(environment.database() && environment.repository() && environment.tags());
    EXPECT_TRUE(environment.scanCoordinator() && environment.availability() && environment.watcher());
    EXPECT_FALSE(environment.buildOrder().contains(QStringLiteral("mediaCache")));
    EXPECT_TRUE(capture.contains(QStringLiteral("app"), QStringLiteral("Database ready")));

    // With nowhere to store previews the coordinator does not ingest: re-reads are dropped.
    QTemporaryDir folders;
    const Library library = test::CatalogueBuilder(*environment.database(), folders.path()).addLibrary(QStringLiteral("Coast"));
    environment.scanCoordinator()->rereadMetadata(library);
    EXPECT_FALSE(environment.scanCoordinator()->isRunning(library.id));
}

TEST_F(AppEnvironmentTest, SeedingRunsAfterTheBuildAndItsFailureChangesNothing)
{
    // The real seeder fills the vocabulary once the event loop runs.
    {
        AppEnvironment environment;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return environment.database()->pool->readSync([](db::Connection& c) {
                    return c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM tag")).value_or(0) > 0;
                });
            },
            5000))
            << "the seeded vocabulary";
    }
    capture.clear();
    auto sources = AppEnvironment::Sources::defaults();
    bool failed = false;
    sources.seedVocabulary = [&](AppDatabase) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        failed = true;
        throw std::runtime_error("vocabulary unreadable");
    };
    AppEnvironment environment(sources);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed; }, 5000)) << "the seeding to fail";
    // The failure is logged where the seeding ends.
    ASSERT_TRUE(blockingWait(environment.jobs().whenIdle(std::chrono::seconds(10)))) << "the seeding to end";
    EXPECT_TRUE(capture.contains(QStringLiteral("vocabulary"), QStringLiteral("Seeding the tag vocabulary failed: vocabulary unreadable")));
    EXPECT_TRUE(environment.database() && environment.tags() && environment.watcher());
    EXPECT_FALSE(environment.startupError());
    EXPECT_EQ(capture.messages(QStringLiteral("app")), QStringList{QStringLiteral("Database ready")});
}

TEST_F(AppEnvironmentTest, AScansIngestMakesTheShownThumbnailsReload)
{
    AppEnvironment environment;
    QTemporaryDir folders;
    const Library library = test::CatalogueBuilder(*environment.database(), folders.path()).addLibrary(QStringLiteral("Coast"));
    ASSERT_TRUE(environment.thumbnails());
    QSignalSpy reloads(environment.thumbnails(), &ThumbnailCatalog::revisionChanged);

    // The real scanner and ingest over an empty folder: the ingest succeeds, and what the
    // coordinator announces reaches the catalogue the views watch.
    environment.scanCoordinator()->scan(library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !environment.scanCoordinator()->isRunning(library.id); }, 10000));
    EXPECT_GE(reloads.count(), 1);
    EXPECT_EQ(environment.thumbnails()->revision(), reloads.count());
}

TEST_F(AppEnvironmentTest, WhatAnotherProgramWritesReachesTheLiveQueriesByItself)
{
    AppEnvironment environment;
    ASSERT_TRUE(environment.database());
    QList<qint64> libraries;
    const db::ValueObservation observed = environment.database()->pool->observe(
        [](db::Connection& c) { return *c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM library")); },
        [&](qint64 count) { libraries.append(count); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !libraries.isEmpty(); }, 10000));

    // The developers' harness adds a library through a catalogue handle of its own; no
    // edit of this process follows, yet the query reads it.
    QTemporaryDir folders;
    AppDatabase harness(environment.catalogueFolder());
    test::CatalogueBuilder(harness, folders.path()).addLibrary(QStringLiteral("Coast"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return libraries.last() == 1; }, 10000));
    EXPECT_EQ(libraries, QList<qint64>({0, 1}));
    EXPECT_TRUE(blockingWait(environment.shutDown()));
}

// Shutting down waits while sidecars get written, not while work merely ends: writes that
// fail one after another (a catalogue another program holds fails each after its busy wait)
// end their jobs without keeping the wait going, and the session's end stops the wait by its
// deadline even while sidecars are still being written. The times are printed.
TEST_F(AppEnvironmentTest, ShuttingDownWaitsOnlyWhileSidecarsGetWrittenAndNoLongerThanItsDeadline)
{
    struct Case {
        const char* name;
        bool written; // each piece of work that ends wrote a sidecar, else it failed
        bool sessionEnds;
    };
    const Case cases[] = {{"writes failing one after another", false, false}, {"sidecars written as the session ends", true, true}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        AppEnvironment environment;
        ASSERT_TRUE(environment.sidecarQueue());
        environment.jobsShutdownLimit = std::chrono::milliseconds(300);
        if (row.sessionEnds)
            environment.shutDownBy(QDeadlineTimer(1000));
        // A write stuck on a drive that stopped answering.
        const JobTracker::Ticket stuck = environment.jobs().start(JobTracker::Kind::followUp);
        std::optional<JobTracker::Ticket> failing;
        QTimer ending;
        ending.setInterval(50);
        QObject::connect(&ending, &QTimer::timeout, [&] {
            if (row.written) {
                environment.sidecarQueue()->reserve(QUuid::createUuid()).releaseDone();
                return;
            }
            // A sidecar write that failed, and an edit's job whose catalogue write failed.
            environment.sidecarQueue()->reserve(QUuid::createUuid()).release();
            if (failing)
                failing.reset();
            else
                failing = environment.jobs().start(JobTracker::Kind::followUp);
        });
        ending.start();
        QElapsedTimer since;
        since.start();
        std::optional<bool> clean;
        QCoro::Task<void> shuttingDown = [](AppEnvironment& environment, std::optional<bool>& clean) -> QCoro::Task<void> {
            QCoro::Task<bool> ending = environment.shutDown();
            clean = co_await ending;
        }(environment, clean);
        EXPECT_TRUE(QTest::qWaitFor([&] { return clean.has_value(); }, 15000)) << "still waiting";
        std::cout << row.name << ": shut down after " << since.elapsed() << " ms\n";
        ending.stop();
        EXPECT_EQ(clean, false);
    }
}

TEST_F(AppEnvironmentTest, TheWatcherWatchesNothingUntilAskedTo)
{
    {
        AppDatabase database{home.makeCatalogueFolder()};
        QTemporaryDir folders;
        test::CatalogueBuilder(database, folders.path()).addLibrary(QStringLiteral("Coast")); // auto-sync is on
        AppEnvironment environment;
        // The container's own start-up work (the seeding) has ended.
        ASSERT_TRUE(blockingWait(environment.jobs().whenIdle(std::chrono::seconds(10))));
        EXPECT_TRUE(environment.watcher()->watchedLibraries().isEmpty());
        EXPECT_FALSE(environment.watcher()->isPolling());
        EXPECT_TRUE(environment.scanCoordinator()->runningLibraries().isEmpty());
    }
}

TEST_F(AppEnvironmentTest, TheWatcherFollowsTheSettingsTheContainerHandsOut)
{
    const auto forget = [] { QSettings(QSettings::IniFormat, QSettings::UserScope, "Vellumtrove", "Vellumtrove").remove("networkPollMinutes"); };
    forget();
    {
        AppEnvironment environment;
        ASSERT_TRUE(environment.watcher());
        UserDefaults& settings = environment.userDefaults();
        EXPECT_EQ(&settings, &environment.userDefaults());
        environment.watcher()->restartPolling();
        ASSERT_TRUE(environment.watcher()->isPolling());
        settings.setNetworkPollMinutes(0);
        EXPECT_FALSE(environment.watcher()->isPolling());
        settings.setNetworkPollMinutes(5);
        EXPECT_TRUE(environment.watcher()->isPolling());
    }
    {
        // Without a catalogue the settings are still there, and read the stored values.
        auto sources = AppEnvironment::Sources::defaults();
        sources.makeCatalogueFolder = []() -> QString { throw std::runtime_error("no folder"); };
        AppEnvironment failed(sources);
        ASSERT_TRUE(failed.startupError());
        EXPECT_EQ(failed.userDefaults().networkPollMinutes(), 5);
    }
    forget();
}

TEST_F(AppEnvironmentTest, HandsOutTheCameraProfilesAndTheMetadataProvidersOverThem)
{
    auto sources = AppEnvironment::Sources::defaults();
    sources.makeCatalogueFolder = []() -> QString { throw std::runtime_error("no folder"); };
    AppEnvironment environment(sources);
    // Read from the resources once, with or without a catalogue.
    const CameraProfileRegistry shipped = CameraProfileRegistry::load();
    EXPECT_FALSE(shipped.cameraModels().isEmpty());
    EXPECT_EQ(environment.cameraProfiles().cameraModels(), shipped.cameraModels());
    EXPECT_EQ(environment.cameraProfiles().gammaEquations(), shipped.gammaEquations());
    EXPECT_EQ(environment.cameraProfiles().colorPrimaries(), shipped.colorPrimaries());
    QStringList handedOut, built;
    for (const auto& provider : environment.metadataProviders())
        handedOut.append(provider->identifier());
    for (const auto& provider : MetadataProviderChain::defaultProviders(shipped))
        built.append(provider->identifier());
    EXPECT_FALSE(handedOut.isEmpty());
    EXPECT_EQ(handedOut, built);
}

TEST_F(AppEnvironmentTest, HandsOutOneModelEmbeddingsClassifierAndFramePoolWithOrWithoutACatalogue)
{
    auto scriptedModel = std::make_shared<ScriptedLanguageModel>();
    auto scriptedEmbeddings = std::make_shared<ScriptedWordEmbeddings>();
    auto scriptedClassifier = std::make_shared<ScriptedImageClassifier>();
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "with a catalogue" : "without a catalogue");
        auto sources = AppEnvironment::Sources::defaults();
        if (!opens)
            sources.makeCatalogueFolder = []() -> QString { throw std::runtime_error("no folder"); };
        {
            // As shipped: there, and never available.
            AppEnvironment environment(sources);
            ASSERT_TRUE(environment.languageModel() && environment.wordEmbeddings() && environment.imageClassifier());
            EXPECT_FALSE(environment.languageModel()->isAvailable());
            EXPECT_EQ(environment.wordEmbeddings()->forLanguage(QStringLiteral("en")), nullptr);
            EXPECT_FALSE(environment.imageClassifier()->isAvailable());
            ASSERT_TRUE(environment.framePool());
            EXPECT_EQ(environment.framePool()->idleBytes(), 0u);
            EXPECT_EQ(environment.languageModel(), environment.languageModel());
        }
        sources.languageModel = scriptedModel;
        sources.wordEmbeddings = scriptedEmbeddings;
        sources.imageClassifier = scriptedClassifier;
        AppEnvironment environment(sources);
        EXPECT_EQ(environment.languageModel(), scriptedModel);
        EXPECT_EQ(environment.wordEmbeddings(), scriptedEmbeddings);
        EXPECT_EQ(environment.imageClassifier(), scriptedClassifier);
    }
}

TEST_F(AppEnvironmentTest, QuittingRightAfterAnEditStillWritesTheClipsSidecar)
{
    AppDatabase database{home.makeCatalogueFolder()};
    QTemporaryDir folders;
    test::CatalogueBuilder catalogue(database, folders.path());
    const Library library = catalogue.addLibrary(QStringLiteral("Coast"));
    const Asset a = catalogue.addClip(library, QStringLiteral("a.mov"));
    const Tag dog = catalogue.addTag(QStringLiteral("Dog"));
    {
        auto environment = std::make_unique<AppEnvironment>(withoutSeedTags());
        // The windows rate and tag the clip and let go of their tasks as the
        // application quits, before any of it ran.
        QCoro::Task<SidecarOutcome> rating = environment->repository()->setRating(4, {a.id});
        QCoro::Task<SidecarOutcome> tagging = environment->tags()->applyTag(dog.id, {a.id});
        EXPECT_FALSE(environment->jobs().isIdle());
        EXPECT_TRUE(blockingWait(environment->shutDown()));
        EXPECT_TRUE(environment->isShutDown());
        EXPECT_TRUE(environment->jobs().isIdle());

        // Once shut down, ending the services runs no event loop.
        test::EventLoopProbe probe;
        environment.reset();
        EXPECT_EQ(probe.turns(), 0);
    }
    const auto review = database.pool->readSync([&](db::Connection& c) {
        return db::fetchOne<AssetReview>(c, QStringLiteral("WHERE asset_id = ?"), db::args(a.id));
    });
    ASSERT_TRUE(review);
    EXPECT_EQ(review->rating, 4);
    const auto document = SidecarStore().read(library.rootPathHint + QLatin1Char('/') + a.relativePath);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->rating, 4);
    EXPECT_EQ(document->tags, QStringList{dog.canonicalKey});
}

TEST_F(AppEnvironmentTest, QuittingDuringAScanStopsItAndEndsInTime)
{
    if (!test::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    AppDatabase database{home.makeCatalogueFolder()};
    QTemporaryDir folders;
    const Library library = test::CatalogueBuilder(database, folders.path()).addLibrary(QStringLiteral("Shoot"));
    // Many small clips, each its own file, so the ingest has seconds of work.
    const QString first = test::makeClip(library.rootPathHint, QStringLiteral("clip-000.mp4"), test::testPicture(64, 36, QStringLiteral("25"), 1.0) + test::h264());
    ASSERT_FALSE(first.isEmpty());
    ASSERT_NO_FATAL_FAILURE(test::makeDistinctCopies(first, library.rootPathHint, 1, 199));

    auto environment = std::make_unique<AppEnvironment>(withoutSeedTags());
    ScanCoordinator* scans = environment->scanCoordinator();
    scans->scan(library);
    // Quit once the ingest is under way, the longest part of the job.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto found = scans->progress().constFind(library.id);
        const auto* ingesting = found == scans->progress().cend() ? nullptr : std::get_if<ScanProgress::Ingesting>(&found->phase);
        return ingesting && ingesting->processed >= 1;
    },
                                30000));
    EXPECT_GE(environment->jobs().count(JobTracker::Kind::ingest), 1);

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(blockingWait(environment->shutDown()));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(environment->jobs().isIdle());
    EXPECT_EQ(scans->liveJobCount(), 0);
    EXPECT_TRUE(scans->runningLibraries().isEmpty());
    scans->scan(library); // quitting: nothing new starts
    EXPECT_TRUE(scans->runningLibraries().isEmpty());
    // The scan was stopped, not finished: it is not stamped as done.
    const auto stored = database.pool->readSync([&](db::Connection& c) {
        return db::fetchOne<Library>(c, QStringLiteral("WHERE id = ?"), db::args(library.id));
    });
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->lastScanAt);

    test::EventLoopProbe probe;
    environment.reset();
    EXPECT_EQ(probe.turns(), 0);
}

// Both repositories' writers wait in the container's one queue: a clip's
// updates through either reach its sidecar in the order they committed.
TEST_F(AppEnvironmentTest, BothSidecarWritersWaitInTheContainersQueue)
{
    AppDatabase database{home.makeCatalogueFolder()};
    QTemporaryDir folders;
    test::CatalogueBuilder catalogue(database, folders.path());
    const Library library = catalogue.addLibrary(QStringLiteral("Coast"));
    const Asset a = catalogue.addClip(library, QStringLiteral("a.mov"));
    const Tag dog = catalogue.addTag(QStringLiteral("Dog"));
    const QString sidecarFile = library.rootPathHint + QLatin1Char('/') + a.relativePath;
    AppEnvironment environment(withoutSeedTags());
    SidecarQueue* queue = environment.sidecarQueue();
    ASSERT_TRUE(queue);

    // A place taken first holds back the updates of both writers.
    SidecarQueue::Ticket first = queue->reserve(a.id);
    QCoro::Task<SidecarOutcome> rating = environment.repository()->setRating(4, {a.id});
    QCoro::Task<SidecarOutcome> tagging = environment.tags()->applyTag(dog.id, {a.id});
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue->pendingCount(a.id) == 3; }, 10000));
    EXPECT_FALSE(SidecarStore().read(sidecarFile));

    first.release();
    const SidecarOutcome rated = blockingWait(std::move(rating));
    EXPECT_FALSE(rated.failure);
    blockingWait(std::move(tagging));
    EXPECT_EQ(queue->pendingCount(a.id), 0);
    const auto document = SidecarStore().read(sidecarFile);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->rating, 4);
    EXPECT_EQ(document->tags, QStringList{dog.canonicalKey});
}

// A sidecar write that fails because the library's folder went away blocks
// the library at once, and the clip's sidecar is written when the folder is
// back: on the availability's change while the program runs, or at the first
// refresh after a restart.
TEST_F(AppEnvironmentTest, ASidecarThatFailedIsWrittenWhenItsLibraryIsBack)
{
    AppDatabase database{home.makeCatalogueFolder()};
    QTemporaryDir folders;
    test::CatalogueBuilder catalogue(database, folders.path());
    const Library library = catalogue.addLibrary(QStringLiteral("Coast"));
    const Asset a = catalogue.addClip(library, QStringLiteral("a.mov"));
    const QString root = library.rootPathHint;
    const QString clipPath = root + QStringLiteral("/a.mov");
    const QString blocked = QStringLiteral("This library isn't connected. You can browse and search, but changes are disabled until it's back.");
    const AppEnvironment::Sources sources = withoutSeedTags();

    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "back after a restart" : "back while running");
        const qint64 rating = restart ? 5 : 3;
        auto environment = std::make_unique<AppEnvironment>(sources);
        blockingWait(environment->availability()->refresh());
        ASSERT_FALSE(environment->availability()->bannerMessage(library.id));

        ASSERT_TRUE(QDir().rename(root, root + QStringLiteral(" away")));
        const SidecarOutcome outcome = blockingWait(environment->repository()->setRating(rating, {a.id}));
        EXPECT_FALSE(outcome.succeeded());
        EXPECT_TRUE(QTest::qWaitFor([&] { return environment->availability()->bannerMessage(library.id) == blocked; }, 5000));
        EXPECT_EQ(environment->sidecarBacklog()->pending().keys(), QList<QUuid>{a.id});

        if (restart)
            environment = std::make_unique<AppEnvironment>(sources);
        ASSERT_TRUE(QDir().rename(root + QStringLiteral(" away"), root));
        blockingWait(environment->availability()->refresh()); // as the watcher does when the folder is back
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const auto document = SidecarStore().read(clipPath);
            return document && document->rating == rating;
        },
                                    10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return environment->sidecarBacklog()->isEmpty(); }, 5000));
        // Nothing is left behind for the next start.
        EXPECT_TRUE(QTest::qWaitFor([&] { return behindIn(database, library).isEmpty(); }, 5000));
    }
}

// A sidecar write that failed for a cause no event reports (a full drive, a
// folder in the sidecar's place, a folder that becomes writable again) says
// why where the user acted, and the clip's sidecar is written once the cause
// is gone: at the backlog's next try, or at the next write in that library;
// no relaunch and no further edit of the clip.
TEST_F(AppEnvironmentTest, AFailedSidecarIsWrittenOnceItsCauseIsGoneWithoutAnotherEdit)
{
    AppDatabase database{home.makeCatalogueFolder()};
    QTemporaryDir folders;
    test::CatalogueBuilder catalogue(database, folders.path());
    const Library library = catalogue.addLibrary(QStringLiteral("Coast"));
    const Asset a = catalogue.addClip(library, QStringLiteral("a.mov"));
    const Asset b = catalogue.addClip(library, QStringLiteral("b.mov"));
    const Asset c = catalogue.addClip(library, QStringLiteral("Day1/c.mov"));
    const QString root = library.rootPathHint;
    AppEnvironment environment(withoutSeedTags());
    SidecarRetrySchedule* retry = environment.sidecarRetry();
    ASSERT_TRUE(retry);
    retry->firstInterval = std::chrono::hours(1); // the test says when the wait is over
    blockingWait(environment.availability()->refresh());
    SidecarStore& store = static_cast<SidecarWriter&>(*environment.repository()->sidecarWriter).store;

    enum class Then {
        wait,
        writeAnotherClip
    };
    using Cause = std::shared_ptr<void>; // gone when the value goes
    const auto fullDrive = [&]() -> Cause {
        store.writeBytes = [](int, const QByteArray&) {
            errno = ENOSPC;
            return false;
        };
        return Cause(nullptr, [&store](void*) { store.writeBytes = nullptr; });
    };
    const auto readOnly = [](const QString& folder) {
        return [folder]() -> Cause {
            auto made = std::make_shared<test::ReadOnlyFolder>(folder);
            EXPECT_TRUE(made->active());
            return made;
        };
    };
    const auto folderInPlace = [&](const Asset& clip) {
        return [&, clip]() -> Cause {
            const QString path = SidecarStore::sidecarPath(root + QLatin1Char('/') + clip.relativePath);
            EXPECT_TRUE(QDir().mkpath(path));
            return Cause(nullptr, [path](void*) { QDir().rmdir(path); });
        };
    };
    struct Case {
        const char* name;
        Asset clip;
        std::function<Cause()> cause;
        Then then;
        QString message;
    };
    const QString noSpace = QStringLiteral("Vellumtrove can't write next to %1. There's no space left on the drive holding it.");
    const QString readOnlyText = QStringLiteral("Vellumtrove can't write next to %1. The location may be read-only.");
    const Case cases[] = {
        {"full drive", a, fullDrive, Then::wait, noSpace.arg(QStringLiteral("a.mov"))},
        {"full drive, then a write in the library", a, fullDrive, Then::writeAnotherClip, noSpace.arg(QStringLiteral("a.mov"))},
        {"read-only library folder", a, readOnly(root), Then::wait, readOnlyText.arg(QStringLiteral("a.mov"))},
        {"read-only folder inside the library", c, readOnly(root + QStringLiteral("/Day1")), Then::wait, readOnlyText.arg(QStringLiteral("c.mov"))},
        {"folder in the sidecar's place", c, folderInPlace(c), Then::wait,
         QStringLiteral("Vellumtrove can't write next to c.mov. A folder named .c.mov.vellumtrove stands where its metadata file goes.")},
    };
    qint64 rating = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        rating = rating % 5 + 1;
        const QString clipPath = root + QLatin1Char('/') + row.clip.relativePath;
        QFile::remove(SidecarStore::sidecarPath(clipPath));
        {
            const Cause cause = row.cause();
            const SidecarOutcome outcome = blockingWait(environment.repository()->setRating(rating, {row.clip.id}));
            ASSERT_FALSE(outcome.succeeded());
            EXPECT_EQ(describe(outcome.failure), row.message);
            EXPECT_EQ(environment.sidecarBacklog()->pending().keys(), QList<QUuid>{row.clip.id});
            EXPECT_TRUE(QTest::qWaitFor([&] { return retry->waiting().has_value(); }, 5000));
            // A try while the cause stands writes nothing.
            retry->fire();
            EXPECT_TRUE(blockingWait(environment.jobs().whenIdle(std::chrono::seconds(10))));
            EXPECT_FALSE(QFileInfo(SidecarStore::sidecarPath(clipPath)).isFile());
        }
        if (row.then == Then::wait)
            retry->fire();
        else
            EXPECT_TRUE(blockingWait(environment.repository()->setRating(1, {b.id})).succeeded());
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const auto document = SidecarStore().read(clipPath);
            return document && document->rating == rating;
        },
                                    10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return environment.sidecarBacklog()->isEmpty(); }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !retry->waiting().has_value(); }, 5000));
        EXPECT_FALSE(environment.availability()->bannerMessage(library.id));
    }
}

// Two programs on one catalogue (two runs of the application here; `vtdev`
// writes through the same wiring) each fail to write a different clip's
// sidecar. Neither keeps a list the other could drop: both clips are behind in
// the catalogue, and either program's retry writes both. The other program's
// failure line goes at its next pass, which finds its clip written.
TEST_F(AppEnvironmentTest, EitherProgramsRetryWritesTheClipsBothFailedToWrite)
{
    AppDatabase database{home.makeCatalogueFolder()};
    QTemporaryDir folders;
    test::CatalogueBuilder catalogue(database, folders.path());
    const Library library = catalogue.addLibrary(QStringLiteral("Coast"));
    const Asset a = catalogue.addClip(library, QStringLiteral("a.mov"));
    const Asset b = catalogue.addClip(library, QStringLiteral("b.mov"));
    const auto clipPath = [&](const Asset& clip) { return library.rootPathHint + QLatin1Char('/') + clip.relativePath; };
    const AppEnvironment::Sources sources = withoutSeedTags();
    AppEnvironment first(sources);
    AppEnvironment second(sources);
    AppEnvironment* const programs[] = {&first, &second};
    for (AppEnvironment* program : programs) {
        program->sidecarRetry()->firstInterval = std::chrono::hours(1); // the test says when the wait is over
        blockingWait(program->availability()->refresh());
    }
    const auto storeOf = [](AppEnvironment& program) -> SidecarStore& {
        return static_cast<SidecarWriter&>(*program.repository()->sidecarWriter).store;
    };
    const auto fullDrive = [](int, const QByteArray&) {
        errno = ENOSPC;
        return false;
    };

    qint64 rating = 1;
    for (const std::size_t retrying : {0U, 1U}) {
        SCOPED_TRACE(retrying == 0 ? "the first program's retry" : "the second program's retry");
        AppEnvironment& retrier = *programs[retrying];
        AppEnvironment& other = *programs[1 - retrying];
        ++rating;
        storeOf(first).writeBytes = fullDrive;
        storeOf(second).writeBytes = fullDrive;
        EXPECT_FALSE(blockingWait(first.repository()->setRating(rating, {a.id})).succeeded());
        EXPECT_FALSE(blockingWait(second.repository()->setRating(rating, {b.id})).succeeded());
        // Each holds its own failure; a pass of one that ran after the other's
        // failure holds that clip too (both are behind in the catalogue).
        const QSet<QUuid> either{a.id, b.id};
        for (const auto& [program, own] : {std::pair{&first, a.id}, std::pair{&second, b.id}}) {
            const QList<QUuid> held = program->sidecarBacklog()->pending().keys();
            EXPECT_TRUE(held.contains(own));
            EXPECT_TRUE(QSet<QUuid>(held.cbegin(), held.cend()).subtract(either).isEmpty());
        }
        QList<QUuid> behind = behindIn(database, library);
        std::sort(behind.begin(), behind.end());
        QList<QUuid> both{a.id, b.id};
        std::sort(both.begin(), both.end());
        EXPECT_EQ(behind, both);
        storeOf(first).writeBytes = nullptr;
        storeOf(second).writeBytes = nullptr;

        ASSERT_TRUE(QTest::qWaitFor([&] { return retrier.sidecarRetry()->waiting().has_value(); }, 5000));
        retrier.sidecarRetry()->fire();
        for (const Asset& clip : {a, b})
            EXPECT_TRUE(QTest::qWaitFor([&] {
                const auto document = SidecarStore().read(clipPath(clip));
                return document && document->rating == rating;
            },
                                        10000))
                << qPrintable(clip.relativePath);
        EXPECT_TRUE(QTest::qWaitFor([&] { return behindIn(database, library).isEmpty(); }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return retrier.sidecarBacklog()->isEmpty() && !retrier.sidecarRetry()->waiting(); }, 5000));

        // The other program still holds its failure until its next pass.
        const qsizetype held = other.sidecarBacklog()->pending().size();
        EXPECT_GE(held, 1);
        QSignalSpy written(other.sidecarBacklog(), &SidecarBacklog::clipWritten);
        ASSERT_TRUE(other.sidecarRetry()->waiting().has_value());
        other.sidecarRetry()->fire();
        EXPECT_TRUE(QTest::qWaitFor([&] { return other.sidecarBacklog()->isEmpty() && !other.sidecarRetry()->waiting(); }, 5000));
        EXPECT_EQ(written.count(), held);
    }
}

} // namespace
} // namespace vt
