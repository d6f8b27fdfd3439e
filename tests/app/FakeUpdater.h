#pragma once

#include "app/Updater.h"

#include <atomic>
#include <functional>

namespace vt::test {

/// An updater whose flag the test sets; reports a change like a real one would.
class FakeUpdater final : public Updater {
    Q_OBJECT
public:
    explicit FakeUpdater(bool canCheck = false)
        : m_canCheck(canCheck)
    {
    }
    void start() override
    {
        ++starts;
        if (onStart)
            onStart();
    }
    bool canCheckForUpdates() const override { return m_canCheck; }
    void checkForUpdates() override { ++checks; }

    /// Changes the flag and reports it (from whatever thread calls this).
    void set(bool canCheck, bool report = true)
    {
        m_canCheck = canCheck;
        if (report)
            Q_EMIT canCheckForUpdatesChanged();
    }

    std::function<void()> onStart;
    int starts = 0;
    int checks = 0;

private:
    std::atomic<bool> m_canCheck;
};

} // namespace vt::test
