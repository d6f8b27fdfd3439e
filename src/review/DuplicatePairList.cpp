#include "review/DuplicatePairList.h"

#include "review/DuplicatePairDelegate.h"
#include "ui/IconProvider.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>

namespace vt {

DuplicatePairList::DuplicatePairList(QWidget* parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("duplicatePairList"));
    setAccessibleName(tr("Possible duplicates"));
    // The symbol is recorded on the list; its picture is drawn in every row.
    setProperty(IconProvider::symbolProperty, QStringLiteral("arrow.left"));
    m_delegate = new DuplicatePairDelegate(this);
    setModel(&m_model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A Merge button under the pointer is drawn as hovered.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // The rows sit on the sheet as the sections around them do.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    fitHeight();
}

void DuplicatePairList::setPairs(QList<DuplicatePair> pairs)
{
    m_hoveredButton = m_pressedButton = -1;
    m_delegate->setHoveredRow(-1);
    m_delegate->setPressedRow(-1);
    m_model.setPairs(std::move(pairs));
    fitHeight();
}

void DuplicatePairList::fitHeight()
{
    int height = 0;
    const QStyleOptionViewItem option;
    for (int row = 0; row < m_model.rowCount(); ++row)
        height += m_delegate->sizeHint(option, m_model.index(row)).height();
    setFixedHeight(height);
    updateGeometry();
}

void DuplicatePairList::setWorking(bool working)
{
    if (working == m_working)
        return;
    m_working = working;
    m_delegate->setWorking(working);
    setPressedButton(-1);
    if (m_mergeAction)
        m_mergeAction->setEnabled(!working);
    viewport()->update();
}

QSize DuplicatePairList::sizeHint() const
{
    return {400, height()};
}

QSize DuplicatePairList::minimumSizeHint() const
{
    return {200, height()};
}

QRect DuplicatePairList::rowRect(int row) const
{
    const QModelIndex index = m_model.index(row);
    return DuplicatePairDelegate::pairRect(visualRect(index), index);
}

QRect DuplicatePairList::mergeButtonRect(int row) const
{
    const QModelIndex index = m_model.index(row);
    return m_delegate->mergeButtonRect(visualRect(index), index);
}

int DuplicatePairList::buttonRowAt(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    return index.isValid() && mergeButtonRect(index.row()).contains(point) ? index.row() : -1;
}

void DuplicatePairList::requestMerge(int row)
{
    if (m_working || row < 0 || row >= m_model.rowCount())
        return;
    Q_EMIT mergeRequested(m_model.pair(row));
}

QMenu* DuplicatePairList::pairMenu(int row)
{
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("pairMenu"));
        m_mergeAction = m_menu->addAction(tr("Merge"));
        m_mergeAction->setObjectName(QStringLiteral("mergeAction"));
        connect(m_mergeAction, &QAction::triggered, this, [this] {
            // The pairs may have been reloaded while the menu was open.
            if (m_menuRow >= 0 && m_menuRow < m_model.rowCount())
                requestMerge(m_menuRow);
        });
        // A reload replaces every pair: an open menu speaks for none of them.
        connect(&m_model, &QAbstractItemModel::modelReset, m_menu, &QMenu::close);
        connect(&m_model, &QAbstractItemModel::modelReset, this, [this] { m_menuRow = -1; });
    }
    m_menuRow = row;
    m_mergeAction->setEnabled(!m_working);
    return m_menu;
}

void DuplicatePairList::setHoveredButton(int row)
{
    if (row == m_hoveredButton)
        return;
    m_hoveredButton = row;
    m_delegate->setHoveredRow(row);
    viewport()->update();
}

void DuplicatePairList::setPressedButton(int row)
{
    if (row == m_pressedButton)
        return;
    m_pressedButton = row;
    m_delegate->setPressedRow(row);
    viewport()->update();
}

void DuplicatePairList::mousePressEvent(QMouseEvent* event)
{
    const int row = buttonRowAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && !m_working && row >= 0) {
        // The row becomes the keyboard's current one, as a click elsewhere on it makes it.
        setCurrentIndex(m_model.index(row));
        setPressedButton(row);
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void DuplicatePairList::mouseReleaseEvent(QMouseEvent* event)
{
    const int pressed = m_pressedButton;
    if (pressed < 0 || event->button() != Qt::LeftButton) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    setPressedButton(-1);
    // A click is a press and a release on the same enabled button.
    if (buttonRowAt(event->position().toPoint()) == pressed)
        requestMerge(pressed);
}

void DuplicatePairList::mouseMoveEvent(QMouseEvent* event)
{
    setHoveredButton(buttonRowAt(event->position().toPoint()));
    QListView::mouseMoveEvent(event);
}

void DuplicatePairList::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A quick second click on a Merge button is a second click, not an opening.
    if (buttonRowAt(event->position().toPoint()) >= 0) {
        mousePressEvent(event);
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void DuplicatePairList::leaveEvent(QEvent* event)
{
    setHoveredButton(-1);
    QListView::leaveEvent(event);
}

void DuplicatePairList::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Acts on the row, never on the sheet's default button.
            if (event->modifiers() & ~Qt::KeypadModifier)
                break;
            requestMerge(current.row());
            event->accept();
            return;
        case Qt::Key_Menu:
            pairMenu(current.row())->popup(viewport()->mapToGlobal(mergeButtonRect(current.row()).bottomLeft()));
            if (m_mergeAction->isEnabled())
                m_menu->setActiveAction(m_mergeAction);
            event->accept();
            return;
        default:
            break;
        }
    }
    QListView::keyPressEvent(event);
}

void DuplicatePairList::contextMenuEvent(QContextMenuEvent* event)
{
    const bool mouse = event->reason() == QContextMenuEvent::Mouse;
    const QModelIndex index = mouse ? indexAt(event->pos()) : currentIndex();
    if (index.isValid()) {
        setCurrentIndex(index);
        QMenu* menu = pairMenu(index.row());
        menu->popup(mouse ? event->globalPos() : viewport()->mapToGlobal(mergeButtonRect(index.row()).bottomLeft()));
        if (!mouse && m_mergeAction->isEnabled())
            menu->setActiveAction(m_mergeAction);
    }
    event->accept();
}

void DuplicatePairList::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    if (!current.isValid() || !hasFocus())
        return;
    // The list is as tall as its rows: the sheet's scroll area brings the row walked to into sight.
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(ancestor);
        if (area && area->widget() && area->widget()->isAncestorOf(this)) {
            const QRect row = rowRect(current.row());
            const QPoint centre = viewport()->mapTo(area->widget(), row.center());
            area->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + 1);
            return;
        }
    }
}

void DuplicatePairList::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        m_delegate->updateArrow();
        fitHeight();
    }
    QListView::changeEvent(event);
}

} // namespace vt
