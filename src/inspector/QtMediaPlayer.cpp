#include "inspector/QtMediaPlayer.h"

#include <QUrl>
#include <QVideoWidget>

#include <cmath>
#include <limits>

namespace vt {

QtMediaPlayer::QtMediaPlayer(const QString& path)
{
    m_player.setAudioOutput(&m_audio);
    m_player.setSource(QUrl::fromLocalFile(path));
}

QtMediaPlayer::~QtMediaPlayer()
{
    m_player.stop();
    m_player.setVideoOutput(nullptr);
}

void QtMediaPlayer::play() { m_player.play(); }

void QtMediaPlayer::pause() { m_player.pause(); }

bool QtMediaPlayer::isPlaying() const { return m_player.playbackState() == QMediaPlayer::PlayingState; }

double QtMediaPlayer::currentSeconds() const
{
    if (m_player.mediaStatus() == QMediaPlayer::NoMedia || m_player.mediaStatus() == QMediaPlayer::InvalidMedia)
        return std::numeric_limits<double>::quiet_NaN();
    return double(m_player.position()) / 1000.0;
}

double QtMediaPlayer::durationSeconds() const
{
    const qint64 duration = m_player.duration();
    return duration > 0 ? double(duration) / 1000.0 : std::numeric_limits<double>::quiet_NaN();
}

void QtMediaPlayer::seek(double seconds)
{
    if (std::isfinite(seconds))
        m_player.setPosition(qint64(std::llround(std::max(0.0, seconds) * 1000.0)));
}

void QtMediaPlayer::setVideoOutput(QVideoWidget* output) { m_player.setVideoOutput(output); }

MediaPlayerFactory QtMediaPlayer::factory()
{
    return [](const QString& path) -> std::unique_ptr<MediaPlayer> { return std::make_unique<QtMediaPlayer>(path); };
}

} // namespace vt
