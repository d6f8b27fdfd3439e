#pragma once

#include "ui/Clock.h"

#include <QPointer>

#include <vector>

namespace vt::test {

/// A clock that moves only when the test says so.
class FakeClock final : public Clock {
public:
    void schedule(QObject* context, std::chrono::milliseconds delay, std::function<void()> fire) override;

    /// Moves time on and runs, in time order, everything that falls due (also what those schedule).
    void advance(std::chrono::milliseconds by);
    /// Time since the clock was made.
    std::chrono::milliseconds now() const { return m_now; }
    /// Scheduled runs whose context still exists.
    int pendingCount() const;

private:
    struct Entry {
        std::chrono::milliseconds due;
        quint64 order;
        QPointer<QObject> context;
        std::function<void()> fire;
    };
    std::chrono::milliseconds m_now{0};
    quint64 m_nextOrder = 0;
    std::vector<Entry> m_entries;
};

} // namespace vt::test
