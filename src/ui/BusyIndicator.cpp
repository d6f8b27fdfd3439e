/*
 * Draws a ring of fading spokes and moves the brightest one on with a timer. Each tick advances
 * the step and asks for a repaint, which hands the step to the static paint function. The timer
 * follows both the running flag and the show and hide events.
 */
#include "ui/BusyIndicator.h"

#include <QPainter>
#include <QtMath>

namespace vt {

BusyIndicator::BusyIndicator(QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(tr("Loading"));
    m_timer.setParent(this);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % steps;
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BusyIndicator::setRunning(bool running)
{
    m_running = running;
    setVisible(running);
    // Inside a hidden parent the widget isn't visible yet even after setVisible(true); showEvent
    // starts the timer later.
    if (running && isVisible())
        m_timer.start();
    else
        m_timer.stop();
}

QSize BusyIndicator::sizeHint() const
{
    return {24, 24};
}

void BusyIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_running)
        m_timer.start();
}

void BusyIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), m_step, palette().color(QPalette::WindowText));
}

void BusyIndicator::paint(QPainter& painter, const QRectF& bounds, int step, QColor color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(bounds.width(), bounds.height());
    painter.translate(bounds.center());
    QPen pen(color, qMax<qreal>(1.5, side / 12), Qt::SolidLine, Qt::RoundCap);
    const qreal alpha = color.alphaF();
    for (int i = 0; i < steps; ++i) {
        // Adding steps keeps the remainder from going negative: at step 2, spoke 11 has age (2 -
        // 11 + 12) % 12 = 3.
        const int age = (step - i + steps) % steps;
        // Fades from full alpha at age 0 to about 0.22 of it at age 11.
        color.setAlphaF(alpha * (1.0 - age / qreal(steps) * 0.85));
        pen.setColor(color);
        painter.setPen(pen);
        const qreal angle = i * 2 * M_PI / steps;
        // The y axis points down, so the negative cosine puts spoke 0 at the top and later ones
        // clockwise.
        const QPointF direction(qSin(angle), -qCos(angle));
        painter.drawLine(direction * side * 0.22, direction * side * 0.45);
    }
    painter.restore();
}

} // namespace vt
