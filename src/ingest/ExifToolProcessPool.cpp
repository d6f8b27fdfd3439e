#include "ingest/ExifToolProcessPool.h"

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
    if (!process->launchError().isEmpty())
        return {ExifToolProcess::Status::launchFailed, {}, process->launchError()};
    ExifToolProcess::Outcome outcome = process->request(arguments, until, outputCap);
    giveBack(tool, std::move(process));
    return outcome;
}

std::unique_ptr<ExifToolProcess> ExifToolProcessPool::take(const QString& tool, const QList<QByteArray>& sessionArguments)
{
    std::vector<std::unique_ptr<ExifToolProcess>> ended;
    {
        std::lock_guard lock(m_mutex);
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
    if (!process->isUsable())
        return;
    {
        std::lock_guard lock(m_mutex);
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
    }
    // All are asked first, so they end side by side; each is reaped as `closing` goes,
    // outside the lock.
    for (auto& [tool, processes] : closing)
        for (const auto& process : processes)
            process->askToEnd();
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
