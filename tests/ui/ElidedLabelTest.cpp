/*
 * Checks which part of a long text ElidedLabel drops in each elide mode, and that text() and the
 * tooltip still hold all of it.
 */
#include "ui/ElidedLabel.h"
#include "ui/PlainText.h"

#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(ElidedLabelTest, CutsWhereAskedAndKeepsTheWholeTextAsItsTooltip)
{
    // The 60 letters make the text far wider than 160 pixels and leave a recognisable start and
    // end.
    const QString text = QStringLiteral("Card 01/Day 3/") + QString(60, QLatin1Char('x')) + QStringLiteral("/A001_C003.mov");
    struct Case {
        Qt::TextElideMode mode;
        bool keepsStart;
        bool keepsEnd;
    };
    const Case cases[] = {{Qt::ElideMiddle, true, true}, {Qt::ElideLeft, false, true}, {Qt::ElideRight, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        ElidedLabel label(text, c.mode);
        label.resize(160, label.sizeHint().height());
        EXPECT_EQ(label.text(), text);
        EXPECT_TRUE(label.isElided());
        // U+2026 is the ellipsis. U+2068 and U+2069 open and close the direction isolate, and both
        // must survive a cut at either end.
        EXPECT_TRUE(label.shownText().contains(QChar(0x2026)));
        // Isolated for direction however it is cut.
        EXPECT_TRUE(label.shownText().startsWith(QChar(0x2068)));
        EXPECT_TRUE(label.shownText().endsWith(QChar(0x2069)));
        EXPECT_EQ(label.shownText().startsWith(QStringLiteral("\u2068Card 01")), c.keepsStart);
        EXPECT_EQ(label.shownText().endsWith(QStringLiteral("C003.mov\u2069")), c.keepsEnd);
        EXPECT_EQ(label.hoverText(), PlainText::name(text));

        // Wide enough: shown whole, no tooltip.
        label.resize(label.sizeHint().width() + 10, label.height());
        // The same label is widened, so the earlier cut and its tooltip must be dropped on resize.
        EXPECT_FALSE(label.isElided());
        EXPECT_EQ(label.shownText(), PlainText::name(text));
        EXPECT_TRUE(label.hoverText().isEmpty());
    }
}

TEST(ElidedLabelTest, ShowsMarkupAndLineBreaksLiterallyOnOneLine)
{
    ElidedLabel label(QStringLiteral("<b>bold</b>\nnext & more"));
    label.resize(label.sizeHint());
    // The break shows as a mark, on one line; the tooltip shows the same.
    EXPECT_EQ(label.shownText(), QStringLiteral("\u2068<b>bold</b>\u21B5next & more\u2069"));
    EXPECT_FALSE(label.isElided());
    // The tooltip is empty while the text fits, so the label is narrowed first.
    label.resize(40, label.height());
    EXPECT_EQ(label.hoverText(), QStringLiteral("\u2068<b>bold</b>\u21B5next & more\u2069"));
    // The raw string keeps its line break; the mark U+21B5 belongs to the shown forms.
    EXPECT_EQ(label.text(), QStringLiteral("<b>bold</b>\nnext & more"));
}

} // namespace
} // namespace vt
