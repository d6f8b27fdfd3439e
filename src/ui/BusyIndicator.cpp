#include "ui/BusyIndicator.h"

#include <QPainter>
#include <QtMath>

namespace vt {

namespace {
constexpr int spokes = 12;
}

BusyIndicator::BusyIndicator(QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(tr("Loading"));
    m_timer.setParent(this);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BusyIndicator::setRunning(bool running)
{
    m_running = running;
    setVisible(running);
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
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QColor colour = palette().color(QPalette::WindowText);
    QPen pen(colour, qMax<qreal>(1.5, side / 12), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        const int age = (m_step - i + spokes) % spokes;
        colour.setAlphaF(1.0 - age / qreal(spokes) * 0.85);
        pen.setColor(colour);
        painter.setPen(pen);
        const qreal angle = i * 2 * M_PI / spokes;
        const QPointF direction(qSin(angle), -qCos(angle));
        painter.drawLine(direction * side * 0.22, direction * side * 0.45);
    }
}

} // namespace vt
