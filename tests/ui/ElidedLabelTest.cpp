#include "ui/ElidedLabel.h"

#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(ElidedLabelTest, CutsWhereAskedAndKeepsTheWholeTextAsItsTooltip)
{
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
        EXPECT_TRUE(label.shownText().contains(QChar(0x2026)));
        EXPECT_EQ(label.shownText().startsWith(QStringLiteral("Card 01")), c.keepsStart);
        EXPECT_EQ(label.shownText().endsWith(QStringLiteral("C003.mov")), c.keepsEnd);
        EXPECT_EQ(label.hoverText(), text);

        // Wide enough: shown whole, no tooltip.
        label.resize(label.sizeHint().width() + 10, label.height());
        EXPECT_FALSE(label.isElided());
        EXPECT_EQ(label.shownText(), text);
        EXPECT_TRUE(label.hoverText().isEmpty());
    }
}

TEST(ElidedLabelTest, ShowsMarkupAndLineBreaksLiterallyOnOneLine)
{
    ElidedLabel label(QStringLiteral("<b>bold</b>\nnext & more"));
    label.resize(label.sizeHint());
    EXPECT_EQ(label.shownText(), QStringLiteral("<b>bold</b> next & more"));
    EXPECT_FALSE(label.isElided());
    label.resize(40, label.height());
    EXPECT_EQ(label.hoverText(), QStringLiteral("<b>bold</b>\nnext & more"));
}

} // namespace
} // namespace vt
