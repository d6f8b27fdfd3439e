/*
 * Paints a rounded rectangle over the widget's whole area in a colour worked out anew at each
 * paint, so that a changed palette shows.
 */
#include "ui/FilledBox.h"

#include "ui/Appearance.h"

#include <QPainter>
#include <QPainterPath>

namespace vt {

FilledBox::FilledBox(double radius, double opacity, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_opacity(opacity)
{
}

FilledBox::FilledBox(double radius, QPalette::ColorRole role, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_role(role)
{
}

QColor FilledBox::fillColor() const
{
    // A set role wins: its constructor leaves m_opacity at 1.0, which plays no part then.
    if (m_role)
        return palette().color(*m_role);
    return Appearance::withOpacity(Appearance::quaternary(palette()), m_opacity);
}

void FilledBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(shape, fillColor());
}

} // namespace vt
