/*
 * Joins the model, the delegate and a helper that turns mouse and key input on a row into hover,
 * press, click and menu signals. A click and the menu's action both end in requestMerge(), which
 * checks the row and the working state and then emits the pair. Nothing is removed here after a
 * merge: rows change when the owner calls setPairs().
 */
#include "review/DuplicatePairList.h"

#include "review/DuplicatePairDelegate.h"
#include "ui/IconProvider.h"
#include "ui/PaintedRowButton.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QMenu>

namespace vt {

DuplicatePairList::DuplicatePairList(QWidget* parent)
    : SheetRowList(QStringLiteral("duplicatePairList"), tr("Possible duplicates"), parent)
    , m_delegate(new DuplicatePairDelegate(this))
{
    // The symbol is recorded on the list; its picture is drawn in every row.
    setProperty(IconProvider::symbolProperty, QStringLiteral("arrow.left"));
    setRows(&m_model, m_delegate);
    PaintedRowButton::Behaviour merge;
    // Both callbacks compute their answer when called, so a new layout or working state needs no
    // push to the button.
    merge.place = [this](const QModelIndex& index) { return mergeButtonRect(index.row()); };
    merge.enabled = [this](const QModelIndex&) { return !m_working; };
    m_mergeButton = new PaintedRowButton(this, std::move(merge));
    // An invalid index has row -1, which matches no row and so ends the hover or press.
    connect(m_mergeButton, &PaintedRowButton::hoveredChanged, this, [this](const QModelIndex& index) { m_delegate->setHoveredRow(index.row()); });
    connect(m_mergeButton, &PaintedRowButton::pressedChanged, this, [this](const QModelIndex& index) { m_delegate->setPressedRow(index.row()); });
    connect(m_mergeButton, &PaintedRowButton::clicked, this, [this](const QModelIndex& index) { requestMerge(index.row()); });
    connect(m_mergeButton, &PaintedRowButton::menuRequested, this, [this](const QModelIndex& index) { openPairMenu(index.row()); });
}

// The button is cleared before its rows are replaced, and the height is fitted once the new ones
// are in.
void DuplicatePairList::setPairs(QList<DuplicatePair> pairs)
{
    m_mergeButton->clear();
    m_model.setPairs(std::move(pairs));
    fitHeight();
}

void DuplicatePairList::setWorking(bool working)
{
    if (working == m_working)
        return;
    m_working = working;
    // The delegate holds its own copy for painting, and its setter does not repaint; hence the
    // viewport update at the end.
    m_delegate->setWorking(working);
    m_mergeButton->cancelPress();
    if (m_mergeAction)
        m_mergeAction->setEnabled(!working);
    viewport()->update();
}

QSize DuplicatePairList::sizeHint() const
{
    // Reports the current height, so fitHeight() has to run before a layout can see a change of
    // rows.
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

void DuplicatePairList::requestMerge(int row)
{
    if (m_working || row < 0 || row >= m_model.rowCount())
        return;
    // The signal carries a reference into the model's list, which lasts until the pairs are
    // replaced.
    Q_EMIT mergeRequested(m_model.pair(row));
}

// One menu, built on the first call, serves every row; m_menuRow tells which. A reset sets it to
// -1, so a late trigger does nothing.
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

void DuplicatePairList::openPairMenu(int row)
{
    // pairMenu() comes first because it creates m_mergeAction. Preselecting the action lets Return
    // choose it at once.
    pairMenu(row)->popup(viewport()->mapToGlobal(mergeButtonRect(row).bottomLeft()));
    if (m_mergeAction->isEnabled())
        m_menu->setActiveAction(m_mergeAction);
}

void DuplicatePairList::contextMenuEvent(QContextMenuEvent* event)
{
    const bool mouse = event->reason() == QContextMenuEvent::Mouse;
    const QModelIndex index = mouse ? indexAt(event->pos()) : currentIndex();
    if (index.isValid()) {
        setCurrentIndex(index);
        if (mouse)
            pairMenu(index.row())->popup(event->globalPos());
        else
            openPairMenu(index.row());
    }
    // Accepted even where there is no row, so the event does not go on to the parent.
    event->accept();
}

void DuplicatePairList::changeEvent(QEvent* event)
{
    // A font or style change can alter the row height, a palette change the arrow's tint.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        m_delegate->updateArrow();
        fitHeight();
    }
    SheetRowList::changeEvent(event);
}

} // namespace vt
