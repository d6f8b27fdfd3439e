/*
 * Draws one-pixel separator lines over the window this widget sits in: one across the top of the
 * content, and one along the top of each visible column of its first splitter, sidebars excepted.
 * The widget itself has no size and serves as an anchor: parent and show events tell it which
 * window it is in, and an event filter on that window reports resizes, moves and layout changes.
 * Each of these leads to applyChrome(), which recomputes every position and reuses the frames it
 * already has.
 */
#include "app/WindowChromeConfigurator.h"

#include <QEvent>
#include <QFrame>
#include <QMainWindow>
#include <QSplitter>
#include <QTimer>

namespace vt {

WindowChromeConfigurator::WindowChromeConfigurator(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    followWindow();
}

// The lines are children of the window, not of this widget, so they must be deleted here. Their
// guarded pointers are null if the window went first, and deleting null does nothing.
WindowChromeConfigurator::~WindowChromeConfigurator()
{
    if (m_window)
        m_window->removeEventFilter(this);
    delete m_titlebarLine.data();
    for (const QPointer<QFrame>& line : std::as_const(m_columnLines))
        delete line.data();
}

// Walks the tree depth first, adding a splitter before those nested in it, so the first entry is
// an outer one. Child windows such as dialogs are skipped with all they contain; a null root gives
// an empty list.
QList<QSplitter*> WindowChromeConfigurator::splitViews(QWidget* root)
{
    QList<QSplitter*> found;
    if (!root)
        return found;
    if (auto* splitter = qobject_cast<QSplitter*>(root))
        found.append(splitter);
    for (QObject* child : root->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
            found.append(splitViews(widget));
    return found;
}

QList<QFrame*> WindowChromeConfigurator::columnLines() const
{
    QList<QFrame*> lines;
    for (const QPointer<QFrame>& line : m_columnLines)
        if (line && !line->isHidden())
            lines.append(line);
    return lines;
}

bool WindowChromeConfigurator::event(QEvent* event)
{
    // Entering, leaving or changing windows (also when an ancestor moves).
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        followWindow();
    return QWidget::event(event);
}

bool WindowChromeConfigurator::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::WindowActivate:
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::LayoutRequest:
            applyChrome();
            break;
        default:
            break;
        }
    }
    // Returning false lets the window handle the event as usual.
    return false;
}

void WindowChromeConfigurator::followWindow()
{
    // A widget without a parent is its own window; that counts as having none, so no lines are
    // drawn.
    QWidget* current = window() == this ? nullptr : window();
    if (current == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    // The lines belong to the window they were drawn in. They go on the next
    // turn: a Show arrives while the parent walks a copy of its children to
    // show them, these lines among them, and would meet them deleted.
    const auto discard = [](QFrame* line) {
        if (line) {
            line->hide();
            line->deleteLater();
        }
    };
    discard(m_titlebarLine);
    m_titlebarLine = nullptr;
    for (const QPointer<QFrame>& line : std::as_const(m_columnLines))
        discard(line);
    m_columnLines.clear();
    // Otherwise moving a handle in the old splitter would still redraw the lines of the new
    // window.
    if (m_splitter)
        disconnect(m_splitter, nullptr, this, nullptr);
    m_splitter = nullptr;
    m_window = current;
    if (!m_window)
        return;
    m_window->installEventFilter(this);
    applyChrome();
    // Once more after this turn, when the window's layout has settled.
    QTimer::singleShot(0, this, &WindowChromeConfigurator::applyChrome);
}

QFrame* WindowChromeConfigurator::line(const char* objectName)
{
    auto* frame = new QFrame(m_window);
    frame->setObjectName(QString::fromLatin1(objectName));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setAutoFillBackground(true);
    frame->setBackgroundRole(QPalette::Mid);
    // Clicks and drags pass through to the widgets underneath.
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    frame->show();
    frame->raise();
    return frame;
}

void WindowChromeConfigurator::applyChrome()
{
    if (!m_window)
        return;

    // The line under the toolbar area: at the top of the window's content.
    int top = 0;
    QWidget* content = m_window;
    if (auto* main = qobject_cast<QMainWindow*>(m_window); main && main->centralWidget()) {
        content = main->centralWidget();
        top = content->geometry().top();
    }
    if (!m_titlebarLine)
        m_titlebarLine = line("titlebarSeparator");
    m_titlebarLine->setGeometry(0, top, m_window->width(), 1);

    const QList<QSplitter*> splits = splitViews(content);
    QSplitter* splitter = splits.isEmpty() ? nullptr : splits.constFirst();
    // Connecting only on a change keeps a single connection; one per call would run this method
    // several times for each move.
    if (splitter != m_splitter) {
        if (m_splitter)
            disconnect(m_splitter, nullptr, this, nullptr);
        m_splitter = splitter;
        if (m_splitter)
            connect(m_splitter, &QSplitter::splitterMoved, this, &WindowChromeConfigurator::applyChrome);
    }

    int used = 0;
    if (splitter) {
        for (int i = 0; i < splitter->count(); ++i) {
            QWidget* column = splitter->widget(i);
            if (!column->isVisible() || column->property(sidebarProperty).toBool() || column->width() == 0)
                continue;
            if (used == m_columnLines.size())
                m_columnLines.append(line("columnSeparator"));
            QFrame* columnLine = m_columnLines[used++];
            // Window coordinates, because the line's parent is the window; a frame put inside the
            // splitter would become a column itself.
            const QPoint origin = column->mapTo(m_window, QPoint(0, 0));
            columnLine->setGeometry(origin.x(), origin.y(), column->width(), 1);
            if (columnLine->isHidden())
                columnLine->show();
        }
    }
    // Spare lines stay in the list, hidden, for when a column returns.
    for (int i = used; i < m_columnLines.size(); ++i)
        if (m_columnLines[i] && !m_columnLines[i]->isHidden())
            m_columnLines[i]->hide();
}

} // namespace vt
