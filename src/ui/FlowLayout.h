#pragma once

#include <QLayout>
#include <QList>
#include <QSize>

#include <optional>

namespace vt {

/// Lines its items up from left to right at their ideal sizes (size hints) and starts a new
/// row whenever the next one would not fit into the width; rows sit `lineSpacing` apart,
/// leading-aligned, their items aligned to the row's top. An item wider than the width gets
/// a row of its own. Hidden widgets take no place. Rows are worked out anew in each pass.
class FlowLayout : public QLayout {
    Q_OBJECT
public:
    /// One row: the positions of its items (in item order), their widths added up with
    /// `spacing` between each two, the tallest item's height, and whether it is the first.
    struct Row {
        QList<int> indices;
        int width = 0;
        int height = 0;
        bool isFirst = true;

        bool operator==(const Row&) const = default;
    };

    /// `spacing` between neighbours of one row, `lineSpacing` between rows.
    FlowLayout(int spacing, int lineSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    int spacing() const override { return m_spacing; }
    void setSpacing(int spacing) override;
    int lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(int lineSpacing);

    /// Breaks items of the given ideal sizes into rows no wider than `maxWidth` (none:
    /// unlimited, one row); a row is never empty.
    static QList<Row> rows(const QList<QSize>& sizes, std::optional<int> maxWidth, int spacing);
    /// The size of the items laid out for a proposed width: that width (else the widest
    /// row, 0 without items) by the rows' heights with `lineSpacing` between them.
    static QSize measure(const QList<QSize>& sizes, std::optional<int> proposedWidth, int spacing, int lineSpacing);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    /// All items in one row.
    QSize sizeHint() const override;
    /// The widest item, so a window is not made narrower than the longest item.
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    /// The shown items and their ideal sizes, in order.
    QList<QLayoutItem*> shownItems() const;
    static QList<QSize> idealSizes(const QList<QLayoutItem*>& items);
    QSize withMargins(QSize size) const;

    QList<QLayoutItem*> m_items;
    int m_spacing;
    int m_lineSpacing;
};

} // namespace vt
