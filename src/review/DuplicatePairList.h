#pragma once

#include "review/TagCleanupView.h"

#include <QPixmap>
#include <QWidget>

namespace vt {

/// The rows of "Possible duplicates", painted rather than built of widgets: a
/// large vocabulary can hold thousands of pairs. Each row shows the tag that
/// would be kept, an arrow, the tag that would be folded into it, and a "Merge"
/// button; only the rows in sight are painted. The sheet decides what Merge does.
class DuplicatePairList : public QWidget {
    Q_OBJECT
public:
    explicit DuplicatePairList(QWidget* parent = nullptr);

    const QList<TagCleanupView::DuplicatePair>& pairs() const { return m_pairs; }
    /// Replaces every row (a reload's pairs are all new).
    void setPairs(QList<TagCleanupView::DuplicatePair> pairs);
    bool isWorking() const { return m_working; }
    /// While working, every Merge button is disabled.
    void setWorking(bool working);

    /// A tag as a row shows it: its name and its uses, "(5)".
    static QString usesText(const TagSuggestion& tag);
    /// Where the row's Merge button lies, in the list's coordinates.
    QRect mergeButtonRect(int row) const;
    /// Where the row lies.
    QRect rowRect(int row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

Q_SIGNALS:
    void mergeRequested(const vt::TagCleanupView::DuplicatePair& pair);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int rowAt(const QPoint& point) const;
    int rowHeight() const;
    QSize buttonSize() const;
    void paintRow(QPainter& painter, int row);
    int paintTag(QPainter& painter, const TagSuggestion& tag, int x, const QRect& row, int maximumWidth);

    QList<TagCleanupView::DuplicatePair> m_pairs;
    bool m_working = false;
    int m_hoveredButton = -1;
    int m_pressedButton = -1;
    QPixmap m_arrow;
};

} // namespace vt
