#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace vt {

namespace {

class ShowWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Dialogs and sheets; popups, menus and tooltips place themselves, and the
        // main window keeps the size the user gave it.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow())
                WindowPlacement::fitOnScreen(dialog);
        }
        return false;
    }
};

} // namespace

void WindowPlacement::fitOnScreen(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame the window manager adds, where it is known.
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    QMargins decoration(std::max(0, client.left() - frame.left()), std::max(0, client.top() - frame.top()),
                        std::max(0, frame.right() - client.right()), std::max(0, frame.bottom() - client.bottom()));
    if (decoration.isNull() && window->windowHandle())
        decoration = window->windowHandle()->frameMargins();
    const QRect room = screen->availableGeometry().marginsRemoved(decoration);
    if (room.isEmpty())
        return;

    if (window->minimumWidth() > room.width() || window->minimumHeight() > room.height())
        window->setMinimumSize(window->minimumSize().boundedTo(room.size()));
    const QSize size = client.size().boundedTo(room.size());
    // A window not yet placed is left for the window manager to place; only its size is bounded.
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Moved)) {
        if (size != client.size())
            window->resize(size);
        return;
    }
    const int x = std::clamp(client.left(), room.left(), room.right() - size.width() + 1);
    const int y = std::clamp(client.top(), room.top(), room.bottom() - size.height() + 1);
    const QRect placed(QPoint(x, y), size);
    if (placed != client)
        window->setGeometry(placed);
}

void WindowPlacement::fitEveryWindowAsShown()
{
    static ShowWatcher* watcher = nullptr;
    if (watcher || !qApp)
        return;
    watcher = new ShowWatcher(qApp);
    qApp->installEventFilter(watcher);
}

} // namespace vt
