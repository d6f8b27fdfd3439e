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
    QWidget* bar;
    EdgeTransition* transition;

    Column()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("rows")), 1);
        bar = new QLabel(QStringLiteral("Loading more clips…"));
        bar->setContentsMargins(0, 7, 0, 7);
        layout->addWidget(bar);
        transition = new EdgeTransition(bar);
        window.resize(300, 200);
        window.show();
    }
    double opacity() const
    {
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
        std::optional<bool> want; // set before the time passes
        std::chrono::milliseconds passes;
        Shown shown;
    };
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
        test::HandDrivenAnimations animations;
        Column column;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column.window));
        const int height = column.bar->sizeHint().height();
        int index = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(index++);
            if (step.want)
                column.transition->setWanted(*step.want);
            animations.advanceBy(step.passes);
            switch (step.shown) {
            case Shown::hidden:
                EXPECT_FALSE(column.bar->isVisible());
                EXPECT_FALSE(column.transition->isRunning());
                break;
            case Shown::partWay:
                EXPECT_TRUE(column.bar->isVisible());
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

} // namespace
} // namespace vt
