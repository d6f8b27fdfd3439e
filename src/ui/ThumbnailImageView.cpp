#include "ui/ThumbnailImageView.h"

#include "ingest/ThumbnailCatalog.h"
#include "ui/IconProvider.h"

#include <QMouseEvent>
#include <QPainter>

namespace vt {

ThumbnailImageView::ThumbnailImageView(ThumbnailCatalog* thumbnails, QWidget* parent)
    : QWidget(parent)
    , m_thumbnails(thumbnails)
    , m_painter(IconProvider::icon(QStringLiteral("film")))
{
    setObjectName(QStringLiteral("thumbnailImageView"));
    setMouseTracking(m_allowsScrubbing);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (m_thumbnails)
        connect(m_thumbnails, &ThumbnailCatalog::revisionChanged, this, [this] {
            if (isVisible())
                reload();
        });
}

void ThumbnailImageView::setAssetID(const QUuid& assetID)
{
    if (assetID == m_assetID)
        return;
    m_assetID = assetID;
    // A reused widget starts empty, so the previous clip's still or frames never show
    // under the new clip, not even while its own still loads.
    m_reload.cancel();
    m_sheetLoads.cancel();
    m_state = {};
    update();
    if (isVisible())
        reload();
}

void ThumbnailImageView::setAllowsScrubbing(bool allowsScrubbing)
{
    if (allowsScrubbing == m_allowsScrubbing)
        return;
    m_allowsScrubbing = allowsScrubbing;
    setMouseTracking(allowsScrubbing);
    if (!allowsScrubbing && m_state.scrubIndex) {
        m_state.scrubIndex.reset();
        update();
    }
}

ThumbnailImageView::ReloadKey ThumbnailImageView::reloadKey() const
{
    return ReloadKey{m_assetID, m_thumbnails ? m_thumbnails->revision() : 0};
}

void ThumbnailImageView::reload()
{
    m_reload.restart([this, id = m_assetID, thumbnails = m_thumbnails](TaskToken token) -> QCoro::Task<void> {
        if (!thumbnails)
            co_return;
        // A still on show whose clip the catalogue holds in memory is still good.
        if (!m_state.still.isNull() && thumbnails->hasCachedImage(id))
            co_return;
        std::optional<QImage> still = co_await thumbnails->image(id);
        if (!token || m_assetID != id)
            co_return;
        // None included: a still whose file has gone gives way to the placeholder.
        m_state.still = still.value_or(QImage());
        update();
    });
}

void ThumbnailImageView::updateScrub(qreal x, qreal width)
{
    const std::optional<int> index = ThumbnailPainter::scrubIndex(x, width);
    if (!index)
        return;
    if (m_state.scrubIndex != index) {
        m_state.scrubIndex = index;
        update();
    }
    if (!m_state.contactSheet.isNull())
        return;
    // Every movement without a sheet asks again: a sheet made meanwhile is found, and
    // the catalogue answers a missing one cheaply.
    m_sheetLoads.start([this, id = m_assetID, thumbnails = m_thumbnails](TaskToken token) -> QCoro::Task<void> {
        std::optional<QImage> sheet;
        if (thumbnails)
            sheet = co_await thumbnails->contactSheet(id);
        if (!token || m_assetID != id)
            co_return;
        m_state.contactSheet = sheet.value_or(QImage());
        update();
    });
}

void ThumbnailImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_painter.paint(painter, QRectF(rect()), m_state);
}

void ThumbnailImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_allowsScrubbing)
        updateScrub(event->position().x(), width());
    QWidget::mouseMoveEvent(event);
}

void ThumbnailImageView::leaveEvent(QEvent* event)
{
    // The sheet stays held for the next hover.
    if (m_allowsScrubbing && m_state.scrubIndex) {
        m_state.scrubIndex.reset();
        update();
    }
    QWidget::leaveEvent(event);
}

void ThumbnailImageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reload();
}

void ThumbnailImageView::hideEvent(QHideEvent* event)
{
    m_reload.cancel();
    QWidget::hideEvent(event);
}

} // namespace vt
