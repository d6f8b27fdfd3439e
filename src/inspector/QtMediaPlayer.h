#pragma once

#include "inspector/MediaPlayer.h"

#include <QMediaPlayer>
#include <QPointer>
#include <QVideoSink>

#include <limits>
#include <memory>

class QAudioOutput;

namespace vt {

class GstSeekCorrection;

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
    bool isWaitingToPlay() const override;
    double currentSeconds() const override;
    double durationSeconds() const override;
    void seek(double seconds) override;
    void setVideoSink(QVideoSink* sink) override;
    QString errorText() const override { return m_error; }

    /// Whether a player told to play, in `status`, is still waiting to play rather than
    /// playing: loading its file or stalled for data, not buffering while it plays on.
    static bool waitsToPlay(QMediaPlayer::MediaStatus status);

    /// Whether this player sends its sound anywhere.
    bool hasAudioOutput() const { return m_audio != nullptr; }

    /// What the clock of a clip with a picture is worked out from, in the backend's seconds.
    struct PictureTimes {
        double position = std::numeric_limits<double>::quiet_NaN(); ///< the backend's own position
        double origin = std::numeric_limits<double>::quiet_NaN();   ///< the first frame's time; NaN until it comes
        double shown = std::numeric_limits<double>::quiet_NaN();    ///< the latest frame's time
        double sought = std::numeric_limits<double>::quiet_NaN();   ///< asked for, until a frame from there comes
        bool playing = false;
    };
    /// Where the clock of a clip with a picture stands, in seconds from the clip's start
    /// (neither below 0 nor cut at the length yet).
    static double pictureClock(const PictureTimes& times);

    /// Makes a QtMediaPlayer for each path.
    static MediaPlayerFactory factory();

    /// The backend the program plays with unless QT_MEDIA_BACKEND names another.
    static constexpr const char* defaultBackend = "gstreamer";
    /// Picks the default backend unless QT_MEDIA_BACKEND names one already. Qt reads
    /// the choice once per process, when the first media object is made: every
    /// QtMediaPlayer calls this before it makes its own.
    static void chooseBackend();
    /// The backend this process plays with, once chooseBackend() has run.
    static QString backend();

private:
    struct BackendChosen {
        BackendChosen() { chooseBackend(); }
    };

    void fail(const QString& reason);
    /// The backend's time of the clip's first frame; 0 while no frame has come.
    double origin() const;

    BackendChosen m_backendChosen;                       ///< before any media object of this player
    std::unique_ptr<GstSeekCorrection> m_seekCorrection; ///< watches for the pipeline m_player's backend builds
    std::unique_ptr<QAudioOutput> m_audio;
    QMediaPlayer m_player;
    QPointer<QVideoSink> m_sink;
    double m_origin = std::numeric_limits<double>::quiet_NaN(); ///< seconds; NaN until the first frame
    double m_shown = std::numeric_limits<double>::quiet_NaN();  ///< the backend's time of the latest frame
    double m_sought = std::numeric_limits<double>::quiet_NaN(); ///< the backend's time asked for, until a frame comes
    bool m_soughtSinceEnd = false;                              ///< sought while ended: the position counts again
    QString m_error;
    bool m_announcing = false; ///< false until the constructor's caller can listen
};

} // namespace vt
