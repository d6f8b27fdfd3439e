/*
 * Checks a wrapping layout in three stages. The static functions rows and measure are tested on
 * plain sizes, without widgets: one splits items into rows, the other gives the total size. The
 * last test lays out real widgets and compares their geometry, which adds margins and a hidden
 * item to the same rules.
 */
#include "ui/FlowLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

using vt::FlowLayout;
using Row = FlowLayout::Row;

namespace {

// A widget whose ideal size is `size`.
QWidget* box(QWidget* parent, QSize size)
{
    auto* widget = new QWidget(parent);
    // A plain QWidget has no size hint of its own, so the fixed minimum and maximum give the
    // layout its size.
    widget->setFixedSize(size);
    return widget;
}

} // namespace

TEST(FlowLayoutTest, RowsBreakOnlyWhenTheNextItemWouldPassTheWidth)
{
    // With a gap of 10, 40 + 10 + 50 = 100 just fits a width of 100, while 51 makes 101 and
    // breaks.
    struct Case {
        const char* what;
        QList<QSize> sizes;
        // Empty means no limit. Zero is a real limit that nothing fits, yet each row still takes
        // one item, so no row is empty.
        std::optional<int> width;
        // A row holds item indexes, its width with gaps, its tallest item's height and a flag that
        // is true for the first row.
        QList<Row> rows;
    } const cases[] = {
        {"no items", {}, 100, {}},
        {"exact fit stays in the row", {{40, 10}, {50, 20}}, 100, {{{0, 1}, 100, 20, true}}},
        {"one point over starts a new row", {{40, 10}, {51, 20}}, 100, {{{0}, 40, 10, true}, {{1}, 51, 20, false}}},
        {"too wide alone, next starts another row",
         {{30, 10}, {150, 25}, {20, 5}},
         100,
         {{{0}, 30, 10, true}, {{1}, 150, 25, false}, {{2}, 20, 5, false}}},
        {"too wide as the first item", {{150, 25}, {20, 5}}, 100, {{{0}, 150, 25, true}, {{1}, 20, 5, false}}},
        {"no width: one row", {{300, 10}, {400, 30}, {500, 20}}, std::nullopt, {{{0, 1, 2}, 1220, 30, true}}},
        {"three rows", {{60, 20}, {60, 30}, {30, 10}, {30, 15}, {90, 5}}, 130, {{{0, 1}, 130, 30, true}, {{2, 3}, 70, 15, false}, {{4}, 90, 5, false}}},
        {"zero width still takes one item per row", {{10, 10}, {10, 10}}, 0, {{{0}, 10, 10, true}, {{1}, 10, 10, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FlowLayout::rows(c.sizes, c.width, 10), c.rows);
    }
}

TEST(FlowLayoutTest, MeasuredSizeIsTheProposedWidthByTheRowsWithGapsBetween)
{
    struct Case {
        const char* what;
        QList<QSize> sizes;
        std::optional<int> width;
        QSize size;
    } const cases[] = {
        {"two rows of 20 and 30", {{60, 20}, {60, 30}}, 100, {100, 58}},
        {"narrow content keeps the proposed width", {{50, 20}, {60, 20}}, 300, {300, 20}},
        {"no width: the one row's width", {{50, 20}, {60, 25}}, std::nullopt, {120, 25}},
        {"no items with a width", {}, 80, {80, 0}},
        {"no items without a width", {}, std::nullopt, {0, 0}},
        {"overflowing item", {{250, 40}}, 100, {100, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Items are 10 apart and rows 8 apart: 60 + 10 + 60 passes 100, so the height is 20 + 8 +
        // 30 = 58. A proposed width is returned unchanged, whether the content is narrower or
        // wider.
        EXPECT_EQ(FlowLayout::measure(c.sizes, c.width, 10, 8), c.size);
    }
}

TEST(FlowLayoutTest, PlacesItemsAtTheTopLeftOfTheirRowsInsideTheWidget)
{
    QWidget host;
    auto* layout = new FlowLayout(5, 6, &host);
    layout->setContentsMargins(2, 3, 2, 3);
    QWidget* short1 = box(&host, {40, 10});
    QWidget* tall = box(&host, {50, 30});
    QWidget* wide = box(&host, {200, 12});
    QWidget* hidden = box(&host, {30, 30});
    QWidget* last = box(&host, {20, 8});
    for (QWidget* widget : {short1, tall, hidden, wide, last})
        layout->addWidget(widget);
    // It sits between tall and wide. If it were counted, 40 + 5 + 50 + 5 + 30 = 130 would not fit,
    // and it would push the later items down.
    hidden->hide();

    // The side margins leave 100 of the 104. The first two items take 95, then wide and last each
    // get a row.
    EXPECT_EQ(layout->heightForWidth(104), 3 + 30 + 6 + 12 + 6 + 8 + 3);
    // The hint puts all visible items in one row; the minimum needs room just for the widest and
    // the tallest item.
    EXPECT_EQ(layout->sizeHint(), QSize(2 + 40 + 5 + 50 + 5 + 200 + 5 + 20 + 2, 3 + 30 + 3));
    EXPECT_EQ(layout->minimumSize(), QSize(2 + 200 + 2, 3 + 30 + 3));

    // The height of 200 is more than needed. Rows stay at the top and items keep their own
    // heights.
    layout->setGeometry(QRect(0, 0, 104, 200));
    // Row one: both tops at the row's top, 5 apart.
    EXPECT_EQ(short1->geometry(), QRect(2, 3, 40, 10));
    EXPECT_EQ(tall->geometry(), QRect(47, 3, 50, 30));
    // Row two: the too-wide item alone at the left edge, sticking out on the right;
    // it starts the tallest item's height plus the line spacing lower.
    EXPECT_EQ(wide->geometry(), QRect(2, 3 + 30 + 6, 200, 12));
    EXPECT_EQ(last->geometry(), QRect(2, 3 + 30 + 6 + 12 + 6, 20, 8));

    // A wider host takes everything into fewer rows.
    layout->setGeometry(QRect(0, 0, 400, 200));
    EXPECT_EQ(wide->geometry().topLeft(), QPoint(2 + 40 + 5 + 50 + 5, 3));
    EXPECT_EQ(last->geometry().topLeft(), QPoint(2 + 40 + 5 + 50 + 5 + 200 + 5, 3));
}
