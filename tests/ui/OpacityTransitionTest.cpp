/*
 * Fades overlays in and out with animation time moved by hand, so opacity can be read at chosen
 * moments without waiting in real time. Opacity is read from the graphics effect the transition
 * puts on the widget, and deletion is seen through a QPointer, which turns null when its widget is
 * destroyed.
 */
#include "support-ui/HandDrivenAnimations.h"
#include "ui/OpacityTransition.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace std::chrono_literals;

TEST(OpacityTransition, AnOverlayFadesInAndFadesOutBeforeItGoes)
{
    test::HandDrivenAnimations animations;
    QWidget window;
    window.resize(300, 200);
    auto* button = new QWidget(&window);
    button->setFocusPolicy(Qt::StrongFocus);
    QPointer<QWidget> overlay = new QWidget(&window);
    overlay->setGeometry(window.rect());
    auto* inside = new QWidget(overlay);
    inside->setFocusPolicy(Qt::StrongFocus);
    const auto opacity = [&]() -> double {
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(overlay->graphicsEffect());
        // A widget without an effect is drawn fully opaque, so its absence reads as 1.0.
        return fade ? fade->opacity() : 1.0;
    };

    // Fading starts before the window is shown, so the overlay is never painted at full opacity
    // first.
    OpacityTransition::fadeIn(overlay);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(opacity(), 0.0);
    animations.advanceBy(100ms);
    EXPECT_GT(opacity(), 0.0);
    EXPECT_LT(opacity(), 1.0);
    EXPECT_TRUE(OpacityTransition::isFading(overlay));
    // By 100 + 150 = 250 ms the fade must be over.
    animations.advanceBy(150ms);
    EXPECT_FALSE(overlay->graphicsEffect()) << "drawn without the effect once fully there";
    EXPECT_FALSE(OpacityTransition::isFading(overlay));

    // A widget has keyboard focus only in the active window, so the focus checks need this first.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    inside->setFocus();
    ASSERT_TRUE(inside->hasFocus());
    OpacityTransition::fadeOutAndDelete(overlay);
    EXPECT_FALSE(inside->hasFocus()) << "the keyboard leaves the overlay at once";
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    animations.advanceBy(100ms);
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible()) << "still on screen while it fades";
    EXPECT_GT(opacity(), 0.0);
    EXPECT_LT(opacity(), 1.0);
    animations.advanceBy(150ms);
    // Deferred deletion waits for an event loop; sending those events here carries it out at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(overlay) << "gone once faded";
}

TEST(OpacityTransition, LeavingHalfWayInFadesOutFromWhereItWas)
{
    test::HandDrivenAnimations animations;
    QWidget window;
    QPointer<QWidget> overlay = new QWidget(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    OpacityTransition::fadeIn(overlay);
    animations.advanceBy(100ms);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(overlay->graphicsEffect());
    ASSERT_TRUE(fade);
    const double halfWay = fade->opacity();
    ASSERT_GT(halfWay, 0.0);
    ASSERT_LT(halfWay, 1.0);
    OpacityTransition::fadeOutAndDelete(overlay);
    animations.advanceBy(16ms);
    ASSERT_TRUE(overlay);
    // A fade that restarted from 1.0 would still be near it after 16 ms, well above the half-way
    // value.
    EXPECT_LE(qobject_cast<QGraphicsOpacityEffect*>(overlay->graphicsEffect())->opacity(), halfWay) << "no jump back to fully there";
    animations.advanceBy(300ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(overlay);
}

} // namespace
} // namespace vt
