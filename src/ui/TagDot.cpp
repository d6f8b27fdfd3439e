/*
 * Paints a filled circle of fixed size, and repaints only when a setter brings a new colour or
 * opacity.
 */
#include "ui/TagDot.h"

#include "ui/Appearance.h"

#include <QPainter>

namespace vt {

TagDot::TagDot(int diameter, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_color(color)
{
    setFixedSize(diameter, diameter);
}

void TagDot::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void TagDot::setOpacity(double opacity)
{
    // TagChip::refresh() sets the opacity on every hover change, mostly to the value it already
    // has; this test saves those repaints.
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

QSize TagDot::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void TagDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Appearance::withOpacity(m_color, m_opacity));
    painter.drawEllipse(QRectF(rect()));
}

} // namespace vt
