#include "inspector/QtMediaPlayer.h"

#include "inspector/GstSeekCorrection.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <cmath>
#include <limits>
#include <utility>

namespace vt {

QtMediaPlayer::QtMediaPlayer(const QString& path)
    : m_seekCorrection(std::make_unique<GstSeekCorrection>(backend(), QString::fromLatin1(qVersion())))
{
    // Only a device that exists gets the sound: Qt 6.4's FFmpeg backend crashes
    // in its audio thread when the output cannot be opened.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        m_audio = std::make_unique<QAudioOutput>(QMediaDevices::defaultAudioOutput());
        m_player.setAudioOutput(m_audio.get());
    }
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this, &MediaPlayer::playingChanged);
    connect(&m_player, &QMediaPlayer::positionChanged, this, &MediaPlayer::positionChanged);
    connect(&m_player, &QMediaPlayer::durationChanged, this, &MediaPlayer::durationChanged);
    connect(&m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& reason) {
        fail(reason);
    });
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        m_soughtSinceEnd = m_soughtSinceEnd && status == QMediaPlayer::EndOfMedia;
        // An ended clip stands at its length, wherever its last frame or position was told.
        if (status == QMediaPlayer::EndOfMedia)
            Q_EMIT positionChanged();
        // Backends also end a load as invalid media without naming an error, or (Qt 6.4's
        // FFmpeg backend on a file it cannot open) set the error without announcing it.
        if (status == QMediaPlayer::InvalidMedia || m_player.error() != QMediaPlayer::NoError)
            fail(m_player.errorString());
    });
    m_player.setSource(QUrl::fromLocalFile(path));
    m_seekCorrection->stopWatching();
    // A load that failed at once (some backends fail within setSource()) is announced
    // once the caller has had a chance to listen.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_announcing = true;
            if (!m_error.isEmpty())
                Q_EMIT failed();
        },
        Qt::QueuedConnection);
}

QtMediaPlayer::~QtMediaPlayer()
{
    disconnect(&m_player, nullptr, this, nullptr);
    m_player.stop();
    m_player.setVideoSink(nullptr);
}

void QtMediaPlayer::play()
{
    if (m_error.isEmpty())
        m_player.play();
}

void QtMediaPlayer::pause()
{
    // Qt 6.4's GStreamer backend rewinds a player that has ended when told to pause, with a
    // seek that MPEG streams starting late reject ("gst_segment_do_seek: assertion 'start
    // <= stop' failed"); a player that is not playing has nothing to pause.
    if (m_player.playbackState() == QMediaPlayer::PlayingState)
        m_player.pause();
}

bool QtMediaPlayer::isPlaying() const { return m_player.playbackState() == QMediaPlayer::PlayingState; }

bool QtMediaPlayer::isWaitingToPlay() const { return isPlaying() && waitsToPlay(m_player.mediaStatus()); }

bool QtMediaPlayer::waitsToPlay(QMediaPlayer::MediaStatus status)
{
    // Told to play, the player holds its playing state while the file is still being
    // opened or playback has stopped for want of data. Buffering is not waiting: Qt
    // reports it while the clip plays on with data still arriving, and Qt 6.4's FFmpeg
    // backend plays in the loaded state.
    switch (status) {
    case QMediaPlayer::LoadingMedia:
    case QMediaPlayer::StalledMedia:
        return true;
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::EndOfMedia:
    case QMediaPlayer::InvalidMedia:
        break;
    }
    return false;
}

double QtMediaPlayer::currentSeconds() const
{
    const QMediaPlayer::MediaStatus status = m_player.mediaStatus();
    if (status == QMediaPlayer::NoMedia || status == QMediaPlayer::InvalidMedia)
        return std::numeric_limits<double>::quiet_NaN();
    const double duration = durationSeconds();
    // Past the last frame the backends differ (the container's end, the last frame's time);
    // an ended clip stands at its end until it is sought (Qt 6.4's FFmpeg backend stays
    // ended after a seek until it plays again).
    if (status == QMediaPlayer::EndOfMedia && !m_soughtSinceEnd && std::isfinite(duration))
        return duration;
    const double position = double(m_player.position()) / 1000.0;
    double seconds = position - origin();
    if (m_sink && m_player.hasVideo())
        seconds = pictureClock({position, m_origin, m_shown, m_sought, isPlaying()});
    seconds = std::max(0.0, seconds);
    return std::isfinite(duration) ? std::min(seconds, duration) : seconds;
}

double QtMediaPlayer::pictureClock(const PictureTimes& times)
{
    // A clip with a picture stands where its picture is: at its start until the first frame
    // shows where the clip's time starts, where it was sought to until a frame from there
    // comes. The backends' own positions can stray from the picture after a seek (GStreamer's
    // in MPEG program streams counts from where it was asked to go).
    if (std::isnan(times.origin))
        return 0.0;
    if (!std::isnan(times.sought))
        return times.sought - times.origin;
    // Playing, frames the machine cannot decode in time come late or are dropped: the clock
    // runs on with the playback position, and the picture catches up when it can.
    double at = times.shown;
    if (times.playing && std::isfinite(times.position) && !(times.position <= at))
        at = times.position;
    return at - times.origin;
}

double QtMediaPlayer::origin() const { return std::isnan(m_origin) ? 0.0 : m_origin; }

double QtMediaPlayer::durationSeconds() const
{
    const qint64 duration = m_player.duration();
    return duration > 0 ? double(duration) / 1000.0 : std::numeric_limits<double>::quiet_NaN();
}

void QtMediaPlayer::seek(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    const bool ended = m_player.mediaStatus() == QMediaPlayer::EndOfMedia;
    m_soughtSinceEnd = ended;
    m_sought = std::max(0.0, seconds) + origin();
    m_player.setPosition(qint64(std::llround(m_sought * 1000.0)));
    // Qt 6.4's GStreamer backend holds an ended clip stopped, and its stopped pipeline hands
    // the sink no frame: the picture stays black wherever the clip is sought. Paused, it
    // decodes the frame where it stands. Paused only now that the seek has taken the clip
    // off its end: pausing a clip at its end sends it back to the start.
    if (ended && m_player.playbackState() == QMediaPlayer::StoppedState && backend() == QLatin1String("gstreamer"))
        m_player.pause();
}

void QtMediaPlayer::setVideoSink(QVideoSink* sink)
{
    if (m_sink)
        disconnect(m_sink, nullptr, this, nullptr);
    m_sink = sink;
    m_player.setVideoSink(sink);
    if (!sink)
        return;
    // The backends count a clip's time from its container's first time stamp, which MPEG
    // transport and program streams start well above zero (1.4 s from FFmpeg, whatever a
    // camera chose): the first frame's time is the clip's start.
    connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        if (!frame.isValid() || frame.startTime() < 0)
            return;
        m_shown = double(frame.startTime()) / 1.0e6;
        const bool first = std::isnan(m_origin);
        if (first) {
            m_origin = m_shown;
            m_seekCorrection->setOrigin(m_origin);
        }
        // Playing, the backend tells the time as it goes; a frame shown while paused (the
        // first, or one sought) moves the clock itself.
        const bool sought = !std::isnan(std::exchange(m_sought, std::numeric_limits<double>::quiet_NaN()));
        if (first || sought || !isPlaying())
            Q_EMIT positionChanged();
    });
}

void QtMediaPlayer::fail(const QString& reason)
{
    const QString text = reason.trimmed().isEmpty()
                             ? QCoreApplication::translate("QtMediaPlayer", "The file's media could not be read.")
                             : reason.trimmed();
    if (m_error == text)
        return;
    const bool first = m_error.isEmpty();
    m_error = text;
    if (first)
        m_player.stop();
    if (m_announcing)
        Q_EMIT failed();
}

MediaPlayerFactory QtMediaPlayer::factory()
{
    return [](const QString& path) -> std::unique_ptr<MediaPlayer> { return std::make_unique<QtMediaPlayer>(path); };
}

void QtMediaPlayer::chooseBackend()
{
    // GStreamer (with the base, good, bad and libav plugins setup.sh installs), not
    // Qt 6.4's FFmpeg backend. Measured on the formats the scanner catalogues: the
    // FFmpeg backend reports no duration for Matroska and WebM and then cannot seek
    // them, fails "Could not open file" on paths with letters outside ASCII (such as
    // "Belém tower.mp4"), hands HEVC 10-bit over in a layout Qt cannot draw, and
    // dies of a division by zero on ProRes in MXF.
    // GStreamer opens every such name, reports the duration of every container and
    // plays MP4/MOV (H.264, HEVC 10-bit, ProRes, DNxHD), Matroska, WebM (VP9),
    // MXF (ProRes, DNxHD/DNxHR), AVI (MJPEG) and MPEG-2 program streams, silently
    // where the machine has no sound. It fails cleanly, with a reason, on what it
    // cannot decode (DNxHR in MOV, whose sample entry its demuxer does not know).
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", defaultBackend);
}

QString QtMediaPlayer::backend()
{
    return qEnvironmentVariable("QT_MEDIA_BACKEND");
}

} // namespace vt
