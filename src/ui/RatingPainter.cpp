#include "ui/RatingPainter.h"

#include "ui/Appearance.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// A five-pointed star filling the square, point up. Drawn as a path rather
// than from the icon theme: it takes any colour and size crisply, and the
// grid paints thousands of them without making a pixmap for each.
QPainterPath starPath(const QRectF& square)
{
    const QPointF centre = square.center() + QPointF(0, square.height() * 0.04);
    const qreal outer = square.width() * 0.5;
    const qreal inner = outer * 0.48;
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 == 0 ? outer : inner;
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        const QPointF point = centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

} // namespace

std::optional<int> RatingPainter::shownValue(const Stars& stars)
{
    return stars.hovered ? stars.hovered : stars.rating;
}

bool RatingPainter::isLit(const Stars& stars, int n)
{
    const std::optional<int> shown = shownValue(stars);
    return shown && n <= *shown;
}

QString RatingPainter::symbol(const Stars& stars, int n)
{
    return isLit(stars, n) ? QStringLiteral("star.fill") : QStringLiteral("star");
}

RatingPainter::Tone RatingPainter::tone(const Stars& stars, int n)
{
    if (!isLit(stars, n))
        return Tone::unlit;
    if (stars.hovered && !stars.rating)
        return Tone::preview;
    return Tone::accent;
}

QColor RatingPainter::color(Tone tone, const QPalette& palette)
{
    switch (tone) {
    case Tone::unlit:
        return Appearance::quaternary(palette);
    case Tone::preview:
        return Appearance::tertiary(palette);
    case Tone::accent:
        return palette.color(QPalette::Highlight);
    }
    return {};
}

QFont RatingPainter::font(bool isCompact, const QFont& base)
{
    return isCompact ? Appearance::font(Appearance::TextStyle::caption2, base) : base;
}

qreal RatingPainter::spacing(bool isCompact)
{
    return isCompact ? 1 : 2;
}

qreal RatingPainter::starSide(bool isCompact, const QFont& base)
{
    // A symbol is about as tall as the font's line without its leading.
    return std::round(QFontMetricsF(font(isCompact, base)).height());
}

QSizeF RatingPainter::size(bool isCompact, const QFont& base)
{
    const qreal side = starSide(isCompact, base);
    return {starCount * side + (starCount - 1) * spacing(isCompact), side};
}

QRectF RatingPainter::starRect(const QRectF& row, bool isCompact, const QFont& base, int n)
{
    const qreal side = starSide(isCompact, base);
    const qreal x = row.left() + (n - 1) * (side + spacing(isCompact));
    const qreal y = row.top() + (row.height() - side) / 2;
    return {x, y, side, side};
}

std::optional<int> RatingPainter::starAt(const QRectF& row, bool isCompact, const QFont& base, QPointF point)
{
    for (int n = 1; n <= starCount; ++n) {
        if (starRect(row, isCompact, base, n).contains(point))
            return n;
    }
    return std::nullopt;
}

void RatingPainter::paint(QPainter& painter, const QRectF& row, const Stars& stars, const QPalette& palette, const QFont& base)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!stars.isEnabled)
        painter.setOpacity(painter.opacity() * disabledOpacity);
    // A disabled widget's palette greys its accent out, which would read as
    // "not rated": the stars keep their colours and only the opacity dims them.
    QPalette colours = palette;
    colours.setCurrentColorGroup(QPalette::Active);
    for (int n = 1; n <= starCount; ++n) {
        const QRectF square = starRect(row, stars.isCompact, base, n);
        const QColor color = RatingPainter::color(tone(stars, n), colours);
        // One fill per star, so a translucent colour is never laid twice where an outline meets its inside.
        if (isLit(stars, n)) {
            painter.fillPath(starPath(square), color);
        } else {
            const qreal stroke = std::max<qreal>(1, square.width() * 0.08);
            QPainterPathStroker outline;
            outline.setWidth(stroke);
            outline.setJoinStyle(Qt::RoundJoin);
            // Inset by half the stroke so the outline stays inside the square.
            painter.fillPath(outline.createStroke(starPath(square.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2))), color);
        }
    }
    painter.restore();
}

} // namespace vt
