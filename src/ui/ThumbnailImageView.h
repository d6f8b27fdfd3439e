#pragma once

#include "platform/TaskScope.h"
#include "ui/ThumbnailPainter.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

namespace vt {

class ThumbnailCatalog;

/// The preview of one clip: its stored still (or a placeholder) filling the widget on black
/// and, while the pointer is over a widget that scrubs, the frame of the clip's contact
/// sheet under the pointer with a position bar along the bottom. The still is loaded when
/// the widget is shown and again when the thumbnail catalogue's revision changes; the sheet
/// on the first hover. Results for a clip the widget no longer shows are dropped, and giving
/// it another clip clears the still, the sheet and the scrub position first.
class ThumbnailImageView : public QWidget {
    Q_OBJECT
public:
    /// The identity of a still load: the clip and the catalogue's revision (0 without one).
    struct ReloadKey {
        QUuid assetID;
        qint64 revision = 0;
        bool operator==(const ReloadKey&) const = default;
    };

    /// `thumbnails` may be null: the placeholder then stays.
    explicit ThumbnailImageView(ThumbnailCatalog* thumbnails, QWidget* parent = nullptr);

    QUuid assetID() const { return m_assetID; }
    /// Shows another clip; the same clip again changes nothing.
    void setAssetID(const QUuid& assetID);
    bool allowsScrubbing() const { return m_allowsScrubbing; }
    /// Whether hovering scrubs through the contact sheet; off, pointer movement is ignored.
    void setAllowsScrubbing(bool allowsScrubbing);

    /// What the widget shows: the still, the sheet and the frame under the pointer.
    const ThumbnailPainter::State& state() const { return m_state; }
    ReloadKey reloadKey() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reload();
    void updateScrub(qreal x, qreal width);

    QPointer<ThumbnailCatalog> m_thumbnails;
    QUuid m_assetID;
    bool m_allowsScrubbing = true;
    ThumbnailPainter::State m_state;
    ThumbnailPainter m_painter;
    ViewTask m_reload;
    TaskScope m_sheetLoads;
};

} // namespace vt
