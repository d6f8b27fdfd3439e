/*
 * Checks on the primary screen that windows end up wholly inside its available area, frame
 * included. One table of sizes, minimums and positions runs through two routes: dialogs are fitted
 * by the hook installed at the start, plain widgets by an explicit call after they show. Two
 * closing checks cover what must not change: a dialog that already fits, and an oversized plain
 * window nobody asked to fit.
 */
#include "ui/WindowPlacement.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(WindowPlacement, WindowsOpenWholeOnTheScreen)
{
    // Has to come before the first show(), because the dialogs below are never fitted by a direct
    // call.
    WindowPlacement::fitEveryWindowAsShown();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* name;
        QSize size;
        QSize minimum;
        QPoint at;
        bool fixed;
    } cases[] = {
        {"fits where it is", {300, 200}, {}, screen.topLeft() + QPoint(20, 20), false},
        {"wider and taller than the screen", screen.size() + QSize(200, 150), {}, screen.topLeft(), false},
        {"a minimum larger than the screen", {400, 300}, screen.size() + QSize(60, 60), screen.topLeft(), false},
        {"past the bottom right corner", {300, 200}, {}, screen.bottomRight() - QPoint(100, 50), false},
        {"above and left of the screen", {300, 200}, {}, screen.topLeft() - QPoint(250, 180), false},
        {"a fixed size larger than the screen", screen.size() + QSize(100, 100), {}, screen.topLeft(), true},
    };
    for (const auto& c : cases) {
        for (const bool dialog : {false, true}) {
            std::unique_ptr<QWidget> window = dialog ? std::make_unique<QDialog>() : std::make_unique<QWidget>();
            if (c.fixed)
                window->setFixedSize(c.size);
            else
                window->resize(c.size);
            // An omitted minimum is QSize(-1, -1), which counts as empty; it also leaves the size
            // unchanged in expandedTo() below.
            if (!c.minimum.isEmpty())
                window->setMinimumSize(c.minimum);
            window->move(c.at);
            // Dialogs are fitted as they show; other windows when asked.
            window->show();
            if (!dialog)
                WindowPlacement::fitOnScreen(window.get());
            EXPECT_TRUE(screen.contains(window->frameGeometry())) << c.name << (dialog ? " (dialog)" : "");
            // Read only after show(), since the window handle and its frame margins do not exist
            // before then.
            const QSize room = screen.size().shrunkBy(window->windowHandle()->frameMargins());
            // The minimum wins over the requested size, and the room wins over both. With 1280 ×
            // 720 of room, a 400 × 300 window whose minimum is 1340 × 780 is first expanded to
            // 1340 × 780, then bounded to 1280 × 720.
            EXPECT_EQ(window->size(), c.size.expandedTo(c.minimum).boundedTo(room)) << c.name;
        }
    }
    // One that fits stays exactly where it was put.
    QDialog window;
    window.resize(300, 200);
    window.move(screen.topLeft() + QPoint(40, 30));
    window.show();
    EXPECT_EQ(window.frameGeometry().topLeft(), screen.topLeft() + QPoint(40, 30));
    // The main window (no dialog) is left alone as it shows.
    QWidget main;
    // Larger than the screen on purpose, so that any fitting would show as a changed size.
    main.resize(screen.size() + QSize(300, 300));
    main.show();
    EXPECT_EQ(main.size(), screen.size() + QSize(300, 300));
}

} // namespace
} // namespace vt
