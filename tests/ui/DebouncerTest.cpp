/*
 * Drives a debouncer with a clock moved by hand, so no test really waits. The fixture's action
 * only counts its runs; each trigger() starts the 120 ms wait afresh, and clock.advance() is what
 * lets the action run.
 */
#include "ui/Debouncer.h"

#include "support-ui/FakeClock.h"

#include <gtest/gtest.h>

#include <memory>

namespace vt {
namespace {

using namespace std::chrono_literals;

class DebouncerTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    int runs = 0;
    // Declared last and so destroyed first, while the clock and the counter it refers to still
    // exist.
    std::unique_ptr<Debouncer> debouncer = std::make_unique<Debouncer>(
        120ms, [this] { ++runs; }, clock);
};

TEST_F(DebouncerTest, RunsOnceABurstHasBeenQuietForTheDelay)
{
    debouncer->trigger();
    clock.advance(100ms);
    debouncer->trigger(); // the wait starts again
    clock.advance(100ms);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(debouncer->isPending());
    clock.advance(20ms);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(debouncer->isPending());
    clock.advance(1000ms);
    EXPECT_EQ(runs, 1);
}

// The clock must also hold no timer for a destroyed debouncer, whose action would no longer be
// there to call.
TEST_F(DebouncerTest, CancelAndDestructionDropAPendingRun)
{
    debouncer->trigger();
    debouncer->cancel();
    clock.advance(500ms);
    EXPECT_EQ(runs, 0);

    debouncer->trigger();
    debouncer.reset();
    clock.advance(500ms);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(DebouncerTest, FlushRunsAPendingActionOnceAndOnlyWhenOneIsPending)
{
    debouncer->flush();
    EXPECT_EQ(runs, 0);
    debouncer->trigger();
    debouncer->flush();
    EXPECT_EQ(runs, 1);
    clock.advance(500ms);
    EXPECT_EQ(runs, 1);
}

TEST_F(DebouncerTest, AnActionMayTriggerAgain)
{
    int chained = 0;
    Debouncer* self = nullptr;
    Debouncer again(
        50ms, [&] {
            // Each run starts the next wait, so the runs fall at 50, 100 and 150 ms, all before
            // the clock stops at 249 ms.
            if (++chained < 3)
                self->trigger();
        },
        clock);
    self = &again;
    again.trigger();
    clock.advance(49ms);
    EXPECT_EQ(chained, 0);
    clock.advance(200ms);
    EXPECT_EQ(chained, 3);
    EXPECT_FALSE(again.isPending());
}

} // namespace
} // namespace vt
