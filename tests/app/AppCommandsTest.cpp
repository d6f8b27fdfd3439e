// The commands over the main window's content, as the application binds them:
// which apply in each state of the window and the libraries, and what each does.
#include "app/AppCommands.h"

#include "app/ClipGridColumn.h"
#include "app/ClipGridPane.h"
#include "app/QuietGrid.h"
#include "app/UpdateController.h"
#include "browser/ClipGridView.h"
#include "browser/model/ClipBrowserModel.h"

#include "FakeUpdater.h"
#include "RootViewFixture.h"
#include "platform/Coro.h"
#include "platform/Error.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/ScanCoordinator.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

using Command = AppCommands::Command;

// What applies whatever the state.
const QStringList always{QStringLiteral("aboutAction"), QStringLiteral("helpAction"), QStringLiteral("quitAction"),
                         QStringLiteral("settingsAction")};

class AppCommandsTest : public test::RootViewFixture {
protected:
    void TearDown() override
    {
        commands.reset();
        RootViewFixture::TearDown();
    }

    /// The root view with the application's commands over it.
    RootView& makeCommands(bool canCheckForUpdates = false)
    {
        RootView& root = makeView(QSize(1200, 800));
        bindCommands(root, canCheckForUpdates);
        return root;
    }

    void bindCommands(RootView& root, bool canCheckForUpdates = false)
    {
        auto fake = std::make_unique<test::FakeUpdater>(canCheckForUpdates);
        updater = fake.get();
        updates = std::make_unique<UpdateController>(std::move(fake));
        AppCommands::Actions actions;
        actions.showAbout = [this] { acted.append(QStringLiteral("about")); };
        actions.showHelp = [this] { acted.append(QStringLiteral("help")); };
        actions.showSettings = [this] { acted.append(QStringLiteral("settings")); };
        actions.quit = [this] { acted.append(QStringLiteral("quit")); };
        commands = std::make_unique<AppCommands>(root, *environment, bus, *updates, std::move(actions));
    }

    QAction* action(Command command) const { return commands->action(command); }

    /// The object names of the enabled actions, sorted.
    QStringList enabled() const
    {
        QStringList names;
        for (Command command : AppCommands::all()) {
            if (action(command)->isEnabled())
                names.append(action(command)->objectName());
        }
        names.sort();
        return names;
    }
    static QStringList plus(QStringList names)
    {
        names += always;
        names.sort();
        return names;
    }

    /// Selects the clips as a click in the grid does.
    void userSelects(const RootView& root, const QSet<QUuid>& ids)
    {
        auto* column = dynamic_cast<ClipGridColumn*>(root.grid());
        ASSERT_TRUE(column);
        ClipBrowserModel* model = column->view()->model();
        QItemSelection selection;
        for (int row : model->rows()->rows(ids))
            selection.select(model->rows()->index(row), model->rows()->index(row));
        model->selection()->select(selection, QItemSelectionModel::ClearAndSelect);
    }

    test::FakeUpdater* updater = nullptr;
    std::unique_ptr<UpdateController> updates;
    std::unique_ptr<AppCommands> commands;
    QStringList acted;
};

TEST_F(AppCommandsTest, EachStateOfTheWindowAndItsLibrariesEnablesTheCommandsThatApply)
{
    RootView& root = makeCommands();
    const QStringList overCatalogue{QStringLiteral("exportCatalogAction"), QStringLiteral("findDuplicatesAction"), QStringLiteral("manageTagsAction"),
                                    QStringLiteral("newLibraryAction"), QStringLiteral("showOnboardingAction")};
    const QStringList browsing = overCatalogue + QStringList{QStringLiteral("refreshMetadataAction"), QStringLiteral("reviewAction")};
    Library coast;
    Library drive;
    QUuid online, other, offline;

    const struct {
        const char* state;
        std::function<void()> arrange;
        QStringList expected;
    } steps[] = {
        {"no library", [] {}, overCatalogue},
        {"libraries with clips, none selected",
         [&] {
             coast = catalogue.addLibrary(QStringLiteral("Coast"));
             drive = catalogue.addLibrary(QStringLiteral("Drive"));
             test::CatalogueBuilder::Clip clip;
             clip.relativePath = QStringLiteral("a.mov");
             online = catalogue.addClip(coast, clip).id;
             clip.relativePath = QStringLiteral("b.mov");
             other = catalogue.addClip(coast, clip).id;
             clip.relativePath = QStringLiteral("c.mov");
             clip.availability = AssetAvailability::offline;
             offline = catalogue.addClip(coast, clip).id;
             ASSERT_TRUE(QTest::qWaitFor([&] { return root.visibleAssets().size() == 3; }, 5000));
         },
         browsing},
        {"one clip selected", [&] { userSelects(root, {online}); }, browsing + QStringList{QStringLiteral("playPauseAction")}},
        {"two clips selected", [&] { userSelects(root, {online, other}); }, browsing},
        {"one disconnected clip selected", [&] { userSelects(root, {offline}); }, browsing},
        {"one clip selected again", [&] { root.setSelectedAssetIDs({online}); }, browsing + QStringList{QStringLiteral("playPauseAction")}},
        {"an empty library selected",
         [&] {
             root.setSelection(LibrarySelection::library(drive.id));
             ASSERT_TRUE(QTest::qWaitFor([&] { return root.visibleAssets().isEmpty(); }, 5000));
         },
         overCatalogue + QStringList{QStringLiteral("refreshMetadataAction")}},
        {"its job running",
         [&] {
             environment->scanCoordinator()->scan(drive);
             ASSERT_TRUE(environment->scanCoordinator()->isRunning(drive.id));
         },
         overCatalogue},
        {"its job ended", [&] { ASSERT_TRUE(QTest::qWaitFor([&] { return !environment->scanCoordinator()->isRunning(drive.id); }, 10000)); },
         overCatalogue + QStringList{QStringLiteral("refreshMetadataAction")}},
        {"its folder gone",
         [&] {
             QDir(environment->availability()->rootPaths().value(drive.id, folders.path() + QStringLiteral("/Drive"))).removeRecursively();
             blockingWait(environment->availability()->refresh());
             ASSERT_FALSE(environment->availability()->reachable().value(drive.id, true));
         },
         overCatalogue},
        {"every library, one of them connected", [&] { root.setSelection(LibrarySelection::all()); }, browsing},
        {"review mode open",
         [&] {
             ASSERT_TRUE(QTest::qWaitFor([&] { return !root.visibleAssets().isEmpty(); }, 5000));
             root.setSelectedAssetIDs({online});
             action(Command::review)->trigger();
             ASSERT_TRUE(root.isReviewing());
         },
         QStringList{QStringLiteral("exportCatalogAction"), QStringLiteral("findDuplicatesAction"), QStringLiteral("manageTagsAction"),
                     QStringLiteral("newLibraryAction"), QStringLiteral("refreshMetadataAction")}},
        {"review mode closed", [&] { Q_EMIT root.review()->closeRequested(); }, browsing + QStringList{QStringLiteral("playPauseAction")}},
        {"the quick tour on screen",
         [&] {
             action(Command::showOnboarding)->trigger();
             ASSERT_TRUE(root.tour());
         },
         QStringList{QStringLiteral("exportCatalogAction"), QStringLiteral("findDuplicatesAction"), QStringLiteral("manageTagsAction"),
                     QStringLiteral("newLibraryAction"), QStringLiteral("playPauseAction"), QStringLiteral("refreshMetadataAction"),
                     QStringLiteral("reviewAction")}},
        {"the quick tour finished", [&] { Q_EMIT root.tour()->finished(); }, browsing + QStringList{QStringLiteral("playPauseAction")}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        step.arrange();
        if (HasFatalFailure())
            return;
        const QStringList expected = plus(step.expected);
        // The library list and the grid's list arrive from the catalogue a moment later.
        EXPECT_TRUE(QTest::qWaitFor([&] { return enabled() == expected; }, 5000))
            << enabled().join(QLatin1Char(' ')).toStdString() << "\nexpected " << expected.join(QLatin1Char(' ')).toStdString();
    }
}

// Each enabled command does what its item says, on the window's own content.
TEST_F(AppCommandsTest, EachEnabledCommandActsOnTheWindow)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    test::CatalogueBuilder::Clip clip;
    clip.relativePath = QStringLiteral("a.mov");
    // No file: Play / Pause reaches the preview without a player starting.
    clip.writeFile = false;
    const QUuid a = catalogue.addClip(coast, clip).id;
    RootView& root = makeCommands();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.visibleAssets().size() == 1; }, 5000));
    root.setSelectedAssetIDs({a});
    QSignalSpy posted(&bus, &AppCommandBus::togglePlaybackRequested);

    const auto sheetIs = [&](RootSheet sheet) {
        return [&root, sheet] {
            const bool shown = root.sheet() && root.activeSheet() == sheet;
            if (root.sheet())
                root.sheet()->reject();
            return shown;
        };
    };
    const struct {
        Command command;
        std::function<bool()> done;
    } cases[] = {
        {Command::newLibrary, sheetIs(RootSheet::newLibrary)},
        {Command::findDuplicates, sheetIs(RootSheet::findDuplicates)},
        {Command::manageTags, sheetIs(RootSheet::manageTags)},
        {Command::exportCatalog, [&] { return dialogs.saveRequests.size() == 1; }},
        {Command::refreshMetadata,
         [&] { return dialogs.alerts.size() == 1 && dialogs.alerts[0].title == QStringLiteral("Re-read metadata for “\u2068Coast\u2069”?"); }},
        {Command::playPause, [&] { return posted.size() == 1; }},
        {Command::showOnboarding,
         [&] {
             const bool shown = root.tour() != nullptr;
             if (shown)
                 Q_EMIT root.tour()->finished();
             return shown;
         }},
        {Command::review,
         [&] {
             const bool open = root.isReviewing();
             if (open)
                 Q_EMIT root.review()->closeRequested();
             return open;
         }},
        {Command::about, [&] { return acted == QStringList{QStringLiteral("about")}; }},
        {Command::help, [&] { return acted == QStringList{QStringLiteral("help")}; }},
        {Command::settings, [&] { return acted == QStringList{QStringLiteral("settings")}; }},
        {Command::quit, [&] { return acted == QStringList{QStringLiteral("quit")}; }},
    };
    dialogs.alertAnswers.push_back(1); // Cancel the re-read
    for (const auto& c : cases) {
        QAction* item = action(c.command);
        SCOPED_TRACE(item->objectName().toStdString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return item->isEnabled(); }, 5000));
        acted.clear();
        item->trigger();
        EXPECT_TRUE(QTest::qWaitFor(c.done, 5000));
    }
    // Cancelled: the re-read started nothing.
    EXPECT_FALSE(environment->scanCoordinator()->isRunning(coast.id));
    EXPECT_EQ(posted.size(), 1);
}

TEST_F(AppCommandsTest, ReReadFollowsTheLibrariesTheirReachabilityAndTheirJobs)
{
    environment = test::environmentOver(database);
    RootView::Options options;
    // A grid that never reports: only the libraries' own signals can move the re-read's state.
    options.panes.makeGrid = [](const RootViewPanes::Services&, QWidget* parent) -> ClipGridPane* { return new test::QuietGrid(parent); };
    StartupTask::Steps quiet;
    quiet.hasSeenOnboarding = [] { return true; };
    quiet.startWatching = []() -> QCoro::Task<void> { co_return; };
    options.startupSteps = quiet;
    view = std::make_unique<RootView>(*environment, bus, dialogs, std::move(options));
    view->show();
    bindCommands(*view);
    QAction* reread = action(Command::refreshMetadata);
    Library drive;
    const QString folder = folders.path() + QStringLiteral("/Drive");

    const struct {
        const char* state;
        std::function<void()> arrange;
        bool enabled;
    } steps[] = {
        {"no library", [] {}, false},
        {"a library added", [&] { drive = catalogue.addLibrary(QStringLiteral("Drive")); }, true},
        {"its job running", [&] { environment->scanCoordinator()->scan(drive); }, false},
        {"its job ended", [&] { ASSERT_TRUE(QTest::qWaitFor([&] { return !environment->scanCoordinator()->isRunning(drive.id); }, 10000)); }, true},
        {"its folder gone",
         [&] {
             QDir(folder).removeRecursively();
             blockingWait(environment->availability()->refresh());
         },
         false},
        {"its folder back",
         [&] {
             QDir().mkpath(folder);
             blockingWait(environment->availability()->refresh());
         },
         true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        step.arrange();
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(QTest::qWaitFor([&] { return reread->isEnabled() == step.enabled; }, 5000));
    }
}

TEST_F(AppCommandsTest, CheckForUpdatesIsDisabledWhileTheUpdaterCannotCheck)
{
    makeCommands();
    QAction* check = action(Command::checkForUpdates);
    EXPECT_FALSE(check->isEnabled());
    check->trigger(); // a disabled action does nothing
    EXPECT_EQ(updater->checks, 0);

    updater->set(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return check->isEnabled(); }, 5000)) << "the item to be enabled";
    check->trigger();
    EXPECT_EQ(updater->checks, 1);
    updater->set(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !check->isEnabled(); }, 5000)) << "the item to be disabled";
}

TEST_F(AppCommandsTest, AnUpdaterThatCanCheckAtOnceEnablesTheItemFromTheStart)
{
    makeCommands(true);
    EXPECT_TRUE(action(Command::checkForUpdates)->isEnabled());
}

// Over the failure view only what acts outside the window applies; the rest is greyed out and does nothing.
TEST_F(AppCommandsTest, ACatalogueThatFailedGreysOutEveryCommandOfTheWindow)
{
    AppEnvironment::Sources sources = AppEnvironment::Sources::defaults();
    sources.openDatabase = [](const QString&) -> AppDatabase { throw Error(QStringLiteral("disk I/O error")); };
    environment = std::make_unique<AppEnvironment>(std::move(sources));
    RootView::Options options;
    options.installLocation = {};
    view = std::make_unique<RootView>(*environment, bus, dialogs, std::move(options));
    view->show();
    bindCommands(*view);
    EXPECT_EQ(enabled(), plus({}));

    QSignalSpy posted(&bus, &AppCommandBus::togglePlaybackRequested);
    for (Command command : AppCommands::all()) {
        if (!action(command)->isEnabled())
            action(command)->trigger();
    }
    EXPECT_FALSE(view->sheet());
    EXPECT_FALSE(view->isReviewing());
    EXPECT_FALSE(view->tour());
    EXPECT_TRUE(dialogs.saveRequests.isEmpty());
    EXPECT_TRUE(dialogs.alerts.isEmpty());
    EXPECT_TRUE(posted.isEmpty());
}

} // namespace
} // namespace vt
