#include "sidecars/SidecarRetrySchedule.h"

#include "sidecars/SidecarBacklog.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>

namespace vt {
namespace {

using namespace std::chrono_literals;

// The backlog is asked for again while clips wait, each time twice as late up to
// the longest wait, and at once when a write in a library with waiting clips succeeds.
TEST(SidecarRetrySchedule, AsksAgainAtGrowingIntervalsWhileClipsWait)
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
    // A try that fails again does not bring the next one closer.
    backlog->remember(b, library);
    QCoreApplication::processEvents();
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

    // The last clip written: no more waiting, and the next failure starts over.
    backlog->wrote(b, library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !schedule.waiting().has_value(); }, 5000));
    schedule.fire();
    EXPECT_EQ(due.count(), 5);
    backlog->remember(a, library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return schedule.waiting().has_value(); }, 5000));
    EXPECT_EQ(schedule.waiting(), 1h);
}

TEST(SidecarRetrySchedule, TheTimerAsksByItselfAlsoForClipsLeftFromTheLastRun)
{
    QTemporaryDir folder;
    const QString list = folder.filePath(QStringLiteral("sidecars-to-write"));
    SidecarBacklog(list).remember(QUuid::createUuid(), QUuid::createUuid());

    const auto backlog = std::make_shared<SidecarBacklog>(list);
    SidecarRetrySchedule schedule(backlog);
    schedule.firstInterval = 20ms;
    QSignalSpy due(&schedule, &SidecarRetrySchedule::due);
    EXPECT_TRUE(QTest::qWaitFor([&] { return due.count() >= 2; }, 5000));
    EXPECT_GE(*schedule.waiting(), 40ms);
}

} // namespace
} // namespace vt
