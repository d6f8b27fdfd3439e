#include "platform/FollowUpWork.h"

#include <QEventLoop>
#include <QTimer>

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
    running.fetch_sub(1, std::memory_order_release);
}

int FollowUpWork::runningCount()
{
    return running.load(std::memory_order_acquire);
}

bool FollowUpWork::waitForAll(QDeadlineTimer deadline)
{
    if (runningCount() == 0)
        return true;
    // A loop of our own with a short poll: the last step of the work may post
    // nothing, so waiting for the next event alone could wait forever.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (runningCount() == 0 || deadline.hasExpired())
            loop.quit();
    });
    poll.start();
    loop.exec();
    return runningCount() == 0;
}

} // namespace vt
