// The commands over the main window's content, as the application binds them:
// every one enabled in every state of the window and its libraries but "Check
// for Updates…", and what each does in that state.
#include "app/AppCommands.h"

#include "app/InspectorPane.h"
#include "app/UpdateController.h"
#include "browser/ClipCollectionView.h"
#include "inspector/ClipPreviewView.h"
#include "inspector/InspectorView.h"

#include "FakeUpdater.h"
#include "RootViewFixture.h"
#include "platform/Coro.h"
#include "platform/Error.h"
#include "review/ReviewModeView.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/NewLibrary.h"
#include "scanning/VolumeInspector.h"
#include "support-ui/FakeMediaPlayer.h"
#include "InspectorWithFakePlayer.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vt {
namespace {

using Command = AppCommands::Command;

class AppCommandsTest : public test::RootViewFixture {
protected:
    void TearDown() override
    {
        commands.reset();
        RootViewFixture::TearDown();
    }

    /// The root view over `environment` with its real panes (a player the test watches in
    /// the inspector) and the application's commands over it.
    RootView& makeCommands(bool canCheckForUpdates = false)
    {
        RootView::Options options;
        options.panes.makeInspector = [this](const RootViewPanes::Services& services, QWidget* parent) -> InspectorPane* {
            return new test::InspectorWithFakePlayer(services, players, parent);
        };
        StartupTask::Steps quiet;
        quiet.hasSeenOnboarding = [] { return true; };
        quiet.startWatching = []() -> QCoro::Task<void> { co_return; };
        // Nor the launch scans: a rescan would find the clips' stand-in files unplayable.
        quiet.scanAutoSyncLibraries = []() -> QCoro::Task<void> { co_return; };
        options.startupSteps = quiet;
        options.installLocation = {};
        view = std::make_unique<RootView>(*environment, bus, dialogs, std::move(options));
        view->resize(1200, 800);
        view->show();
        auto fake = std::make_unique<test::FakeUpdater>(canCheckForUpdates);
        updater = fake.get();
        updates = std::make_unique<UpdateController>(std::move(fake));
        AppCommands::Actions actions;
        actions.showAbout = [this] { acted.append(QStringLiteral("about")); };
        actions.showHelp = [this] { acted.append(QStringLiteral("help")); };
        actions.showSettings = [this] { acted.append(QStringLiteral("settings")); };
        actions.quit = [this] { acted.append(QStringLiteral("quit")); };
        commands = std::make_unique<AppCommands>(*view, bus, *updates, std::move(actions));
        return *view;
    }

    /// Builds the commands over a new root view over `given`, once the old ones are gone.
    RootView& rebuild(std::unique_ptr<AppEnvironment> given)
    {
        commands.reset();
        view.reset();
        environment = std::move(given);
        return makeCommands();
    }

    QAction* action(Command command) const { return commands->action(command); }

    /// A library in `folders` that no watcher follows: a rescan would find its clips'
    /// stand-in files unplayable.
    Library addUnwatchedLibrary(const QString& name)
    {
        const QString folder = folders.filePath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        NewLibrary added = NewLibrary::make(folder, name, VolumeInspector::inspect(folder), QDateTime::currentDateTimeUtc());
        added.library.autoSync = false;
        database.pool->writeSync([&](db::Connection& c) { LibraryRepository::addLibrary(c, added.library, added.volume); });
        return added.library;
    }

    bool anyPlaying() const
    {
        return std::any_of(players->alive.begin(), players->alive.end(), [](const test::FakeMediaPlayer* player) { return player->playing; });
    }

    /// What the window shows and what has been asked for since `forget()`; "nothing" when nothing.
    QString outcome() const
    {
        QStringList seen;
        if (view->sheet())
            seen.append(QStringLiteral("sheet ") + view->sheet()->objectName());
        if (!dialogs.saveRequests.isEmpty())
            seen.append(QStringLiteral("save panel"));
        for (const Dialogs::Alert& alert : dialogs.alerts)
            seen.append(alert.buttons.size() == 1 ? QStringLiteral("refused: ") + alert.message : QStringLiteral("asks: ") + alert.title);
        if (view->review() && view->review() != reviewBefore)
            seen.append(QStringLiteral("review"));
        if (view->tour() && view->tour() != tourBefore)
            seen.append(view->tour()->isVisibleTo(view.get()) ? QStringLiteral("tour") : QStringLiteral("tour under review"));
        if (!posted->isEmpty())
            seen.append(QStringLiteral("posted"));
        if (anyPlaying())
            seen.append(QStringLiteral("plays"));
        seen += acted;
        if (updater->checks > 0)
            seen.append(QStringLiteral("update check"));
        return seen.isEmpty() ? QStringLiteral("nothing") : seen.join(QStringLiteral(", "));
    }

    /// Takes what the window shows now as the state that commands act on.
    void forget()
    {
        reviewBefore = view->review();
        tourBefore = view->tour();
        dialogs.alerts.clear();
        dialogs.saveRequests.clear();
        dialogs.alertAnswers = {1}; // a re-read is asked about and cancelled
        posted = std::make_unique<QSignalSpy>(&bus, &AppCommandBus::togglePlaybackRequested);
        acted.clear();
        updater->checks = 0;
    }

    /// Takes back what a command opened, so the window is in the state it was in.
    void undo()
    {
        if (view->sheet())
            view->sheet()->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (view->review() && view->review() != reviewBefore)
            Q_EMIT view->review()->closeRequested();
        if (view->tour() && view->tour() != tourBefore)
            Q_EMIT view->tour()->finished();
        for (test::FakeMediaPlayer* player : players->alive)
            player->pause();
    }

    std::shared_ptr<test::FakeMediaPlayer::Log> players = std::make_shared<test::FakeMediaPlayer::Log>();
    test::FakeUpdater* updater = nullptr;
    std::unique_ptr<UpdateController> updates;
    std::unique_ptr<AppCommands> commands;
    QStringList acted;
    std::unique_ptr<QSignalSpy> posted;
    QPointer<ReviewPane> reviewBefore;
    QPointer<TourOverlay> tourBefore;
};

TEST_F(AppCommandsTest, EveryCommandIsEnabledInEveryStateAndDoesWhatItsItemSays)
{
    const QString confirm = QStringLiteral("asks: Re-read metadata for “\u2068Coast\u2069”?");
    // What the window's commands do over a catalogue that opened, with clips shown and nothing inspected.
    const QMap<Command, QString> browsing{
        {Command::newLibrary, QStringLiteral("sheet newLibrarySheet")},
        {Command::exportCatalog, QStringLiteral("save panel")},
        {Command::review, QStringLiteral("review")},
        {Command::findDuplicates, QStringLiteral("sheet duplicatesView")},
        {Command::refreshMetadata, confirm},
        {Command::manageTags, QStringLiteral("sheet manageTagsSheet")},
        {Command::playPause, QStringLiteral("posted")},
        {Command::showOnboarding, QStringLiteral("tour")},
    };
    const auto with = [&browsing](QMap<Command, QString> changes) {
        QMap<Command, QString> expected = browsing;
        expected.insert(changes);
        return expected;
    };
    Library coast;
    QUuid a;
    const QString coastFolder = folders.filePath(QStringLiteral("Coast"));

    const struct {
        const char* state;
        std::function<void()> arrange;
        QMap<Command, QString> expected; ///< the window's commands; the others act the same in every state
    } states[] = {
        {"catalogue failed",
         [&] {
             AppEnvironment::Sources sources = AppEnvironment::Sources::defaults();
             sources.openDatabase = [](const QString&) -> AppDatabase { throw Error(QStringLiteral("disk I/O error")); };
             ASSERT_FALSE(rebuild(std::make_unique<AppEnvironment>(std::move(sources))).hasBrowser());
         },
         // Nothing to act on; Play / Pause is carried, and no preview hears it.
         {{Command::newLibrary, QStringLiteral("nothing")},
          {Command::exportCatalog, QStringLiteral("nothing")},
          {Command::review, QStringLiteral("nothing")},
          {Command::findDuplicates, QStringLiteral("nothing")},
          {Command::refreshMetadata, QStringLiteral("nothing")},
          {Command::manageTags, QStringLiteral("nothing")},
          {Command::playPause, QStringLiteral("posted")},
          {Command::showOnboarding, QStringLiteral("nothing")}}},
        {"no library",
         [&] { ASSERT_TRUE(rebuild(test::environmentOver(database)).hasBrowser()); },
         with({{Command::review, QStringLiteral("nothing")},
               {Command::refreshMetadata, QStringLiteral("refused: There are no libraries to read yet.")}})},
        {"no clips",
         [&] { coast = addUnwatchedLibrary(QStringLiteral("Coast")); },
         with({{Command::review, QStringLiteral("nothing")}})},
        {"nothing inspected",
         [&] {
             test::CatalogueBuilder::Clip clip;
             clip.relativePath = QStringLiteral("a.mov");
             a = catalogue.addClip(coast, clip).id;
             ASSERT_TRUE(QTest::qWaitFor([&] { return view->visibleAssets().size() == 1; }, 5000));
         },
         browsing},
        {"one clip inspected",
         [&] {
             view->setSelectedAssetIDs({a});
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     auto* preview = view->findChild<ClipPreviewView*>();
                     return preview && preview->isVisible();
                 },
                 5000));
         },
         with({{Command::playPause, QStringLiteral("posted, plays")}})},
        {"reviewing",
         [&] {
             view->startReview();
             ASSERT_TRUE(view->isReviewing());
         },
         // Review mode holds the inspector's player: nothing plays under it.
         with({{Command::review, QStringLiteral("nothing")}, {Command::showOnboarding, QStringLiteral("tour under review")}})},
        {"touring",
         [&] {
             Q_EMIT view->review()->closeRequested();
             view->showOnboarding();
             ASSERT_TRUE(view->tour());
         },
         with({{Command::playPause, QStringLiteral("posted, plays")}, {Command::showOnboarding, QStringLiteral("nothing")}})},
        {"every library offline",
         [&] {
             Q_EMIT view->tour()->finished();
             view->setSelectedAssetIDs({});
             ASSERT_TRUE(QDir(coastFolder).removeRecursively());
             blockingWait(environment->availability()->refresh());
             ASSERT_FALSE(environment->availability()->reachable().value(coast.id, true));
         },
         with({{Command::refreshMetadata,
                QStringLiteral("refused: The clips have to be reachable to be read again. Connect the drive or share and try once more.")}})},
    };
    const QMap<Command, QString> elsewhere{
        {Command::settings, QStringLiteral("settings")},
        {Command::quit, QStringLiteral("quit")},
        {Command::help, QStringLiteral("help")},
        {Command::about, QStringLiteral("about")},
        {Command::checkForUpdates, QStringLiteral("nothing")}, // disabled: the updater cannot check
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.state);
        state.arrange();
        if (HasFatalFailure())
            return;
        for (Command command : AppCommands::all()) {
            QAction* item = action(command);
            SCOPED_TRACE(item->objectName().toStdString());
            EXPECT_EQ(item->isEnabled(), command != Command::checkForUpdates);
            const QString expected = state.expected.value(command, elsewhere.value(command));
            forget();
            item->trigger();
            // The export and the re-read read the catalogue first.
            EXPECT_TRUE(QTest::qWaitFor([&] { return outcome() == expected; }, 5000));
            EXPECT_EQ(outcome().toStdString(), expected.toStdString());
            undo();
        }
    }
}

// Space is Play / Pause wherever it does not type: a text field, the review's tag entry
// among them, takes it as a space; under review mode the player it would reach is held.
TEST_F(AppCommandsTest, SpaceIsPlayPauseOutsideTextFieldsAndPlaysNothingUnderReviewMode)
{
    environment = test::environmentOver(database);
    const Library coast = addUnwatchedLibrary(QStringLiteral("Coast"));
    test::CatalogueBuilder::Clip clip;
    clip.relativePath = QStringLiteral("a.mov");
    const QUuid a = catalogue.addClip(coast, clip).id;
    RootView& root = makeCommands();
    // The actions in the window, as the main window's menus hold them.
    for (Command command : AppCommands::all())
        root.addAction(action(command));
    QApplication::setActiveWindow(&root);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.visibleAssets().size() == 1; }, 5000));
    root.setSelectedAssetIDs({a});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* preview = root.findChild<ClipPreviewView*>();
            return preview && preview->isVisible();
        },
        5000));
    QSignalSpy toggles(&bus, &AppCommandBus::togglePlaybackRequested);

    // On the grid, Space plays and pauses the inspected clip.
    auto* clips = root.findChild<ClipCollectionView*>();
    ASSERT_TRUE(clips);
    clips->setFocus();
    QTest::keyClick(clips, Qt::Key_Space);
    EXPECT_EQ(toggles.size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return anyPlaying(); }, 5000));
    QTest::keyClick(clips, Qt::Key_Space);
    EXPECT_EQ(toggles.size(), 2);
    EXPECT_FALSE(anyPlaying());

    // In the search field it is a space.
    auto* search = root.findChild<QLineEdit*>(QStringLiteral("searchFieldText"));
    ASSERT_TRUE(search);
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("a b"));
    EXPECT_EQ(search->text(), QStringLiteral("a b"));
    EXPECT_EQ(toggles.size(), 2);
    search->clear();

    // Review mode holds the player: Space on its screen plays nothing, and in its tag entry it is a space.
    root.startReview();
    ASSERT_TRUE(root.review());
    auto* review = root.review()->findChild<ReviewModeView*>();
    ASSERT_TRUE(review);
    ASSERT_TRUE(QTest::qWaitFor([&] { return review->focusField() == ReviewModeView::Field::canvas; }, 5000));
    QTest::keyClick(review, Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_FALSE(anyPlaying());
    QTest::keyClick(review, Qt::Key_T);
    ASSERT_EQ(review->focusField(), ReviewModeView::Field::entry);
    const int beforeTyping = int(toggles.size());
    QTest::keyClicks(review->entryField(), QStringLiteral("a b"));
    EXPECT_EQ(review->entryField()->text(), QStringLiteral("a b"));
    EXPECT_EQ(toggles.size(), beforeTyping);
    EXPECT_FALSE(anyPlaying());

    // Review mode closed, Space on the grid plays again.
    Q_EMIT root.review()->closeRequested();
    clips->setFocus();
    QTest::keyClick(clips, Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return anyPlaying(); }, 5000));
}

TEST_F(AppCommandsTest, CheckForUpdatesIsDisabledWhileTheUpdaterCannotCheck)
{
    environment = test::environmentOver(database);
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
    environment = test::environmentOver(database);
    makeCommands(true);
    EXPECT_TRUE(action(Command::checkForUpdates)->isEnabled());
}

} // namespace
} // namespace vt
