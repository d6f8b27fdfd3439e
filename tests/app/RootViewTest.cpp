#include "app/RootView.h"

#include "app/AppEnvironment.h"
#include "app/InspectorColumn.h"
#include "browser/DuplicatesView.h"
#include "browser/NewLibrarySheet.h"
#include "browser/SaveCollectionSheet.h"
#include "catalogue/ReadOnlyFolder.h"
#include "inspector/ClipPreviewView.h"
#include "inspector/InspectorView.h"
#include "inspector/SingleClipInspector.h"

#include "AppTestSupport.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "platform/UserDefaults.h"
#include "review/ReviewModeView.h"
#include "review/TagCleanupView.h"
#include "review/TagHierarchyList.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/ScanCoordinator.h"
#include "support-ui/FakeClock.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/HandDrivenAnimations.h"
#include "support-ui/Screenshots.h"
#include "support-ui/FakeMediaPlayer.h"
#include "InspectorWithFakePlayer.h"
#include "support-ui/UiCatalogueFixture.h"
#include "support/ItemIds.h"
#include "ui/AppCommandBus.h"
#include "ui/OpacityTransition.h"
#include "app/TourOverlay.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace vt {
namespace {

using test::idsOf;

// A grid the test drives: it shows whatever list the test hands it.
class FakeGrid final : public ClipGridPane {
public:
    using ClipGridPane::ClipGridPane;
    // Records every call, repeats included, so a test can tell from the list's size whether the
    // root view sent a selection again.
    void setSelection(const LibrarySelection& selection) override { selections.append(selection); }
    // The root view's way in: it stores the ids without emitting, unlike userSelects(), so a
    // change made by the root view is not echoed back as a user's choice.
    void setSelectedAssetIDs(const QSet<QUuid>& ids) override { shownSelection = ids; }
    QSet<QUuid> selectedAssetIDs() const override { return shownSelection; }
    // The grid becomes the inspector's parent and so deletes it, but neither lays it out nor shows
    // it. A test that needs it on screen has to show it itself.
    void setInspector(QWidget* inspector, bool) override { inspector->setParent(this); }
    // Hides QWidget::show(), so a call through a FakeGrid pointer hands over a list and does not
    // open the widget.
    void show(const QList<AssetListItem>& items) { Q_EMIT assetsChanged(items); }
    // Stores the ids before emitting, so a slot that asks selectedAssetIDs() while handling the
    // signal already gets the new set.
    void userSelects(const QSet<QUuid>& ids)
    {
        shownSelection = ids;
        Q_EMIT selectedAssetIDsChanged(ids);
    }

    QList<LibrarySelection> selections;
    QSet<QUuid> shownSelection;
};

// Keeps the last list it was given, which is how the tests see what the root view takes the
// inspected clips to be.
class FakeInspector final : public InspectorPane {
public:
    using InspectorPane::InspectorPane;
    void setItems(const QList<AssetListItem>& given) override { items = given; }
    QList<AssetListItem> items;
};

// Stands in for review mode without a player or controller: it keeps the list and the start clip
// it was built with, and takes later lists through setItems().
class FakeReview final : public ReviewPane {
public:
    FakeReview(QList<AssetListItem> given, std::optional<QUuid> start, QWidget* parent)
        : ReviewPane(parent)
        , items(std::move(given))
        , startID(start)
    {
    }
    void setItems(const QList<AssetListItem>& given) override { items = given; }
    // Hides QWidget::close() and merely asks to be closed. Ending the review stays the root view's
    // work, which is what the tests check.
    void close() { Q_EMIT closeRequested(); }
    QList<AssetListItem> items;
    // Empty when the root view had no selected clip in the list to start on.
    std::optional<QUuid> startID;
};

// Owns what a root view is built from and the view itself. The view is made by makeView() and not
// in SetUp(), so a test can first fill the catalogue or script the dialogs.
class RootViewTest : public test::UiCatalogueFixture {
protected:
    // Marks the tour as seen so that it does not lie over the window under test. The setting
    // outlives a single test, which is why TearDown() puts it back.
    void SetUp() override { UserDefaults().setHasSeenOnboarding(true); }
    void TearDown() override
    {
        // Jobs the flows started end before the catalogue goes.
        if (environment && environment->scanCoordinator()) {
            // Only libraries listed in `libraries` are waited for. A test that starts a scan of
            // another one would leave its job running while the catalogue is taken down.
            for (const Library& library : libraries)
                EXPECT_TRUE(QTest::qWaitFor([&] { return !environment->scanCoordinator()->isRunning(library.id); }, 10000))
                    << "the scan of " << library.name.toStdString() << " to end";
        }
        UserDefaults().setHasSeenOnboarding(false);
    }

    /// `realInspector`, `realReview`: those windows as the application builds them, instead of stand-ins.
    RootView& makeView(std::function<QDateTime()> now = {}, bool realInspector = false, bool realReview = false)
    {
        // Kept in a member because the root view is built on a reference to it and the tests ask
        // it for the scan coordinator and the availability.
        environment = test::environmentOver(database);
        RootView::Options options;
        // Called while the root view is built, so `grid` is set once makeView() returns. The
        // parent owns the grid; the fixture keeps a bare pointer.
        options.panes.makeGrid = [this](const RootViewPanes::Services&, QWidget* parent) -> ClipGridPane* {
            return grid = new FakeGrid(parent);
        };
        // With a real pane asked for, the factory in the options is left as it is and `inspector`
        // stays null. Such a test reaches the pane through root.inspector().
        if (!realInspector) {
            options.panes.makeInspector = [this](const RootViewPanes::Services&, QWidget* parent) -> InspectorPane* {
                return inspector = new FakeInspector(parent);
            };
        }
        if (!realReview) {
            // Stores no pointer, unlike the other two: each review is a new pane that goes when it
            // is closed, so tests fetch the current one from root.review().
            options.panes.makeReview = [](const RootViewPanes::Services&, QList<AssetListItem> items,
                                          std::optional<QUuid> start, QWidget* parent) -> ReviewPane* {
                return new FakeReview(std::move(items), start, parent);
            };
        }
        options.clock = &clock;
        options.now = std::move(now);
        StartupTask::Steps quiet;
        quiet.hasSeenOnboarding = [] { return true; };
        // The watcher stays idle: a library folder a test removes would start a rescan of its own.
        quiet.startWatching = []() -> QCoro::Task<void> { co_return; };
        options.startupSteps = quiet;
        view = std::make_unique<RootView>(*environment, bus, dialogs, std::move(options));
        return *view;
    }

    static test::CatalogueBuilder::Clip clipAt(const QString& path)
    {
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = path;
        return clip;
    }

    AssetListItem clip(const Library& library, const QString& path)
    {
        return AssetListItem{catalogue.addClip(library, clipAt(path)), {}, {}, {}};
    }

    test::FakeDialogs dialogs;
    test::FakeClock clock;
    AppCommandBus bus;
    std::unique_ptr<AppEnvironment> environment;
    // Declared after the dialogs, the clock, the bus and the environment. Members are destroyed in
    // reverse order, so the view goes while all that it was given still exists.
    std::unique_ptr<RootView> view;
    // Null until makeView() has run, and owned by the widgets they sit in.
    FakeGrid* grid = nullptr;
    FakeInspector* inspector = nullptr;
    // The libraries whose scans TearDown() waits for.
    QList<Library> libraries;
};

// The clips handed on are the selected ids filtered through the list on screen. The test changes
// the list under an unchanged selection to show that both sides count.
TEST_F(RootViewTest, InspectorAndReviewAlwaysGetTheListTheGridShows)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    libraries = {coast};
    const AssetListItem a = clip(coast, QStringLiteral("a.mov")), b = clip(coast, QStringLiteral("b.mov")),
                        c = clip(coast, QStringLiteral("c.mov")), d = clip(coast, QStringLiteral("d.mov"));
    RootView& root = makeView();

    grid->show({a, b, c});
    grid->userSelects({c.id(), a.id()});
    // Grid order, not the order of selecting.
    EXPECT_EQ(idsOf(inspector->items), (QList<QUuid>{a.id(), c.id()}));

    // A search shows its results: the inspector follows them, never the base list behind.
    grid->show({c, d});
    // The selection is still {c, a}, but a is no longer in the list {c, d}, so c alone is left.
    EXPECT_EQ(idsOf(inspector->items), QList<QUuid>{c.id()});
    EXPECT_EQ(idsOf(root.inspectorItems()), QList<QUuid>{c.id()});

    root.startReview();
    auto* review = dynamic_cast<FakeReview*>(root.review());
    ASSERT_TRUE(review);
    // Review gets the whole list on screen, d included, while the selection merely decides where
    // it starts: at c, the one selected clip still listed.
    EXPECT_EQ(idsOf(review->items), (QList<QUuid>{c.id(), d.id()}));
    EXPECT_EQ(review->startID, c.id());
    review->close();
    EXPECT_FALSE(root.isReviewing());
}

// Builds its root view by hand because the inspector needs a player the test can watch. The bus
// carries Play / Pause; who answers it is judged by the player's state and its count of plays.
TEST_F(RootViewTest, ReviewModeOwnsPlayPauseWhileItIsOpen)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    libraries = {coast};
    const AssetListItem a = clip(coast, QStringLiteral("a.mov"));
    auto players = std::make_shared<test::FakeMediaPlayer::Log>();
    environment = test::environmentOver(database);
    RootView::Options options;
    options.panes.makeGrid = [this](const RootViewPanes::Services&, QWidget* parent) -> ClipGridPane* {
        return grid = new FakeGrid(parent);
    };
    test::InspectorWithFakePlayer* column = nullptr;
    options.panes.makeInspector = [&](const RootViewPanes::Services& services, QWidget* parent) -> InspectorPane* {
        // The factory runs inside the root view's constructor, so writing to a local by reference
        // is in order, and `column` is set before the first check.
        return column = new test::InspectorWithFakePlayer(services, players, parent, {});
    };
    options.panes.makeReview = [](const RootViewPanes::Services&, QList<AssetListItem> items, std::optional<QUuid> start,
                                  QWidget* parent) -> ReviewPane* { return new FakeReview(std::move(items), start, parent); };
    options.clock = &clock;
    StartupTask::Steps quiet;
    quiet.hasSeenOnboarding = [] { return true; };
    quiet.startWatching = []() -> QCoro::Task<void> { co_return; };
    options.startupSteps = quiet;
    view = std::make_unique<RootView>(*environment, bus, dialogs, std::move(options));
    view->resize(1000, 700);
    view->show();
    ASSERT_NE(column, nullptr);
    column->show(); // the stand-in grid hosts it without showing it

    grid->show({a});
    grid->userSelects({a.id()});
    ASSERT_NE(column->view->singleClipInspector(), nullptr);
    auto* preview = column->findChild<ClipPreviewView*>();
    ASSERT_NE(preview, nullptr);
    // The preview has to be on screen before playback is asked for, since the request is sent once
    // and not repeated.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->isVisible(); }, 5000));
    bus.requestTogglePlayback();
    // The player is made and started some time after the request, so an empty list of live players
    // is part of the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !players->alive.empty() && players->alive.front()->playing; }, 5000));
    test::FakeMediaPlayer* player = players->alive.front();

    // Opening review pauses the inspector's clip; Space in review never reaches it.
    view->startReview();
    ASSERT_TRUE(view->isReviewing());
    // Checked without a wait: the pause has to be done by the time startReview() returns.
    EXPECT_FALSE(player->playing);
    // The count catches what `playing` alone would miss, namely a clip started and paused again
    // between two checks.
    const int plays = player->plays;
    for (int press = 0; press < 3; ++press)
        bus.requestTogglePlayback();
    // Gives a start that was merely queued the chance to happen before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(player->playing);
    EXPECT_EQ(player->plays, plays);

    // Closed again, the inspector's preview answers Play / Pause once more.
    dynamic_cast<FakeReview*>(view->review())->close();
    // Opening review took a hold on playback and closing it must give it back, or the request
    // below would go unanswered.
    EXPECT_FALSE(bus.isPlaybackHeld());
    bus.requestTogglePlayback();
    EXPECT_TRUE(player->playing);
}

TEST_F(RootViewTest, TheInspectorColumnShowsTheSelectionAndRevealsThroughTheShellsDialogs)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    libraries = {coast};
    const AssetListItem a = clip(coast, QStringLiteral("day1/a.mov")), b = clip(coast, QStringLiteral("b.mov"));
    RootView& root = makeView({}, true);
    auto* column = dynamic_cast<InspectorColumn*>(root.inspector());
    ASSERT_NE(column, nullptr);
    ASSERT_NE(column->view(), nullptr);
    // No clip is selected yet, so the column shows no face.
    EXPECT_EQ(column->view()->face(), nullptr);

    grid->show({a, b});
    grid->userSelects({b.id(), a.id()});
    ASSERT_NE(column->view()->multipleSelectionInspector(), nullptr);
    grid->userSelects({a.id()});
    SingleClipInspector* single = column->view()->singleClipInspector();
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->item().id(), a.id());
    single->revealButton()->click();
    // The click returns before the file is revealed, so the scripted dialogs are polled for the
    // path.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.revealed.isEmpty(); }, 5000));
    // Both paths are cleaned first, so that a doubled or trailing separator does not count as a
    // difference. The clip's folder, day1, must be part of the result.
    EXPECT_EQ(QDir::cleanPath(dialogs.revealed.first()), QDir::cleanPath(coast.rootPathHint + QStringLiteral("/day1/a.mov")));
}

// Uses the real review mode with real key presses, and so needs an active window: without one Qt
// gives no widget the keyboard focus.
TEST_F(RootViewTest, ReviewModeOpensOnTheSelectedClipTakesTheKeysAndFollowsTheGridsList)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    libraries = {coast};
    const AssetListItem a = clip(coast, QStringLiteral("a.mov")), b = clip(coast, QStringLiteral("b.mov")),
                        c = clip(coast, QStringLiteral("c.mov"));
    RootView& root = makeView({}, false, true);
    root.resize(1280, 800);
    root.show();
    QApplication::setActiveWindow(&root);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    grid->show({a, b, c});
    grid->userSelects({b.id()});
    // The grid holds the focus beforehand, which makes the later focus checks prove that review
    // mode took it over.
    grid->setFocus();

    root.startReview();
    ASSERT_TRUE(root.review());
    auto* review = root.review()->findChild<ReviewModeView*>();
    ASSERT_TRUE(review);
    EXPECT_EQ(root.review()->geometry(), root.rect()) << "over the whole window";
    EXPECT_TRUE(root.review()->graphicsEffect()) << "fading in";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !root.review()->graphicsEffect(); }, 5000)) << "fully there, without the effect";
    // The canvas gets the focus after the pane has opened, so keys sent before this wait could go
    // elsewhere.
    ASSERT_TRUE(QTest::qWaitFor([&] { return review->focusField() == ReviewModeView::Field::canvas; }, 10000));
    EXPECT_EQ(review->controller().currentItem()->id(), b.id());
    // b is second in {a, b, c}, hence 2 of 3.
    EXPECT_EQ(review->findChild<QLabel*>(QStringLiteral("reviewPosition"))->text(), QStringLiteral("2 of 3"));

    // The keyboard is review mode's, not the grid's below it; Tab does not carry it away.
    EXPECT_EQ(QApplication::focusWidget(), review);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), review);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(review->controller().currentItem()->id(), c.id());
    // Ctrl+R again while reviewing keeps the same review.
    root.startReview();
    // The same widget, not merely an equal one: a rebuilt review would have lost its place in the
    // list.
    EXPECT_EQ(root.review()->findChild<ReviewModeView*>(), review);

    // The grid's list shrinks (a search, a removed tag): review goes on over the new list.
    grid->show({a, b});
    EXPECT_EQ(review->controller().items().size(), 2);
    // c, the clip on show, is not in the new list, and no other clip takes its place unasked. c
    // stood at index 2, past the end of {a, b}, so Left lands on index 1, which is b.
    EXPECT_EQ(review->controller().currentItem(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(review->controller().currentItem()->id(), b.id());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(root.isReviewing());
}

// Steps the fades by hand, so that the states at their start, middle and end can be checked
// without depending on the machine's speed.
TEST_F(RootViewTest, ReviewModeFadesInAndFadesOutOverTheBrowser)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    libraries = {coast};
    const AssetListItem a = clip(coast, QStringLiteral("a.mov")), b = clip(coast, QStringLiteral("b.mov"));
    test::HandDrivenAnimations animations;
    RootView& root = makeView({}, false, true);
    root.resize(1000, 700);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    grid->show({a, b});
    // A widget without an opacity effect is fully opaque, so it counts as 1.0.
    const auto opacity = [](const QWidget* widget) {
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
        return fade ? fade->opacity() : 1.0;
    };

    root.startReview();
    // A QPointer, because the pane is deleted during the test and the pointer has to turn null by
    // itself.
    QPointer<ReviewPane> review = root.review();
    ASSERT_TRUE(review);
    EXPECT_EQ(opacity(review), 0.0);
    // Half the fade's length must give a value strictly between 0 and 1. The full length added
    // afterwards makes one and a half, well past the end, where the effect is taken off again.
    animations.advanceBy(std::chrono::milliseconds(OpacityTransition::durationMs / 2));
    EXPECT_GT(opacity(review), 0.0);
    EXPECT_LT(opacity(review), 1.0);
    animations.advanceBy(std::chrono::milliseconds(OpacityTransition::durationMs));
    EXPECT_FALSE(review->graphicsEffect()) << "fully there";

    Q_EMIT review->closeRequested();
    // The root view drops the review from its state at once, while the widget lives on to fade.
    // This is why the checks below go through the kept pointer and not through root.review().
    EXPECT_FALSE(root.isReviewing()) << "left at once";
    EXPECT_FALSE(root.review());
    animations.advanceBy(std::chrono::milliseconds(OpacityTransition::durationMs / 2));
    ASSERT_TRUE(review) << "still fading out";
    EXPECT_TRUE(review->isVisible());
    EXPECT_GT(opacity(review), 0.0);
    EXPECT_LT(opacity(review), 1.0);
    EXPECT_TRUE(review->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the browser below takes the clicks";
    animations.advanceBy(std::chrono::milliseconds(OpacityTransition::durationMs));
    // deleteLater() needs an event loop to take effect. None is running here, so the deferred
    // deletion is carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(review) << "gone once faded out";

    // Review opened again while the last one still fades is a new one.
    root.startReview();
    ASSERT_TRUE(root.isReviewing());
}

// What review mode covers is not offered to screen readers: walking the window's
// accessible objects as a screen reader does reaches none of the sidebar's, the grid's
// or the inspector's controls while review mode is over them, though they stay as they
// are below it; they are offered again as review mode starts to leave.
TEST_F(RootViewTest, ReviewModeWithdrawsWhatItCoversFromScreenReaders)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    libraries = {coast};
    const AssetListItem a = clip(coast, QStringLiteral("a.mov")), b = clip(coast, QStringLiteral("b.mov"));
    test::HandDrivenAnimations animations;
    RootView& root = makeView({}, true, true);
    root.resize(1200, 800);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    grid->show({a, b});
    grid->userSelects({a.id()});
    // The tour is opened first so that the test can also see it step aside for review mode and
    // come back.
    root.showOnboarding();
    animations.advanceBy(std::chrono::milliseconds(OpacityTransition::durationMs * 2));
    ASSERT_TRUE(root.tour());

    // The browser's controls: the sidebar, the grid, the inspector's buttons and notes.
    QWidget* browser = root.findChild<QWidget*>(QStringLiteral("rootSplit"));
    ASSERT_TRUE(browser);
    // Gathers the visible widgets of the browser that can take the focus. The same list is used
    // for each later count, so the numbers can be compared.
    QList<QWidget*> covered;
    for (QWidget* widget : browser->findChildren<QWidget*>())
        if (widget->isVisible() && widget->focusPolicy() != Qt::NoFocus)
            covered.append(widget);
    // With an empty list, every comparison of reachable() with its size would be 0 == 0 and prove
    // nothing.
    ASSERT_GT(covered.size(), 5);
    // What a screen reader reaches from the window: every object it is offered as showing.
    const auto reachable = [&] {
        QSet<QObject*> found;
        // A std::function, because a lambda cannot call itself by its own name.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            // An invisible object ends the walk with its whole subtree. Marking one ancestor
            // invisible is therefore enough to withdraw everything inside it.
            if (!node || node->state().invisible)
                return;
            found.insert(node->object());
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(&root));
        return static_cast<int>(std::count_if(covered.begin(), covered.end(), [&](QWidget* widget) { return found.contains(widget); }));
    };
    EXPECT_EQ(reachable(), covered.size()) << "all offered before review mode";

    root.startReview();
    QPointer<ReviewPane> review = root.review();
    ASSERT_TRUE(review);
    // Still offered here, because no time has passed for the hand-driven animation.
    EXPECT_EQ(reachable(), covered.size()) << "the browser shows through while review mode fades in";
    animations.advanceBy(std::chrono::milliseconds(OpacityTransition::durationMs * 2));
    EXPECT_EQ(reachable(), 0) << "covered whole: none offered";
    // The accessible object says invisible while the widgets themselves remain visible, as the
    // next check shows. Hiding the widgets instead would fail there.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(browser)->state().invisible);
    EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](QWidget* widget) { return widget->isVisible(); }))
        << "below review mode the browser stays as it was";
    EXPECT_FALSE(root.tour()->isVisible()) << "the tour waits under review mode";
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(review)->state().invisible);
    test::keepScreenshot(root, QStringLiteral("review-over-the-browser.png"));

    // Leaving: the browser is offered again under the fading review mode, and the tour is back.
    Q_EMIT review->closeRequested();
    // No time has been advanced since the request, so the browser must be offered from the first
    // moment of the fade and not after its end.
    EXPECT_EQ(reachable(), covered.size());
    EXPECT_TRUE(root.tour()->isVisible());
    animations.advanceBy(std::chrono::milliseconds(OpacityTransition::durationMs * 2));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(review);
    EXPECT_EQ(reachable(), covered.size());
}

// Covers two edges: with no list, startReview() does nothing; with a list but a selection outside
// it, review opens without a start clip.
TEST_F(RootViewTest, ReviewStartsOnlyWithClipsAndWithoutAStartWhenNothingIsSelected)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    libraries = {coast};
    RootView& root = makeView();
    root.startReview();
    EXPECT_FALSE(root.isReviewing());

    const AssetListItem a = clip(coast, QStringLiteral("a.mov"));
    grid->show({a});
    // A random id stands for a selected clip that a search has filtered out of the list.
    grid->userSelects({QUuid::createUuid()}); // selected, but not in the list
    root.startReview();
    auto* review = dynamic_cast<FakeReview*>(root.review());
    ASSERT_TRUE(review);
    // The unknown id must not be passed on as a start that review could not find.
    EXPECT_FALSE(review->startID);
    EXPECT_TRUE(inspector->items.isEmpty());
}

// Compares a repeated choice with a real change. Both come in through the sidebar's signal, as a
// click would bring them.
TEST_F(RootViewTest, ADifferentSelectionEmptiesTheClipSelectionAndTheSameOneKeepsIt)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    libraries = {coast};
    const AssetListItem a = clip(coast, QStringLiteral("a.mov"));
    RootView& root = makeView();
    grid->show({a});
    grid->userSelects({a.id()});

    // All libraries is what the root view shows from the start, so this choice changes nothing and
    // the selected clip stays.
    Q_EMIT root.sidebar()->selectionChosen(LibrarySelection::all());
    EXPECT_EQ(root.selectedAssetIDs(), QSet<QUuid>{a.id()});
    // One call in all so far, the repeated choice counted in.
    EXPECT_EQ(grid->selections.size(), 1);

    Q_EMIT root.sidebar()->selectionChosen(LibrarySelection::library(coast.id));
    // The clip selection is held in three places, and a leftover in one would show a clip from the
    // old list. The root view, the grid and the inspector are therefore checked one by one.
    EXPECT_TRUE(root.selectedAssetIDs().isEmpty());
    EXPECT_TRUE(grid->shownSelection.isEmpty());
    EXPECT_TRUE(inspector->items.isEmpty());
    EXPECT_EQ(grid->selections.constLast(), LibrarySelection::library(coast.id));
}

// At most one sheet is open at a time. Asking for the one already open keeps the same dialog,
// while asking for another closes it first.
TEST_F(RootViewTest, SheetsReplaceEachOtherAndTheSameSheetStays)
{
    RootView& root = makeView();
    root.presentSheet(RootSheet::manageTags);
    QPointer<QDialog> tags = root.sheet();
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->objectName(), QStringLiteral("manageTagsSheet"));
    root.presentSheet(RootSheet::manageTags);
    EXPECT_EQ(root.sheet(), tags.data());

    Q_EMIT root.sidebar()->createLibraryRequested();
    // The replaced sheet is deleted later, through an event that has to be delivered by hand here
    // before the pointer can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(tags);
    ASSERT_TRUE(root.sheet());
    EXPECT_EQ(root.sheet()->objectName(), QStringLiteral("newLibrarySheet"));
    EXPECT_EQ(root.activeSheet(), RootSheet::newLibrary);

    // Dismissing the dialog itself, not through the root view, must also clear the active sheet.
    root.sheet()->reject();
    EXPECT_FALSE(root.activeSheet());
}

TEST_F(RootViewTest, FindDuplicatesOpensTheDuplicatesSheetOverTheCatalogue)
{
    RootView& root = makeView();
    root.presentSheet(RootSheet::findDuplicates);
    auto* sheet = qobject_cast<DuplicatesView*>(root.sheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(root.activeSheet(), RootSheet::findDuplicates);
    // Waits for the end of loading whatever its outcome. A failed search then shows up at the next
    // check at once instead of as a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->phase() != DuplicatesView::Phase::loading; }, 5000));
    EXPECT_EQ(sheet->phase(), DuplicatesView::Phase::loaded);
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_FALSE(root.activeSheet());
}

TEST_F(RootViewTest, TheTourComesBackOnDemandAndFinishingItRemembersIt)
{
    // Undoes what SetUp() set, so that the first round can show that finishing the tour is what
    // stores the setting.
    UserDefaults().setHasSeenOnboarding(false);
    RootView& root = makeView();
    // In the second round the setting is already true: showOnboarding() must open the tour
    // regardless of it.
    for (int round = 0; round < 2; ++round) {
        root.showOnboarding();
        ASSERT_TRUE(root.tour());
        EXPECT_TRUE(root.isShowingOnboarding());
        Q_EMIT root.tour()->finished();
        EXPECT_FALSE(root.isShowingOnboarding());
        EXPECT_TRUE(UserDefaults().hasSeenOnboarding());
    }
}

// Export --------------------------------------------------------------------

TEST_F(RootViewTest, ExportWritesTheChosenFileWithTheDateOfItsProposedName)
{
    clip(catalogue.addLibrary(QStringLiteral("Coast")), QStringLiteral("a.mov"));
    // Two minutes before midnight, local time, where a date worked out in another zone would
    // easily differ: at UTC-5 this instant is already 04:58 on 10 March in UTC.
    const QDateTime instant(QDate(2026, 3, 9), QTime(23, 58, 10));
    RootView& root = makeView([instant] { return instant; });
    const QString target = QDir(folders.path()).filePath(QStringLiteral("out.json"));
    dialogs.saveAnswers.push_back(target);

    // The File menu's command starts it.
    root.startExport();
    // The reveal follows the writing, so once it is recorded the file can be read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.revealed == QStringList{target}; }, 5000)) << "the export to be revealed";

    ASSERT_EQ(dialogs.saveRequests.size(), 1);
    EXPECT_EQ(dialogs.saveRequests[0].proposedName, QStringLiteral("Vellumtrove Backup 2026-03-09.json"));
    EXPECT_EQ(dialogs.saveRequests[0].title, QStringLiteral("Export Catalog"));
    EXPECT_EQ(dialogs.saveRequests[0].message, QStringLiteral("Saves your libraries, tags and colour decisions as a JSON backup."));
    EXPECT_EQ(dialogs.saveRequests[0].suffix, QStringLiteral("json")) << "a name typed without it is a JSON backup all the same";
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
    const QDateTime exportedAt = QDateTime::fromString(document.value(QStringLiteral("exportedAt")).toString(), Qt::ISODate);
    ASSERT_TRUE(exportedAt.isValid()) << document.value(QStringLiteral("exportedAt")).toString().toStdString();
    // Turned into local time before comparing, as the file may hold the instant in another zone.
    // The day must match the one in the proposed name.
    EXPECT_EQ(exportedAt.toLocalTime().date(), QDate(2026, 3, 9));
    EXPECT_EQ(document.value(QStringLiteral("libraries")).toArray().size(), 1);
    EXPECT_EQ(document.value(QStringLiteral("clips")).toArray().size(), 1);
    EXPECT_EQ(dialogs.beeps, 0);
    (void)root;
}

// Runs each way an export can come to nothing. Backing out of the dialog is silent, while a place
// that cannot be written gives one beep.
TEST_F(RootViewTest, ExportThatIsCancelledOrCannotWriteLeavesThePlaceAlone)
{
    const struct {
        const char* name;
        // No value means the dialog was cancelled. A path is relative here and is put under the
        // test's folder in the loop.
        std::optional<QString> answer;
        int beeps;
    } cases[] = {
        {"cancelled", std::nullopt, 0},
        {"empty answer", QString(), 0},
        {"folder that does not exist", QStringLiteral("missing/out.json"), 1},
        {"a folder in the way", QStringLiteral("taken"), 1},
    };
    RootView& root = makeView();
    QDir(folders.path()).mkdir(QStringLiteral("taken"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialogs are shared by the rounds, so the count has to start from zero each time.
        dialogs.beeps = 0;
        std::optional<QString> answer = c.answer;
        if (answer && !answer->isEmpty())
            answer = QDir(folders.path()).filePath(*answer);
        dialogs.saveAnswers.push_back(answer);
        blockingWait(root.exportCatalog());
        EXPECT_EQ(dialogs.beeps, c.beeps);
        EXPECT_TRUE(dialogs.revealed.isEmpty());
        // isFile() and not exists(), because in the last case a folder of that name is there and
        // has to stay.
        if (answer && !answer->isEmpty()) {
            EXPECT_FALSE(QFileInfo(*answer).isFile());
        }
    }
    EXPECT_TRUE(QFileInfo(QDir(folders.path()).filePath(QStringLiteral("taken"))).isDir());
}

// A write the place refuses is not only a beep: an alert says why, with the path.
TEST_F(RootViewTest, ExportThatCannotWriteSaysWhyWithThePath)
{
    RootView& root = makeView();
    const QString folder = QDir(folders.path()).filePath(QStringLiteral("locked"));
    QDir().mkpath(folder);
    const struct {
        const char* name;
        QString answer;
        // Whether the folder is made read-only for the round. The missing folder fails without it.
        bool lock;
    } cases[] = {
        {"read-only folder", QDir(folder).filePath(QStringLiteral("backup.json")), true},
        {"folder that does not exist", QDir(folders.path()).filePath(QStringLiteral("missing/out.json")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round, so a lock taken for one case does not reach into the next.
        std::optional<test::ReadOnlyFolder> locked;
        if (c.lock) {
            locked.emplace(folder);
            // Stops the test if the lock has no effect, as the write would then succeed and the
            // checks below would fail for the wrong reason.
            ASSERT_TRUE(locked->active());
        }
        dialogs.alerts.clear();
        dialogs.beeps = 0;
        dialogs.saveAnswers.push_back(c.answer);
        blockingWait(root.exportCatalog());
        EXPECT_EQ(dialogs.beeps, 1);
        ASSERT_EQ(dialogs.alerts.size(), 1);
        const Dialogs::Alert& alert = dialogs.alerts[0];
        EXPECT_EQ(alert.style, Dialogs::AlertStyle::warning);
        EXPECT_EQ(alert.title, QStringLiteral("The catalogue couldn't be exported"));
        // The path stands on a line of its own, followed by an empty line and then the reason.
        EXPECT_TRUE(alert.message.startsWith(QStringLiteral("Vellumtrove couldn't write the backup to:\n") + c.answer + QStringLiteral("\n\n")))
            << alert.message.toStdString();
        // The reason the system gave follows the path.
        EXPECT_GT(alert.message.size(), QStringLiteral("Vellumtrove couldn't write the backup to:\n\n\n").size() + c.answer.size());
        EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_TRUE(dialogs.revealed.isEmpty());
        // Nothing may be left at the target, not even a file that was begun.
        EXPECT_FALSE(QFileInfo::exists(c.answer));
    }
}

// Metadata re-read ------------------------------------------------------------

TEST_F(RootViewTest, ReReadAsksWithTheRightTextsAndReadsOnlyConnectedLibraries)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    const Library forest = catalogue.addLibrary(QStringLiteral("Forest"));
    const Library drive = catalogue.addLibrary(QStringLiteral("Drive"));
    libraries = {coast, forest, drive};
    RootView& root = makeView();
    const QString body = QStringLiteral("Every catalogued clip is read again and its camera, lens and colour information updated. "
                                        "Your tags and anything you set by hand are kept, and nothing is written to your clips.");

    // Nothing known about reachability: every library counts as connected.
    root.setSelection(LibrarySelection::library(coast.id));
    // No answer is scripted for this alert, and the job checked below shows that it counts as
    // confirmed.
    blockingWait(root.confirmMetadataRefresh());
    ASSERT_EQ(dialogs.alerts.size(), 1);
    // The name is wrapped in U+2068 and U+2069, Unicode's directional isolates, so a right-to-left
    // name cannot reorder the sentence around it.
    EXPECT_EQ(dialogs.alerts[0].title, QStringLiteral("Re-read metadata for “\u2068Coast\u2069”?"));
    EXPECT_EQ(dialogs.alerts[0].message, body);
    EXPECT_EQ(dialogs.alerts[0].buttons, (QStringList{QStringLiteral("Re-read Metadata"), QStringLiteral("Cancel")}));
    EXPECT_TRUE(environment->scanCoordinator()->isRunning(coast.id));
    EXPECT_FALSE(environment->scanCoordinator()->isRunning(forest.id));
    // The job has to end here, or the later check that cancelling starts nothing would still see
    // this one running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !environment->scanCoordinator()->isRunning(coast.id); }, 10000)) << "the re-read to end";

    // One drive gone: a tag selection covers every library, the gone one left out.
    QDir(environment->availability()->rootPaths().value(drive.id, folders.path() + QStringLiteral("/Drive"))).removeRecursively();
    blockingWait(environment->availability()->refresh());
    // The default of true matches the rule that an unknown library counts as connected. A false
    // result therefore means the refresh really recorded the drive as gone.
    ASSERT_FALSE(environment->availability()->reachable().value(drive.id, true));
    root.setSelection(LibrarySelection::tag(QUuid::createUuid()));
    dialogs.alertAnswers.push_back(1); // Cancel
    blockingWait(root.confirmMetadataRefresh());
    ASSERT_EQ(dialogs.alerts.size(), 2);
    // Three libraries are in scope and one is gone, so the title counts 2 and the message adds the
    // 1 left out.
    EXPECT_EQ(dialogs.alerts[1].title, QStringLiteral("Re-read metadata for 2 libraries?"));
    EXPECT_EQ(dialogs.alerts[1].message, body + QStringLiteral(" 1 library isn't connected and is left out."));
    EXPECT_EQ(root.offlineTargetCount(), 1);
    EXPECT_FALSE(environment->scanCoordinator()->isRunning(coast.id));

    // Confirming reads the two connected ones only.
    root.performMetadataRefresh();
    // Called directly, with no further alert, and checked without a wait: the jobs must be running
    // when the call returns.
    EXPECT_TRUE(environment->scanCoordinator()->isRunning(coast.id));
    EXPECT_TRUE(environment->scanCoordinator()->isRunning(forest.id));
    EXPECT_FALSE(environment->scanCoordinator()->isRunning(drive.id));
}

// Gathers three refusals in one run and compares them at the end. Each is an alert with a single
// OK button, and none of them starts a job.
TEST_F(RootViewTest, ReReadRefusesWhenNothingCanBeRead)
{
    const QString title = QStringLiteral("Vellumtrove can't re-read metadata right now");
    const QString none = QStringLiteral("There are no libraries to read yet.");
    const QString offline =
        QStringLiteral("The clips have to be reachable to be read again. Connect the drive or share and try once more.");

    RootView& root = makeView();
    // An empty catalogue, then a library that no longer exists.
    blockingWait(root.confirmMetadataRefresh());
    const Library drive = catalogue.addLibrary(QStringLiteral("Drive"));
    libraries = {drive};
    // The catalogue now has a library, but the selection names one that does not exist. The scope
    // is empty, so the text is the same as for an empty catalogue.
    root.setSelection(LibrarySelection::library(QUuid::createUuid()));
    blockingWait(root.confirmMetadataRefresh());
    // Every library in scope disconnected.
    QDir(folders.path() + QStringLiteral("/Drive")).removeRecursively();
    // The availability does not learn of the removed folder by itself here. Without the refresh
    // the drive would still count as connected.
    blockingWait(environment->availability()->refresh());
    root.setSelection(LibrarySelection::all());
    blockingWait(root.confirmMetadataRefresh());

    ASSERT_EQ(dialogs.alerts.size(), 3);
    // In the order of the calls above: an empty catalogue, an unknown library, a disconnected one.
    const QStringList expected{none, none, offline};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dialogs.alerts[i].title, title);
        EXPECT_EQ(dialogs.alerts[i].message, expected[i]);
        EXPECT_EQ(dialogs.alerts[i].buttons, QStringList{QStringLiteral("OK")});
    }
    EXPECT_FALSE(environment->scanCoordinator()->isRunning(drive.id));
}

// A failed read must not be taken for an empty result, which would tell the user that there are no
// libraries.
TEST_F(RootViewTest, ReReadThatCannotReadTheLibrariesSaysSoInsteadOfFindingNone)
{
    log::LogCapture capture;
    catalogue.addLibrary(QStringLiteral("Drive"));
    RootView& root = makeView();
    // With the table renamed, a query on `library` fails in the database. This is done after
    // makeView(), so the window itself is built on a working catalogue.
    blockingWait(database.pool->write([](db::Connection& c) { c.execute(QStringLiteral("ALTER TABLE library RENAME TO library_away")); }));
    blockingWait(root.confirmMetadataRefresh());
    // Renamed back before the checks, as a failing ASSERT would leave the test at once and skip
    // it.
    blockingWait(database.pool->write([](db::Connection& c) { c.execute(QStringLiteral("ALTER TABLE library_away RENAME TO library")); }));

    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].title, QStringLiteral("Vellumtrove can't re-read metadata right now"));
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Vellumtrove can't read its catalogue right now."));
    EXPECT_EQ(capture.messages(QStringLiteral("app")).filter(QStringLiteral("Reading the libraries to re-read failed")).size(), 1);
}

// The sheet the root view presents for `which`, as a `Sheet`; null (a failure) for another.
template <typename Sheet>
Sheet* presented(RootView& root, RootSheet which)
{
    root.presentSheet(which);
    auto* sheet = qobject_cast<Sheet*>(root.sheet());
    // EXPECT and not ASSERT, because ASSERT can be used only in functions that return nothing.
    // Callers therefore have to test the result for null.
    EXPECT_TRUE(sheet) << "no sheet of the kind asked for";
    return sheet;
}

// A catalogue that refuses a write or cannot be read is told where the user acted in one plain
// sentence; the database's own words go to the log, never on screen.
TEST_F(RootViewTest, ACatalogueFailureIsShownInOnePlainSentenceWithTheDatabasesWordsInTheLog)
{
    // The two sentences the user may see: one for a refused write, one for a failed read. Each
    // case expects one of them, in the first case after a short lead-in.
    const QString unavailable = QStringLiteral("Vellumtrove can't save changes to its catalogue right now.");
    const QString unreadable = QStringLiteral("Vellumtrove can't read its catalogue right now.");
    const Library drive = catalogue.addLibrary(QStringLiteral("Drive"));
    libraries = {drive};
    const Asset shot = catalogue.addClip(drive, clipAt(QStringLiteral("shot.mov")));
    // Two tags, so that one can be filed under the other in the third case.
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Lake")), {shot});
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Water")), {shot});
    const QString footage = QDir(folders.path()).filePath(QStringLiteral("Footage"));
    // The folder has to exist, so that adding it as a library gets as far as the refused insert.
    ASSERT_TRUE(QDir().mkpath(footage));
    RootView& root = makeView();
    // Takes the alert out of the list as it reads it, so the next case that counts alerts starts
    // from none.
    const auto onlyAlert = [&] {
        EXPECT_EQ(dialogs.alerts.size(), 1);
        return dialogs.alerts.isEmpty() ? QString() : dialogs.alerts.takeLast().message;
    };

    // Each case breaks the catalogue with `breaking`, lets `act` do what the user would do and
    // return the text shown, then repairs it with `mending`. `databaseWords` must be missing from
    // that text and present in the one log message that holds `logged`. A trigger refuses the
    // write with words of its own; a renamed table makes the query fail.
    const struct {
        const char* name;
        const char* breaking;
        const char* mending;
        const char* databaseWords;
        const char* category;
        const char* logged;
        QString shown;
        std::function<QString()> act;
    } cases[] = {
        {"saving a collection", "CREATE TRIGGER refuse BEFORE INSERT ON collection BEGIN SELECT RAISE(ABORT, 'collections refused here'); END",
         "DROP TRIGGER refuse", "collections refused here", "browser", "Saving a collection failed: ",
         QStringLiteral("The collection could not be saved: ") + unavailable,
         [&] {
             // Built by itself and not through the root view, with a language model that is
             // unavailable, so the typed name is the one that gets saved.
             SaveCollectionSheet sheet(catalogue.repository, QStringLiteral("beach"), nullptr,
                                       CollectionTitleGenerator(std::make_shared<UnavailableLanguageModel>()));
             sheet.show();
             auto* name = sheet.findChild<QLineEdit*>(QStringLiteral("nameField"));
             name->setText(QStringLiteral("Beach days"));
             QTest::keyClick(name, Qt::Key_Return);
             EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet.isSaving(); }, 5000));
             return sheet.errorText();
         }},
        {"adding a library", "CREATE TRIGGER refuse BEFORE INSERT ON library BEGIN SELECT RAISE(ABORT, 'libraries refused here'); END",
         "DROP TRIGGER refuse", "libraries refused here", "browser", "Adding a library failed: ", unavailable,
         [&] {
             auto* sheet = presented<NewLibrarySheet>(root, RootSheet::newLibrary);
             if (!sheet)
                 return QString();
             dialogs.folderAnswers.push_back(footage);
             sheet->findChild<QPushButton*>(QStringLiteral("chooseFolderButton"))->click();
             // The picked folder arrives after the click, and the create button is pressed only
             // once it is there.
             EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->pickedFolder() == footage; }, 5000));
             sheet->findChild<QPushButton*>(QStringLiteral("createButton"))->click();
             EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet->isCreating(); }, 10000));
             // Read before the sheet is dismissed, since the label goes with it.
             const QString shown = sheet->findChild<QLabel*>(QStringLiteral("errorLine"))->text();
             sheet->reject();
             return shown;
         }},
        {"filing a tag under another", "CREATE TRIGGER refuse BEFORE UPDATE ON tag BEGIN SELECT RAISE(ABORT, 'tags refused here'); END",
         "DROP TRIGGER refuse", "tags refused here", "vocabulary", "Filing a tag under another failed: ", unavailable,
         [&] {
             auto* sheet = presented<TagCleanupView>(root, RootSheet::manageTags);
             if (!sheet)
                 return QString();
             // The first load has to be over before a tag is looked up, or the list would still be
             // empty.
             EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->completedLoads() >= 1; }, 10000));
             auto* list = sheet->findChild<TagHierarchyList*>();
             int lake = 0;
             // The bound is tested before the tag is read, so a missing name ends the loop at
             // rowCount() instead of reading past the end.
             while (lake < list->tags().rowCount() && list->tags().tags()[lake].displayName != QStringLiteral("Lake"))
                 ++lake;
             QMenu* menu = list->parentMenu(lake);
             // The menu is not opened on screen, so the signal that Qt would send on opening it is
             // sent by hand.
             Q_EMIT menu->aboutToShow();
             menu->actions().constLast()->trigger(); // "Water"
             // The count reaches 2 because the sheet loads its tags once more after the refused
             // change. Both conditions are needed, as the failure is to be over and the sheet at
             // rest before it is closed.
             EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->completedLoads() >= 2 && !sheet->isWorking(); }, 10000));
             sheet->reject();
             return onlyAlert();
         }},
        {"looking for duplicates", "ALTER TABLE asset RENAME TO asset_away", "ALTER TABLE asset_away RENAME TO asset", "no such table",
         "browser", "Looking for duplicates failed: ", unreadable,
         [&] {
             auto* sheet = presented<DuplicatesView>(root, RootSheet::findDuplicates);
             if (!sheet)
                 return QString();
             // Waits for any end of loading: here the search is meant to fail, and failure() then
             // holds the sentence on show.
             EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->phase() != DuplicatesView::Phase::loading; }, 5000));
             const QString shown = sheet->failure();
             sheet->reject();
             return shown;
         }},
        {"exporting the catalogue", "ALTER TABLE library RENAME TO library_away", "ALTER TABLE library_away RENAME TO library",
         "no such table", "app", "Building the catalogue export failed: ", unreadable,
         [&] {
             blockingWait(root.exportCatalog());
             return onlyAlert();
         }},
        {"re-reading metadata", "ALTER TABLE library RENAME TO library_away", "ALTER TABLE library_away RENAME TO library", "no such table",
         "app", "Reading the libraries to re-read failed: ", unreadable,
         [&] {
             blockingWait(root.confirmMetadataRefresh());
             return onlyAlert();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each round, so the count of 1 below does not take in messages from
        // earlier cases.
        log::LogCapture capture;
        database.pool->writeSync([&](db::Connection& db) { db.execute(QString::fromLatin1(c.breaking)); });
        const QString shown = c.act();
        // Repaired before anything is compared, so a case that fails does not hand a broken
        // catalogue to the next one.
        database.pool->writeSync([&](db::Connection& db) { db.execute(QString::fromLatin1(c.mending)); });
        EXPECT_EQ(shown, c.shown);
        EXPECT_FALSE(shown.contains(QString::fromLatin1(c.databaseWords)));
        const QStringList logged = capture.messages(QString::fromLatin1(c.category)).filter(QString::fromLatin1(c.logged));
        // Exactly one message: none would lose the cause, and two would mean the failure is logged
        // in more than one place.
        EXPECT_EQ(logged.size(), 1) << capture.messages(QString::fromLatin1(c.category)).join(QLatin1Char('\n')).toStdString();
        // A failed EXPECT does not stop the test, so the first entry is read only if there is one.
        if (!logged.isEmpty()) {
            EXPECT_TRUE(logged[0].contains(QString::fromLatin1(c.databaseWords))) << logged[0].toStdString();
        }
    }
}

} // namespace
} // namespace vt
