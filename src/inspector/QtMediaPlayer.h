#pragma once

#include "inspector/MediaPlayer.h"

#include <QMediaPlayer>

#include <memory>

class QAudioOutput;

namespace vt {

/// MediaPlayer over QMediaPlayer (the FFmpeg backend where the environment
/// selects it) with its own audio output.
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

    /// Makes a QtMediaPlayer for each path.
    static MediaPlayerFactory factory();

private:
    void fail(const QString& reason);

    std::unique_ptr<QAudioOutput> m_audio;
    QMediaPlayer m_player;
    QString m_error;
};

} // namespace vt
