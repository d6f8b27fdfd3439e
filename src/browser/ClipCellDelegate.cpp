/*
 * Paints the clip grid's tiles by fetching each row's record, marks, still and finished picture
 * from the view and handing them to the view's ClipCell, and answers tooltip events with the
 * view's help text for the pointer's position.
 */
#include "browser/ClipCellDelegate.h"

#include "browser/ClipCollectionView.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <utility>

namespace vt {

ClipCellDelegate::ClipCellDelegate(ClipCollectionView& view)
    : QStyledItemDelegate(&view)
    , m_view(view)
{
}

void ClipCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    const QRectF tile = m_view.tileRect(row);
    const AssetListItem* item = m_view.clips().item(row);
    const bool isSelected = option.state.testFlag(QStyle::State_Selected);
    const bool isDuplicate = item && m_view.clips().isDuplicate(*item);
    // A row without a record paints an empty frame and leaves the flag alone, so it does not make
    // the view emit tilesPainted.
    if (item)
        m_paintedRecord = true;
    painter->save();
    // A tile never draws over its neighbours, whatever its texts measure.
    painter->setClipRect(tile.adjusted(-1, -1, 1, 1), Qt::IntersectClip);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
    // Must run before tilePicture(): it may put the still into the view's cache during this very
    // paint, and tilePicture() returns nothing without one.
    const ThumbnailPainter::State thumbnail = m_view.thumbnailState(row);
    m_view.cell().paint(*painter, tile, item, isSelected, isDuplicate, thumbnail, m_view.tilePicture(row, ratio),
                        option.palette);
    painter->restore();
}

bool ClipCellDelegate::takePaintedRecord()
{
    return std::exchange(m_paintedRecord, false);
}

QSize ClipCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The tile plus the margin around it.
    return m_view.gridSize();
}

bool ClipCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = m_view.toolTipAt(event->pos());
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        // Handled even without a text, so the base class never shows a tooltip of its own.
        return true;
    }
    QToolTip::showText(event->globalPos(), text, view->viewport());
    return true;
}

} // namespace vt
