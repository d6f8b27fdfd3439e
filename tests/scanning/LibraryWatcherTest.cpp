/*
 * Runs LibraryWatcher against real folders, a real catalogue and a ScanCoordinator whose scans end
 * at once, so the tests measure when a rescan is asked for and not what a scan finds. The usual
 * path is a library row written straight to the database, a watcher built on the shared repository
 * and settings, an awaited refresh(), then a change to a folder, row, setting or mount table. The
 * answer is read from the watcher's signals, its list of watched libraries and the captured log.
 * Absence can only be checked once outstanding work has been let finish, so those checks settle
 * the pool first.
 */
#include "scanning/LibraryWatcher.h"

#include "catalogue/RecordMappings.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "platform/MountMonitor.h"
#include "platform/SecurityScopedAccess.h"
#include "platform/UserDefaults.h"
#include "scanning/FolderEventStream.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/ScanCoordinator.h"
#include "scanning/ScanProgressChannel.h"
#include "support/FuseDriveMount.h"
#include "support/ScratchEnvironment.h"
#include "support/WorkSettling.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <unistd.h>

namespace vt {
namespace {

// The generator is returned with its one Finished event already pushed and the channel closed, so
// the coordinator sees a complete scan without the folder ever being read. That leaves cancel()
// nothing to stop.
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

using test::touch;

// Declaration order matters here: the repository is built on the database and the coordinator on
// both, and members are destroyed in reverse, so the coordinator goes before what it refers to.
// Each test's watcher is a local and is gone before any of them.
class LibraryWatcherTest : public ::testing::Test {
protected:
    LibraryWatcherTest()
    {
        ScanCoordinator::Workers workers;
        // Filled in before the coordinator is constructed, since the workers are passed to its
        // constructor. Counting in the factory counts the scans really started, which is a
        // different thing from the requests the watcher emits.
        workers.makeScan = [this] {
            ++scans;
            return std::make_unique<InstantScan>();
        };
        workers.makeIngest = [] { return std::unique_ptr<ScanCoordinator::IngestRun>(); };
        coordinator = std::make_unique<ScanCoordinator>(database, repository, ScanCoordinator::Ingest::none, workers);
        coordinator->linger = std::chrono::milliseconds(50);
        // Half an hour is far longer than a test runs, so no poll mixes with the file events
        // unless a test chooses its own interval.
        settings.setNetworkPollMinutes(30);
    }

    // Writes the row through the pool and tells the watcher nothing: it has to learn of the
    // library from refresh() or from its own observation of the catalogue. The folder goes in both
    // as a bookmark and as the path hint.
    Library addLibrary(const QString& name, const QString& folder, bool autoSync = true)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        Library library{QUuid::createUuid(), name, SecurityScopedAccess::makeBookmark(folder), folder, std::nullopt, autoSync, 1800,
                        std::nullopt, std::nullopt, now, now, std::nullopt, SyncState::local};
        database.pool->writeSync([&](db::Connection& db) { db::insert(db, library); });
        return library;
    }

    // Passes neither a LibraryAvailability nor a MountMonitor; tests that need them build the
    // watcher themselves. Nothing is watched until the caller has awaited refresh(). Events that
    // fall within the 0.3 seconds are joined into one request, which is why tests pause longer
    // than that between changes they want counted apart.
    std::unique_ptr<LibraryWatcher> makeWatcher()
    {
        auto watcher = std::make_unique<LibraryWatcher>(repository, settings, coordinator.get(), nullptr, nullptr);
        watcher->coalesceSeconds = 0.3;
        return watcher;
    }

    test::ScratchDataHome home;
    QTemporaryDir folders;
    AppDatabase database{home.makeCatalogueFolder()};
    LibraryRepository repository{database, nullptr};
    UserDefaults settings;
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
    // Set up before the first refresh, so the count of zero further down also covers requests made
    // while the watches were being put in place.
    QSignalSpy requests(watcher.get(), &LibraryWatcher::rescanRequested);
    blockingWait(watcher->refresh());
    EXPECT_EQ(watcher->watchedLibraries(), QList<QUuid>({library.id}));
    EXPECT_TRUE(logs.contains(QStringLiteral("watcher"), QStringLiteral("Watching Footage live")));

    // Our own sidecar and temporary files are not changes.
    touch(root + QStringLiteral("/Day 1/Card A/.a.mov.vellumtrove"));
    touch(root + QStringLiteral("/Day 1/Card A/.1B4E28BA-2FA1-11D2-883F-0016D3CCA427.tmp"));
    // Both files' creation, write and close have been read, and whatever they asked for has run.
    const auto stream = watcher->stream(library.id);
    ASSERT_TRUE(stream);
    // Two files with three events each make six. Waiting for the count shows that the silence
    // checked next means the events were read and ignored, not that they had yet to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stream->eventsRead() >= 6; }, 3000)) << stream->eventsRead();
    test::letWorkEnd(*database.pool);
    EXPECT_EQ(requests.size(), 0);

    touch(root + QStringLiteral("/Day 1/Card A/a.mov"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() == 1; }, 3000));
    EXPECT_EQ(requests.at(0).at(1).toString(), QStringLiteral("file event"));
    EXPECT_TRUE(logs.contains(QStringLiteral("watcher"), QStringLiteral("Rescanning Footage \u2014 file event")));
    // Waits for the scan to end as well as start, so the rename below is not reported while the
    // library is still being scanned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans == 1 && !coordinator->isRunning(library.id); }, 3000));

    // 500 ms outlasts the 300 ms in which events are joined, so the rename gets a request of its
    // own instead of being folded into the previous one.
    QTest::qWait(500);
    // The move touches two watched folders, Card A and its parent Day 1, and is still expected to
    // raise the count by one, from 1 to 2.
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
    // No refresh() is called after the insert: the watcher has to notice the new row by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->watchedLibraries().contains(library.id); }, 5000));

    database.pool->writeSync([&](db::Connection& db) { db.execute(QStringLiteral("UPDATE library SET auto_sync = 0 WHERE id = ?"), db::args(library.id)); });
    blockingWait(watcher->refresh());
    EXPECT_TRUE(watcher->watchedLibraries().isEmpty());

    const QString manual = folders.filePath(QStringLiteral("Manual"));
    QDir().mkpath(manual);
    // The UPDATE above may also have set off a refresh by observation. It has to be over before
    // the spy exists, or its refreshEnded would be taken for the answer to the next insert.
    test::letWorkEnd(*database.pool);
    QSignalSpy refreshed(watcher.get(), &LibraryWatcher::refreshEnded);
    // With autoSync false the list of watched libraries stays empty whether or not the watcher
    // reacted, so the refreshEnded signal is the only sign that it did.
    addLibrary(QStringLiteral("Manual"), manual, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.count() > 0; }, 5000)) << "a new library refreshes the watches";
    EXPECT_TRUE(watcher->watchedLibraries().isEmpty());
}

TEST_F(LibraryWatcherTest, CommitsThatChangeNothingWatchedDoNotRefresh)
{
    const QString root = folders.filePath(QStringLiteral("Footage"));
    QDir().mkpath(root);
    const Library library = addLibrary(QStringLiteral("Footage"), root);
    auto watcher = makeWatcher();
    blockingWait(watcher->refresh());
    test::letWorkEnd(*database.pool); // the first result of the library observation
    QSignalSpy refreshes(watcher.get(), &LibraryWatcher::refreshEnded);

    // A scan's stamp, a new name, a clip: nothing the watches depend on.
    database.pool->writeSync([&](db::Connection& db) {
        // The three writes share one commit and each touches a different thing: a column of the
        // library row that the watches don't use, its name, and another table.
        LibraryRepository::markScanned(db, library.id, QDateTime::currentDateTimeUtc());
        db.execute(QStringLiteral("UPDATE library SET name = 'Renamed' WHERE id = ?"), db::args(library.id));
        db::insert(db, Asset{QUuid::createUuid(), library.id, MediaKind::video, QStringLiteral("a.mov"), QStringLiteral("a.mov"), QStringLiteral("fp"), 1,
                             QDateTime::currentDateTimeUtc(), AssetAvailability::online, QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(),
                             QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), std::nullopt, SyncState::local});
    });
    // Settling the pool finishes the background part; turning the event loop then delivers
    // whatever was queued for this thread. Without both, a count of zero could just mean too
    // early.
    test::letWorkEnd(*database.pool);
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes.size(), 0);
    EXPECT_EQ(watcher->watchedLibraries(), QList<QUuid>({library.id}));

    // Switching the library's syncing off is watched: it refreshes by itself.
    database.pool->writeSync([&](db::Connection& db) { db.execute(QStringLiteral("UPDATE library SET auto_sync = 0 WHERE id = ?"), db::args(library.id)); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->watchedLibraries().isEmpty(); }, 5000));
    // Waited for separately, because the list can be empty before the signal has been emitted. The
    // count must be exactly 1: one commit, one refresh.
    EXPECT_TRUE(QTest::qWaitFor([&] { return refreshes.size() == 1; }, 5000));
}

TEST_F(LibraryWatcherTest, ARefreshAskedWhileAnotherRunsEndsWithTheWatchesInPlace)
{
    const QString root = folders.filePath(QStringLiteral("Footage"));
    QDir().mkpath(root);
    const Library library = addLibrary(QStringLiteral("Footage"), root);
    auto watcher = makeWatcher();
    // A QCoro task starts running when it is called and goes on to its first suspension, so this
    // refresh is already under way when the next line asks for another.
    QCoro::Task<void> running = watcher->refresh(); // waits for its read
    // Only the second refresh is awaited here. A caller that asks during a running refresh must
    // find the watches in place when its own call ends, not merely be told that one was in
    // progress.
    blockingWait(watcher->refresh());
    EXPECT_EQ(watcher->watchedLibraries(), QList<QUuid>({library.id}));
    // The first refresh is awaited too, so that it has ended before the watcher is destroyed.
    blockingWait(std::move(running));
}

TEST_F(LibraryWatcherTest, PollingFollowsTheSetting)
{
    auto watcher = makeWatcher();
    watcher->minute = std::chrono::milliseconds(20);
    log::LogCapture logs;
    // No refresh() and no turn of the event loop comes between setting and checking, so the
    // watcher has to act within the setter's change notification. Zero and negative values both
    // mean off.
    settings.setNetworkPollMinutes(0);
    EXPECT_FALSE(watcher->isPolling());
    EXPECT_TRUE(logs.contains(QStringLiteral("watcher"), QStringLiteral("Network polling disabled")));
    settings.setNetworkPollMinutes(-5);
    EXPECT_FALSE(watcher->isPolling());
    settings.setNetworkPollMinutes(5);
    EXPECT_TRUE(watcher->isPolling()); // restarted at once by the change
}

// A machine whose mounts change more often than network shares are polled (snaps,
// containers, a busy automounter): every mount and unmount refreshes the watches, yet
// the library on the share is polled every interval all the same, and the watcher says
// polling is off once for each time the user turns it off.
TEST_F(LibraryWatcherTest, MountsChangingEverySecondNeitherHoldUpThePollNorRepeatItsLine)
{
    using namespace std::chrono_literals;
    // The machine's mount table as the watcher reads it: the library's folder is an NFS
    // share, and a snap comes and goes.
    const QString share = folders.filePath(QStringLiteral("Share"));
    QDir().mkpath(share);
    // One file stands in for the system's mount table and is read by both the monitor and the
    // watcher, so the two always agree on what is mounted.
    const QString table = folders.filePath(QStringLiteral("mountinfo"));
    bool snapMounted = false;
    // Flips the flag first and then rewrites the whole file, so each call is a real change: the
    // first call mounts the snap, the second unmounts it. The root and share lines are the same
    // every time, so the library's own mount never changes.
    const auto changeMounts = [&] {
        snapMounted = !snapMounted;
        QFile file(table);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n");
        file.write(QStringLiteral("40 22 0:50 / %1 rw,relatime shared:30 - nfs4 nas:/footage rw\n").arg(share).toUtf8());
        if (snapMounted)
            file.write("41 22 7:3 / /snap/core/123 ro,nodev,relatime shared:31 - squashfs /dev/loop3 ro\n");
    };
    // The table has to exist before the monitor is built on it.
    changeMounts();
    platform::MountMonitor mounts(nullptr, table);
    const Library library = addLibrary(QStringLiteral("Share"), share);
    LibraryAvailability availability(repository, &mounts);
    blockingWait(availability.refresh());

    settings.setNetworkPollMinutes(1);
    auto watcher = std::make_unique<LibraryWatcher>(repository, settings, coordinator.get(), &availability, &mounts);
    // Has to be set before refresh(), which decides from this table whether the library's folder
    // is on a share. The folder is really an ordinary temporary one; only the nfs4 line makes it a
    // network folder.
    watcher->volumeSources.mountInfo = table;
    const std::chrono::milliseconds interval = 2s;
    watcher->minute = interval; // the setting's one minute
    QElapsedTimer clock;
    QList<qint64> polls; // when each poll asked for its rescan
    // Keeps only this library's requests whose reason is "poll", so requests made for other
    // reasons do not disturb the timing.
    QObject::connect(watcher.get(), &LibraryWatcher::rescanRequested, watcher.get(), [&](const QUuid& id, const QString& reason) {
        if (id == library.id && reason == QStringLiteral("poll"))
            polls.append(clock.elapsed());
    });
    log::LogCapture logs;
    // Started just before the refresh that begins polling, so the clock is never behind the poll
    // timer and a poll cannot appear to come before its interval is up.
    clock.start();
    blockingWait(watcher->refresh());
    EXPECT_TRUE(watcher->watchedLibraries().isEmpty()) << "a library on a share is polled, not watched live";

    // A mount or an unmount every second for three intervals.
    QSignalSpy refreshes(watcher.get(), &LibraryWatcher::refreshEnded);
    const qint64 threeIntervals = 3 * interval.count();
    // Changes fall at 1000, 2000 and so on to 6000 ms, twice in each 2000 ms interval. If a
    // refresh restarted the poll timer, it would be set back every second and never run out.
    for (qint64 second = 1000; second <= threeIntervals; second += 1000) {
        // Waits until a point on the clock and not for a fixed second, so time spent in earlier
        // rounds does not add up; the maximum with 0 covers a round that is already late.
        QTest::qWait(int(std::max<qint64>(0, second - clock.elapsed())));
        changeMounts();
        mounts.check();
    }
    // Ends at 6000 + 1000 = 7000 ms, the latest moment allowed for the third poll and a full
    // second before a fourth is due at 8000, so exactly three are expected.
    QTest::qWait(int(std::max<qint64>(0, threeIntervals + interval.count() / 2 - clock.elapsed())));
    // Six changes were made, but only three refreshes are required, which leaves room for changes
    // that share one.
    EXPECT_GE(refreshes.size(), 3) << "the mounts refresh the watches";
    // Each poll one interval after the one before, give or take the timers' slack.
    QStringList times;
    for (qint64 poll : std::as_const(polls))
        times.append(QString::number(poll));
    ASSERT_EQ(polls.size(), 3) << "polls at " << times.join(QStringLiteral(", ")).toStdString() << " ms";
    for (int k = 0; k < polls.size(); ++k) {
        SCOPED_TRACE(k + 1);
        // The windows are 2000 to 3000 ms, 4000 to 5000 and 6000 to 7000. The lower bounds catch
        // extra polls caused by refreshes, the upper ones catch polls that were put off.
        EXPECT_GE(polls[k], (k + 1) * interval.count());
        EXPECT_LE(polls[k], (k + 1) * interval.count() + interval.count() / 2);
    }

    // Polling turned off: said once, whatever the mounts do after.
    settings.setNetworkPollMinutes(0);
    for (int change = 0; change < 3; ++change) {
        // Taken before the change, so the wait ends only with a refresh that came after it, and
        // the log is counted when the watcher has handled all three changes.
        const qsizetype before = refreshes.size();
        changeMounts();
        mounts.check();
        ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes.size() > before; }, 5000));
    }
    EXPECT_FALSE(watcher->isPolling());
    EXPECT_EQ(logs.messages(QStringLiteral("watcher")).count(QStringLiteral("Network polling disabled")), 1);
    // Every choice the user makes counts once.
    settings.setNetworkPollMinutes(5);
    // Going from 5 to 0 is a second switching off, so the line is due once more. The mount change
    // that follows causes a refresh with polling already off, which must leave the total at 2.
    settings.setNetworkPollMinutes(0);
    const qsizetype before = refreshes.size();
    changeMounts();
    mounts.check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshes.size() > before; }, 5000));
    EXPECT_EQ(logs.messages(QStringLiteral("watcher")).count(QStringLiteral("Network polling disabled")), 2);
}

} // namespace
} // namespace vt

namespace vt {
namespace {

// How a library's folder goes away without a mount event, and comes back.
struct Disappearance {
    const char* name;
    // When false, the case checks only that the library is blocked and freed; the rescan and the
    // live watch are left out.
    bool autoSync;
    bool needsRoot; // mounting needs the administrator
    // Makes the library's folder below `base` (returning its path), takes it away, brings it back.
    std::function<QString(const QString& base)> make;
    // Both steps report whether they worked, and the test stops if one didn't, so a failed rename
    // or unmount is not mistaken for a watcher that missed it.
    std::function<bool(const QString& base)> takeAway;
    std::function<bool(const QString& base)> bringBack;
};

// Blocks until the program ends. QProcess::execute gives a negative number when the program cannot
// be started or crashes, so that counts as failure just like a non-zero exit code.
bool run(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// Each case gets its own folder, library, availability and watcher. No MountMonitor is passed to
// either object, so the change has to be found by the watcher's own checks of the library folders.
TEST_F(LibraryWatcherTest, ALibraryWhoseFolderGoesOrComesBackIsBlockedOrFreedWithoutAMountEvent)
{
    const QList<Disappearance> cases{
        {"folder renamed", true, false,
         [](const QString& base) { QDir().mkpath(base + "/Footage"); return base + "/Footage"; },
         [](const QString& base) { return QDir().rename(base + "/Footage", base + "/Footage moved"); },
         [](const QString& base) { return QDir().rename(base + "/Footage moved", base + "/Footage"); }},
        {"parent renamed", true, false,
         [](const QString& base) { QDir().mkpath(base + "/Projects/Footage"); return base + "/Projects/Footage"; },
         [](const QString& base) { return QDir().rename(base + "/Projects", base + "/Old projects"); },
         [](const QString& base) { return QDir().rename(base + "/Old projects", base + "/Projects"); }},
        {"parent renamed, library not auto-synced", false, false,
         [](const QString& base) { QDir().mkpath(base + "/Projects/Footage"); return base + "/Projects/Footage"; },
         [](const QString& base) { return QDir().rename(base + "/Projects", base + "/Old projects"); },
         [](const QString& base) { return QDir().rename(base + "/Old projects", base + "/Projects"); }},
        {"folder deleted", true, false,
         [](const QString& base) { QDir().mkpath(base + "/Footage"); return base + "/Footage"; },
         [](const QString& base) { return QDir(base + "/Footage").removeRecursively(); },
         [](const QString& base) { return QDir().mkpath(base + "/Footage"); }},
        {"bind mount unmounted", true, true,
         [](const QString& base) {
             // Card is mounted over Footage. After the unmount the Footage folder still exists,
             // only empty, so testing whether the path is there would not show that the library
             // has gone.
             QDir().mkpath(base + "/Card");
             QDir().mkpath(base + "/Footage");
             run(QStringLiteral("mount"), {QStringLiteral("--bind"), base + "/Card", base + "/Footage"});
             return base + "/Footage";
         },
         [](const QString& base) { return run(QStringLiteral("umount"), {base + "/Footage"}); },
         [](const QString& base) { return run(QStringLiteral("mount"), {QStringLiteral("--bind"), base + "/Card", base + "/Footage"}); }},
    };
    const QString blocked = QStringLiteral("This library isn't connected. You can browse and search, but changes are disabled until it's back.");
    for (const Disappearance& c : cases) {
        SCOPED_TRACE(c.name);
        // Recorded as a failure and not passed over in silence, while the loop carries on with the
        // remaining cases.
        if (c.needsRoot && geteuid() != 0) {
            ADD_FAILURE() << "mounting needs the administrator; this case did not run";
            continue;
        }
        QTemporaryDir base;
        const QString root = c.make(base.path());
        const Library library = addLibrary(QString::fromUtf8(c.name), root, c.autoSync);
        LibraryAvailability availability(repository, nullptr);
        blockingWait(availability.refresh());
        ASSERT_EQ(availability.bannerMessage(library.id), std::nullopt);

        auto watcher = std::make_unique<LibraryWatcher>(repository, settings, coordinator.get(), &availability, nullptr);
        watcher->coalesceSeconds = 0.3;
        blockingWait(watcher->refresh());
        // Once the watcher has seen the library, nothing has changed yet.
        QSignalSpy checks(watcher.get(), &LibraryWatcher::rootsChecked);
        // Two checks mean that the watcher has recorded the folder and compared it at least once.
        // Taking the folder away sooner could make its absence the starting state, with no change
        // to see.
        ASSERT_TRUE(QTest::qWaitFor([&] { return checks.size() >= 2; }, 5000));
        for (const QList<QVariant>& check : std::as_const(checks))
            EXPECT_FALSE(check.at(0).toBool());

        ASSERT_TRUE(c.takeAway(base.path()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return availability.bannerMessage(library.id) == blocked; }, 5000));

        // Created after the folder went and before it returns, so no request caused by the return
        // can slip by unseen.
        QSignalSpy rescansAfterReturn(watcher.get(), &LibraryWatcher::rescanRequested);
        ASSERT_TRUE(c.bringBack(base.path()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !availability.bannerMessage(library.id); }, 5000));
        // An id that is not in the map would give a default value, not true, so this also shows
        // that the library has an entry.
        EXPECT_EQ(availability.reachable().value(library.id), true);
        // Its clips were marked offline by the scan that found it gone: a scan marks them back.
        if (c.autoSync) {
            // Looks through all the requests, because others with a different reason may come
            // before or after the one wanted.
            const auto askedForReturn = [&] {
                return std::any_of(rescansAfterReturn.cbegin(), rescansAfterReturn.cend(), [&](const QList<QVariant>& request) {
                    return request.at(0).toUuid() == library.id && request.at(1).toString() == QStringLiteral("folder came back");
                });
            };
            EXPECT_TRUE(QTest::qWaitFor(askedForReturn, 5000)) << "no rescan when the folder came back";
        }

        // The folder that came back is watched live again.
        if (c.autoSync) {
            QSignalSpy requests(watcher.get(), &LibraryWatcher::rescanRequested);
            // The order counts: first the watch is back, then the scan for the return has ended,
            // and only then is the spy cleared, so that what it collects next can be put down to
            // new.mov.
            ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->watchedLibraries().contains(library.id); }, 5000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator->isRunning(library.id); }, 5000));
            requests.clear();
            touch(root + QStringLiteral("/new.mov"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !requests.isEmpty(); }, 5000));
        }

        // The watcher goes first, so it sees neither the unmount nor the row's deletion. The
        // unmount in turn comes before the temporary folder is removed at the end of the round,
        // and the row is deleted because the next case's watcher reads the same database.
        watcher.reset();
        if (c.needsRoot)
            run(QStringLiteral("umount"), {root});
        database.pool->writeSync([&](db::Connection& db) { db.execute(QStringLiteral("DELETE FROM library WHERE id = ?"), db::args(library.id)); });
    }
}

// A library on a drive that stopped answering: looking its folders up to
// watch them waits as long as the drive does, never on the main thread. The
// window keeps answering, the library on the local disk is watched, and the
// one on the stuck drive is not, until a later refresh finds it answering.
TEST_F(LibraryWatcherTest, ADriveThatStoppedAnsweringHoldsUpNeitherTheWindowNorTheOtherLibraries)
{
    // Every look-up reaches the drive: none is answered from the system's cache.
    test::FuseDriveMount drive(test::FuseDriveMount::Kind::fat32, folders.path(), {QStringLiteral("entry_timeout=0"), QStringLiteral("attr_timeout=0")});
    if (drive.unavailable())
        GTEST_SKIP() << "no FUSE drive can be mounted here: " << qPrintable(*drive.unavailable());
    const QString card = drive.mountPoint() + QStringLiteral("/DCIM");
    ASSERT_TRUE(QDir().mkpath(card + QStringLiteral("/Day 1")));
    const QString disk = folders.filePath(QStringLiteral("Disk"));
    ASSERT_TRUE(QDir().mkpath(disk + QStringLiteral("/Day 1")));
    const Library stuck = addLibrary(QStringLiteral("Card"), card);
    const Library local = addLibrary(QStringLiteral("Disk"), disk);

    // Only now, because making the folders and the libraries' bookmarks above needs a drive that
    // answers.
    drive.stopAnswering();
    // However the watcher does, the drive answers again in the end.
    std::atomic_bool done{false};
    // Gives up after 300 waits of 100 ms, about 30 seconds, so a watcher that does block is freed
    // in the end and the test fails instead of hanging. It uses the drive and the flag by
    // reference and so must be joined before they go out of scope.
    std::thread rescue([&] {
        for (int waited = 0; waited < 300 && !done; ++waited)
            QThread::msleep(100);
        drive.answerAgain();
    });
    // The main thread's longest pause while the watches are made.
    QElapsedTimer sinceLastTurn;
    qint64 longestPause = 0;
    QTimer beat;
    beat.setInterval(20);
    // restart() returns the time since the previous tick and begins again. While the main thread
    // is blocked no tick comes, so the next one reports a gap as long as the block.
    QObject::connect(&beat, &QTimer::timeout, [&] { longestPause = std::max(longestPause, sinceLastTurn.restart()); });
    sinceLastTurn.start();
    beat.start();
    auto watcher = makeWatcher();
    blockingWait(watcher->refresh());
    beat.stop();
    // Ticks are due every 20 ms, so one second allows for a busy machine yet is far below the 30
    // seconds the drive may stay silent.
    EXPECT_LT(longestPause, 1000);
    // The refresh has ended while the drive is still silent, and has left its library out instead
    // of waiting for it.
    EXPECT_EQ(watcher->watchedLibraries(), QList<QUuid>{local.id});

    // The thread notices the flag within about 100 ms and lets the drive answer; joining it makes
    // sure that has happened before the second refresh looks the folder up.
    done = true;
    rescue.join();
    blockingWait(watcher->refresh());
    EXPECT_EQ(watcher->watchedLibraries().size(), 2);
    EXPECT_TRUE(watcher->watchedLibraries().contains(stuck.id));
}

} // namespace
} // namespace vt
