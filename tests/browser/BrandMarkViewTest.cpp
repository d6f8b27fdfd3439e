/*
 * Checks the brand mark's artwork, accessible name and size hint, then scans a grab of it for
 * anything drawn in the padding.
 */
#include "browser/BrandMarkView.h"

#include <QImage>

#include <cmath>

#include <gtest/gtest.h>

using vt::BrandMarkView;

TEST(BrandMarkViewTest, LogoIsTwentyPointsHighInItsPaddingAndNamedForAccessibility)
{
    ASSERT_FALSE(BrandMarkView::logo().isNull());
    ASSERT_FALSE(BrandMarkView::logo().pixmap(QSize(64, 64)).isNull()) << "the artwork renders";

    BrandMarkView mark;
    EXPECT_EQ(mark.accessibleName(), QStringLiteral("Vellumtrove"));
    const QSize hint = mark.sizeHint();
    EXPECT_EQ(hint.height(), 20 + 2 * 4);
    EXPECT_EQ(hint.width(), int(std::ceil(20 * BrandMarkView::logoAspectRatio())) + 2 * 12);

    // Drawn inside the padding only, whatever size its host gives it.
    mark.resize(hint + QSize(40, 12));
    QImage shot = mark.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    shot.setDevicePixelRatio(1);
    // At a pixel ratio of 1 the 28 point hint plus 12 gives 40 rows, which leaves rows 4 to 35 for
    // the logo. The corner pixel used as background below lies outside them.
    const QRect logo = QRect(QPoint(), shot.size()).marginsRemoved(QMargins(12, 4, 12, 4));
    int inked = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const bool differs = shot.pixel(x, y) != shot.pixel(0, 0);
            if (differs) {
                EXPECT_TRUE(logo.contains(x, y)) << x << "," << y;
                ++inked;
            }
        }
    // A blank grab would pass the scan above, so more than 200 pixels must differ from the
    // background.
    EXPECT_GT(inked, 20 * 20 / 2);
}
