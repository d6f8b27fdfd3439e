#include "scanning/LibraryWatcher.h"

#include "catalogue/RecordMappings.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "platform/SecurityScopedAccess.h"
#include "platform/UserDefaults.h"
#include "scanning/ScanCoordinator.h"
#include "scanning/ScanProgressChannel.h"
#include "support/ScratchEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

struct InstantScan : ScanCoordinator::ScanRun {
    QCoro::AsyncGenerator<ScanProgress> progress(const Library& library) override
    {
        auto channel = ScanProgressChannel::create([] {});
        channel->push(ScanProgress{library.id, ScanProgress::Finished{}});
        channel->finish();
        return ScanProgressChannel::stream(channel);
    }
    void cancel() override {}
};

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append)) << path.toStdString();
    file.write("x");
}

class LibraryWatcherTest : public ::testing::Test {
protected:
    LibraryWatcherTest()
    {
        ScanCoordinator::Workers workers;
        workers.makeScan = [this] {
            ++scans;
            return std::make_unique<InstantScan>();
        };
        workers.makeIngest = [] { return std::unique_ptr<ScanCoordinator::IngestRun>(); };
        coordinator = std::make_unique<ScanCoordinator>(database, repository, ScanCoordinator::Ingest::none, workers);
        coordinator->linger = std::chrono::milliseconds(50);
        UserDefaults::shared().setNetworkPollMinutes(30);
    }

    Library addLibrary(const QString& name, const QString& folder, bool autoSync = true)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        Library library{QUuid::createUuid(), name, SecurityScopedAccess::makeBookmark(folder), folder, std::nullopt, autoSync, 1800,
                        std::nullopt, std::nullopt, now, now, std::nullopt, SyncState::local};
        database.pool->writeSync([&](db::Connection& db) { db::insert(db, library); });
        return library;
    }

    std::unique_ptr<LibraryWatcher> makeWatcher()
    {
        auto watcher = std::make_unique<LibraryWatcher>(repository, coordinator.get(), nullptr, nullptr);
        watcher->coalesceSeconds = 0.3;
        return watcher;
    }

    test::ScratchDataHome home;
    QTemporaryDir folders;
    AppDatabase database{home.makeCatalogueFolder()};
    LibraryRepository repository{database, nullptr};
    std::unique_ptr<ScanCoordinator> coordinator;
    int scans = 0;
};

TEST_F(LibraryWatcherTest, ChangesDeepInAWatchedTreeAskForOneRescan)
{
    const QString root = folders.filePath(QStringLiteral("Footage"));
    QDir().mkpath(root + QStringLiteral("/Day 1/Card A"));
    const Library library = addLibrary(QStringLiteral("Footage"), root);
    log::LogCapture logs;
    auto watcher = makeWatcher();
    QSignalSpy requests(watcher.get(), &LibraryWatcher::rescanRequested);
    blockingWait(watcher->refresh());
    EXPECT_EQ(watcher->watchedLibraries(), QList<QUuid>({library.id}));
    EXPECT_TRUE(logs.contains(QStringLiteral("watcher"), QStringLiteral("Watching Footage live")));

    // Our own sidecar and temporary files are not changes.
    touch(root + QStringLiteral("/Day 1/Card A/.a.mov.vellumtrove"));
    touch(root + QStringLiteral("/Day 1/Card A/.1B4E28BA-2FA1-11D2-883F-0016D3CCA427.tmp"));
    QTest::qWait(600);
    EXPECT_EQ(requests.size(), 0);

    touch(root + QStringLiteral("/Day 1/Card A/a.mov"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() == 1; }, 3000));
    EXPECT_EQ(requests.at(0).at(1).toString(), QStringLiteral("file event"));
    EXPECT_TRUE(logs.contains(QStringLiteral("watcher"), QStringLiteral("Rescanning Footage \u2014 file event")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans == 1 && !coordinator->isRunning(library.id); }, 3000));

    QTest::qWait(500);
    QFile::rename(root + QStringLiteral("/Day 1/Card A/a.mov"), root + QStringLiteral("/Day 1/b.mov"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() == 2; }, 3000));
    QTest::qWait(500);
    QFile::remove(root + QStringLiteral("/Day 1/b.mov"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() == 3; }, 3000));
}

TEST_F(LibraryWatcherTest, FollowsLibrariesAddedAndSwitchedOffLater)
{
    auto watcher = makeWatcher();
    blockingWait(watcher->refresh());
    EXPECT_TRUE(watcher->watchedLibraries().isEmpty());

    const QString root = folders.filePath(QStringLiteral("Later"));
    QDir().mkpath(root);
    const Library library = addLibrary(QStringLiteral("Later"), root);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->watchedLibraries().contains(library.id); }, 5000));

    database.pool->writeSync([&](db::Connection& db) { db.execute(QStringLiteral("UPDATE library SET auto_sync = 0 WHERE id = ?"), db::args(library.id)); });
    blockingWait(watcher->refresh());
    EXPECT_TRUE(watcher->watchedLibraries().isEmpty());

    const QString manual = folders.filePath(QStringLiteral("Manual"));
    QDir().mkpath(manual);
    addLibrary(QStringLiteral("Manual"), manual, false);
    QTest::qWait(300);
    EXPECT_TRUE(watcher->watchedLibraries().isEmpty());
}

TEST_F(LibraryWatcherTest, CommitsThatChangeNothingWatchedNeitherRefreshNorRestartPolling)
{
    // With polling off, every refresh says so as it restarts polling.
    UserDefaults::shared().setNetworkPollMinutes(0);
    const QString root = folders.filePath(QStringLiteral("Footage"));
    QDir().mkpath(root);
    const Library library = addLibrary(QStringLiteral("Footage"), root);
    auto watcher = makeWatcher();
    blockingWait(watcher->refresh());
    QTest::qWait(200); // the first result of the library observation
    log::LogCapture logs;

    // A scan's stamp, a new name, a clip: nothing the watches depend on.
    database.pool->writeSync([&](db::Connection& db) {
        LibraryRepository::markScanned(db, library.id, QDateTime::currentDateTimeUtc());
        db.execute(QStringLiteral("UPDATE library SET name = 'Renamed' WHERE id = ?"), db::args(library.id));
        db::insert(db, Asset{QUuid::createUuid(), library.id, MediaKind::video, QStringLiteral("a.mov"), QStringLiteral("a.mov"), QStringLiteral("fp"), 1,
                             QDateTime::currentDateTimeUtc(), AssetAvailability::online, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(),
                             QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), std::nullopt, SyncState::local});
    });
    QTest::qWait(400);
    EXPECT_FALSE(logs.contains(QStringLiteral("watcher"), QStringLiteral("Network polling disabled")));
    EXPECT_EQ(watcher->watchedLibraries(), QList<QUuid>({library.id}));

    // Switching the library's syncing off is watched: it refreshes by itself.
    database.pool->writeSync([&](db::Connection& db) { db.execute(QStringLiteral("UPDATE library SET auto_sync = 0 WHERE id = ?"), db::args(library.id)); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->watchedLibraries().isEmpty(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logs.contains(QStringLiteral("watcher"), QStringLiteral("Network polling disabled")); }, 5000));
}

TEST_F(LibraryWatcherTest, ARefreshAskedWhileAnotherRunsEndsWithTheWatchesInPlace)
{
    const QString root = folders.filePath(QStringLiteral("Footage"));
    QDir().mkpath(root);
    const Library library = addLibrary(QStringLiteral("Footage"), root);
    auto watcher = makeWatcher();
    QCoro::Task<void> running = watcher->refresh(); // waits for its read
    blockingWait(watcher->refresh());
    EXPECT_EQ(watcher->watchedLibraries(), QList<QUuid>({library.id}));
    blockingWait(std::move(running));
}

TEST_F(LibraryWatcherTest, PollingFollowsTheSetting)
{
    auto watcher = makeWatcher();
    watcher->minute = std::chrono::milliseconds(20);
    log::LogCapture logs;
    UserDefaults::shared().setNetworkPollMinutes(0);
    EXPECT_FALSE(watcher->isPolling());
    EXPECT_TRUE(logs.contains(QStringLiteral("watcher"), QStringLiteral("Network polling disabled")));
    UserDefaults::shared().setNetworkPollMinutes(-5);
    EXPECT_FALSE(watcher->isPolling());
    UserDefaults::shared().setNetworkPollMinutes(5);
    EXPECT_TRUE(watcher->isPolling()); // restarted at once by the change
}

} // namespace
} // namespace vt
