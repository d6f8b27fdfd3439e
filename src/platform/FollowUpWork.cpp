#include "platform/FollowUpWork.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace vt {

namespace {

std::atomic<int> running{0};

} // namespace

FollowUpWork::Hold::Hold()
{
    running.fetch_add(1, std::memory_order_relaxed);
}

FollowUpWork::Hold::~Hold()
{
    if (running.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Q_EMIT notifier().allEnded();
}

FollowUpNotifier& FollowUpWork::notifier()
{
    static FollowUpNotifier* const notifier = new FollowUpNotifier;
    return *notifier;
}

int FollowUpWork::runningCount()
{
    return running.load(std::memory_order_acquire);
}

bool FollowUpWork::waitForAll(QDeadlineTimer deadline)
{
    // The work resumes on this thread's events, and its last step may end on
    // another thread: a loop of our own until the last Hold says it went.
    QEventLoop loop;
    QObject::connect(&notifier(), &FollowUpNotifier::allEnded, &loop, &QEventLoop::quit);
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Connected first, so that a Hold going meanwhile is not missed.
    while (runningCount() != 0 && !deadline.hasExpired()) {
        if (!deadline.isForever())
            end.start(std::max<qint64>(0, deadline.remainingTime()));
        loop.exec();
    }
    return runningCount() == 0;
}

} // namespace vt
