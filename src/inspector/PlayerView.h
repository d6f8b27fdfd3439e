#pragma once

#include "inspector/MediaPlayer.h"

#include <QPointer>
#include <QVideoFrame>
#include <QWidget>

#include <QImage>

#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QSlider;
class QToolButton;
class QVideoSink;

namespace vt {

namespace media {
class PictureConverter;
}

/// A player's picture with floating controls over it: play/pause, a position
/// slider and elapsed / total time; no full-screen button. The frames are
/// painted by this widget, so the controls lie over the picture without cutting
/// it. A player that cannot play its file shows "This clip can't be played" in
/// the picture's place, with the reason as the tooltip. The view does not own
/// the player; whoever takes the player away calls setPlayer(nullptr) first.
/// Until its player's first frame is painted the view paints nothing, so what
/// lies beneath it (the clip's still) shows through its controls.
class PlayerView : public QWidget {
    Q_OBJECT
public:
    /// How far Left and Right move when the arrow keys step.
    static constexpr double arrowStepSeconds = 5.0;

    explicit PlayerView(MediaPlayer* player, QWidget* parent = nullptr);
    ~PlayerView() override;

    MediaPlayer* player() const { return m_player; }
    /// Shows another player (none clears the picture); the same player changes nothing.
    void setPlayer(MediaPlayer* player);
    /// Where the player hands its frames.
    QVideoSink* videoSink() const { return m_sink; }
    /// Whether a frame of the current player has been painted.
    bool hasPicture() const { return m_hasPicture; }
    /// Whether Left and Right step through the clip (the enlarged player's keys).
    void setArrowKeysStep(bool enabled) { m_arrowKeysStep = enabled; }

    /// Shows `symbol` on a button drawn over video: white, at the button's icon size.
    static void applyOverlaySymbol(QAbstractButton* button, const QString& symbol);

Q_SIGNALS:
    /// The current player's first frame has been painted.
    void pictureShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void togglePlaying();
    void stepBy(double seconds);
    void updatePlaying();
    void updateDuration();
    void updatePosition();
    void updateError();
    void showTimes(double elapsed);
    void layoutControls();
    /// `frame` in RGB at `pixels`; a null image for frames Qt paints itself.
    QImage picture(const QVideoFrame& frame, QSize pixels);

    QPointer<MediaPlayer> m_player;
    QVideoSink* m_sink = nullptr;
    std::optional<QVideoFrame> m_newFrame; ///< the player's newest frame (an empty one too), not yet painted
    QVideoFrame m_frame;                   ///< the last frame painted
    QImage m_image;                        ///< m_frame converted, at the size last painted
    QWidget* m_controls = nullptr;
    QToolButton* m_playPause = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_error = nullptr;
    std::unique_ptr<media::PictureConverter> m_converter;
    bool m_following = false;
    bool m_hasPicture = false;
    bool m_arrowKeysStep = false;
};

} // namespace vt
