#pragma once

#include "ingest/ExifToolProcess.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vt {

/// The long-lived `exiftool` processes that wait for their next request, per executable.
/// A request takes a waiting process (or starts one), so clips asked at once get a process
/// each; a process that answered waits again, one that did not is already stopped and
/// reaped by ExifToolProcess. Destroying the pool ends every waiting process; a process at
/// work when that happens ends as soon as its request returns. Thread-safe.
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

    /// Ends the processes that wait for work; the next request starts a fresh one.
    void closeIdle();
    /// How many processes wait for work.
    qsizetype idleCount() const;

private:
    std::unique_ptr<ExifToolProcess> take(const QString& tool, const QList<QByteArray>& sessionArguments);
    void giveBack(const QString& tool, std::unique_ptr<ExifToolProcess> process);

    mutable std::mutex m_mutex;
    std::map<QString, std::vector<std::unique_ptr<ExifToolProcess>>> m_idle;
};

} // namespace vt
