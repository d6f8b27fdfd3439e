#pragma once

#include <QString>

#include <functional>
#include <memory>

class QVideoWidget;

namespace vt {

/// The media player behind a clip's preview: one file, played, paused and
/// sought, drawn into one video output. QtMediaPlayer is the real one; tests
/// hand in their own. Main thread only.
class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;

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
    /// Draws the picture into `output`; none stops drawing.
    virtual void setVideoOutput(QVideoWidget* output) = 0;
};

/// Makes a player for a file path.
using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>(const QString& path)>;

} // namespace vt
