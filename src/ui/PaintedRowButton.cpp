#include "ui/PaintedRowButton.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace vt {

PaintedRowButton::PaintedRowButton(QAbstractItemView* view, Behaviour behaviour)
    : QObject(view)
    , m_view(view)
    , m_viewport(view->viewport())
    , m_behaviour(std::move(behaviour))
{
    // The pointer's events arrive at the viewport; the leave and the keys at the view.
    m_viewport->installEventFilter(this);
    m_view->installEventFilter(this);
}

bool PaintedRowButton::hasButton(const QModelIndex& row) const
{
    return row.isValid() && (!m_behaviour.has || m_behaviour.has(row));
}

QModelIndex PaintedRowButton::at(const QPoint& point) const
{
    const QModelIndex row = m_view->indexAt(point);
    return hasButton(row) && m_behaviour.place(row).contains(point) ? row : QModelIndex();
}

void PaintedRowButton::clear()
{
    setHovered({});
    setPressed({});
}

void PaintedRowButton::cancelPress()
{
    setPressed({});
}

void PaintedRowButton::setHovered(const QModelIndex& row)
{
    if (QModelIndex(m_hovered) == row)
        return;
    m_hovered = row;
    Q_EMIT hoveredChanged(row);
    if (m_viewport)
        m_viewport->update();
}

void PaintedRowButton::setPressed(const QModelIndex& row)
{
    if (QModelIndex(m_pressed) == row)
        return;
    m_pressed = row;
    Q_EMIT pressedChanged(row);
    if (m_viewport)
        m_viewport->update();
}

bool PaintedRowButton::press(const QPoint& point, Qt::MouseButton button)
{
    const QModelIndex row = at(point);
    if (button != Qt::LeftButton || !row.isValid() || (m_behaviour.enabled && !m_behaviour.enabled(row)))
        return false;
    if (m_behaviour.acts == Acts::onPress) {
        Q_EMIT clicked(row);
        return true;
    }
    m_view->setCurrentIndex(row);
    setPressed(row);
    return true;
}

bool PaintedRowButton::release(const QPoint& point, Qt::MouseButton button)
{
    const QModelIndex pressed = m_pressed;
    if (!pressed.isValid() || button != Qt::LeftButton)
        return false;
    setPressed({});
    // A click is a press and a release on the same button.
    if (at(point) == pressed)
        Q_EMIT clicked(pressed);
    return true;
}

bool PaintedRowButton::keyPress(int key, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = m_view->currentIndex();
    if (!hasButton(current))
        return false;
    if (key == Qt::Key_Menu) {
        Q_EMIT menuRequested(current);
        return true;
    }
    // Acts on the row, never on the window's default button.
    if (!m_behaviour.keys.contains(key) || (modifiers & ~Qt::KeypadModifier))
        return false;
    Q_EMIT clicked(current);
    return true;
}

bool PaintedRowButton::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport is compared as kept: its last events come while the view is being
    // destroyed, when the view can no longer be asked for it.
    if (watched == m_viewport.data()) {
        switch (event->type()) {
        case QEvent::MouseMove:
            setHovered(at(static_cast<QMouseEvent*>(event)->position().toPoint()));
            return false;
        case QEvent::MouseButtonPress:
        // A quick second click on the button is a second click, not an opening.
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            return press(mouse->position().toPoint(), mouse->button());
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            return release(mouse->position().toPoint(), mouse->button());
        }
        default:
            return false;
        }
    }
    if (watched == m_view) {
        if (event->type() == QEvent::Leave)
            setHovered({});
        else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (keyPress(key->key(), key->modifiers())) {
                event->accept();
                return true;
            }
        }
    }
    return false;
}

} // namespace vt
