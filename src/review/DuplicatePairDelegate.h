#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>

namespace vt {

struct TagSuggestion;

/// Paints a row of "Possible duplicates": on a faint rounded background, the tag
/// that would be kept, an arrow, the tag that would be folded into it, and at the
/// right end a "Merge" push button drawn by the style. Rows after the first sit
/// 10 pixels below the one before; the gap is the top of the row's own height.
class DuplicatePairDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DuplicatePairDelegate(QWidget* view);

    /// The space between two rows.
    static constexpr int rowGap = 10;

    /// The row's painted part within the item's rect `itemRect` (its gap left out).
    static QRect pairRect(const QRect& itemRect, const QModelIndex& index);
    /// Where the row's Merge button lies within the item's rect `itemRect`.
    QRect mergeButtonRect(const QRect& itemRect, const QModelIndex& index) const;

    /// Draws the row's button as hovered, as pressed, or every button as disabled.
    void setHoveredRow(int row) { m_hoveredRow = row; }
    void setPressedRow(int row) { m_pressedRow = row; }
    void setWorking(bool working) { m_working = working; }
    /// Tints the arrow afresh (after a change of palette or style).
    void updateArrow();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int pairHeight() const;
    QSize buttonSize() const;
    int paintTag(QPainter& painter, const QPalette& palette, const TagSuggestion& tag, int x, const QRect& row, int maximumWidth) const;

    QWidget* m_view;
    QPixmap m_arrow;
    int m_hoveredRow = -1;
    int m_pressedRow = -1;
    bool m_working = false;
};

} // namespace vt
