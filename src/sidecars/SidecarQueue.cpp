/*
 * Keeps one line of tickets per clip and lets a coroutine go on when its ticket reaches the front.
 * Reserving appends an entry; awaiting the turn either passes straight through or parks the
 * coroutine handle in that entry. Releasing removes the entry and, if a parked one is now in
 * front, posts its resume to the thread that awaited, which therefore needs a running event loop.
 * One mutex guards the lines and the counters.
 */
#include "sidecars/SidecarQueue.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>

namespace vt {

SidecarQueue::Ticket::Ticket(Ticket&& other) noexcept
    : m_queue(std::exchange(other.m_queue, nullptr))
    , m_assetID(other.m_assetID)
    , m_serial(other.m_serial)
{
}

SidecarQueue::Ticket& SidecarQueue::Ticket::operator=(Ticket&& other) noexcept
{
    if (this != &other) {
        release();
        m_queue = std::exchange(other.m_queue, nullptr);
        m_assetID = other.m_assetID;
        m_serial = other.m_serial;
    }
    return *this;
}

void SidecarQueue::Ticket::release()
{
    // Clearing the pointer first makes a second release do nothing, so the destructor after
    // releaseDone() neither counts nor wakes again.
    if (auto* queue = std::exchange(m_queue, nullptr))
        queue->release(m_assetID, m_serial, false);
}

void SidecarQueue::Ticket::releaseDone()
{
    if (auto* queue = std::exchange(m_queue, nullptr))
        queue->release(m_assetID, m_serial, true);
}

bool SidecarQueue::Ticket::Turn::await_ready() const
{
    // A ticket without a queue is ready at once, which is why await_suspend() can use the pointer
    // unchecked.
    return !ticket->m_queue || ticket->m_queue->isFirst(ticket->m_assetID, ticket->m_serial);
}

bool SidecarQueue::Ticket::Turn::await_suspend(std::coroutine_handle<> handle)
{
    return ticket->m_queue->wait(ticket->m_assetID, ticket->m_serial, handle);
}

SidecarQueue::Ticket SidecarQueue::reserve(const QUuid& assetID)
{
    QMutexLocker lock(&m_mutex);
    // Numbered and appended under one lock, so each line stays in rising serial order.
    const quint64 serial = m_nextSerial++;
    m_lines[assetID].push_back(Entry{serial, {}, {}});
    ++m_waiting;
    return Ticket(this, assetID, serial);
}

int SidecarQueue::pendingCount(const QUuid& assetID) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_lines.constFind(assetID);
    return it == m_lines.constEnd() ? 0 : int(it->size());
}

int SidecarQueue::waitingCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_waiting;
}

quint64 SidecarQueue::releasedCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_released;
}

quint64 SidecarQueue::doneCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_done;
}

bool SidecarQueue::isFirst(const QUuid& assetID, quint64 serial) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_lines.constFind(assetID);
    return it == m_lines.constEnd() || it->empty() || it->front().serial == serial;
}

bool SidecarQueue::wait(const QUuid& assetID, quint64 serial, std::coroutine_handle<> handle)
{
    QMutexLocker lock(&m_mutex);
    // Looked at again under the lock that stores the handle: a release since await_ready() found
    // no waiter to wake, and suspending now would wait for good.
    auto it = m_lines.find(assetID);
    if (it == m_lines.end() || it->empty() || it->front().serial == serial)
        return false; // our turn came meanwhile: do not suspend
    auto entry = std::find_if(it->begin(), it->end(), [serial](const Entry& e) { return e.serial == serial; });
    if (entry == it->end())
        return false;
    entry->waiter = handle;
    entry->context = new QObject; // in the current thread, so the resume happens there
    return true;
}

void SidecarQueue::release(const QUuid& assetID, quint64 serial, bool done)
{
    std::coroutine_handle<> next;
    QPointer<QObject> context;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_lines.find(assetID);
        if (it == m_lines.end())
            return;
        auto& line = *it;
        const auto before = line.size();
        // Taken before the erase. With 5, 6 and 7 in line, releasing 6 wakes nobody as 5 still
        // leads; releasing 5 then wakes 7.
        const bool wasFirst = !line.empty() && line.front().serial == serial;
        for (const Entry& entry : line)
            if (entry.serial == serial && entry.context)
                entry.context->deleteLater(); // a waiter destroyed while it waited
        line.erase(std::remove_if(line.begin(), line.end(), [serial](const Entry& e) { return e.serial == serial; }), line.end());
        const auto released = before - line.size();
        m_waiting -= int(released);
        m_released += released;
        if (done)
            m_done += released;
        if (line.empty()) {
            m_lines.erase(it);
            return;
        }
        // A new front that has not awaited yet needs no wake: await_ready() will find it first.
        if (!wasFirst || !line.front().waiter)
            return;
        next = std::exchange(line.front().waiter, {});
        context = line.front().context;
    }
    // Resume from the waiter's own event loop, never inside the releasing code.
    if (context) {
        QObject* object = context.data();
        QMetaObject::invokeMethod(
            object,
            [next, object] {
                // Deletion is deferred, so asking for it before the resume still cleans up
                // whatever the coroutine does next.
                object->deleteLater();
                next.resume();
            },
            Qt::QueuedConnection);
    }
}

} // namespace vt
