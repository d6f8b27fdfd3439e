/*
 * Backs the real clock with Qt's single-shot timers, through one stateless instance that is
 * created on first use.
 */
#include "ui/Clock.h"

#include <QTimer>

namespace vt {

namespace {

class SystemClock final : public Clock {
public:
    void schedule(QObject* context, std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        QTimer::singleShot(delay, context, std::move(fire));
    }
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace vt
