/*
 * Checks the process-wide count of follow-up work and the wait for it to reach zero. A Hold raises
 * the count while it lives, and waitForAll() returns true once none is left or false at its
 * deadline.
 */
#include "platform/FollowUpWork.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace vt {
namespace {

TEST(FollowUpWork, WaitingEndsWhenTheLastHoldGoesOrAtTheDeadline)
{
    ASSERT_EQ(FollowUpWork::runningCount(), 0);
    EXPECT_TRUE(FollowUpWork::waitForAll(QDeadlineTimer(0))) << "nothing held: no wait";

    auto held = std::make_unique<FollowUpWork::Hold>();
    EXPECT_EQ(FollowUpWork::runningCount(), 1);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(FollowUpWork::waitForAll(QDeadlineTimer(100)));
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_EQ(FollowUpWork::runningCount(), 1);

    // Work that ends in an event of this thread, and work that ends on another
    // thread without posting anything here: the wait notices both.
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<FollowUpWork::Hold>&)> release;
    };
    std::thread worker;
    const Case cases[] = {
        {"an event here", [](auto& hold) { QTimer::singleShot(30, [&hold] { hold.reset(); }); }},
        {"another thread",
         [&worker](auto& hold) {
             worker = std::thread([&hold] {
                 std::this_thread::sleep_for(std::chrono::milliseconds(30));
                 hold.reset();
             });
         }},
    };
    for (const Case& c : cases) {
        // The first pass releases the hold left over from the deadline check above; the second
        // needs a new one.
        if (!held)
            held = std::make_unique<FollowUpWork::Hold>();
        c.release(held);
        clock.restart();
        EXPECT_TRUE(FollowUpWork::waitForAll(QDeadlineTimer(10000))) << c.name;
        // Well short of the 10 s deadline, so the release must have ended the wait.
        EXPECT_LT(clock.elapsed(), 5000) << c.name;
        EXPECT_EQ(FollowUpWork::runningCount(), 0) << c.name;
        // The thread refers to held, so it must be finished before the next pass fills held again.
        if (worker.joinable())
            worker.join();
    }
}

} // namespace
} // namespace vt
