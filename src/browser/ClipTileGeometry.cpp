/*
 * Turns a grid width and a preferred tile width into a column count and tile size, or nothing when
 * no room is left.
 */
#include "browser/ClipTileGeometry.h"

#include <algorithm>
#include <cmath>

namespace vt {

std::optional<ClipTileGeometry> ClipTileGeometry::forWidth(qreal boundsWidth, qreal preferredWidth)
{
    if (!(boundsWidth > 0) || !(preferredWidth > 0))
        return std::nullopt;
    const qreal available = boundsWidth - 2 * inset;
    if (!(available > 0))
        return std::nullopt;
    // A grid 1000 wide at 220 gives 984 / 236, so 4 columns of 230.
    const int columns = std::max(1, int((available + spacing) / (spacing + preferredWidth)));
    const qreal width =
        std::floor(std::min(preferredWidth * widestFactor, (available - spacing * (columns - 1)) / columns));
    return ClipTileGeometry{columns, QSizeF(width, tileHeight(width))};
}

qreal ClipTileGeometry::tileHeight(qreal width)
{
    return width * 9 / 16 + textHeight;
}

} // namespace vt
