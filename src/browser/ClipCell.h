#pragma once

#include "catalogue/AssetListItem.h"
#include "ui/ThumbnailPainter.h"

#include <QCache>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QStaticText>
#include <QString>

#include <functional>
#include <optional>

class QPainter;
class QPalette;

namespace vt {

struct ColorProfileBadge;

/// One tile of the clip grid, painted whole by the grid's delegate (no widget per tile):
/// the thumbnail in a 16:9 frame with rounded corners, the duration, availability and
/// duplicate badges over it, the selection border, the file name under it and a row with
/// the compact rating, the resolution label and the colour-profile badge. Keeps no state
/// of a tile: the clip, its selected and duplicate marks and the thumbnail come with each
/// paint. Main thread only (it draws with the application's fonts and icon theme).
class ClipCell {
public:
    /// Space between the picture, the name and the row under it.
    static constexpr qreal rowSpacing = 6;
    /// Space between the elements of the row under the name.
    static constexpr qreal detailSpacing = 5;
    /// Corner radius of the picture and its border.
    static constexpr qreal cornerRadius = 8;
    /// Distance of the badges from the picture's edges.
    static constexpr qreal badgeMargin = 6;
    /// Border widths: selected, and not.
    static constexpr qreal selectedBorderWidth = 3;
    static constexpr qreal borderWidth = 1;
    /// Opacity of the badges' black backing.
    static constexpr qreal badgeBackingOpacity = 0.65;

    /// Where each part of a tile lies; a part the clip does not show is an empty rectangle.
    struct Layout {
        QRectF tile;
        QRectF picture;
        QRectF durationBadge;
        QRectF availabilityBadge;
        QRectF duplicateBadge;
        QRectF name;
        QRectF rating;
        QRectF resolution;
        QRectF colorBadge;
        /// The colour-profile badge's caption as shown: cut with an ellipsis to the room
        /// the row leaves it.
        QString colorBadgeCaption;
    };

    /// Fonts derived from `base`, the view's font.
    explicit ClipCell(const QFont& base = QFont());

    /// The parts of a tile of `item` laid out in `tile`.
    Layout layout(const QRectF& tile, const AssetListItem& item, bool isDuplicate) const;

    /// Paints the tile of `item` into `tile`; without an item, only an empty picture frame.
    /// The picture is `picture`, made by makePicture() for this tile's size and the painter's
    /// pixel ratio, or the placeholder while there is none; a scrubbed contact sheet frame
    /// (`thumbnail`) is drawn as it comes.
    void paint(QPainter& painter, const QRectF& tile, const AssetListItem* item, bool isSelected,
               bool isDuplicate, const ThumbnailPainter::State& thumbnail, const QImage& picture,
               const QPalette& palette) const;

    /// The size of a tile's picture: the tile's width at 16:9.
    static QSizeF pictureSize(const QSizeF& tileSize) { return QSizeF(tileSize.width(), tileSize.width() * 9 / 16); }
    /// The picture of a tile for a still: the still scaled down with filtering to fit on
    /// black, in the rounded frame, `size` points at `devicePixelRatio`. Touches no shared
    /// state, so it may run on any thread: the grid makes its pictures off the main thread.
    static QImage makePicture(const QImage& still, const QSizeF& size, qreal devicePixelRatio);

    /// The help text of the part under `point` (plain text, escape it to show it): the
    /// duplicate and availability badges and the colour-profile badge say what they mean,
    /// the rest of the tile gives the clip's relative path; none outside the tile.
    std::optional<QString> helpText(const QRectF& tile, const AssetListItem& item, bool isDuplicate,
                                    QPointF point) const;

    /// The duplicate badge's help text.
    static QString duplicateHelpText();
    /// Whether the clip's file could not be read as media (its tile says so instead of
    /// waiting for a thumbnail that will never come).
    static bool isUnreadable(const AssetListItem& item) { return item.media && item.media->isUnreadable(); }
    /// The words on an unreadable clip's picture, and its help text.
    static QString unreadableText();
    static QString unreadableHelpText();

    /// The text of the duration badge; none when the clip shows none.
    static std::optional<QString> durationBadgeText(const AssetListItem& item);

private:
    QPixmap symbol(const QString& name, qreal side, const QColor& color, qreal devicePixelRatio) const;
    /// The pixmap kept under `key`, painted by `paint` into the area of `size` when first asked.
    QPixmap frame(const QString& key, const QSizeF& size, qreal devicePixelRatio,
                  const std::function<void(QPainter&, const QRectF&)>& paint) const;
    QPixmap placeholder(const QSizeF& size, qreal devicePixelRatio) const;
    QPixmap unreadablePicture(const QSizeF& size, qreal devicePixelRatio) const;
    QPixmap border(const QSizeF& size, bool isSelected, const QPalette& palette, qreal devicePixelRatio) const;
    static void paintBorder(QPainter& painter, const QRectF& picture, bool isSelected, const QPalette& palette);
    QPixmap stars(int rating, const QPalette& palette, qreal devicePixelRatio) const;
    QPixmap colorBadge(const ColorProfileBadge& badge, const QString& caption, const QSizeF& size,
                       const QPalette& palette, qreal devicePixelRatio) const;
    /// The badge's caption cut to `room` points, with an ellipsis where it was cut; empty when
    /// not even the ellipsis fits.
    QString fittedCaption(const QString& caption, qreal room) const;
    /// The text laid out once in one of the cell's fonts (`fontKey` names it).
    const QStaticText& text(const QFont& font, char fontKey, const QString& text) const;
    /// The file name elided in the middle to `width`, laid out once.
    const QStaticText& name(const QString& filename, qreal width) const;
    void paintBadges(QPainter& painter, const Layout& layout, const AssetListItem& item) const;
    void paintDetails(QPainter& painter, const Layout& layout, const AssetListItem& item, bool isSelected,
                      const QPalette& palette) const;

    QFont m_base;
    QFont m_caption;
    QFont m_caption2;
    /// The duration badge's: caption 2 with monospaced digits.
    QFont m_duration;
    qreal m_durationHeight = 0;
    QFont m_badgeSymbol;
    QFont m_duplicateSymbol;
    QFont m_colorBadge;
    qreal m_nameHeight = 0;
    qreal m_caption2Height = 0;
    qreal m_badgeSymbolSide = 0;
    qreal m_duplicateSymbolSide = 0;
    qreal m_colorBadgeHeight = 0;
    ThumbnailPainter m_thumbnail;
    /// What every frame paints again, made once: tinted symbols by name, size and colour,
    /// compact rating rows by rating and colours, and the placeholder picture and the
    /// selection borders by size and colours. Every tile blits them: nothing of the
    /// picture's frame is drawn again for each tile.
    mutable QHash<QString, QPixmap> m_symbols;
    mutable QHash<QString, QPixmap> m_stars;
    mutable QHash<QString, QPixmap> m_frames;
    /// Colour-profile badges by their look and shown caption, and texts laid out once (names, durations,
    /// labels): shaping text is the dearest part of a tile.
    mutable QHash<QString, QPixmap> m_colorBadges;
    mutable QCache<QString, QStaticText> m_texts{textCacheSize};
    static constexpr int textCacheSize = 3000;
};

} // namespace vt
