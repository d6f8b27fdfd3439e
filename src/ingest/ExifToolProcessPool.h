#pragma once

#include "ingest/ExifToolProcess.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vt {

/// The long-lived `exiftool` processes that wait for their next request, per executable.
/// A request takes a waiting process (or starts one), so clips asked at once get a process
/// each; a process that answered waits again, one that did not is already stopped and
/// reaped by ExifToolProcess. Processes can be started ahead of the first request, each
/// with a warm-up request sent at once, so the tool's start and its first request are paid
/// while the caller does other work. Destroying the pool ends every waiting process; a
/// process at work when that happens ends as soon as its request returns. Thread-safe.
class ExifToolProcessPool {
public:
    /// Processes kept waiting per executable: as many as an ingest keeps clips in work.
    static constexpr size_t maximumIdle = 6;

    ExifToolProcessPool() = default;
    ~ExifToolProcessPool();
    ExifToolProcessPool(const ExifToolProcessPool&) = delete;
    ExifToolProcessPool& operator=(const ExifToolProcessPool&) = delete;

    /// Sends one request to a long-lived process of `tool` started with `sessionArguments`
    /// (see ExifToolProcess::request()). A process that cannot start gives `launchFailed`.
    ExifToolProcess::Outcome request(const QString& tool, const QList<QByteArray>& sessionArguments,
                                     const QList<QByteArray>& arguments, ExifToolProcess::Clock::time_point until,
                                     qsizetype outputCap);

    /// Starts processes of `tool` until `count` (at most maximumIdle) wait for work or are
    /// at work, and sends each the request `warmUp` without waiting for its answer: the
    /// request that takes the process reads that answer first. A process whose warm-up
    /// fails is replaced by a fresh one for that request. Blocks only while the processes
    /// are launched; returns how many it started. A warm-up asked before a closeIdle() (its
    /// caller read closings() then) keeps none of them.
    qsizetype warmUp(const QString& tool, const QList<QByteArray>& sessionArguments, qsizetype count,
                     const QList<QByteArray>& warmUp, std::optional<quint64> askedAtClosing = std::nullopt);

    /// Ends the processes that wait for work; the next request starts a fresh one. A
    /// warm-up under way keeps none of the processes it starts.
    void closeIdle();
    /// How many times closeIdle() was called.
    quint64 closings() const;
    /// How many processes wait for work.
    qsizetype idleCount() const;

private:
    std::unique_ptr<ExifToolProcess> take(const QString& tool, const QList<QByteArray>& sessionArguments);
    void giveBack(const QString& tool, std::unique_ptr<ExifToolProcess> process);

    mutable std::mutex m_mutex;
    std::map<QString, std::vector<std::unique_ptr<ExifToolProcess>>> m_idle;
    std::map<QString, qsizetype> m_busy; // processes taken by a request or being warmed up
    quint64 m_closings = 0;
};

} // namespace vt
