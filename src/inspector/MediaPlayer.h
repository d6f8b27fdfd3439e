#pragma once

#include <QObject>
#include <QString>

#include <cmath>
#include <functional>
#include <memory>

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

Q_SIGNALS:
    void playingChanged();
    void positionChanged();
    void durationChanged();
    /// The file turned out unplayable; errorText() says why.
    void failed();
};

/// Pauses a playing player, else plays it, from the start once it has played
/// to its end (a duration or position not known never counts as the end).
inline void togglePlaying(MediaPlayer& player)
{
    if (player.isPlaying()) {
        player.pause();
        return;
    }
    const double duration = player.durationSeconds();
    const double current = player.currentSeconds();
    if (std::isfinite(duration) && std::isfinite(current) && current >= duration)
        player.seek(0);
    player.play();
}

/// Makes a player for a file path.
using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>(const QString& path)>;

} // namespace vt
