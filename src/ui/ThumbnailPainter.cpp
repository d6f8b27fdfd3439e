/*
 * Turns a thumbnail's images and pointer position into drawing calls, with the geometry in small
 * functions that need no painter. A pointer position becomes a frame index in scrubIndex; painting
 * turns that index into a column of the sheet and a bar length. Column and still are both placed
 * by fittedRect, so equal aspect ratios land in the same place. An empty rectangle means there is
 * nothing to draw.
 */
#include "ui/ThumbnailPainter.h"

#include "ui/Appearance.h"
#include "ui/IconProvider.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// A width or height that is not a number fails these comparisons, so it counts as no area, as zero
// and negative ones do.
bool hasArea(const QSizeF& size)
{
    return size.width() > 0 && size.height() > 0;
}

} // namespace

QRectF ContactSheetFrame::sourceRect() const
{
    const QSizeF sheetSize = sheet.size();
    if (!hasArea(sheetSize) || !hasArea(size) || frameCount < 1)
        return {};
    // Equal columns however many cells the sheet holds, so a sheet of fewer cells
    // still spans the whole width of the pointer's travel.
    const qreal column = sheetSize.width() / frameCount;
    // The index is not checked here and must lie in 0 to frameCount - 1, as scrubIndex gives for
    // the same count. On a sheet 1800 pixels wide, index 3 of nine is the column from 600 to 800.
    return QRectF(index * column, 0, column, sheetSize.height());
}

QRectF ContactSheetFrame::targetRect(const QRectF& target) const
{
    const QRectF source = sourceRect();
    if (source.isEmpty())
        return {};
    return ThumbnailPainter::fittedRect(source.size(), target);
}

void ContactSheetFrame::paint(QPainter& painter, const QRectF& target) const
{
    const QRectF source = sourceRect();
    const QRectF fitted = targetRect(target);
    if (source.isEmpty() || fitted.isEmpty())
        return;
    painter.drawImage(fitted, sheet, source);
}

QRectF ScrubPositionBar::track(const QRectF& area) const
{
    // An area shorter than the bar makes the track start above it; the clip set in
    // ThumbnailPainter::paint cuts that part off.
    return QRectF(area.left(), area.bottom() - height, area.width(), height);
}

QRectF ScrubPositionBar::fill(const QRectF& area) const
{
    // std::clamp would pass a value that is not a number straight through, so it is caught first.
    // An infinite fraction gives an empty bar too.
    const double share = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    QRectF bar = track(area);
    bar.setWidth(bar.width() * share);
    return bar;
}

void ScrubPositionBar::paint(QPainter& painter, const QRectF& area) const
{
    painter.fillRect(track(area), QColor::fromRgbF(0, 0, 0, 0.35));
    const QRectF filled = fill(area);
    if (!filled.isEmpty())
        painter.fillRect(filled, QColor::fromRgbF(1, 1, 1, 0.9));
}

ThumbnailPainter::ThumbnailPainter(QIcon placeholderSymbol)
    : m_placeholderSymbol(std::move(placeholderSymbol))
{
}

std::optional<int> ThumbnailPainter::scrubIndex(qreal x, qreal width, int frameCount)
{
    if (!(width > 0) || frameCount < 1)
        return std::nullopt;
    // x × count ÷ width rather than (x ÷ width) × count: a boundary such as 100 of 180
    // must land exactly on frame 5, not a rounding error below it.
    qreal position = x * frameCount / width;
    if (!(position > 0))
        position = 0; // left of the view, and a position that is not a number
    // Bounded before the conversion, because turning a value too large for an int into one is
    // undefined. At x 180 of 180 the position is 9, which the next line brings down to frame 8.
    position = std::min<qreal>(position, frameCount);
    return std::min(int(position), frameCount - 1);
}

double ThumbnailPainter::barFraction(int index, int frameCount)
{
    // A single frame would divide by zero below. Index 4 of nine gives 4 / 8 = 0.5.
    if (frameCount < 2)
        return 0;
    return double(index) / double(frameCount - 1);
}

QRectF ThumbnailPainter::fittedRect(const QSizeF& imageSize, const QRectF& area)
{
    if (!hasArea(imageSize) || area.isEmpty())
        return {};
    // Small images are enlarged as well: 16 by 9 in an area of 160 by 160 becomes 160 by 90, and
    // centring puts its top at 35.
    const QSizeF fitted = imageSize.scaled(area.size(), Qt::KeepAspectRatio);
    QRectF rect(QPointF(), fitted);
    rect.moveCenter(area.center());
    return rect;
}

QColor ThumbnailPainter::placeholderFill()
{
    // The quaternary and tertiary shades of the light foreground that reads on the black
    // backdrop every thumbnail has, whatever the window's palette.
    return Appearance::withOpacity(Qt::white, Appearance::quaternaryOpacity);
}

QColor ThumbnailPainter::placeholderSymbolColor()
{
    return Appearance::withOpacity(Qt::white, Appearance::tertiaryOpacity);
}

void ThumbnailPainter::paint(QPainter& painter, const QRectF& rect, const State& state) const
{
    if (rect.isEmpty())
        return;
    painter.save();
    // Intersecting keeps a clip the caller has already set; replacing it could paint outside that
    // clip.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect, Qt::black);

    // With an index but no sheet yet, the still or the placeholder is drawn, and the bar below
    // still follows the pointer.
    if (!state.contactSheet.isNull() && state.scrubIndex) {
        ContactSheetFrame{state.contactSheet, *state.scrubIndex, sheetFrameCount, rect.size()}.paint(painter, rect);
    } else if (!state.still.isNull()) {
        painter.drawImage(fittedRect(state.still.size(), rect), state.still);
    } else {
        paintPlaceholder(painter, rect);
    }

    if (state.scrubIndex)
        ScrubPositionBar{barFraction(*state.scrubIndex)}.paint(painter, rect);
    painter.restore();
}

void ThumbnailPainter::paintPlaceholder(QPainter& painter, const QRectF& rect) const
{
    painter.fillRect(rect, placeholderFill());
    if (m_placeholderSymbol.isNull())
        return;
    const QFont title = Appearance::font(Appearance::TextStyle::title2, QGuiApplication::font());
    const qreal side = QFontMetricsF(title).height();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap symbol = IconProvider::tintedPixmap(m_placeholderSymbol, QSizeF(side, side).toSize(),
                                                      placeholderSymbolColor(), ratio);
    if (symbol.isNull())
        return;
    QRectF target(QPointF(), QSizeF(side, side));
    target.moveCenter(rect.center());
    painter.drawPixmap(target, symbol, QRectF(symbol.rect()));
}

} // namespace vt
