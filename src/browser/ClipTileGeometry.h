#pragma once

#include <QSizeF>

#include <optional>

namespace vt {

/// How the clip grid cuts its width into equal tiles: as many columns as fit tiles
/// of the preferred width with the spacing between them, the width shared out
/// among them but never more than one and a half times the preferred width, and
/// a 16:9 picture with the text rows under it. A pure function of two widths.
struct ClipTileGeometry {
    /// Space between tiles, across and down.
    static constexpr qreal spacing = 16;
    /// Space between the tiles and every edge of the grid.
    static constexpr qreal inset = 16;
    /// Height of the text rows under the picture (file name, rating row).
    static constexpr qreal textHeight = 46;
    /// The preferred tile width at first, and the range the size slider moves it in.
    static constexpr qreal defaultPreferredWidth = 220;
    static constexpr qreal minimumPreferredWidth = 140;
    static constexpr qreal maximumPreferredWidth = 360;
    /// A tile is never wider than this many times the preferred width.
    static constexpr qreal widestFactor = 1.5;

    int columns = 1;
    QSizeF tileSize;

    /// The layout for a grid `boundsWidth` wide; none when the width leaves no room
    /// inside the two side insets (the tiles then keep the size they had).
    static std::optional<ClipTileGeometry> forWidth(qreal boundsWidth, qreal preferredWidth);
    /// The tile height for a tile `width` wide.
    static qreal tileHeight(qreal width);
};

} // namespace vt
