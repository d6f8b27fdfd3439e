/*
 * Checks the geometry and text handling of the inspector's titled section and of its two-column
 * fact grid. Each test puts real widgets in a window, waits for it to be exposed and then compares
 * positions, since sizes mean nothing before the layout has run. The fixture's show() gives a grid
 * a window of fixed width for the row and wrapping tests. The last test builds its own resizable
 * windows, because there the question is whether a long value pushes the window wider.
 */
#include "inspector/InspectorFactGrid.h"
#include "inspector/InspectorSection.h"
#include "inspector/InspectorSectionHeader.h"
#include "support-ui/Screenshots.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vt {
namespace {

// The y of a label's first text baseline, in `ancestor`'s coordinates.
int firstBaseline(const QLabel* label, const QWidget* ancestor)
{
    // Counts from the top of the contents rectangle, so it holds for text that starts there. Two
    // labels with different fonts or heights can then be compared by the line their text stands
    // on.
    const QRect contents = label->contentsRect();
    return label->mapTo(ancestor, QPoint(0, contents.top())).y() + QFontMetrics(label->font()).ascent();
}

TEST(InspectorSection, ShowsItsTitleInCapitalsAboveItsContent)
{
    // The section takes the label over as its child, as the parent check below shows, so the test
    // does not delete it.
    auto* content = new QLabel(QStringLiteral("content"));
    InspectorSection section(QStringLiteral("Capture"), content);
    section.resize(300, 100);
    section.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));

    InspectorSectionHeader* header = section.header();
    EXPECT_EQ(header->text(), QStringLiteral("Capture")) << "the title stays as given";
    EXPECT_EQ(header->font().capitalization(), QFont::AllUppercase);
    EXPECT_EQ(header->font().weight(), QFont::DemiBold);
    EXPECT_LT(header->font().pointSizeF(), QApplication::font().pointSizeF());
    EXPECT_EQ(header->textFormat(), Qt::PlainText);
    // The colour is the text colour made partly transparent, so an alpha below 1 is what tells it
    // from ordinary text.
    EXPECT_LT(header->palette().color(QPalette::WindowText).alphaF(), 1.0f) << "secondary style";

    EXPECT_EQ(section.content(), content);
    EXPECT_EQ(content->parentWidget(), &section);
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1. A header 15 high at
    // y 0 has its bottom at 14, and content at y 22 gives 22 - 14 - 1 = 7.
    EXPECT_EQ(content->geometry().top() - header->geometry().bottom() - 1, 7);
    EXPECT_EQ(header->x(), 0);
    EXPECT_EQ(content->x(), 0);
}

class InspectorFactGridTest : public ::testing::Test {
protected:
    // Without margins the grid spans the whole window, so the width passed to show() is the width
    // the grid has to work with.
    InspectorFactGridTest()
    {
        window.setLayout(new QVBoxLayout);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    // Puts a grid of `facts` in the fixture's window, which owns it from then on. The width is
    // fixed before the window is shown, and adjustSize() then lets the height follow the wrapped
    // rows. The result is laid out and ready to be measured. Meant for one call in each test, as a
    // second grid would join the first in the same layout.
    InspectorFactGrid* show(const QList<InspectorFact>& facts, int width)
    {
        auto* grid = new InspectorFactGrid(facts);
        window.layout()->addWidget(grid);
        window.setFixedWidth(width);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.adjustSize();
        QApplication::processEvents();
        return grid;
    }
    QWidget window;
};

TEST_F(InspectorFactGridTest, RowsInOrderWithLabelsInTheirColumnAndValuesAsPlainText)
{
    // The first value looks like markup and the last is empty: one must appear letter for letter,
    // the other must still have its row.
    const QList<InspectorFact> facts{
        {QStringLiteral("Camera"), QStringLiteral("<b>FX3</b> & co")},
        {QStringLiteral("Aperture"), QStringLiteral("f/2.8")},
        {QStringLiteral("ISO"), QStringLiteral("")},
    };
    InspectorFactGrid* grid = show(facts, 320);
    for (int row = 0; row < facts.size(); ++row) {
        const QLabel* label = grid->labelAt(row);
        const QLabel* value = grid->valueAt(row);
        ASSERT_TRUE(label && value);
        EXPECT_EQ(label->text(), facts[row].label);
        EXPECT_EQ(value->text(), facts[row].value);
        EXPECT_EQ(value->textFormat(), Qt::PlainText) << "catalogue text is never markup";
        EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_EQ(label->width(), InspectorFactGrid::labelWidth);
        EXPECT_TRUE(label->alignment() & Qt::AlignRight);
        // right() is the last column inside the label, so 1 is taken off again: a label 78 wide at
        // x 0 has its right edge at 77.
        EXPECT_EQ(value->x() - label->geometry().right() - 1, InspectorFactGrid::columnSpacing);
        EXPECT_EQ(value->geometry().right(), grid->width() - 1) << "the value fills the rest of the row";
        if (row > 0) {
            EXPECT_GT(label->y(), grid->labelAt(row - 1)->y()) << "rows follow the facts' order";
        }
    }
    // Two labels for each fact, so the three facts make six. A leftover or a skipped label would
    // change the count.
    EXPECT_EQ(grid->findChildren<QLabel*>().size(), 2 * facts.size()) << "exactly the facts given, empty values included";
}

TEST_F(InspectorFactGridTest, LongValueWrapsUnderItsColumnAndLabelKeepsTheFirstLine)
{
    const QString path = QStringLiteral("Footage/2024 Iceland/Day 3/Glacier walk with the drone over the lagoon/A001_C003.mov");
    const QList<InspectorFact> facts{
        {QStringLiteral("Path"), path},
        {QStringLiteral("A rather long label for its column"), QStringLiteral("1:02:05")},
        {QStringLiteral("Size"), QStringLiteral("1.2 GB")},
    };
    InspectorFactGrid* grid = show(facts, 260);

    const QLabel* value = grid->valueAt(0);
    const int lineHeight = QFontMetrics(value->font()).lineSpacing();
    EXPECT_GE(value->height(), 3 * lineHeight) << "wrapped onto several lines, never cut";
    // heightForWidth() is the height the wrapped text needs at the width it was given, so a
    // smaller label would cut lines off.
    EXPECT_GE(value->height(), value->heightForWidth(value->width()));
    EXPECT_EQ(firstBaseline(grid->labelAt(0), grid), firstBaseline(value, grid)) << "label on the value's first line";
    EXPECT_GT(grid->labelAt(1)->y(), value->geometry().bottom()) << "the next row starts below the whole value";

    // A long label wraps inside the 78-point column instead of widening it.
    const QLabel* longLabel = grid->labelAt(1);
    EXPECT_EQ(longLabel->width(), InspectorFactGrid::labelWidth);
    EXPECT_GT(longLabel->height(), QFontMetrics(longLabel->font()).lineSpacing());
    // Both values start at the same x, which shows that the long label did not push its own row's
    // value aside.
    EXPECT_EQ(grid->valueAt(1)->x(), grid->valueAt(0)->x());
    EXPECT_EQ(firstBaseline(longLabel, grid), firstBaseline(grid->valueAt(1), grid));
    // Either side of a row can be the taller one. Here the label wraps and its value does not, so
    // the gap is measured from the lower of the two bottoms to the higher of the next two tops.
    const int previousBottom = std::max(longLabel->geometry().bottom(), grid->valueAt(1)->geometry().bottom());
    EXPECT_EQ(std::min(grid->labelAt(2)->y(), grid->valueAt(2)->y()) - previousBottom - 1, InspectorFactGrid::rowSpacing)
        << "rows 6 points apart";
}

TEST(InspectorFactGrid, AnOverlongValueNeverWidensItsColumn)
{
    // One word without a break. At 320 pixels no wrapping between words can make it fit.
    const QString word = QString(1000, QLatin1Char('X'));
    const struct {
        const char* what;
        QString value;
        bool cut; // a word wider than the column: cut at its edge, whole on hover
    } cases[] = {
        {"a 1,000-character model name", word, true},
        {"a serial number after a word", QStringLiteral("Sony ") + word, true},
        {"1,000 characters of words", QStringLiteral("wide angle ").repeated(90), false},
    };
    const int width = 320;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A plain resize, not a fixed width: if the grid's minimum were wider than 320 the layout
        // would widen the window, and the width check below would catch it.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* grid = new InspectorFactGrid({{QStringLiteral("Camera"), c.value}, {QStringLiteral("ISO"), QStringLiteral("800")}});
        layout->addWidget(grid);
        // Takes up the spare height, so the rows keep their own heights in a window 600 high.
        layout->addStretch(1);
        window.resize(width, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The minimum is what could force a window wider, the size hint is what a container may
        // ask for. The hint has more room, up to 640 here.
        EXPECT_LE(grid->minimumSizeHint().width(), width);
        EXPECT_LE(grid->sizeHint().width(), width * 2) << "a splitter sizing the inspector by it would give it the window";
        EXPECT_EQ(window.width(), width);
        EXPECT_LE(grid->geometry().right(), width - 1);
        QLabel* value = grid->valueAt(0);
        EXPECT_EQ(value->text(), c.value) << "the whole value stays selectable";
        EXPECT_LE(value->geometry().right(), grid->width() - 1);
        EXPECT_GE(value->height(), value->heightForWidth(value->width())) << "every line shows";
        // Only a value with a word cut at the edge has a tool tip. The one made of ordinary words
        // wraps in full and has none.
        EXPECT_EQ(value->toolTip(), c.cut ? PlainText::toolTip(c.value) : QString());
        EXPECT_GT(grid->valueAt(1)->y(), value->geometry().bottom());
        // Spaces become hyphens, so the first case is saved as
        // fact-grid-a-1,000-character-model-name.png.
        test::keepScreenshot(window, QStringLiteral("fact-grid-%1.png").arg(QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-'))));
    }
}

} // namespace
} // namespace vt
