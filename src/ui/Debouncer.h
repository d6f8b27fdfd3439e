#pragma once

#include "ui/Clock.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

namespace vt {

/// Runs an action once a burst of triggers has been quiet for `delay` (the
/// suggestion lists after typing, the notes after the last keystroke).
/// Destroying it drops a pending run. Main thread only.
class Debouncer {
public:
    Debouncer(std::chrono::milliseconds delay, std::function<void()> action, Clock& clock = Clock::system());
    ~Debouncer();
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    /// Starts the wait again from now.
    void trigger();
    /// Drops a pending run.
    void cancel();
    /// Runs a pending action at once (a draft saved when its editor goes away); nothing when none is pending.
    void flush();
    /// Whether a run is waiting.
    bool isPending() const { return !m_pending.isNull(); }
    std::chrono::milliseconds delay() const { return m_delay; }

private:
    std::chrono::milliseconds m_delay;
    std::function<void()> m_action;
    Clock& m_clock;
    QPointer<QObject> m_pending; // one context per wait; deleting it drops the wait
};

} // namespace vt
