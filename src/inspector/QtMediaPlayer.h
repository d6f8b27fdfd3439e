#pragma once

#include "inspector/MediaPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace vt {

/// MediaPlayer over QMediaPlayer (the FFmpeg backend where the environment
/// selects it) with its own audio output.
class QtMediaPlayer final : public MediaPlayer {
public:
    explicit QtMediaPlayer(const QString& path);
    ~QtMediaPlayer() override;

    void play() override;
    void pause() override;
    bool isPlaying() const override;
    double currentSeconds() const override;
    double durationSeconds() const override;
    void seek(double seconds) override;
    void setVideoOutput(QVideoWidget* output) override;

    /// Makes a QtMediaPlayer for each path.
    static MediaPlayerFactory factory();

private:
    QAudioOutput m_audio;
    QMediaPlayer m_player;
};

} // namespace vt
