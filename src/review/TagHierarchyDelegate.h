#pragma once

#include <QStyledItemDelegate>

#include <memory>

class QToolButton;

namespace vt {

/// Paints a row of the "Manage Tags" tag list the way a row of widgets would
/// lay it out: the colour dot, the name over its ancestors, the uses, and at
/// the right end the parent pull-down as a flat tool button.
class TagHierarchyDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TagHierarchyDelegate(QObject* parent = nullptr);
    ~TagHierarchyDelegate() override;

    /// The space below each row.
    static constexpr int rowGap = 2;

    /// Where the row's pull-down lies within `rowRect`.
    QRect buttonRect(const QRect& rowRect, const QModelIndex& index) const;
    /// Draws as hovered or as disabled.
    void setHoveredRow(int row) { m_hoveredRow = row; }
    void setWorking(bool working) { m_working = working; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QSize buttonSize(const QModelIndex& index) const;

    // A button never shown: it measures and styles the painted pull-downs, so they
    // match a real one.
    std::unique_ptr<QToolButton> m_button;
    int m_hoveredRow = -1;
    bool m_working = false;
};

} // namespace vt
