#pragma once

#include "ingest/media/PictureConverter.h"

#include <QObject>
#include <QString>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

class QVideoSink;

namespace vt {

/// The media player behind a clip's preview: one file, played, paused and
/// sought, its frames handed to one video sink. QtMediaPlayer is the real one;
/// tests hand in their own. It announces what its controls show: the playing
/// state, the position, the duration and a failure. Main thread only.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaPlayer() override = default;

    virtual void play() = 0;
    virtual void pause() = 0;
    /// True while playing or waiting to play.
    virtual bool isPlaying() const = 0;
    /// True while told to play but not playing yet: the file still loading, or
    /// playback stalled for want of data (a player that buffers while it plays on
    /// is playing).
    virtual bool isWaitingToPlay() const { return false; }
    /// The current position in seconds; NaN while it is not known.
    virtual double currentSeconds() const = 0;
    /// The file's duration in seconds; NaN while it is not known or indefinite.
    virtual double durationSeconds() const = 0;
    /// Starts moving to `seconds` without waiting for it.
    virtual void seek(double seconds) = 0;
    /// Hands the frames to `sink`; none stops them.
    virtual void setVideoSink(QVideoSink* sink) = 0;
    /// Why the file cannot be played, in the backend's words; empty while nothing failed.
    virtual QString errorText() const = 0;

    /// The clip's duration as the catalogue holds it (NaN or not above 0: none). It
    /// stands in for the file's while the backend reports none.
    void setCataloguedDuration(double seconds)
    {
        const double before = totalSeconds();
        m_cataloguedDuration = std::isfinite(seconds) && seconds > 0 ? seconds : std::nan("");
        const double after = totalSeconds();
        if (!(before == after || (std::isnan(before) && std::isnan(after))))
            Q_EMIT durationChanged();
    }
    /// The length the controls show and seek in: the backend's duration when it
    /// reports one, else the catalogued one; NaN when neither is known.
    double totalSeconds() const
    {
        const double duration = durationSeconds();
        return std::isfinite(duration) && duration > 0 ? duration : m_cataloguedDuration;
    }
    /// The clip's matrix as the catalogue holds it; none while the clip has no media
    /// record. Where there is one it decides over the matrix the frames declare, which
    /// some backends guess for untagged clips otherwise than FFmpeg does.
    void setCataloguedMatrix(std::optional<media::ColorMatrix> matrix) { m_cataloguedMatrix = matrix; }
    std::optional<media::ColorMatrix> cataloguedMatrix() const { return m_cataloguedMatrix; }

Q_SIGNALS:
    void playingChanged();
    void positionChanged();
    /// The backend's duration or the catalogued one changed.
    void durationChanged();
    /// The file turned out unplayable; errorText() says why.
    void failed();

private:
    double m_cataloguedDuration = std::nan("");
    std::optional<media::ColorMatrix> m_cataloguedMatrix;
};

/// Pauses a playing player, else plays it, from the start once it has played
/// to its end (a length or position not known never counts as the end). A
/// player still waiting to play is told to play again, not paused.
inline void togglePlaying(MediaPlayer& player)
{
    if (player.isPlaying() && !player.isWaitingToPlay()) {
        player.pause();
        return;
    }
    const double duration = player.totalSeconds();
    const double current = player.currentSeconds();
    if (std::isfinite(duration) && std::isfinite(current) && current >= duration)
        player.seek(0);
    player.play();
}

/// Makes a player for a file path.
using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>(const QString& path)>;

} // namespace vt
