/*
 * Drives an EdgeTransition through tables of wishes and elapsed times and checks what its bar
 * does. Column builds a small window with the bar at its foot. One test looks at visibility,
 * opacity and height after each step; the other counts Show and Hide events through an event
 * filter. Both expose the window before the first wish, then state a wish and move the animations
 * on with advanceBy.
 */
#include "support-ui/HandDrivenAnimations.h"
#include "ui/EdgeTransition.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

namespace vt {
namespace {

using namespace std::chrono_literals;

// A bar at the bottom of a column, as the grid's loading footer sits under its clips.
struct Column {
    QWidget window;
    // Owned by the window once it is in the layout, so the raw pointer is not deleted here.
    QWidget* bar;
    EdgeTransition* transition;

    Column()
    {
        auto* layout = new QVBoxLayout(&window);
        // The stretch of 1 gives the spare height to the rows, so a whole bar keeps the height of
        // its size hint.
        layout->addWidget(new QLabel(QStringLiteral("rows")), 1);
        bar = new QLabel(QStringLiteral("Loading more clips…"));
        bar->setContentsMargins(0, 7, 0, 7);
        layout->addWidget(bar);
        // The bar has to be hidden by the time the window is exposed: the second test expects a
        // Show event for the first wish, and a bar already visible would send none.
        transition = new EdgeTransition(bar);
        window.resize(300, 200);
        window.show();
    }
    double opacity() const
    {
        // With no effect, or a disabled one, the widget is painted in full. A disabled effect
        // still holds its last opacity, so that value must not be reported.
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(bar->graphicsEffect());
        return fade && fade->isEnabled() ? fade->opacity() : 1.0;
    }
};

TEST(EdgeTransition, ABarComesWhollyBeforeItGoesAndTurnsBackWhenWantedAgain)
{
    // What the bar shows after each step: hidden, part-way in (faded, lower than itself), or whole.
    enum class Shown {
        hidden,
        partWay,
        whole
    };
    struct Step {
        // An empty value leaves the last wish standing and just lets time pass.
        std::optional<bool> want; // set before the time passes
        std::chrono::milliseconds passes;
        Shown shown;
    };
    // A wish withdrawn early does not cut the entrance short. In "wanted for a moment only" the
    // bar is still coming at 100 ms, already leaving at 200 ms and hidden at 400 ms.
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"comes and stays",
         {{true, 0ms, Shown::partWay}, {std::nullopt, 60ms, Shown::partWay}, {std::nullopt, 120ms, Shown::whole}, {std::nullopt, 500ms, Shown::whole}}},
        {"wanted for a moment only",
         {{true, 0ms, Shown::partWay},
          {false, 0ms, Shown::partWay},
          {std::nullopt, 100ms, Shown::partWay},
          {std::nullopt, 100ms, Shown::partWay}, // fully in, now on its way out
          {std::nullopt, 200ms, Shown::hidden}}},
        {"goes once whole",
         {{true, 200ms, Shown::whole}, {false, 60ms, Shown::partWay}, {std::nullopt, 200ms, Shown::hidden}}},
        {"wanted again while going",
         {{true, 200ms, Shown::whole}, {false, 50ms, Shown::partWay}, {true, 0ms, Shown::partWay}, {std::nullopt, 300ms, Shown::whole}}},
        {"never wanted", {{false, 300ms, Shown::hidden}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the column so that it outlives the column's transition; each case starts
        // with a fresh pair.
        test::HandDrivenAnimations animations;
        Column column;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column.window));
        // The height of the whole bar, its 7 pixel margins above and below included.
        const int height = column.bar->sizeHint().height();
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(index++);
            if (step.want)
                column.transition->setWanted(*step.want);
            // A step of 0 ms shows the state directly after the wish.
            animations.advanceBy(step.passes);
            switch (step.shown) {
            case Shown::hidden:
                EXPECT_FALSE(column.bar->isVisible());
                // Hidden also means at rest, with no animation left going.
                EXPECT_FALSE(column.transition->isRunning());
                break;
            case Shown::partWay:
                EXPECT_TRUE(column.bar->isVisible());
                // Both comparisons are strict, so a bar that fades without moving, or moves
                // without fading, fails.
                EXPECT_LT(column.opacity(), 1.0);
                EXPECT_LT(column.bar->height(), height) << "moving in from the bottom edge";
                break;
            case Shown::whole:
                EXPECT_TRUE(column.bar->isVisible());
                EXPECT_EQ(column.opacity(), 1.0);
                EXPECT_EQ(column.bar->height(), height);
                break;
            }
        }
    }
}

// Counts the times a widget is shown and hidden, each of which the accessibility tree hears of.
class Sightings final : public QObject {
public:
    explicit Sightings(QWidget* widget) { widget->installEventFilter(this); }
    int shown = 0;
    int hidden = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            ++shown;
        else if (event->type() == QEvent::Hide)
            ++hidden;
        // Returning false passes the event on to the widget; true would swallow it.
        return false;
    }
};

TEST(EdgeTransition, EachTimeTheBarIsWantedItIsShownOnceAndHiddenOnce)
{
    struct Step {
        bool want;
        std::chrono::milliseconds passes; // after the wish
    };
    const struct {
        const char* what;
        std::vector<Step> steps;
        // Counts visits, not wishes. In "wanted again while going" the second wish arrives 50 ms
        // into the exit, before the bar is hidden, so two wishes make one visit.
        int times; // how often the bar comes and goes
    } cases[] = {
        {"a load over in a moment", {{true, 0ms}, {false, 500ms}}, 1},
        {"a load that outlasts the coming", {{true, 300ms}, {false, 500ms}}, 1},
        {"a load that ends while the bar comes", {{true, 60ms}, {false, 500ms}}, 1},
        {"two quick loads", {{true, 0ms}, {false, 500ms}, {true, 0ms}, {false, 500ms}}, 2},
        {"wanted again while going", {{true, 200ms}, {false, 50ms}, {true, 300ms}, {false, 500ms}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::HandDrivenAnimations animations;
        Column column;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column.window));
        // Installed after the window is exposed, so events from building the column are not
        // counted.
        Sightings sightings(column.bar);
        for (const Step& step : c.steps) {
            column.transition->setWanted(step.want);
            animations.advanceBy(step.passes);
        }
        // Each case ends with the wish withdrawn and 500 ms to finish, so every Show must have its
        // Hide by now.
        EXPECT_FALSE(column.bar->isVisible());
        EXPECT_FALSE(column.transition->isRunning());
        EXPECT_EQ(sightings.shown, c.times);
        EXPECT_EQ(sightings.hidden, c.times);
    }
}

} // namespace
} // namespace vt
