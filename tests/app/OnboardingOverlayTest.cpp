/*
 * Runs the quick tour inside a real MainWindow and checks what a user meets: the stop shown and
 * what it points at, where clicks and keys go, and how the tour ends, fades and paints. A test
 * builds the window first and then asks the root view for the tour, because the tour hangs off
 * that window. The grid pane is a simple widget from the tests, which gives the search and clip
 * stops something to point at. Labels, buttons and the card are found by object name, so renaming
 * one in the overlay breaks these tests. The flag for having seen the tour is stored outside the
 * fixture and is cleared around the tests.
 */
#include "app/OnboardingOverlay.h"

#include "app/AppEnvironment.h"
#include "app/MainWindow.h"

#include "AppTestSupport.h"
#include "platform/UserDefaults.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/HandDrivenAnimations.h"
#include "platform/LogCapture.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "ui/AppCommandBus.h"
#include "ui/OpacityTransition.h"

#include <QAction>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QGraphicsEffect>
#include <QLineEdit>
#include <QPointer>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vt {
namespace {

// A grid laid out as the real one: the search row above the clips, the inspector beside them.
class TourGrid final : public ClipGridPane {
public:
    explicit TourGrid(QWidget* parent)
        : ClipGridPane(parent)
    {
        m_row = new QHBoxLayout(this);
        m_row->setContentsMargins(0, 0, 0, 0);
        // The column and its widgets start without a parent. addLayout() below gives them to this
        // grid, which is what lets findChild() on the grid reach the search row.
        auto* column = new QVBoxLayout;
        auto* search = new QLineEdit;
        search->setObjectName(QStringLiteral("searchRow"));
        search->setPlaceholderText(QStringLiteral("Search"));
        clips = new QWidget;
        clips->setObjectName(QStringLiteral("clipArea"));
        column->addWidget(search);
        column->addWidget(clips, 1);
        // The stretch goes to the column, so the inspector added to this row later keeps its fixed
        // width and the clips take the rest.
        m_row->addLayout(column, 1);
    }
    void setSelection(const LibrarySelection&) override {}
    void setSelectedAssetIDs(const QSet<QUuid>&) override {}
    QSet<QUuid> selectedAssetIDs() const override { return {}; }
    void setInspector(QWidget* inspector, bool visible) override
    {
        inspector->setFixedWidth(inspectorWidth);
        m_row->addWidget(inspector);
        // A hidden widget takes no room in a box layout, so the clips then fill the whole row.
        inspector->setVisible(visible);
    }

    // Belongs to the widget tree. Tests compare it with the grid stop's target and hang further
    // marked widgets below it.
    QWidget* clips = nullptr;

private:
    QHBoxLayout* m_row = nullptr;
};

class OnboardingOverlayTest : public test::UiCatalogueFixture {
protected:
    // Other UserDefaults objects see the same stored flag, so a value left by an earlier test
    // would leak into this one without the reset.
    void SetUp() override { UserDefaults().setHasSeenOnboarding(false); }
    void TearDown() override { UserDefaults().setHasSeenOnboarding(false); }

    // Has to run before root() and showTour(), which both go through the window. To build a second
    // window in one test, reset the first beforehand: the environment is replaced here before the
    // old window would be.
    MainWindow& makeWindow()
    {
        environment = test::environmentOver(database);
        RootView::Options options;
        // The pane belongs to its Qt parent; the fixture keeps a plain pointer, good for as long
        // as the window lives.
        options.panes.makeGrid = [this](const RootViewPanes::Services&, QWidget* parent) -> ClipGridPane* {
            return grid = new TourGrid(parent);
        };
        StartupTask::Steps quiet;
        // Start-up is told that the tour was already seen although the stored flag says no, so the
        // tour a test meets is the one it asked for itself.
        quiet.hasSeenOnboarding = [] { return true; };
        options.startupSteps = quiet;
        window = std::make_unique<MainWindow>(*environment, bus, dialogs, std::move(options));
        window->menuBar()->addMenu(QStringLiteral("Tools"));
        toolbar = window->addToolBar(QStringLiteral("Toolbar"));
        toolbar->setObjectName(QStringLiteral("mainToolbar"));
        QAction* action = toolbar->addAction(QStringLiteral("Toolbar button"));
        QObject::connect(action, &QAction::triggered, [this] { ++toolbarClicks; });
        window->show();
        window->resize(1280, 800);
        // The tests compare real geometry, so the window has to be on screen and laid out before
        // it is handed over.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    RootView& root() { return window->rootView(); }

    // Shows the tour as the menu command does; stops change without animation.
    OnboardingOverlay* showTour()
    {
        root().showOnboarding();
        auto* tour = qobject_cast<OnboardingOverlay*>(root().tour());
        EXPECT_TRUE(tour);
        // ASSERT_TRUE can't be used in a function that returns a value. The null goes back to the
        // test, which asserts on it and stops there.
        if (!tour)
            return nullptr;
        // With this off, card and layout can be read directly after advance(). The fade in and out
        // is separate and still runs, as the fade test relies on.
        tour->setAnimated(false);
        // The count runs on across tours of the same test, so a test that repeats the ending sets
        // it back to 0 itself.
        QObject::connect(tour, &TourOverlay::finished, [this] { ++finishes; });
        return tour;
    }

    // A missing label gives a text that no expectation matches, so the check fails readably
    // instead of crashing on null.
    static QString text(OnboardingOverlay* tour, const char* name)
    {
        auto* label = tour->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<missing>");
    }
    static QPushButton* button(OnboardingOverlay* tour, const char* name)
    {
        return tour->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Gives -1 when the row of dots is missing, which is no stop's index.
    static int tintedDot(OnboardingOverlay* tour)
    {
        QWidget* dots = tour->findChild<QWidget*>(QStringLiteral("tourDots"));
        return dots ? dots->property("currentIndex").toInt() : -1;
    }
    // The card's centre, placed on whole pixels.
    static QPointF cardCentre(OnboardingOverlay* tour)
    {
        // Converted to QRectF first because QRect::center() works in whole pixels: a card at x 10
        // with width 5 has its centre at 12.5 here, but at 12 as a QRect.
        return QRectF(tour->findChild<QWidget*>(QStringLiteral("tourCard"))->geometry()).center();
    }
    // Allows one pixel on either axis, since the layout computes in fractions and the card sits on
    // whole pixels: 640 matches 640.5, while 642 does not.
    static bool near(QPointF a, QPointF b) { return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1; }

    // A point on the dimming, away from the card and every target.
    static QPoint onTheDimming(OnboardingOverlay* tour) { return QPoint(tour->width() - 3, tour->height() - 3); }

    // Ends the tour's deferred deletion.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Members go in reverse order, so the window declared further down is destroyed before the
    // environment, bus and dialogs it was built with.
    test::FakeDialogs dialogs;
    AppCommandBus bus;
    std::unique_ptr<AppEnvironment> environment;
    std::unique_ptr<MainWindow> window;
    TourGrid* grid = nullptr;
    QToolBar* toolbar = nullptr;
    int toolbarClicks = 0;
    int finishes = 0;
};

TEST_F(OnboardingOverlayTest, TheFirstStopRingsTheSidebarWithItsCardAndFirstDot)
{
    makeWindow();
    OnboardingOverlay* tour = showTour();
    ASSERT_TRUE(tour);
    EXPECT_EQ(tour->currentStop(), OnboardingStop::sidebar);
    EXPECT_EQ(text(tour, "tourTitle"), QStringLiteral("Your libraries"));
    EXPECT_TRUE(text(tour, "tourText").startsWith(QStringLiteral("A library is a folder you point Vellumtrove at")));
    EXPECT_EQ(tintedDot(tour), 0);
    EXPECT_EQ(button(tour, "tourNextButton")->text(), QStringLiteral("Next"));
    EXPECT_EQ(button(tour, "tourSkipButton")->text(), QStringLiteral("Skip"));

    // targetRect() gives the rectangle in the tour's own coordinates, the same ones the layout
    // uses.
    const QRect sidebar = tour->targetRect(root().sidebar());
    ASSERT_TRUE(tour->layout().target);
    EXPECT_EQ(*tour->layout().target, QRectF(sidebar));
    // Computes the layout afresh from the tour's size and the sidebar's rectangle, so any
    // difference means the overlay fed it something else.
    EXPECT_EQ(tour->layout(), OnboardingLayout::compute(tour->size(), QRectF(sidebar)));
    EXPECT_TRUE(near(cardCentre(tour), tour->layout().cardCenter));
    // The card keeps within its width.
    EXPECT_LE(tour->findChild<QWidget*>(QStringLiteral("tourCard"))->width(), 340);
}

TEST_F(OnboardingOverlayTest, TheTourCoversTheToolbarsAndTakesEveryClickAndTheKeyboard)
{
    MainWindow& main = makeWindow();
    OnboardingOverlay* tour = showTour();
    ASSERT_TRUE(tour);
    // Everything below the menu bar, toolbars included.
    EXPECT_EQ(tour->parentWidget(), &main);
    EXPECT_TRUE(tour->geometry().contains(toolbar->geometry())) << tour->geometry().y() << " " << toolbar->geometry().y();
    EXPECT_TRUE(tour->geometry().contains(main.centralWidget()->geometry()));
    // The menus stay within reach.
    ASSERT_TRUE(main.menuBar()->isVisible());
    // QRect::bottom() is the last row inside the rectangle: a menu bar at 0 with height 24 has its
    // bottom at 23, and the tour must start at 24.
    EXPECT_EQ(tour->geometry().top(), main.menuBar()->geometry().bottom() + 1);

    // What a click on the toolbar or on the ringed sidebar reaches is the tour.
    const QPoint onToolbar = toolbar->geometry().center();
    // childAt() finds the deepest visible child at the point, which may be the tour or something
    // inside it such as the card. The click is then sent to whatever was found, in that widget's
    // own coordinates.
    QWidget* hit = main.childAt(onToolbar);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit == tour || tour->isAncestorOf(hit)) << hit->metaObject()->className();
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&main, onToolbar));
    EXPECT_EQ(toolbarClicks, 0);
    EXPECT_EQ(tour->index(), 1); // the click went on to the next stop

    // Clicking inside the hole goes on as well.
    const QPoint inHole = tour->layout().target->center().toPoint();
    // No child lies over the hole, so the tour itself receives a click there.
    EXPECT_EQ(tour->childAt(inHole), nullptr);
    QTest::mouseClick(tour, Qt::LeftButton, {}, inHole);
    EXPECT_EQ(tour->index(), 2);

    // The keyboard goes to the tour, and Return goes on.
    EXPECT_EQ(main.focusWidget(), tour);
    QTest::keyClick(tour, Qt::Key_Return);
    EXPECT_EQ(tour->index(), 3);
    // Key_Enter is the keypad's key and arrives as a different code from Key_Return, so both are
    // tried.
    QTest::keyClick(tour, Qt::Key_Enter);
    EXPECT_EQ(tour->index(), 4);
}

TEST_F(OnboardingOverlayTest, NextWalksTheStopsInOrderAndEachPointsAtItsTarget)
{
    makeWindow();
    OnboardingOverlay* tour = showTour();
    ASSERT_TRUE(tour);
    struct Stop {
        OnboardingStop stop;
        const char* title;
        QWidget* target;
    };
    // The expected order of the stops. A null target stands for a stop that must show no hole.
    const Stop stops[] = {
        {OnboardingStop::sidebar, "Your libraries", root().sidebar()},
        {OnboardingStop::search, "Finding clips", grid->findChild<QWidget*>(QStringLiteral("searchRow"))},
        {OnboardingStop::grid, "Your footage", grid->clips},
        {OnboardingStop::inspector, "Tags and details", root().inspector()},
        {OnboardingStop::tools, "Power tools", nullptr},
    };
    for (int i = 0; i < 5; ++i) {
        const Stop& s = stops[i];
        EXPECT_EQ(tour->index(), i);
        EXPECT_EQ(tour->currentStop(), s.stop);
        EXPECT_EQ(text(tour, "tourTitle"), QString::fromUtf8(s.title));
        EXPECT_EQ(tintedDot(tour), i);
        if (s.target) {
            ASSERT_TRUE(tour->layout().target) << s.title;
            EXPECT_EQ(*tour->layout().target, QRectF(tour->targetRect(s.target))) << s.title;
            // A hole leaves four rectangles of dimming around it; without one, a single rectangle
            // covers the whole tour.
            EXPECT_EQ(tour->layout().dimming.size(), 4) << s.title;
        } else {
            // The Tools menu is never looked up: full dimming and a centred card.
            EXPECT_FALSE(tour->layout().ring);
            EXPECT_EQ(tour->layout().cardCenter, QPointF(tour->width() / 2.0, tour->height() / 2.0));
        }
        EXPECT_EQ(button(tour, "tourNextButton")->text(), i == 4 ? QStringLiteral("Done") : QStringLiteral("Next"));
        // Next is not pressed on the last stop, where it reads Done and would end the tour; that
        // is why no finish is counted below.
        if (i < 4)
            button(tour, "tourNextButton")->click();
    }
    EXPECT_EQ(finishes, 0);
}

TEST_F(OnboardingOverlayTest, AHiddenInspectorLeavesItsStopFullyDimmedWithACentredCard)
{
    makeWindow();
    // Hidden before the tour appears. The widget still exists and keeps its place among the stops,
    // but there is nothing visible to ring.
    root().inspector()->hide();
    OnboardingOverlay* tour = showTour();
    ASSERT_TRUE(tour);
    // Three steps from index 0 lead to index 3, the inspector.
    for (int i = 0; i < 3; ++i)
        tour->advance();
    EXPECT_EQ(tour->currentStop(), OnboardingStop::inspector);
    EXPECT_EQ(tintedDot(tour), 3);
    EXPECT_FALSE(tour->layout().target);
    EXPECT_EQ(tour->layout().dimming, QList<QRectF>{QRectF(QPointF(), QSizeF(tour->size()))});
    EXPECT_TRUE(near(cardCentre(tour), QPointF(tour->width() / 2.0, tour->height() / 2.0)));
}

TEST_F(OnboardingOverlayTest, MarksByPropertyTheLaterOneWinsAndAMarkedToolsStopIsIgnored)
{
    makeWindow();
    // A second grid mark later in the tree, and a widget marking the Tools stop.
    auto* later = new QWidget(grid->clips);
    later->setGeometry(10, 10, 100, 60);
    later->setProperty(TourOverlay::stopProperty, QStringLiteral("grid"));
    // A child added to a parent that is already visible stays hidden until it is shown, and a
    // hidden target would get no ring.
    later->show();
    auto* tools = new QWidget(grid->clips);
    tools->setGeometry(200, 10, 50, 50);
    tools->setProperty(TourOverlay::stopProperty, QStringLiteral("tools"));
    tools->show();

    const QHash<OnboardingStop, QWidget*> targets = OnboardingOverlay::findTargets(window.get(), nullptr);
    EXPECT_EQ(targets.value(OnboardingStop::grid), later);
    // Checks for the key itself, because value() would also return null for an entry that holds a
    // null widget.
    EXPECT_FALSE(targets.contains(OnboardingStop::tools));
    EXPECT_EQ(targets.value(OnboardingStop::sidebar), root().sidebar());

    OnboardingOverlay* tour = showTour();
    ASSERT_TRUE(tour);
    // Two steps reach the grid stop at index 2; the two further down reach the Tools stop at index
    // 4.
    tour->advance();
    tour->advance();
    EXPECT_EQ(*tour->layout().target, QRectF(tour->targetRect(later)));
    tour->advance();
    tour->advance();
    EXPECT_EQ(tour->currentStop(), OnboardingStop::tools);
    EXPECT_FALSE(tour->layout().ring);
    EXPECT_TRUE(near(cardCentre(tour), QPointF(tour->width() / 2.0, tour->height() / 2.0)));
}

TEST_F(OnboardingOverlayTest, ReturnDoneAndAClickOnTheDimmingEachEndTheLastStopOnce)
{
    enum class Way {
        returnKey,
        doneButton,
        dimming
    };
    for (Way way : {Way::returnKey, Way::doneButton, Way::dimming}) {
        SCOPED_TRACE(int(way));
        // The round before ended its tour and so set the flag; without this the check further down
        // would pass on the old value.
        UserDefaults().setHasSeenOnboarding(false);
        finishes = 0;
        // The old window must go first, because makeWindow() replaces the environment that window
        // was built on.
        window.reset();
        makeWindow();
        OnboardingOverlay* tour = showTour();
        ASSERT_TRUE(tour);
        for (int i = 0; i < 4; ++i)
            tour->advance();
        ASSERT_EQ(button(tour, "tourNextButton")->text(), QStringLiteral("Done"));
        switch (way) {
        case Way::returnKey:
            QTest::keyClick(tour, Qt::Key_Return);
            // The second press reaches a tour that has ended but is not deleted yet, and must not
            // finish it again. The other two ways repeat their input for the same reason.
            QTest::keyClick(tour, Qt::Key_Return);
            break;
        case Way::doneButton:
            QTest::mouseClick(button(tour, "tourNextButton"), Qt::LeftButton);
            button(tour, "tourNextButton")->click();
            break;
        case Way::dimming:
            QTest::mouseClick(tour, Qt::LeftButton, {}, onTheDimming(tour));
            QTest::mouseClick(tour, Qt::LeftButton, {}, onTheDimming(tour));
            break;
        }
        EXPECT_EQ(finishes, 1);
        // Read before settle(), while the tour is still there to ask; the repeated input has not
        // moved it past the last stop.
        EXPECT_EQ(tour->index(), 4);
        EXPECT_FALSE(root().isShowingOnboarding());
        EXPECT_TRUE(UserDefaults().hasSeenOnboarding());
        settle();
        EXPECT_FALSE(root().tour());
    }
}

TEST_F(OnboardingOverlayTest, SkipEndsTheTourAtOnceAndAReshownTourStartsAgainAtTheFirstStop)
{
    makeWindow();
    OnboardingOverlay* tour = showTour();
    ASSERT_TRUE(tour);
    QTest::mouseClick(button(tour, "tourSkipButton"), Qt::LeftButton);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(tour->index(), 0);
    EXPECT_FALSE(root().isShowingOnboarding());
    EXPECT_TRUE(UserDefaults().hasSeenOnboarding());
    // Lets the skipped tour's deletion run before the next one is shown. The old pointer is not
    // used after this.
    settle();

    // The menu command shows it again from the start, and leaves the flag alone.
    tour = showTour();
    ASSERT_TRUE(tour);
    EXPECT_EQ(tour->index(), 0);
    EXPECT_EQ(text(tour, "tourTitle"), QStringLiteral("Your libraries"));
    EXPECT_EQ(tintedDot(tour), 0);
    EXPECT_TRUE(UserDefaults().hasSeenOnboarding());
}

TEST_F(OnboardingOverlayTest, TheTourFollowsTheWindowWhenItIsResized)
{
    MainWindow& main = makeWindow();
    OnboardingOverlay* tour = showTour();
    ASSERT_TRUE(tour);
    // The checks follow without any waiting. At height 700 the tour's bottom row is 699, and the
    // expected layout uses the sidebar's rectangle after the resize.
    main.resize(1000, 700);
    EXPECT_EQ(tour->width(), 1000);
    EXPECT_EQ(tour->geometry().bottom(), main.height() - 1);
    EXPECT_EQ(tour->layout(), OnboardingLayout::compute(tour->size(), QRectF(tour->targetRect(root().sidebar()))));
}

TEST_F(OnboardingOverlayTest, TheTourFadesInAndFadesOutWhenItEnds)
{
    // Created before the window so that the fade starts under it; time then moves by advanceBy()
    // and the middle of a fade can be inspected.
    test::HandDrivenAnimations animations;
    makeWindow();
    // No opacity effect counts as fully opaque, because the tour drops its effect once it has
    // faded in.
    const auto opacity = [](const QWidget* widget) {
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
        return fade ? fade->opacity() : 1.0;
    };
    // A QPointer turns null when its object is deleted, which the last check of this test depends
    // on.
    QPointer<OnboardingOverlay> tour = showTour();
    ASSERT_TRUE(tour);
    animations.advanceBy(std::chrono::milliseconds(OpacityTransition::durationMs / 2));
    EXPECT_GT(opacity(tour), 0.0);
    EXPECT_LT(opacity(tour), 1.0);
    animations.advanceBy(std::chrono::milliseconds(OpacityTransition::durationMs));
    EXPECT_FALSE(tour->graphicsEffect()) << "fully there";

    QTest::mouseClick(button(tour, "tourSkipButton"), Qt::LeftButton);
    EXPECT_FALSE(root().isShowingOnboarding());
    // The root view lets go of the tour as soon as it ends, while the widget lives on until its
    // fade is over.
    EXPECT_FALSE(root().tour());
    animations.advanceBy(std::chrono::milliseconds(OpacityTransition::durationMs / 2));
    ASSERT_TRUE(tour) << "still fading out";
    EXPECT_TRUE(tour->isVisible());
    EXPECT_GT(opacity(tour), 0.0);
    EXPECT_LT(opacity(tour), 1.0);
    // The window below takes clicks again at once.
    EXPECT_TRUE(tour->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(toolbar->widgetForAction(toolbar->actions().first()), Qt::LeftButton);
    EXPECT_EQ(toolbarClicks, 1);
    animations.advanceBy(std::chrono::milliseconds(OpacityTransition::durationMs));
    // The fade has to run out and the deferred deletion has to be delivered before the pointer
    // turns null.
    settle();
    EXPECT_FALSE(tour) << "gone once faded out";
}

// A graphics effect inside another is more than Qt can paint ("QPainter::begin: A paint
// device can only be painted by one painter at a time"): the card's shadow rests while
// the tour fades in and out, and is back once the tour is fully there.
TEST_F(OnboardingOverlayTest, TheTourPaintsWithoutPainterCollisionsThroughItsFadesAndStops)
{
    test::HandDrivenAnimations animations;
    MainWindow& main = makeWindow();
    log::LogCapture capture;
    // Goes past showTour(), which would switch off the animated moves between stops that are to be
    // painted here.
    root().showOnboarding();
    QPointer<OnboardingOverlay> tour = qobject_cast<OnboardingOverlay*>(root().tour());
    ASSERT_TRUE(tour);
    QGraphicsEffect* shadow = tour->findChild<QWidget*>(QStringLiteral("tourCard"))->graphicsEffect();
    ASSERT_TRUE(shadow);
    // Every frame of a fade and of the moves between stops is painted.
    const auto paintFrames = [&](int count) {
        for (int frame = 0; frame < count; ++frame) {
            // One frame is an eighth of the fade: four frames stop halfway through it, and twelve
            // more go well past its end.
            animations.advanceBy(std::chrono::milliseconds(OpacityTransition::durationMs / 8));
            // Renders the window with the tour on top. The picture is thrown away; the warnings
            // logged while painting are what counts.
            main.grab();
        }
    };
    paintFrames(4);
    EXPECT_FALSE(shadow->isEnabled()) << "resting while the tour fades in";
    paintFrames(12);
    ASSERT_FALSE(tour->graphicsEffect()) << "fully there";
    EXPECT_TRUE(shadow->isEnabled()) << "the card has its shadow again";
    // Starts at 1 because the first stop has been painted already, and so ends on the last stop.
    for (int stop = 1; stop < OnboardingStops::count; ++stop) {
        tour->advance();
        paintFrames(12);
    }
    tour->advance(); // Done: the tour fades out
    paintFrames(12);
    settle();
    EXPECT_FALSE(tour);
    // Keeps the messages about painters and ignores whatever else was logged meanwhile.
    QStringList collisions;
    for (const log::CapturedLine& line : capture.lines())
        if (line.message.startsWith(QStringLiteral("QPainter::")) || line.message.contains(QStringLiteral("Painter not active")))
            collisions.append(line.message);
    EXPECT_TRUE(collisions.isEmpty()) << collisions.join(QLatin1Char('\n')).toStdString();
}

TEST_F(OnboardingOverlayTest, ScreenshotOfTheFirstStop)
{
    catalogue.addLibrary(QStringLiteral("Coast"));
    MainWindow& main = makeWindow();
    OnboardingOverlay* tour = showTour();
    ASSERT_TRUE(tour);
    // Animations run in real time here, and a picture taken during the fade would show the dimming
    // too light.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OpacityTransition::isFading(tour); }, 5000)) << "fully faded in";
    const QImage picture = test::keepScreenshot(main, QStringLiteral("quick-tour-first-stop.png")).toImage();
    // Dimmed away from the sidebar; the sidebar itself is not.
    const QRect sidebar = tour->targetRect(root().sidebar()).translated(tour->pos());
    const QColor dimmed = picture.pixelColor(main.width() - 5, main.height() - 5);
    const QColor lit = picture.pixelColor(sidebar.center().x(), sidebar.bottom() - 5);
    EXPECT_LT(dimmed.lightness(), lit.lightness());
}

} // namespace
} // namespace vt
