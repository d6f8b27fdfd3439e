/*
 * Lays out and paints one tile of a clip grid: a 16:9 picture with badges over it, the file name
 * below, and a row of rating, resolution and colour profile. One layout function feeds both
 * painting and the help text, so what the pointer hits is what was drawn. Texts, symbols, stars,
 * badges and frames are made on first use and kept under string keys, and later paints copy them.
 * Each key has to name whatever its picture depends on, since a hit returns the stored picture
 * without drawing it again. Stills are turned into ready pictures beforehand by a separate call
 * and handed to the paint call.
 */
#include "browser/ClipCell.h"

#include "browser/AvailabilityBadge.h"
#include "ui/Appearance.h"
#include "ui/ColorProfileBadge.h"
#include "ui/DurationFormat.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/RatingPainter.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Paddings count on both sides of the text: one 30 wide makes a badge 40 wide.
constexpr qreal durationPaddingX = 5;
constexpr qreal durationPaddingY = 2;
constexpr qreal durationCornerRadius = 4;
constexpr qreal symbolPadding = 4;
constexpr qreal unselectedBorderOpacity = 0.08;

// A clip without media details and one whose details give no label both yield no value, so the
// layout reserves no space for either.
std::optional<QString> resolutionLabel(const AssetListItem& item)
{
    return item.media ? item.media->resolutionLabel() : std::nullopt;
}

// Layout, painting and help text all ask here, so they agree on whether the clip has a colour
// badge and which one.
std::optional<ColorProfileBadge> colorBadgeOf(const AssetListItem& item)
{
    return ColorProfileBadge::of(item.capture, item.media);
}

// An unrated clip gives no value and gets no stars, while a stored 0 is a value and still takes up
// the row. The clamp runs on the 64-bit number before the cast, so a huge stored rating ends at
// the upper bound instead of wrapping, and -3 becomes 0.
std::optional<int> rating(const AssetListItem& item)
{
    if (!item.review || !item.review->rating)
        return std::nullopt;
    return int(std::clamp<qint64>(*item.review->rating, 0, RatingPainter::starCount + 1));
}

} // namespace

// Several fonts are copied from m_caption and m_caption2. Members are initialised in the order the
// class declares them, not the order written here, so those two must be declared before the fonts
// made from them.
ClipCell::ClipCell(const QFont& base)
    : m_base(base)
    , m_caption(Appearance::font(Appearance::TextStyle::caption, base))
    , m_caption2(Appearance::font(Appearance::TextStyle::caption2, base))
    , m_duration(Appearance::withMonospacedDigits(m_caption2))
    , m_badgeSymbol(m_caption)
    , m_duplicateSymbol(m_caption2)
    , m_colorBadge(ColorProfileBadge::font(base))
    , m_thumbnail(IconProvider::icon(QStringLiteral("film")))
{
    // Has to come before this font is measured below. It changes a copy, so m_caption2 itself
    // keeps its weight.
    m_duplicateSymbol.setWeight(QFont::DemiBold);
    // Heights are rounded up to whole units so that a row is never shorter than its line of text.
    m_nameHeight = std::ceil(QFontMetricsF(m_caption).height());
    m_caption2Height = std::ceil(QFontMetricsF(m_caption2).height());
    m_durationHeight = std::ceil(QFontMetricsF(m_duration).height());
    // A symbol is as tall as its font's line without the leading.
    m_badgeSymbolSide = std::round(QFontMetricsF(m_badgeSymbol).ascent());
    m_duplicateSymbolSide = std::round(QFontMetricsF(m_duplicateSymbol).ascent());
    m_colorBadgeHeight = QFontMetricsF(m_colorBadge).height();
}

QString ClipCell::duplicateHelpText()
{
    return QCoreApplication::translate("ClipCell",
                                       "This clip has duplicates. Open Tools › Find Duplicates to compare them.");
}

// Gives no value when the length is unknown. Layout measures this text and painting draws it, so
// the badge's width always belongs to the words inside it.
std::optional<QString> ClipCell::durationBadgeText(const AssetListItem& item)
{
    return durationText(item.media ? item.media->durationSeconds : std::nullopt);
}

// Works out where each part of the tile goes without painting anything. A part with nothing to
// show keeps its default empty rectangle, which the paint methods read as "skip this" and which
// contains no point when the help text is looked up.
ClipCell::Layout ClipCell::layout(const QRectF& tile, const AssetListItem& item, bool isDuplicate) const
{
    Layout parts;
    parts.tile = tile;
    // The picture's height follows from the tile's width, not from the tile's height: a tile 160
    // wide has a picture 90 high. The paint method repeats this formula for a tile without an
    // item, and the two must stay equal or the picture would change size once the item arrives.
    parts.picture = QRectF(tile.left(), tile.top(), tile.width(), tile.width() * 9 / 16);
    const QRectF& picture = parts.picture;

    if (const std::optional<QString> duration = durationBadgeText(item)) {
        const QSizeF size(text(m_duration, 't', *duration).size().width() + 2 * durationPaddingX,
                          m_durationHeight + 2 * durationPaddingY);
        parts.durationBadge = QRectF(picture.right() - badgeMargin - size.width(),
                                     picture.bottom() - badgeMargin - size.height(), size.width(), size.height());
    }
    if (item.asset.availability != AssetAvailability::online) {
        // With a symbol 11 wide and padding of 4 the square is 19 wide, and the circle is drawn
        // inside it.
        const qreal side = m_badgeSymbolSide + 2 * symbolPadding;
        parts.availabilityBadge = QRectF(picture.left() + badgeMargin, picture.top() + badgeMargin, side, side);
    }
    if (isDuplicate) {
        const qreal side = m_duplicateSymbolSide + 2 * symbolPadding;
        parts.duplicateBadge = QRectF(picture.right() - badgeMargin - side, picture.top() + badgeMargin, side, side);
    }

    parts.name = QRectF(tile.left(), picture.bottom() + rowSpacing, tile.width(), m_nameHeight);

    // The row under the name: each element only when it has something to show, centred
    // on one line.
    const std::optional<int> stars = rating(item);
    const std::optional<QString> resolution = resolutionLabel(item);
    const std::optional<ColorProfileBadge> badge = colorBadgeOf(item);
    const QSizeF starsSize = stars ? RatingPainter::size(true, m_base) : QSizeF();
    const QSizeF resolutionSize =
        resolution ? QSizeF(text(m_caption2, 'd', *resolution).size().width(), m_caption2Height) : QSizeF();
    // The badge's height counts towards the row even if the caption later turns out to have no
    // room, because the row is centred before the caption is fitted.
    const qreal badgeHeight = badge ? m_colorBadgeHeight + 2 * ColorProfileBadge::verticalPadding : 0;
    const qreal rowHeight = std::max({starsSize.height(), resolutionSize.height(), badgeHeight});
    const qreal rowTop = parts.name.bottom() + rowSpacing;
    qreal x = tile.left();
    // Puts an element at the current x, centred in the row, then moves x past it and the gap. In a
    // row 18 high, an element 12 high starts 3 below the top. The calls below therefore set the
    // order from left to right, and the badge must come last because it takes the width that
    // remains.
    auto place = [&](const QSizeF& size) {
        const QRectF rect(x, rowTop + (rowHeight - size.height()) / 2, size.width(), size.height());
        x += size.width() + detailSpacing;
        return rect;
    };
    if (stars)
        parts.rating = place(starsSize);
    if (resolution)
        parts.resolution = place(resolutionSize);
    if (badge) {
        // The profile may be any text (a sidecar's, say): the badge takes what room the row
        // leaves it, no more.
        const qreal room = tile.right() - x - 2 * ColorProfileBadge::horizontalPadding;
        // The room can be zero or negative after wide stars and a long label. The caption then
        // comes back empty and the badge is left out.
        parts.colorBadgeCaption = fittedCaption(badge->caption(), room);
        if (!parts.colorBadgeCaption.isEmpty()) {
            // The text is held to the room, from which both paddings were already taken, so adding
            // them back keeps the badge's right edge within the tile.
            const qreal width = std::min(text(m_colorBadge, 'b', parts.colorBadgeCaption).size().width(), room);
            parts.colorBadge = place(QSizeF(width + 2 * ColorProfileBadge::horizontalPadding, badgeHeight));
        }
    }
    return parts;
}

// The colour and the pixel ratio are part of the key, so a change of either makes a new pixmap
// instead of reusing a wrong one.
QPixmap ClipCell::symbol(const QString& name, qreal side, const QColor& color, qreal devicePixelRatio) const
{
    // Chained arg() calls replace markers in text already inserted, so the name must not contain a
    // marker such as "%2". The names passed in this code are fixed symbol names without one.
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(name).arg(side).arg(color.rgba()).arg(devicePixelRatio);
    auto found = m_symbols.constFind(key);
    if (found != m_symbols.cend())
        return *found;
    const QPixmap pixmap =
        IconProvider::tintedPixmap(IconProvider::icon(name), QSizeF(side, side).toSize(), color, devicePixelRatio);
    m_symbols.insert(key, pixmap);
    return pixmap;
}

void ClipCell::paintBorder(QPainter& painter, const QRectF& picture, bool isSelected, const QPalette& palette)
{
    // Stroked inside the frame's edge.
    const qreal border = isSelected ? selectedBorderWidth : borderWidth;
    const QColor color = isSelected ? Appearance::accent(palette)
                                    : Appearance::withOpacity(palette.color(QPalette::WindowText), unselectedBorderOpacity);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, border));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = border / 2;
    painter.drawRoundedRect(picture.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
    painter.restore();
}

// Makes the finished picture of a still: rounded corners, black behind, the still fitted inside.
// The size is in logical units and the image holds that size times the pixel ratio, so 160 by 90
// at ratio 2 becomes 320 by 180 pixels. A size that rounds to nothing gives a null image, for
// which the paint method shows the placeholder.
QImage ClipCell::makePicture(const QImage& still, const QSizeF& size, qreal devicePixelRatio)
{
    const QSize pixels = (size * devicePixelRatio).toSize();
    if (pixels.isEmpty())
        return {};
    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that all drawing below uses logical units.
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(), size);
    QPainterPath frame;
    frame.addRoundedRect(area, cornerRadius, cornerRadius);
    painter.setClipPath(frame);
    painter.fillRect(area, Qt::black);
    const QRectF fitted = ThumbnailPainter::fittedRect(still.size(), area);
    // With an empty fitted rectangle the frame simply stays black.
    if (!fitted.isEmpty()) {
        // Scaled down once with an area filter; drawn at its own size.
        const QRect target = QRectF(fitted.topLeft() * devicePixelRatio, fitted.size() * devicePixelRatio).toAlignedRect();
        // The target already has the still's proportions apart from rounding to whole pixels, so
        // the aspect ratio need not be kept a second time.
        QImage scaled = still.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(devicePixelRatio);
        // The position is divided back into logical units, where it falls on a whole device pixel.
        // At ratio 2, a still fitted at x 20 has its target at pixel 40 and is drawn at 20, copied
        // without resampling.
        painter.drawImage(QPointF(target.topLeft()) / devicePixelRatio, scaled);
    }
    painter.end();
    return picture;
}

// Shared store for the placeholder, the unreadable picture and the borders. Their keys begin with
// "p/", "u/" and "b/" so that equal sizes do not collide. On a hit the paint function is not
// called, so anything it uses that can change must be in the key.
QPixmap ClipCell::frame(const QString& key, const QSizeF& size, qreal devicePixelRatio,
                        const std::function<void(QPainter&, const QRectF&)>& paint) const
{
    if (auto found = m_frames.constFind(key); found != m_frames.cend())
        return *found;
    QPixmap pixmap((size * devicePixelRatio).toSize());
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, QRectF(QPointF(), size));
    painter.end();
    m_frames.insert(key, pixmap);
    return pixmap;
}

QPixmap ClipCell::placeholder(const QSizeF& size, qreal devicePixelRatio) const
{
    const QString key = QStringLiteral("p/%1x%2/%3").arg(size.width()).arg(size.height()).arg(devicePixelRatio);
    return frame(key, size, devicePixelRatio, [this](QPainter& painter, const QRectF& area) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(area, cornerRadius, cornerRadius);
        painter.setClipPath(rounded);
        m_thumbnail.paint(painter, area, ThumbnailPainter::State{});
    });
}

QPixmap ClipCell::unreadablePicture(const QSizeF& size, qreal devicePixelRatio) const
{
    const QString key = QStringLiteral("u/%1x%2/%3").arg(size.width()).arg(size.height()).arg(devicePixelRatio);
    return frame(key, size, devicePixelRatio, [this, devicePixelRatio](QPainter& painter, const QRectF& area) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(area, cornerRadius, cornerRadius);
        painter.setClipPath(rounded);
        // The loading picture's black and shade, with the sign and words in its place.
        painter.fillRect(area, Qt::black);
        painter.fillRect(area, ThumbnailPainter::placeholderFill());
        const QColor ink = ThumbnailPainter::placeholderSymbolColor();
        // A quarter of the height, kept from 12 to 40: a picture 90 high gets 22.5, one 40 high
        // gets 12 and one 200 high gets 40.
        const qreal side = std::clamp(area.height() / 4, 12.0, 40.0);
        const QStaticText& words = text(m_caption2, 'd', unreadableText());
        // Symbol, a gap of 4 and the words are centred as one block. At height 90 with words 14
        // high the block is 40.5, so it starts at 24.75 and the words at 51.25.
        const qreal top = area.center().y() - (side + 4 + words.size().height()) / 2;
        painter.drawPixmap(QPointF(area.center().x() - side / 2, top),
                           symbol(QStringLiteral("exclamationmark.triangle"), side, ink, devicePixelRatio));
        painter.setFont(m_caption2);
        painter.setPen(ink);
        painter.drawStaticText(QPointF(area.center().x() - words.size().width() / 2, top + side + 4), words);
    });
}

QString ClipCell::unreadableText()
{
    return QCoreApplication::translate("ClipCell", "Can't be read");
}

QString ClipCell::unreadableHelpText()
{
    return QCoreApplication::translate("ClipCell", "This file could not be read as a video.");
}

QPixmap ClipCell::border(const QSizeF& size, bool isSelected, const QPalette& palette, qreal devicePixelRatio) const
{
    // The selected flag is in the key besides the colour, because an accent equal to the text
    // colour would otherwise fetch a border of the wrong width. Unselected, in black text colour,
    // at 160 by 90 and ratio 2, the key is "b/160x90/2/4278190080/0".
    const QString key = QStringLiteral("b/%1x%2/%3/%4/%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio)
                            .arg(isSelected ? Appearance::accent(palette).rgba() : palette.color(QPalette::WindowText).rgba())
                            .arg(isSelected);
    return frame(key, size, devicePixelRatio, [&](QPainter& painter, const QRectF& area) {
        paintBorder(painter, area, isSelected, palette);
    });
}

// Both star colours are in the key, so a palette that changes either gets a fresh row.
QPixmap ClipCell::stars(int rating, const QPalette& palette, qreal devicePixelRatio) const
{
    const RatingPainter::Stars row{rating, std::nullopt, true, true};
    const QString key = QStringLiteral("%1/%2/%3/%4")
                            .arg(rating)
                            .arg(RatingPainter::color(RatingPainter::Tone::accent, palette).rgba())
                            .arg(RatingPainter::color(RatingPainter::Tone::unlit, palette).rgba())
                            .arg(devicePixelRatio);
    auto found = m_stars.constFind(key);
    if (found != m_stars.cend())
        return *found;
    const QSizeF size = RatingPainter::size(true, m_base);
    // Converting to whole pixels may round down, and the extra pixel keeps the last column and
    // row: a width of 50.4 becomes 50, then 51.
    QPixmap pixmap((size * devicePixelRatio).toSize() + QSize(1, 1));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    RatingPainter::paint(painter, QRectF(QPointF(), size), row, palette, m_base);
    painter.end();
    m_stars.insert(key, pixmap);
    return pixmap;
}

QString ClipCell::fittedCaption(const QString& caption, qreal room) const
{
    if (room <= 0)
        return {};
    // Most captions fit on one line: measured once, with the tile's other texts.
    if (caption.size() <= qsizetype(room) + 1 && PlainText::oneLine(caption) == caption && text(m_colorBadge, 'b', caption).size().width() <= room)
        return caption;
    // Captions that are too long or not on one line are shortened here, and the result may be
    // empty.
    return ColorProfileBadge::fittedCaption(caption, m_colorBadge, room);
}

QPixmap ClipCell::colorBadge(const ColorProfileBadge& badge, const QString& caption, const QSizeF& size,
                             const QPalette& palette, qreal devicePixelRatio) const
{
    // One arg() for all: a "%2" in a profile (sidecar and metadata text) is never taken for
    // a placeholder. The numbers lead and the caption goes after its length, so that no two
    // badges can share a key and so a picture. The look comes from the whole profile, which
    // the shown caption may have lost the end of.
    const ColorProfileBadge::Style look = badge.style();
    // The caption "Log" ends the key as "3:Log". The secondary colour stands in it as well, so a
    // palette with another one makes a new picture.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7x%8|%9:%10")
                            .arg(QString::number(int(look.tint)), QString::number(int(look.textTint)),
                                 QString::number(int(look.filled)), QString::number(int(look.border)),
                                 QString::number(ColorProfileBadge::color(ColorProfileBadge::Tint::secondary, palette).rgba()),
                                 QString::number(devicePixelRatio), QString::number(size.width()),
                                 QString::number(size.height()), QString::number(caption.size()), caption);
    auto found = m_colorBadges.constFind(key);
    if (found != m_colorBadges.cend())
        return *found;
    QPixmap pixmap((size * devicePixelRatio).toSize() + QSize(1, 1));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    badge.paint(painter, QRectF(QPointF(), size), m_colorBadge, palette, caption);
    painter.end();
    m_colorBadges.insert(key, pixmap);
    return pixmap;
}

// Returns the text laid out in the given font, made on first use. The letter stands for the font:
// "4K" is kept as "d4K" for one font and "t4K" for another, so each font needs its own letter, and
// "n" is taken by file names. The cache owns the object and a later insert may drop it, so use the
// reference before asking for another text.
const QStaticText& ClipCell::text(const QFont& font, char fontKey, const QString& text) const
{
    const QString key = QLatin1Char(fontKey) + text;
    if (const QStaticText* laidOut = m_texts.object(key))
        return *laidOut;
    auto* laidOut = new QStaticText(text);
    laidOut->setTextFormat(Qt::PlainText);
    laidOut->setPerformanceHint(QStaticText::AggressiveCaching);
    // Laid out for this font. A painter must have the same font set when it draws the text, or Qt
    // lays it out again.
    laidOut->prepare(QTransform(), font);
    m_texts.insert(key, laidOut);
    return *m_texts.object(key);
}

// The width is part of the key because it decides where the name is shortened: "A.mov" at 160 is
// kept as "n160|A.mov". The name is appended after arg() has run, so a percent sign in it is
// harmless. As with the other texts, the cache owns the result.
const QStaticText& ClipCell::name(const QString& filename, qreal width) const
{
    const QString key = QStringLiteral("n%1|").arg(width) + filename;
    if (const QStaticText* laidOut = m_texts.object(key))
        return *laidOut;
    const QString elided = QFontMetricsF(m_caption).elidedText(PlainText::name(filename), Qt::ElideMiddle, width);
    auto* laidOut = new QStaticText(elided);
    laidOut->setTextFormat(Qt::PlainText);
    laidOut->setPerformanceHint(QStaticText::AggressiveCaching);
    laidOut->prepare(QTransform(), m_caption);
    m_texts.insert(key, laidOut);
    return *m_texts.object(key);
}

// Paints from back to front: picture, border, badges, then the texts below. A null item stands for
// a tile whose clip is not at hand, and it gets the placeholder and border alone.
void ClipCell::paint(QPainter& painter, const QRectF& tile, const AssetListItem* item, bool isSelected,
                     bool isDuplicate, const ThumbnailPainter::State& thumbnail, const QImage& picture,
                     const QPalette& palette) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Everything made beforehand is drawn at its own size: without smoothing the raster
    // engine copies it straight instead of resampling it.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    Layout parts;
    if (item) {
        parts = layout(tile, *item, isDuplicate);
    } else {
        parts.tile = tile;
        parts.picture = QRectF(tile.topLeft(), QSizeF(tile.width(), tile.width() * 9 / 16));
    }

    // The picture in its rounded frame with its border: the still's picture as made
    // beforehand, or the placeholder, and the border, each copied as it is; the frames of a
    // scrubbed contact sheet drawn as they come.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    // The order of these cases is the precedence: unreadable, then scrubbing, then the ready
    // still, then the placeholder.
    if (item && isUnreadable(*item)) {
        // Nothing to scrub through either.
        painter.drawPixmap(parts.picture.topLeft(), unreadablePicture(parts.picture.size(), ratio));
    } else if (item && thumbnail.scrubIndex) {
        QPainterPath frame;
        frame.addRoundedRect(parts.picture, cornerRadius, cornerRadius);
        painter.save();
        // Intersecting keeps any clip the caller has set, and the inner save and restore drop the
        // rounded clip before the border is drawn.
        painter.setClipPath(frame, Qt::IntersectClip);
        m_thumbnail.paint(painter, parts.picture, thumbnail);
        painter.restore();
    } else if (item && !picture.isNull()) {
        // Drawn at its own size, so it must have been made for this picture size and pixel ratio.
        painter.drawImage(parts.picture.topLeft(), picture);
    } else {
        painter.drawPixmap(parts.picture.topLeft(), placeholder(parts.picture.size(), ratio));
    }
    // Comes after the picture, since the border lies inside the frame's edge and would be covered
    // otherwise.
    painter.drawPixmap(parts.picture.topLeft(), border(parts.picture.size(), isSelected, palette, ratio));
    if (item)
        paintBadges(painter, parts, *item);

    if (item)
        paintDetails(painter, parts, *item, isSelected, palette);
    painter.restore();
}

// The parts must come from a layout of the same item: a duration badge with a size is the proof
// that the duration text exists when it is read below.
void ClipCell::paintBadges(QPainter& painter, const Layout& parts, const AssetListItem& item) const
{
    const QColor backing = Appearance::withOpacity(Qt::black, badgeBackingOpacity);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    painter.setPen(Qt::NoPen);

    if (!parts.durationBadge.isEmpty()) {
        painter.setBrush(backing);
        painter.drawRoundedRect(parts.durationBadge, durationCornerRadius, durationCornerRadius);
        const QStaticText& duration = text(m_duration, 't', *durationBadgeText(item));
        painter.setFont(m_duration);
        painter.setPen(Qt::white);
        painter.drawStaticText(parts.durationBadge.center() - QPointF(duration.size().width(), duration.size().height()) / 2, duration);
        // The pen goes back to none, or the circles below would get a white outline.
        painter.setPen(Qt::NoPen);
    }
    // Draws the backing circle and centres the symbol in it: a symbol 11 wide in a circle 19 wide
    // starts 4 in from each side.
    auto circleBadge = [&](const QRectF& rect, const QString& name, qreal side, const QColor& color) {
        painter.setBrush(backing);
        painter.drawEllipse(rect);
        const QRectF icon(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        painter.drawPixmap(icon.topLeft(), symbol(name, side, color, ratio));
    };
    if (!parts.availabilityBadge.isEmpty()) {
        if (const auto badge = AvailabilityBadge::forAvailability(item.asset.availability))
            circleBadge(parts.availabilityBadge, badge->symbol, m_badgeSymbolSide, badge->symbolColor);
    }
    if (!parts.duplicateBadge.isEmpty())
        circleBadge(parts.duplicateBadge, QStringLiteral("square.on.square"), m_duplicateSymbolSide, Qt::white);
}

// Each text is centred vertically in its part by its own height, and its font is set just before
// it is drawn, to match the one it was laid out with.
void ClipCell::paintDetails(QPainter& painter, const Layout& parts, const AssetListItem& item, bool isSelected,
                            const QPalette& palette) const
{
    painter.setFont(m_caption);
    painter.setPen(isSelected ? palette.color(QPalette::WindowText) : Appearance::secondary(palette));
    const QStaticText& shownName = name(item.asset.filename, parts.name.width());
    painter.drawStaticText(QPointF(parts.name.left(), parts.name.center().y() - shownName.size().height() / 2), shownName);

    if (!parts.rating.isEmpty()) {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
        painter.drawPixmap(parts.rating.topLeft(), stars(rating(item).value_or(0), palette, ratio));
    }
    if (!parts.resolution.isEmpty()) {
        const QStaticText& label = text(m_caption2, 'd', resolutionLabel(item).value_or(QString()));
        painter.setFont(m_caption2);
        painter.setPen(Appearance::tertiary(palette));
        painter.drawStaticText(QPointF(parts.resolution.left(), parts.resolution.center().y() - label.size().height() / 2), label);
    }
    if (!parts.colorBadge.isEmpty()) {
        if (const auto badge = colorBadgeOf(item)) {
            const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
            painter.drawPixmap(parts.colorBadge.topLeft(),
                               colorBadge(*badge, parts.colorBadgeCaption, parts.colorBadge.size(), palette, ratio));
        }
    }
}

// Finds the text for the spot under the pointer, or none outside the tile. Badges are asked before
// the picture because they lie on top of it. Anything without words of its own, the duration badge
// included, falls through to the clip's relative path.
std::optional<QString> ClipCell::helpText(const QRectF& tile, const AssetListItem& item, bool isDuplicate,
                                          QPointF point) const
{
    if (!tile.contains(point))
        return std::nullopt;
    const Layout parts = layout(tile, item, isDuplicate);
    if (parts.duplicateBadge.contains(point))
        return duplicateHelpText();
    if (parts.availabilityBadge.contains(point)) {
        if (const auto badge = AvailabilityBadge::forAvailability(item.asset.availability))
            return badge->helpText;
    }
    if (parts.colorBadge.contains(point)) {
        if (const auto badge = colorBadgeOf(item))
            return badge->helpText();
    }
    if (parts.picture.contains(point) && isUnreadable(item))
        return unreadableHelpText();
    return PlainText::name(item.asset.relativePath);
}

} // namespace vt
