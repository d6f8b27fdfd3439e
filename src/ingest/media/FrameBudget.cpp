/*
 * Limits the bytes held at once with a ticket queue under one mutex. A caller draws a ticket,
 * waits for its turn and for room, and receives a movable Admission whose end returns the bytes
 * and wakes the waiters. The Admission keeps a plain pointer, so the budget must outlive it.
 */
#include "ingest/media/FrameBudget.h"

#include <algorithm>
#include <utility>

namespace vt::media {

FrameBudget::FrameBudget(qint64 bound)
    : m_bound(std::max<qint64>(0, bound))
{
}

FrameBudget::Admission FrameBudget::admit(qint64 bytes)
{
    bytes = std::max<qint64>(0, bytes);
    std::unique_lock lock(m_mutex);
    const quint64 ticket = m_nextTicket++;
    // With a bound of 100 and 60 admitted, a request for 50 waits, and a later one for 10 waits
    // behind it although it would fit.
    m_changed.wait(lock, [&] {
        return ticket == m_serving && (m_decoders == 0 || m_admitted + bytes <= m_bound);
    });
    ++m_serving;
    m_admitted += bytes;
    ++m_decoders;
    // The next in line may fit beside this one.
    m_changed.notify_all();
    return Admission(this, bytes);
}

void FrameBudget::release(qint64 bytes)
{
    {
        const std::lock_guard lock(m_mutex);
        m_admitted -= bytes;
        --m_decoders;
    }
    // Wakes all waiters, since only the one whose ticket is being served can go on.
    m_changed.notify_all();
}

qint64 FrameBudget::admitted() const
{
    const std::lock_guard lock(m_mutex);
    return m_admitted;
}

int FrameBudget::decoders() const
{
    const std::lock_guard lock(m_mutex);
    return m_decoders;
}

int FrameBudget::waiting() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_nextTicket - m_serving);
}

FrameBudget::Admission::Admission(Admission&& other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr))
    , m_bytes(std::exchange(other.m_bytes, 0))
{
}

FrameBudget::Admission& FrameBudget::Admission::operator=(Admission&& other) noexcept
{
    if (this != &other) {
        release();
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

FrameBudget::Admission::~Admission()
{
    release();
}

void FrameBudget::Admission::release()
{
    if (m_budget)
        std::exchange(m_budget, nullptr)->release(m_bytes);
    m_bytes = 0;
}

} // namespace vt::media
