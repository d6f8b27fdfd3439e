#pragma once

#include <QStyledItemDelegate>

namespace vt {

class ClipCollectionView;

/// Paints the grid's tiles whole (ClipCell) and shows their help texts by region. Belongs
/// to one ClipCollectionView, whose tile size, thumbnails and cell it reads.
class ClipCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ClipCellDelegate(ClipCollectionView& view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    /// Whether a tile with its clip's record was painted since the last call.
    bool takePaintedRecord();

private:
    ClipCollectionView& m_view;
    mutable bool m_paintedRecord = false;
};

} // namespace vt
