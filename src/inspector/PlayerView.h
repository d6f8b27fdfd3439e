#pragma once

#include <QTimer>
#include <QWidget>

class QAbstractButton;
class QToolButton;
class QVideoWidget;

namespace vt {

class MediaPlayer;

/// A player's picture with floating controls over it (play/pause): the one
/// video output of a clip, which the preview shows and the enlarged player
/// borrows. It does not own the player; whoever takes the player away calls
/// setPlayer(nullptr) first.
class PlayerView : public QWidget {
    Q_OBJECT
public:
    explicit PlayerView(MediaPlayer* player, QWidget* parent = nullptr);
    ~PlayerView() override;

    MediaPlayer* player() const { return m_player; }
    /// Shows another player (none clears the picture); the same player changes nothing.
    void setPlayer(MediaPlayer* player);
    QVideoWidget* videoOutput() const { return m_video; }

    /// Shows `symbol` on a button drawn over video: white, at the button's icon size.
    static void applyOverlaySymbol(QAbstractButton* button, const QString& symbol);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateControls();

    MediaPlayer* m_player = nullptr;
    QVideoWidget* m_video = nullptr;
    QToolButton* m_playPause = nullptr;
    QTimer m_refresh;
};

} // namespace vt
