#include "ingest/ExifToolProcessPool.h"

#include "platform/Logging.h"

#include <algorithm>

namespace vt {

ExifToolProcessPool::~ExifToolProcessPool()
{
    closeIdle();
}

ExifToolProcess::Outcome ExifToolProcessPool::request(const QString& tool, const QList<QByteArray>& sessionArguments,
                                                      const QList<QByteArray>& arguments,
                                                      ExifToolProcess::Clock::time_point until, qsizetype outputCap)
{
    std::unique_ptr<ExifToolProcess> process = take(tool, sessionArguments);
    if (process->hasAnswerAhead()) {
        const ExifToolProcess::Outcome warmed = process->readAnswerAhead(until, outputCap);
        if (warmed.status == ExifToolProcess::Status::timedOut) {
            giveBack(tool, std::move(process));
            return warmed;
        }
        if (warmed.status != ExifToolProcess::Status::answered) {
            // The warm-up went wrong, not this request (the process is stopped and reaped
            // by now): a fresh process serves it.
            qCWarning(log::exiftool, "ExifTool failed its warm-up request; a fresh process serves the clip");
            process = std::make_unique<ExifToolProcess>(tool, sessionArguments);
        }
    }
    if (!process->launchError().isEmpty()) {
        const QString error = process->launchError();
        giveBack(tool, std::move(process));
        return {ExifToolProcess::Status::launchFailed, {}, error};
    }
    ExifToolProcess::Outcome outcome = process->request(arguments, until, outputCap);
    giveBack(tool, std::move(process));
    return outcome;
}

qsizetype ExifToolProcessPool::warmUp(const QString& tool, const QList<QByteArray>& sessionArguments, qsizetype count,
                                      const QList<QByteArray>& warmUp, std::optional<quint64> askedAtClosing)
{
    quint64 closing = 0;
    qsizetype wanted = 0;
    {
        std::lock_guard lock(m_mutex);
        closing = askedAtClosing.value_or(m_closings);
        if (closing != m_closings)
            return 0;
        wanted = std::min<qsizetype>(count, qsizetype(maximumIdle)) - qsizetype(m_idle[tool].size()) - m_busy[tool];
        if (wanted <= 0)
            return 0;
        m_busy[tool] += wanted;
    }
    qsizetype started = 0;
    for (qsizetype i = 0; i < wanted; ++i) {
        // Launched outside the lock, as take() does.
        auto process = std::make_unique<ExifToolProcess>(tool, sessionArguments);
        const bool launched = process->launchError().isEmpty() && process->sendAhead(warmUp);
        std::unique_lock lock(m_mutex);
        --m_busy[tool];
        auto& idle = m_idle[tool];
        if (launched && closing == m_closings && idle.size() < maximumIdle) {
            idle.push_back(std::move(process));
            ++started;
            continue;
        }
        // A launch that failed would fail again (the request that needs one says why), and
        // a pool closed meanwhile keeps none: the rest are not started. This one ends
        // outside the lock.
        m_busy[tool] -= wanted - i - 1;
        lock.unlock();
        break;
    }
    return started;
}

std::unique_ptr<ExifToolProcess> ExifToolProcessPool::take(const QString& tool, const QList<QByteArray>& sessionArguments)
{
    std::vector<std::unique_ptr<ExifToolProcess>> ended;
    {
        std::lock_guard lock(m_mutex);
        ++m_busy[tool];
        auto& idle = m_idle[tool];
        while (!idle.empty()) {
            std::unique_ptr<ExifToolProcess> process = std::move(idle.back());
            idle.pop_back();
            if (process->isUsable())
                return process;
            ended.push_back(std::move(process));
        }
    }
    // Started outside the lock: a launch takes a while, and other requests may go on.
    return std::make_unique<ExifToolProcess>(tool, sessionArguments);
}

void ExifToolProcessPool::giveBack(const QString& tool, std::unique_ptr<ExifToolProcess> process)
{
    const bool usable = process->isUsable();
    {
        std::lock_guard lock(m_mutex);
        --m_busy[tool];
        if (!usable)
            return;
        auto& idle = m_idle[tool];
        if (idle.size() < maximumIdle) {
            idle.push_back(std::move(process));
            return;
        }
    }
    // One too many waiting: this one ends here, outside the lock.
}

void ExifToolProcessPool::closeIdle()
{
    std::map<QString, std::vector<std::unique_ptr<ExifToolProcess>>> closing;
    {
        std::lock_guard lock(m_mutex);
        closing.swap(m_idle);
        ++m_closings;
    }
    // All are asked first, so they end side by side; each is reaped as `closing` goes,
    // outside the lock.
    for (auto& [tool, processes] : closing)
        for (const auto& process : processes)
            process->askToEnd();
}

quint64 ExifToolProcessPool::closings() const
{
    std::lock_guard lock(m_mutex);
    return m_closings;
}

qsizetype ExifToolProcessPool::idleCount() const
{
    std::lock_guard lock(m_mutex);
    qsizetype count = 0;
    for (const auto& [tool, processes] : m_idle)
        count += qsizetype(processes.size());
    return count;
}

} // namespace vt
