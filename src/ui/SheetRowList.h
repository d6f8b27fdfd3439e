#pragma once

#include <QListView>

namespace vt {

/// A list of rows painted by its delegate that sits on a sheet among other
/// sections: no frame, no scroll bars, no selection, its rows drawn on the
/// sheet's own background. It is as tall as its rows and the sheet scrolls it,
/// bringing the row the keyboard walks to into sight. Subclasses set the model
/// and the delegate, then call fitHeight() whenever the rows change.
class SheetRowList : public QListView {
    Q_OBJECT
public:
    /// `accessibleName` names the whole list for a screen reader.
    SheetRowList(const QString& objectName, const QString& accessibleName, QWidget* parent = nullptr);

protected:
    /// Shows `model`'s rows, painted by `delegate`, and fits the height to them.
    void setRows(QAbstractItemModel* model, QAbstractItemDelegate* delegate);
    /// Makes the list exactly as tall as the delegate's rows.
    void fitHeight();
    /// The part of the row the sheet brings into sight; the whole row unless overridden.
    virtual QRect shownRect(const QModelIndex& row) const { return visualRect(row); }

    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

} // namespace vt
