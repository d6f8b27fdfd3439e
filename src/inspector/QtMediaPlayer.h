#pragma once

#include "inspector/MediaPlayer.h"

#include <QMediaPlayer>

#include <memory>

class QAudioOutput;

namespace vt {

/// MediaPlayer over QMediaPlayer. Sound goes to the default audio device when
/// the machine has one; without any (no device, no sound server) the picture
/// plays silently, since a backend handed an output it cannot open may crash.
class QtMediaPlayer final : public MediaPlayer {
    Q_OBJECT
public:
    explicit QtMediaPlayer(const QString& path);
    ~QtMediaPlayer() override;

    void play() override;
    void pause() override;
    bool isPlaying() const override;
    double currentSeconds() const override;
    double durationSeconds() const override;
    void seek(double seconds) override;
    void setVideoSink(QVideoSink* sink) override;
    QString errorText() const override { return m_error; }

    /// Whether this player sends its sound anywhere.
    bool hasAudioOutput() const { return m_audio != nullptr; }

    /// Makes a QtMediaPlayer for each path.
    static MediaPlayerFactory factory();

    /// Picks the FFmpeg backend unless QT_MEDIA_BACKEND names one already; runs
    /// before the first media object is made (it is read once per process).
    static void chooseBackend();

private:
    void fail(const QString& reason);

    std::unique_ptr<QAudioOutput> m_audio;
    QMediaPlayer m_player;
    QString m_error;
    bool m_announcing = false; ///< false until the constructor's caller can listen
};

} // namespace vt
