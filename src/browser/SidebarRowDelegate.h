#pragma once

#include <QStyledItemDelegate>

namespace vt {

/// Draws the sidebar's rows from SidebarModel's roles: section headers, rows
/// with a leading symbol or tag dot, a one-line title and a trailing count,
/// spinner or symbol, and the show-all button row. Titles are drawn as plain
/// text, never as markup.
class SidebarRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    /// The spinners' current step (BusyIndicator::steps per turn).
    void setSpinnerStep(int step) { m_spinnerStep = step; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int iconSize = 16;
    static constexpr int tagDotSize = 9;
    static constexpr int trailingSymbolSize = 14;

private:
    int m_spinnerStep = 0;
};

} // namespace vt
