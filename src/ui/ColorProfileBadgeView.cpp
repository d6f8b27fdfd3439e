#include "ui/ColorProfileBadgeView.h"

#include "ui/PlainText.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace vt {

ColorProfileBadgeView::ColorProfileBadgeView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("colorProfileBadge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ColorProfileBadgeView::ColorProfileBadgeView(const ColorProfileBadge& badge, QWidget* parent)
    : ColorProfileBadgeView(parent)
{
    setBadge(badge);
}

void ColorProfileBadgeView::setBadge(const ColorProfileBadge& badge)
{
    m_badge = badge;
    // The profile comes from the file or a sidecar: never markup.
    PlainText::setToolTip(this, m_badge.helpText());
    setAccessibleName(m_badge.caption());
    setAccessibleDescription(m_badge.helpText());
    updateGeometry();
    update();
}

QSize ColorProfileBadgeView::sizeHint() const
{
    const QSizeF size = m_badge.size(ColorProfileBadge::font(font()));
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSize ColorProfileBadgeView::minimumSizeHint() const
{
    return sizeHint();
}

void ColorProfileBadgeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFont badgeFont = ColorProfileBadge::font(font());
    QRectF area(QPointF(), m_badge.size(badgeFont));
    area.moveCenter(QRectF(rect()).center());
    m_badge.paint(painter, area, badgeFont, palette());
}

void ColorProfileBadgeView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace vt
