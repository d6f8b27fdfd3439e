#include "ingest/media/FrameBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using vt::media::FrameBudget;

namespace {

// Spins until `condition` holds; the budget's own counters say when a thread has arrived.
template <typename Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 2'000'000 && !condition(); ++i)
        std::this_thread::yield();
    return condition();
}

} // namespace

TEST(FrameBudget, AdmitsWhatFitsAndLetsTheRestWaitForReleasedFrames)
{
    FrameBudget budget(100);
    auto first = budget.admit(60);
    auto second = budget.admit(40);
    EXPECT_EQ(budget.admitted(), 100);
    EXPECT_EQ(budget.decoders(), 2);

    std::atomic_bool admitted{false};
    std::thread third([&] {
        auto admission = budget.admit(30);
        admitted = true;
    });
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
    EXPECT_FALSE(admitted);
    EXPECT_EQ(budget.admitted(), 100);

    {
        auto released = std::move(second);
    }
    third.join();
    EXPECT_TRUE(admitted);
    EXPECT_EQ(budget.admitted(), 60);
    EXPECT_EQ(budget.decoders(), 1);
}

TEST(FrameBudget, ADecoderLargerThanTheBoundGoesAloneAndWaitsItsTurn)
{
    FrameBudget budget(100);
    auto small = budget.admit(10);

    // Larger than the whole bound: admitted once nothing else is, and the small one asked
    // for after it does not pass it by.
    std::atomic_bool largeIn{false};
    std::atomic_bool laterIn{false};
    std::thread large([&] {
        auto admission = budget.admit(500);
        largeIn = true;
        EXPECT_EQ(budget.decoders(), 1);
    });
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
    std::thread later([&] {
        auto admission = budget.admit(10);
        laterIn = true;
    });
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 2; }));
    EXPECT_FALSE(largeIn);
    EXPECT_FALSE(laterIn);

    {
        auto released = std::move(small);
    }
    large.join();
    later.join();
    EXPECT_TRUE(largeIn);
    EXPECT_TRUE(laterIn);
    EXPECT_EQ(budget.admitted(), 0);
    EXPECT_EQ(budget.decoders(), 0);
}
