/*
 * Breaks items into rows and places them, with the arithmetic kept in static functions that work
 * on plain sizes. heightForWidth and setGeometry both start from shownItems and idealSizes and go
 * through rows, so the height promised for a width matches the rows that are then filled. No
 * result is stored: a change to the items or gaps just calls invalidate, so that Qt asks again.
 * The layout owns its items until takeAt hands one out.
 */
#include "ui/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <limits>

namespace vt {

FlowLayout::FlowLayout(int spacing, int lineSpacing, QWidget* parent)
    : QLayout(parent)
    , m_spacing(spacing)
    , m_lineSpacing(lineSpacing)
{
}

FlowLayout::~FlowLayout()
{
    // takeAt gives up ownership and returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::setSpacing(int spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    invalidate();
}

void FlowLayout::setLineSpacing(int lineSpacing)
{
    if (lineSpacing == m_lineSpacing)
        return;
    m_lineSpacing = lineSpacing;
    invalidate();
}

QList<FlowLayout::Row> FlowLayout::rows(const QList<QSize>& sizes, std::optional<int> maxWidth, int spacing)
{
    QList<Row> rows;
    Row current;
    for (int i = 0; i < sizes.size(); ++i) {
        const QSize size = sizes[i];
        // A row's first item goes in unchecked, so one wider than maxWidth is still placed and no
        // row is empty.
        if (current.indices.isEmpty()) {
            current.indices.append(i);
            current.width = size.width();
            current.height = size.height();
            continue;
        }
        // 64-bit, so that huge hints cannot wrap round and "fit".
        const qint64 candidate = qint64(current.width) + spacing + size.width();
        // With widths 40, 30 and 50, spacing 5 and maxWidth 80, the second makes 75 and fits; the
        // third would make 130 and starts a new row.
        if (!maxWidth || candidate <= *maxWidth) {
            current.indices.append(i);
            current.width = int(std::min<qint64>(candidate, std::numeric_limits<int>::max()));
            current.height = std::max(current.height, size.height());
            continue;
        }
        rows.append(current);
        current = Row{{i}, size.width(), size.height(), false};
    }
    if (!current.indices.isEmpty())
        rows.append(current);
    return rows;
}

QSize FlowLayout::measure(const QList<QSize>& sizes, std::optional<int> proposedWidth, int spacing, int lineSpacing)
{
    const QList<Row> broken = rows(sizes, proposedWidth, spacing);
    int height = 0;
    int widest = 0;
    for (const Row& row : broken) {
        height += row.height + (row.isFirst ? 0 : lineSpacing);
        widest = std::max(widest, row.width);
    }
    // An item wider than the proposed width does not widen the result: 120 in 80 still reports 80.
    return QSize(proposedWidth ? *proposedWidth : widest, height);
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // Margins larger than the width leave 0 here, not a negative width for the rows.
    const int inner = std::max(0, width - margins.left() - margins.right());
    return measure(idealSizes(shownItems()), inner, m_spacing, m_lineSpacing).height() + margins.top()
           + margins.bottom();
}

QSize FlowLayout::sizeHint() const
{
    return withMargins(measure(idealSizes(shownItems()), std::nullopt, m_spacing, m_lineSpacing));
}

QSize FlowLayout::minimumSize() const
{
    // The height is that of the tallest single item; the wrapped height depends on the width and
    // comes from heightForWidth.
    int widest = 0;
    int tallest = 0;
    for (const QSize& size : idealSizes(shownItems())) {
        widest = std::max(widest, size.width());
        tallest = std::max(tallest, size.height());
    }
    return withMargins(QSize(widest, tallest));
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Row indices count within this filtered list, not within m_items, so sizes and placing must
    // use the same list.
    const QList<QLayoutItem*> items = shownItems();
    const QList<Row> broken = rows(idealSizes(items), area.width(), m_spacing);
    int y = area.top();
    for (const Row& row : broken) {
        if (!row.isFirst)
            y += m_lineSpacing;
        int x = area.left();
        for (int index : row.indices) {
            // Measured again, as placing proposes exactly the ideal size.
            const QSize size = items[index]->sizeHint();
            items[index]->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + m_spacing;
        }
        y += row.height;
    }
}

QList<QLayoutItem*> FlowLayout::shownItems() const
{
    // An item holding a hidden widget reports itself empty; leaving it out here also drops its
    // spacing.
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            shown.append(item);
    return shown;
}

QList<QSize> FlowLayout::idealSizes(const QList<QLayoutItem*>& items)
{
    QList<QSize> sizes;
    sizes.reserve(items.size());
    for (const QLayoutItem* item : items)
        sizes.append(item->sizeHint());
    return sizes;
}

QSize FlowLayout::withMargins(QSize size) const
{
    const QMargins margins = contentsMargins();
    return size.grownBy(margins);
}

} // namespace vt
