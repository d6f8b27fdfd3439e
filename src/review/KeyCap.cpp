#include "review/KeyCap.h"

#include "ui/Appearance.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

constexpr char16_t left = u'\u2190';
constexpr char16_t up = u'\u2191';
constexpr char16_t right = u'\u2192';
constexpr char16_t down = u'\u2193';

bool isArrow(QChar c)
{
    return c == left || c == up || c == right || c == down;
}

// Whether `text` is only arrows (←, →, ↑, ↓) and spaces, and so is drawn as strokes.
bool isArrows(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), isArrow)
           && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return isArrow(c) || c == u' '; });
}

// The room one arrow takes: a letter's, as a monospaced key font gives every sign.
qreal arrowAdvance(const QFontMetricsF& metrics)
{
    return metrics.horizontalAdvance(QLatin1Char('M'));
}

// The width of a line of arrows and spaces.
qreal arrowsWidth(const QString& text, const QFontMetricsF& metrics)
{
    qreal width = 0;
    for (const QChar c : text)
        width += isArrow(c) ? arrowAdvance(metrics) : metrics.horizontalAdvance(c);
    return width;
}

} // namespace

KeyCap::KeyCap(const QString& text, double radius, QMargins padding, QWidget* parent)
    : QLabel(parent)
    , m_radius(radius)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(padding);
}

QSize KeyCap::arrowsSize() const
{
    const QFontMetricsF metrics(font());
    const qreal width = arrowsWidth(text(), metrics);
    const QMargins margins = contentsMargins();
    return QSize(int(std::ceil(width)) + margins.left() + margins.right(), int(std::ceil(metrics.height())) + margins.top() + margins.bottom());
}

QSize KeyCap::sizeHint() const
{
    return isArrows(text()) ? arrowsSize() : QLabel::sizeHint();
}

QSize KeyCap::minimumSizeHint() const
{
    return isArrows(text()) ? arrowsSize() : QLabel::minimumSizeHint();
}

void KeyCap::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void KeyCap::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(plate, Appearance::quaternary(palette()));
        if (isArrows(text())) {
            paintArrows(painter);
            return;
        }
    }
    QLabel::paintEvent(event);
}

void KeyCap::paintArrows(QPainter& painter) const
{
    const QFontMetricsF metrics(font());
    const QRectF box = QRectF(contentsRect());
    // The line of signs as the other caps set theirs: centred, on the font's baseline.
    const qreal baseline = box.center().y() - metrics.height() / 2 + metrics.ascent();
    // Arrows stand on the font's own middle for signs (where its "+" and "–" cross), and
    // fill a letter's room but for a side bearing, their heads as tall as small letters.
    const qreal middle = baseline + metrics.tightBoundingRect(QStringLiteral("+")).center().y();
    const qreal advance = arrowAdvance(metrics);
    const qreal half = std::min(metrics.capHeight(), advance) * 0.42;
    const qreal head = half * 0.8;
    QPen pen(palette().color(foregroundRole()), std::max(1.0, metrics.capHeight() / 8));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);

    qreal x = box.center().x() - arrowsWidth(text(), metrics) / 2;
    for (const QChar c : text()) {
        if (!isArrow(c)) {
            x += metrics.horizontalAdvance(c);
            continue;
        }
        const QPointF centre(x + advance / 2, middle);
        // Drawn pointing right, then turned to the key's direction.
        const int turn = c == right ? 0 : c == down ? 90
                                      : c == left   ? 180
                                                    : 270;
        painter.save();
        painter.translate(centre);
        painter.rotate(turn);
        QPainterPath arrow;
        arrow.moveTo(-half, 0);
        arrow.lineTo(half, 0);
        arrow.moveTo(half - head, -head);
        arrow.lineTo(half, 0);
        arrow.lineTo(half - head, head);
        painter.drawPath(arrow);
        painter.restore();
        x += advance;
    }
}

} // namespace vt
