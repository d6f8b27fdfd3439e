#pragma once

#include "inspector/MediaPlayer.h"
#include "inspector/QtMediaPlayer.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vt::test {

/// A player that only records: the test sets its position and duration (the
/// setters announce them as a real player does) and reads back what it was told.
/// Its media status, which the test sets too, counts as waiting to play by the
/// real player's rule.
class FakeMediaPlayer final : public MediaPlayer {
public:
    /// What every fake made by a factory shares with the test.
    struct Log {
        QStringList madeFor;                 ///< the paths players were made for, in order
        std::vector<FakeMediaPlayer*> alive; ///< the players not yet destroyed
        int destroyed = 0;
    };

    FakeMediaPlayer(QString path, std::shared_ptr<Log> log)
        : path(std::move(path))
        , m_log(std::move(log))
    {
        if (m_log) {
            m_log->madeFor.append(this->path);
            m_log->alive.push_back(this);
        }
    }
    ~FakeMediaPlayer() override
    {
        if (m_log) {
            std::erase(m_log->alive, this);
            ++m_log->destroyed;
        }
    }

    /// A factory whose players all report to `log`.
    static MediaPlayerFactory factory(std::shared_ptr<Log> log)
    {
        return [log](const QString& path) -> std::unique_ptr<MediaPlayer> {
            return std::make_unique<FakeMediaPlayer>(path, log);
        };
    }

    void play() override
    {
        playing = true;
        ++plays;
        Q_EMIT playingChanged();
    }
    void pause() override
    {
        playing = false;
        ++pauses;
        Q_EMIT playingChanged();
    }
    bool isPlaying() const override { return playing; }
    bool isWaitingToPlay() const override { return playing && QtMediaPlayer::waitsToPlay(status); }
    double currentSeconds() const override { return current; }
    double durationSeconds() const override { return duration; }
    void seek(double seconds) override
    {
        seeks.push_back(seconds);
        moveTo(seconds);
    }
    void setVideoSink(QVideoSink* next) override { sink = next; }
    QString errorText() const override { return error; }

    /// As the playing clip moves on.
    void moveTo(double seconds)
    {
        current = seconds;
        Q_EMIT positionChanged();
    }
    /// As the file's duration becomes known (NaN: not known).
    void setDuration(double seconds)
    {
        duration = seconds;
        Q_EMIT durationChanged();
    }
    /// As the backend gives up on the file.
    void fail(const QString& reason)
    {
        error = reason;
        playing = false;
        Q_EMIT failed();
    }

    const QString path;
    bool playing = false;
    QMediaPlayer::MediaStatus status = QMediaPlayer::BufferedMedia; ///< as the backend reports it
    int plays = 0;
    int pauses = 0;
    double current = 0;
    double duration = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> seeks;
    QVideoSink* sink = nullptr;
    QString error;

private:
    std::shared_ptr<Log> m_log;
};

} // namespace vt::test
