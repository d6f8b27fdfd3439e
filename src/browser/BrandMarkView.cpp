/*
 * Paints the logo scaled into a padded frame and reports a fixed size worked out from the same
 * aspect ratio, so at its hinted size the artwork fills the space inside the padding.
 */
#include "browser/BrandMarkView.h"

#include <QImageReader>
#include <QPainter>

#include <cmath>

namespace vt {

namespace {

const QString logoResource = QStringLiteral(":/brand/VellumtroveLogo.svg");

} // namespace

BrandMarkView::BrandMarkView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("brandMark"));
    setAccessibleName(tr("Vellumtrove"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

const QIcon& BrandMarkView::logo()
{
    static const QIcon icon(logoResource);
    return icon;
}

qreal BrandMarkView::logoAspectRatio()
{
    static const qreal ratio = [] {
        const QSize size = QImageReader(logoResource).size();
        // An unreadable size falls back to a square, which also avoids dividing by zero; 120 by 30
        // gives 4.0.
        return size.isValid() && size.height() > 0 ? qreal(size.width()) / size.height() : 1.0;
    }();
    return ratio;
}

QSize BrandMarkView::sizeHint() const
{
    // Rounded up so the width never cuts the artwork: a ratio of 4.13 gives 82.6, so 83, and 107
    // with padding.
    const int logoWidth = int(std::ceil(logoHeight * logoAspectRatio()));
    return QSize(logoWidth + 2 * horizontalPadding, logoHeight + 2 * verticalPadding);
}

QSize BrandMarkView::minimumSizeHint() const
{
    return sizeHint();
}

void BrandMarkView::paintEvent(QPaintEvent*)
{
    const QRectF inner = QRectF(rect()).adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    if (inner.isEmpty())
        return;
    // Fitted into the frame with the artwork's aspect ratio, centred.
    QSizeF fitted = QSizeF(logoAspectRatio(), 1).scaled(inner.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), fitted);
    target.moveCenter(inner.center());
    const qreal ratio = devicePixelRatioF();
    const QPixmap pixmap = logo().pixmap((fitted * ratio).toSize());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source is the whole pixmap in its own pixels, so it fills the target whatever size the
    // icon returned.
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
}

} // namespace vt
