#pragma once

#include <QObject>

#include <chrono>
#include <functional>

namespace vt {

/// The time source of the widgets' delays (debouncing, pauses), so tests can
/// move time by hand. Main thread only.
class Clock {
public:
    virtual ~Clock() = default;

    /// How long a live view waits before it reads again after a failed read.
    static constexpr std::chrono::milliseconds readRetryDelay{1000};

    /// Calls `fire` once on the main thread after `delay`, unless `context` is gone by then.
    virtual void schedule(QObject* context, std::chrono::milliseconds delay, std::function<void()> fire) = 0;

    /// The process's real clock (Qt's timers).
    static Clock& system();
};

} // namespace vt
