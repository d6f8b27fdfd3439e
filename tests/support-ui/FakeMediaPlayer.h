#pragma once

#include "inspector/MediaPlayer.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vt::test {

/// A player that only records: the test sets its position and duration and
/// reads back what it was told.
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
    }
    void pause() override
    {
        playing = false;
        ++pauses;
    }
    bool isPlaying() const override { return playing; }
    double currentSeconds() const override { return current; }
    double durationSeconds() const override { return duration; }
    void seek(double seconds) override
    {
        seeks.push_back(seconds);
        current = seconds;
    }
    void setVideoOutput(QVideoWidget* next) override { output = next; }

    const QString path;
    bool playing = false;
    int plays = 0;
    int pauses = 0;
    double current = 0;
    double duration = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> seeks;
    QVideoWidget* output = nullptr;

private:
    std::shared_ptr<Log> m_log;
};

} // namespace vt::test
