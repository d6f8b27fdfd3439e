#include "sidecars/SidecarRetrySchedule.h"

#include "sidecars/SidecarBacklog.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>

namespace vt {
namespace {

using namespace std::chrono_literals;

// The clips behind are asked for again while the passes leave some, each time
// twice as late up to the longest wait, and at once when a write in a library
// with failed clips succeeds.
TEST(SidecarRetrySchedule, AsksAgainAtGrowingIntervalsWhileClipsAreLeft)
{
    const auto backlog = std::make_shared<SidecarBacklog>();
    SidecarRetrySchedule schedule(backlog);
    schedule.firstInterval = 1h; // the test calls fire() itself
    schedule.longestInterval = 5h;
    QSignalSpy due(&schedule, &SidecarRetrySchedule::due);
    EXPECT_EQ(schedule.waiting(), std::nullopt);

    const QUuid library = QUuid::createUuid();
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    backlog->remember(a, library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return schedule.waiting().has_value(); }, 5000));
    EXPECT_EQ(schedule.waiting(), 1h);

    schedule.fire();
    EXPECT_EQ(due.count(), 1);
    EXPECT_EQ(schedule.waiting(), 2h);
    // A try that fails again does not bring the next one closer, nor does a
    // pass that left clips behind.
    backlog->remember(b, library);
    QCoreApplication::processEvents();
    schedule.passEnded(true);
    EXPECT_EQ(schedule.waiting(), 2h);
    schedule.fire();
    EXPECT_EQ(schedule.waiting(), 4h);
    schedule.fire();
    schedule.fire();
    EXPECT_EQ(due.count(), 4);
    EXPECT_EQ(schedule.waiting(), 5h);

    // A write that succeeds where b still waits asks at once.
    backlog->wrote(a, library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return due.count() == 5; }, 5000));
    // A write in a library where nothing else waits does not.
    backlog->wrote(QUuid::createUuid(), QUuid::createUuid());
    QCoreApplication::processEvents();
    EXPECT_EQ(due.count(), 5);

    // A pass that left none: no more waiting, and the next failure starts over.
    backlog->wrote(b, library);
    schedule.passEnded(false);
    EXPECT_FALSE(schedule.waiting().has_value());
    schedule.fire();
    EXPECT_EQ(due.count(), 5);
    backlog->remember(a, library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return schedule.waiting().has_value(); }, 5000));
    EXPECT_EQ(schedule.waiting(), 1h);
}

// Clips left from the last run, or failed in another program, are found by a
// pass (the first runs once the libraries' availability is known): while it
// leaves some behind, the timer asks again by itself, with no failure here.
TEST(SidecarRetrySchedule, TheTimerAsksByItselfWhileAPassLeftClipsBehind)
{
    const auto backlog = std::make_shared<SidecarBacklog>();
    SidecarRetrySchedule schedule(backlog);
    schedule.firstInterval = 20ms;
    QSignalSpy due(&schedule, &SidecarRetrySchedule::due);
    schedule.passEnded(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return due.count() >= 2; }, 5000));
    EXPECT_GE(*schedule.waiting(), 40ms);

    // A pass that ends within the signal (nothing to write anywhere) stops it.
    QObject::connect(&schedule, &SidecarRetrySchedule::due, &schedule, [&] { schedule.passEnded(false); });
    schedule.fire();
    EXPECT_FALSE(schedule.waiting().has_value());
}

} // namespace
} // namespace vt
