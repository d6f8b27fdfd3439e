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

// The frame the window manager adds around `window`; none while it is not known.
QMargins decorationOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    QMargins decoration(std::max(0, client.left() - frame.left()), std::max(0, client.top() - frame.top()),
                        std::max(0, frame.right() - client.right()), std::max(0, frame.bottom() - client.bottom()));
    if (decoration.isNull() && window->windowHandle())
        decoration = window->windowHandle()->frameMargins();
    return decoration;
}

// Fits its window once more as soon as the window manager's frame is known, then goes.
// An X11 window manager frames a window when it maps it and tells the frame's size
// as it moves the window into the frame.
class FrameWatcher : public QObject {
public:
    static constexpr const char* name = "vtFrameWatcher";

    explicit FrameWatcher(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QLatin1String(name));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            // After this turn: the geometry the event tells of is the widget's by then.
            QMetaObject::invokeMethod(this, &FrameWatcher::check, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void check()
    {
        if (m_done || !m_window->isVisible() || decorationOf(m_window).isNull())
            return;
        m_done = true;
        m_window->removeEventFilter(this);
        WindowPlacement::fitOnScreen(m_window);
        deleteLater();
    }

    QWidget* m_window;
    bool m_done = false;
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
    const QRect client = window->geometry();
    const QRect room = screen->availableGeometry().marginsRemoved(decorationOf(window));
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

void WindowPlacement::fitOnScreenWithFrame(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    fitOnScreen(window);
    if (decorationOf(window).isNull()
        && !window->findChild<QObject*>(QLatin1String(FrameWatcher::name), Qt::FindDirectChildrenOnly))
        new FrameWatcher(window);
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
