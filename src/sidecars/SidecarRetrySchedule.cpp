#include "sidecars/SidecarRetrySchedule.h"

#include "sidecars/SidecarBacklog.h"

#include <algorithm>

namespace vt {

SidecarRetrySchedule::SidecarRetrySchedule(std::shared_ptr<SidecarBacklog> backlog, QObject* parent)
    : QObject(parent)
    , m_backlog(std::move(backlog))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SidecarRetrySchedule::tryAgain);
    // The backlog may signal from the thread of a write: queued to this one.
    connect(m_backlog.get(), &SidecarBacklog::writeFailed, this, &SidecarRetrySchedule::startWaiting, Qt::QueuedConnection);
    connect(m_backlog.get(), &SidecarBacklog::wroteIn, this, &SidecarRetrySchedule::due, Qt::QueuedConnection);
}

std::optional<std::chrono::milliseconds> SidecarRetrySchedule::waiting() const
{
    if (!m_timer.isActive())
        return std::nullopt;
    return m_timer.intervalAsDuration();
}

void SidecarRetrySchedule::fire()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    tryAgain();
}

void SidecarRetrySchedule::tryAgain()
{
    // The next wait first: a pass that ends within due() stops it.
    m_next = std::min(std::max(m_next * 2, firstInterval), longestInterval);
    m_timer.start(m_next);
    Q_EMIT due();
}

void SidecarRetrySchedule::passEnded(bool clipsLeft)
{
    if (clipsLeft) {
        startWaiting();
        return;
    }
    m_timer.stop();
    m_next = std::chrono::milliseconds(0);
}

void SidecarRetrySchedule::startWaiting()
{
    // A wait already running keeps its length: failures of the tries
    // themselves must not bring the next one closer.
    if (m_timer.isActive())
        return;
    if (m_next <= std::chrono::milliseconds(0))
        m_next = firstInterval;
    m_timer.start(m_next);
}

} // namespace vt
