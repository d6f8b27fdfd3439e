#pragma once

#include "review/DuplicatePairModel.h"

#include "ui/SheetRowList.h"

class QMenu;

namespace vt {

class DuplicatePairDelegate;
class PaintedRowButton;

/// The rows of "Possible duplicates", painted by DuplicatePairDelegate from
/// DuplicatePairModel: a large vocabulary can hold thousands of pairs. Each row
/// shows the tag that would be kept, an arrow, the tag that would be folded into
/// it, and a "Merge" button. Every row is an item the arrow keys move to and a
/// screen reader names; Return, Enter or Space merges the current row's pair, and
/// its menu (right button or the menu key) offers "Merge". The list only reports
/// the request; the sheet decides what Merge does. The list is as tall as its
/// rows: the sheet scrolls it.
class DuplicatePairList : public SheetRowList {
    Q_OBJECT
public:
    using DuplicatePair = DuplicatePairModel::DuplicatePair;

    explicit DuplicatePairList(QWidget* parent = nullptr);

    const DuplicatePairModel& model() const { return m_model; }
    const QList<DuplicatePair>& pairs() const { return m_model.pairs(); }
    /// Replaces every row and fits the list's height to them.
    void setPairs(QList<DuplicatePair> pairs);
    bool isWorking() const { return m_working; }
    /// While working, every Merge button and menu item is disabled.
    void setWorking(bool working);

    /// A tag as a row shows it: its name and its uses, "(5)".
    static QString usesText(const TagSuggestion& tag) { return DuplicatePairModel::usesText(tag); }
    /// Where the row's Merge button lies, in the viewport's coordinates.
    QRect mergeButtonRect(int row) const;
    /// Where the row's painted part lies, in the viewport's coordinates.
    QRect rowRect(int row) const;
    /// Asks for the row's merge; nothing while working.
    void requestMerge(int row);
    /// The menu of a row: "Merge", disabled while working.
    QMenu* pairMenu(int row);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void mergeRequested(const vt::TagCleanupSession::DuplicatePair& pair);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    QRect shownRect(const QModelIndex& row) const override { return rowRect(row.row()); }

private:
    /// Opens the row's menu under its Merge button, as the keyboard asks for it.
    void openPairMenu(int row);

    DuplicatePairModel m_model;
    DuplicatePairDelegate* m_delegate;
    PaintedRowButton* m_mergeButton;
    bool m_working = false;
    QMenu* m_menu = nullptr;
    QAction* m_mergeAction = nullptr;
    int m_menuRow = -1;
};

} // namespace vt
