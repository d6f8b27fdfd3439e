/*
 * Holds scheduled callbacks unsorted and, on each advance, repeatedly runs the earliest due one,
 * ties in scheduling order.
 */
#include "support-ui/FakeClock.h"

#include <algorithm>

namespace vt::test {

void FakeClock::schedule(QObject* context, std::chrono::milliseconds delay, std::function<void()> fire)
{
    m_entries.push_back({m_now + delay, m_nextOrder++, context, std::move(fire)});
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    const auto end = m_now + by;
    while (true) {
        auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == m_entries.end() || next->due > end)
            break;
        // Taken out before it runs, since the callback may schedule more and so invalidate the
        // iterator.
        Entry entry = std::move(*next);
        m_entries.erase(next);
        // Delays scheduled by the callback count from its own due time, not from `end`.
        m_now = entry.due;
        if (entry.context)
            entry.fire();
    }
    m_now = end;
}

int FakeClock::pendingCount() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& entry) { return !entry.context.isNull(); }));
}

} // namespace vt::test
