/*
 * Restarts the wait on each trigger by replacing its context object, and runs the action through
 * flush() whether the timer fires or a caller hurries it.
 */
#include "ui/Debouncer.h"

namespace vt {

Debouncer::Debouncer(std::chrono::milliseconds delay, std::function<void()> action, Clock& clock)
    : m_delay(delay)
    , m_action(std::move(action))
    , m_clock(clock)
{
}

Debouncer::~Debouncer()
{
    cancel();
}

void Debouncer::trigger()
{
    cancel();
    auto* context = new QObject;
    m_pending = context;
    m_clock.schedule(context, m_delay, [this, context] {
        // A callback that outlives its wait finds another context, or none, and does nothing.
        if (m_pending != context)
            return;
        flush();
    });
}

void Debouncer::cancel()
{
    delete m_pending.data();
    m_pending.clear();
}

void Debouncer::flush()
{
    if (!m_pending)
        return;
    // Dropped before the action runs, so the action may trigger again.
    m_pending->deleteLater();
    m_pending.clear();
    m_action();
}

} // namespace vt
