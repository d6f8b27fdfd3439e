/*
 * Checks how a grid's width is split into equal tiles, by passing bounds and preferred widths to
 * one static function. A usable width yields a column count and tile size; otherwise the result is
 * empty.
 */
#include "browser/ClipTileGeometry.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

struct GeometryCase {
    qreal preferredWidth;
    qreal boundsWidth;
    int columns;
    qreal width;
    qreal height;
};

TEST(ClipTileGeometry, FitsEqualTilesOfAboutThePreferredWidth)
{
    // The insets take 32 and the gaps 16: bounds 1000 leave 968, room for 4 columns, and (968 - 3
    // * 16) / 4 = 230. Bounds 1500 give 231.33, expected as 231. The height is 9/16 of the width
    // plus 46.
    const GeometryCase cases[] = {
        {220, 1000, 4, 230, 175.375},
        {220, 1500, 6, 231, 175.9375},
        {220, 200, 1, 168, 140.5},
        // One column may not stretch past one and a half times the preferred width.
        {220, 400, 1, 330, 231.625},
        {140, 1000, 6, 148, 129.25},
        {360, 1000, 2, 476, 313.75},
        // Exactly two tiles and their spacing inside the insets.
        {220, 32 + 220 + 16 + 220, 2, 220, 169.75},
        {220, 32 + 220 + 16 + 219, 1, 330, 231.625},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "preferred " << c.preferredWidth << ", bounds " << c.boundsWidth);
        const auto geometry = ClipTileGeometry::forWidth(c.boundsWidth, c.preferredWidth);
        ASSERT_TRUE(geometry);
        EXPECT_EQ(geometry->columns, c.columns);
        EXPECT_DOUBLE_EQ(geometry->tileSize.width(), c.width);
        EXPECT_DOUBLE_EQ(geometry->tileSize.height(), c.height);
    }
}

TEST(ClipTileGeometry, LeavesTheSizeAloneWithoutRoomInsideTheInsets)
{
    for (qreal bounds : {0.0, -10.0, 20.0, 32.0})
        EXPECT_FALSE(ClipTileGeometry::forWidth(bounds, 220)) << bounds;
    EXPECT_TRUE(ClipTileGeometry::forWidth(33, 220));
    EXPECT_FALSE(ClipTileGeometry::forWidth(1000, 0));
}

} // namespace
} // namespace vt
