#pragma once

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>

#include <functional>

class QAbstractItemView;
class QWidget;

namespace vt {

/// A button that a delegate paints in the rows of an item view, where no widget
/// stands behind it: follows the pointer over it, its press and its click, and
/// the keys that press the current row's button, and reports them; the view's
/// delegate draws the hovered and pressed states, and the view acts on a click.
/// Events it does not take go on to the view. Main thread only.
class PaintedRowButton : public QObject {
    Q_OBJECT
public:
    /// When the button acts.
    enum class Acts {
        /// On a press and a release over the same button, as a push button. The
        /// press makes the row the keyboard's current one, as a click elsewhere on it does.
        onClick,
        /// On the press, as a pull-down that opens its menu.
        onPress,
    };

    struct Behaviour {
        /// Where the row's button lies, in the viewport's coordinates.
        std::function<QRect(const QModelIndex& row)> place;
        /// Whether a row has a button; every row when unset.
        std::function<bool(const QModelIndex& row)> has;
        /// Whether the button takes a press of the mouse now; always when unset. A
        /// press it does not take goes on to the view. The keys are not asked about:
        /// the view decides what a click on a disabled button does.
        std::function<bool(const QModelIndex& row)> enabled;
        Acts acts = Acts::onClick;
        /// The keys that click the current row's button, without modifiers (the keypad aside).
        QList<int> keys{Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space};
    };

    /// Watches `view` and its viewport; owned by `view`.
    PaintedRowButton(QAbstractItemView* view, Behaviour behaviour);

    /// The row whose button lies under `point`, in the viewport's coordinates; invalid for none.
    QModelIndex at(const QPoint& point) const;
    /// The row whose button is under the pointer; invalid for none.
    QModelIndex hovered() const { return m_hovered; }
    /// The row whose button is held down; invalid for none.
    QModelIndex pressed() const { return m_pressed; }
    /// Forgets the hovered and the pressed button, as before the rows are replaced.
    void clear();
    /// Lets go of a press, so that its release clicks nothing.
    void cancelPress();

Q_SIGNALS:
    void hoveredChanged(const QModelIndex& row);
    void pressedChanged(const QModelIndex& row);
    /// The row's button was clicked, or the current row's by one of the keys.
    void clicked(const QModelIndex& row);
    /// The menu key was pressed on the current row, which has a button.
    void menuRequested(const QModelIndex& row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool hasButton(const QModelIndex& row) const;
    bool press(const QPoint& point, Qt::MouseButton button);
    bool release(const QPoint& point, Qt::MouseButton button);
    bool keyPress(int key, Qt::KeyboardModifiers modifiers);
    void setHovered(const QModelIndex& row);
    void setPressed(const QModelIndex& row);

    QAbstractItemView* m_view;
    QPointer<QWidget> m_viewport;
    Behaviour m_behaviour;
    QPersistentModelIndex m_hovered;
    QPersistentModelIndex m_pressed;
};

} // namespace vt
