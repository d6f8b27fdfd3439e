#include "review/KeyCap.h"

#include "ui/Appearance.h"

#include <QPainter>
#include <QPainterPath>

namespace vt {

KeyCap::KeyCap(const QString& text, double radius, QMargins padding, QWidget* parent)
    : QLabel(parent)
    , m_radius(radius)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(padding);
}

void KeyCap::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(plate, Appearance::quaternary(palette()));
    }
    QLabel::paintEvent(event);
}

} // namespace vt
