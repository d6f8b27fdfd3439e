#include "ui/SheetRowList.h"

#include <QScrollArea>

namespace vt {

SheetRowList::SheetRowList(const QString& objectName, const QString& accessibleName, QWidget* parent)
    : QListView(parent)
{
    setObjectName(objectName);
    setAccessibleName(accessibleName);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A painted button under the pointer is drawn as hovered.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // The rows sit on the sheet as the sections around them do.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SheetRowList::setRows(QAbstractItemModel* model, QAbstractItemDelegate* delegate)
{
    setModel(model);
    setItemDelegate(delegate);
    fitHeight();
}

void SheetRowList::fitHeight()
{
    int height = 0;
    if (model() && itemDelegate()) {
        const QStyleOptionViewItem option;
        for (int row = 0; row < model()->rowCount(rootIndex()); ++row)
            height += itemDelegate()->sizeHint(option, model()->index(row, 0, rootIndex())).height();
    }
    setFixedHeight(height);
    updateGeometry();
}

void SheetRowList::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    if (!current.isValid() || !hasFocus())
        return;
    // The list is as tall as its rows: the sheet's scroll area brings the row walked to into sight.
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(ancestor);
        if (area && area->widget() && area->widget()->isAncestorOf(this)) {
            const QRect row = shownRect(current);
            const QPoint centre = viewport()->mapTo(area->widget(), row.center());
            area->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + 1);
            return;
        }
    }
}

} // namespace vt
