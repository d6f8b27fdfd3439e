/*
 * Checks the order, timing and failure handling of the launch steps, first by running StartupTask
 * directly and then through a RootView. RecordedSteps supplies steps that append their names to a
 * shared log, and the tests compare that log as a whole list. Two kinds of time run side by side:
 * a FakeClock moved by hand decides when the tour appears and how long the view waits for its
 * grid, while the recorded scan step and the signal spies need a running event loop in real time.
 * Spies are attached before show(), because startup can already advance inside that call.
 */
#include "app/StartupTask.h"

#include "app/AppEnvironment.h"
#include "app/RootView.h"

#include "AppTestSupport.h"
#include "app/QuietGrid.h"
#include "platform/Coro.h"
#include "platform/Error.h"
#include "platform/LogCapture.h"
#include "platform/UserDefaults.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/LibraryWatcher.h"
#include "scanning/ScanCoordinator.h"
#include "support-ui/FakeClock.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/UiCatalogueFixture.h"
#include "ui/AppCommandBus.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace std::chrono_literals;

// Steps that write their names into one log; the scan pass takes a while, so
// the later steps can be seen waiting for it.
struct RecordedSteps {
    QStringList log;
    bool seenTour = false;
    bool failRecount = false;

    // The lambdas capture this object by pointer, and a coroutine lambda reads its captures
    // through its closure, so both the RecordedSteps and the Steps in use must live until the task
    // has ended.
    StartupTask::Steps steps()
    {
        StartupTask::Steps steps;
        steps.offerMove = [this]() -> QCoro::Task<void> {
            log << QStringLiteral("offer");
            co_return;
        };
        steps.scanAutoSyncLibraries = [this]() -> QCoro::Task<void> {
            log << QStringLiteral("scans");
            // A real timer, not the FakeClock: the step suspends here until the event loop has run
            // for 30 ms. A runner that did not wait would log "recount" between "scans" and "scans
            // started".
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(30ms);
            co_await timer;
            log << QStringLiteral("scans started");
        };
        steps.recountUsage = [this]() -> QCoro::Task<void> {
            log << QStringLiteral("recount");
            // The name is logged before the throw, so the expected log is the same whether or not
            // the step fails.
            if (failRecount)
                throw Error(QStringLiteral("database is locked"));
            co_return;
        };
        steps.refreshAvailability = [this]() -> QCoro::Task<void> {
            log << QStringLiteral("availability");
            co_return;
        };
        steps.startWatching = [this]() -> QCoro::Task<void> {
            log << QStringLiteral("watcher");
            co_return;
        };
        // Reads the field when called, so a value set after steps() still counts.
        steps.hasSeenOnboarding = [this] { return seenTour; };
        return steps;
    }
};

TEST(StartupTask, RunsItsStepsInOrderAndShowsTheTourAfterThePause)
{
    // A failed recount must stop neither the later steps nor the tour; only the captured log
    // message sets that case apart from a first launch.
    const struct {
        const char* name;
        bool seenTour;
        bool failRecount;
        bool tour;
    } cases[] = {
        {"first launch", false, false, true},
        {"later launch", true, false, false},
        {"recount fails", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedSteps recorded;
        recorded.seenTour = c.seenTour;
        recorded.failRecount = c.failRecount;
        test::FakeClock clock;
        QObject owner;
        log::LogCapture capture;
        // Returns once the steps are done. The tour callback is not among them: it waits on the
        // fake clock, so "tour" is still missing from the log compared below.
        blockingWait(StartupTask::run(recorded.steps(), clock, &owner, [&] { recorded.log << QStringLiteral("tour"); }));
        const QStringList steps{QStringLiteral("offer"), QStringLiteral("scans"), QStringLiteral("scans started"),
                                QStringLiteral("recount"), QStringLiteral("availability"), QStringLiteral("watcher")};
        EXPECT_EQ(recorded.log, steps);
        // Tests both sides of the limit: one millisecond short of tourDelay nothing is added, and
        // the last millisecond brings the tour unless it was already seen.
        clock.advance(StartupTask::tourDelay - 1ms);
        EXPECT_EQ(recorded.log, steps);
        clock.advance(1ms);
        EXPECT_EQ(recorded.log.contains(QStringLiteral("tour")), c.tour);
        EXPECT_EQ(capture.messages(QStringLiteral("app")).size(), c.failRecount ? 1 : 0);
    }
}

TEST(StartupTask, NothingMoreRunsOnceItsViewIsGone)
{
    RecordedSteps recorded;
    test::FakeClock clock;
    auto owner = std::make_unique<QObject>();
    // A QCoro task starts at once and runs to its first suspension, so "offer" and "scans" are
    // already logged and the scan timer is pending when this call returns.
    QCoro::Task<void> running = StartupTask::run(recorded.steps(), clock, owner.get(), [&] { recorded.log << QStringLiteral("tour"); });
    // The scan pass is under way; the window closes.
    owner.reset();
    blockingWait(std::move(running));
    clock.advance(1s);
    // The step in progress still finishes, hence "scans started", but no later step begins and no
    // tour follows.
    EXPECT_EQ(recorded.log, (QStringList{QStringLiteral("offer"), QStringLiteral("scans"), QStringLiteral("scans started")}));
}

class StartupOverCatalogue : public test::UiCatalogueFixture {
protected:
    // The flag outlives each UserDefaults object and so each test. It is cleared before and after,
    // so that no test inherits a tour already seen.
    void SetUp() override { UserDefaults().setHasSeenOnboarding(false); }
    void TearDown() override { UserDefaults().setHasSeenOnboarding(false); }

    // The views in the tests take these by reference or pointer; as fixture members they outlive
    // every view local to a test body.
    test::FakeDialogs dialogs;
    test::FakeClock clock;
    AppCommandBus bus;
};

TEST_F(StartupOverCatalogue, TheApplicationsStepsScanCheckAndWatchTheLibrariesThenShowTheTour)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    AppEnvironment::Sources sources = AppEnvironment::Sources::defaults();
    sources.makeCatalogueFolder = [folder = database.folder] { return folder; };
    // Ignores the path it is given and hands over the fixture's database, so the environment sees
    // the library added above.
    sources.openDatabase = [db = database](const QString&) { return db; };
    sources.makeMountMonitor = nullptr;
    AppEnvironment environment(std::move(sources));
    RootView::Options options;
    options.clock = &clock;
    options.installLocation = {}; // not an AppImage: no offer
    RootView root(environment, bus, dialogs, std::move(options));
    QSignalSpy finished(&root, &RootView::startupFinished);
    root.show();
    // QSignalSpy::wait() counts only emissions that come after it is called. Without the isEmpty()
    // check, a startup that finished inside show() would time out here.
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(10000));

    EXPECT_TRUE(dialogs.alerts.isEmpty());
    EXPECT_TRUE(environment.availability()->reachable().value(coast.id, false));
    EXPECT_TRUE(environment.watcher()->watchedLibraries().contains(coast.id));
    // The steps are done but the fake clock has not moved, so the tour is still pending.
    EXPECT_FALSE(root.tour());
    clock.advance(StartupTask::tourDelay);
    EXPECT_TRUE(root.tour());
    EXPECT_TRUE(root.isShowingOnboarding());
    // The launch scan was started for the auto-sync library; let it end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !environment.scanCoordinator()->isRunning(coast.id); }, 10000)) << "the launch scan to end";
    EXPECT_TRUE(environment.scanCoordinator()->lastSummary().has_value());
}

TEST_F(StartupOverCatalogue, TheStepsBeginOnceTheGridShowsItsFirstList)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    catalogue.addClips(coast, 40);
    const std::unique_ptr<AppEnvironment> environment = test::environmentOver(database);
    RecordedSteps recorded;
    recorded.seenTour = true;
    StartupTask::Steps steps = recorded.steps();
    // The step below captures these pointers by reference before their targets exist. They are
    // filled in before show(), which is what sets the steps going.
    RootView* root = nullptr;
    QSignalSpy* listed = nullptr;
    QSignalSpy* painted = nullptr;
    // Empty means the offer step never ran, which is a different failure from running too early
    // (false).
    std::optional<bool> listedAtOffer;
    bool paintedAtOffer = false;
    // Stays at -1 if no list was reported before the offer, so that case differs from a reported
    // list of 0 clips.
    qsizetype reportedAtOffer = -1;
    // Replaces the recording step, which is why "offer" is missing from the log expected at the
    // end.
    steps.offerMove = [&]() -> QCoro::Task<void> {
        listedAtOffer = !root->grid()->isReadingFirstList();
        paintedAtOffer = !painted->isEmpty();
        if (!listed->isEmpty())
            reportedAtOffer = listed->last().first().value<QList<AssetListItem>>().size();
        co_return;
    };
    RootView::Options options;
    options.clock = &clock;
    options.startupSteps = steps;
    RootView view(*environment, bus, dialogs, std::move(options));
    root = &view;
    QSignalSpy reports(view.grid(), &ClipGridPane::assetsChanged);
    listed = &reports;
    QSignalSpy tiles(view.grid(), &ClipGridPane::tilesPainted);
    painted = &tiles;
    QSignalSpy finished(&view, &RootView::startupFinished);
    view.show();
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(10000));

    ASSERT_TRUE(listedAtOffer.has_value());
    EXPECT_TRUE(*listedAtOffer);
    EXPECT_EQ(reportedAtOffer, 40);
    EXPECT_TRUE(paintedAtOffer);
    // Every later step still ran, in its order.
    EXPECT_EQ(recorded.log, (QStringList{QStringLiteral("scans"), QStringLiteral("scans started"), QStringLiteral("recount"),
                                         QStringLiteral("availability"), QStringLiteral("watcher")}));
}

// A grid whose first list comes when the test says so.
class PendingGrid final : public test::QuietGrid {
public:
    using QuietGrid::QuietGrid;
    bool isReadingFirstList() const override { return reading; }
    void list(const QList<AssetListItem>& items)
    {
        // Cleared before the signal, so a slot that asks isReadingFirstList() while handling it
        // already gets false.
        reading = false;
        Q_EMIT assetsChanged(items);
    }
    bool reading = true;
};

TEST_F(StartupOverCatalogue, TheStepsWaitForTheFirstListAtMostAWhile)
{
    const std::unique_ptr<AppEnvironment> environment = test::environmentOver(database);
    AssetListItem clip;
    clip.asset.id = QUuid::createUuid();
    const struct {
        const char* name;
        bool reading; // the grid has a first list to read
        bool listed;  // ... and it comes
        QList<AssetListItem> items;
    } cases[] = {
        {"nothing to read", false, false, {}},
        {"a list with no clips comes", true, true, {}},
        {"a list with clips comes, then its tiles", true, true, {clip}},
        {"the list never comes", true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedSteps recorded;
        recorded.seenTour = true;
        // A fresh clock for each case, so time advanced in one does not shorten the wait in the
        // next.
        test::FakeClock stepClock;
        PendingGrid* grid = nullptr;
        RootView::Options options;
        options.clock = &stepClock;
        options.startupSteps = recorded.steps();
        options.panes.makeGrid = [&](const RootViewPanes::Services&, QWidget* parent) -> ClipGridPane* {
            grid = new PendingGrid(parent);
            // Set before the view receives the grid, so its first question already gets this
            // case's answer. The grid belongs to its parent widget; the test only borrows the
            // pointer.
            grid->reading = c.reading;
            return grid;
        };
        RootView view(*environment, bus, dialogs, std::move(options));
        QSignalSpy finished(&view, &RootView::startupFinished);
        view.show();
        if (c.reading) {
            // Steps that do not wait begin within show().
            EXPECT_TRUE(recorded.log.isEmpty());
            if (c.listed) {
                grid->list(c.items);
                // An empty list has no tiles to paint, so that case emits nothing more and leaves
                // the clock alone, yet startup must still finish.
                if (!c.items.isEmpty()) {
                    // Clips to show: the steps wait for their tiles on screen. An open
                    // wait needs two turns of the loop (its timer, then the resumption).
                    for (int turn = 0; turn < 3; ++turn)
                        QCoreApplication::processEvents();
                    EXPECT_TRUE(recorded.log.isEmpty());
                    Q_EMIT grid->tilesPainted();
                }
            } else {
                // With no list at all, only the time limit releases the steps: still held at
                // firstListWait - 1ms, released by the next millisecond.
                stepClock.advance(RootView::firstListWait - 1ms);
                EXPECT_TRUE(recorded.log.isEmpty());
                stepClock.advance(1ms);
            }
        }
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(5000));
        EXPECT_EQ(recorded.log, (QStringList{QStringLiteral("offer"), QStringLiteral("scans"), QStringLiteral("scans started"),
                                             QStringLiteral("recount"), QStringLiteral("availability"), QStringLiteral("watcher")}));
    }
}

TEST_F(StartupOverCatalogue, AFailedCatalogueOnlyRaisesTheTourFlagWithNothingShown)
{
    AppEnvironment::Sources sources = AppEnvironment::Sources::defaults();
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void.
    sources.openDatabase = [](const QString&) -> AppDatabase { throw Error(QStringLiteral("disk I/O error")); };
    AppEnvironment environment(std::move(sources));
    RootView::Options options;
    options.clock = &clock;
    options.installLocation = {};
    RootView root(environment, bus, dialogs, std::move(options));
    QSignalSpy finished(&root, &RootView::startupFinished);
    root.show();
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(5000));
    clock.advance(StartupTask::tourDelay);
    // The flag goes up although there is no tour object to show, and the tour is not recorded as
    // seen, so a later launch can still offer it.
    EXPECT_TRUE(root.isShowingOnboarding());
    EXPECT_FALSE(root.tour());
    EXPECT_FALSE(UserDefaults().hasSeenOnboarding());
    // Commands find no browser: no sheet, no review.
    root.presentSheet(RootSheet::newLibrary);
    root.startReview();
    EXPECT_FALSE(root.sheet());
    EXPECT_FALSE(root.isReviewing());
}

} // namespace
} // namespace vt
