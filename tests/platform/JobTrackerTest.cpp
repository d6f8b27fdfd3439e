/*
 * Checks how running jobs are counted, cancelled and waited for. Starting a job gives a ticket,
 * and the job lasts until that ticket is finished, destroyed or assigned over. The tracker reports
 * each end and the moment nothing is left, and it also counts follow-up holds that were made
 * without it. The last test checks the probe that counts event loop turns.
 */
#include "platform/JobTracker.h"

#include "platform/Coro.h"
#include "platform/FollowUpWork.h"
#include "support/EventLoopProbe.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace vt {
namespace {

using Kind = JobTracker::Kind;

TEST(JobTracker, CountsEachKindUntilItsTicketsEndAndSaysWhenTheLastEnds)
{
    JobTracker tracker;
    QSignalSpy finished(&tracker, &JobTracker::jobFinished);
    QSignalSpy idle(&tracker, &JobTracker::idle);
    ASSERT_TRUE(tracker.isIdle());

    JobTracker::Ticket scan = tracker.start(Kind::scan);
    JobTracker::Ticket ingest = tracker.start(Kind::ingest);
    // Kept in an optional so that reset() can end the job through the ticket's destructor instead
    // of finish().
    std::optional<JobTracker::Ticket> write = tracker.start(Kind::followUp);
    EXPECT_EQ(tracker.count(Kind::scan), 1);
    EXPECT_EQ(tracker.count(Kind::ingest), 1);
    EXPECT_EQ(tracker.count(Kind::followUp), 1);
    EXPECT_FALSE(tracker.isIdle());

    // A moved ticket ends once, wherever it went.
    JobTracker::Ticket moved = std::move(scan);
    // The moved-from ticket must have let go of the job, or the finish() below would end it while
    // moved still stands for it.
    EXPECT_FALSE(scan.isActive());
    scan.finish();
    EXPECT_EQ(tracker.count(Kind::scan), 1);
    moved.finish();
    moved.finish();
    EXPECT_EQ(tracker.count(Kind::scan), 0);
    EXPECT_EQ(finished.count(), 1);

    ingest = JobTracker::Ticket(); // assigning over a ticket ends its job
    EXPECT_EQ(tracker.count(Kind::ingest), 0);
    // The follow-up job is still running, so idle must not have been sent yet.
    EXPECT_TRUE(idle.isEmpty());
    write.reset();
    EXPECT_TRUE(tracker.isIdle());
    EXPECT_EQ(finished.count(), 3);
    EXPECT_EQ(idle.count(), 1);

    // Follow-up writes held through FollowUpWork count as well.
    {
        const FollowUpWork::Hold held;
        EXPECT_EQ(tracker.count(Kind::followUp), 1);
        EXPECT_FALSE(tracker.isIdle());
    }
    EXPECT_TRUE(tracker.isIdle());
}

TEST(JobTracker, CancellingStopsEveryCancellableJobAndEachOneStartedLater)
{
    // Held by pointer so that the tracker can be destroyed before its tickets, further down.
    auto tracker = std::make_unique<JobTracker>();
    QSignalSpy requested(tracker.get(), &JobTracker::cancelRequested);
    QStringList cancelled;
    JobTracker::Ticket scan = tracker->start(Kind::scan, [&] { cancelled.append(QStringLiteral("scan")); });
    JobTracker::Ticket write = tracker->start(Kind::followUp); // runs to its end
    // A job whose cancel ends it (and another job) at once.
    JobTracker::Ticket ingest;
    JobTracker::Ticket other = tracker->start(Kind::ingest);
    // This callback ends two jobs while cancelAll() is still going through them, so cancelAll()
    // must cope with jobs disappearing under it. It reaches ingest by reference because the ticket
    // is assigned after the callback is made.
    ingest = tracker->start(Kind::ingest, [&] {
        cancelled.append(QStringLiteral("ingest"));
        ingest.finish();
        other.finish();
    });

    tracker->cancelAll();
    EXPECT_EQ(requested.count(), 1);
    EXPECT_TRUE(tracker->isCancelling());
    // Sorted because the order in which jobs are cancelled is not part of what is checked.
    cancelled.sort();
    EXPECT_EQ(cancelled, (QStringList{QStringLiteral("ingest"), QStringLiteral("scan")}));
    EXPECT_EQ(tracker->count(Kind::ingest), 0);
    EXPECT_EQ(tracker->count(Kind::followUp), 1);

    JobTracker::Ticket late = tracker->start(Kind::scan, [&] { cancelled.append(QStringLiteral("late")); });
    // No events run between the start and this check, so a job started during cancelling must have
    // its callback called inside start().
    EXPECT_TRUE(cancelled.contains(QStringLiteral("late")));

    // Tickets that outlive their tracker do nothing.
    tracker.reset();
    scan.finish();
    EXPECT_FALSE(scan.isActive());
}

TEST(JobTracker, WaitingEndsWhenTheLastJobEndsOrAtTheLimit)
{
    struct Case {
        const char* name;
        bool ownJob;  // else a follow-up hold
        bool release; // the work ends during the wait
    };
    const Case cases[] = {
        {"own job ends", true, true},
        {"follow-up write ends", false, true},
        {"own job outlasts the limit", true, false},
        {"follow-up write outlasts the limit", false, false},
    };
    for (const Case& c : cases) {
        JobTracker tracker;
        std::optional<JobTracker::Ticket> ticket;
        std::optional<FollowUpWork::Hold> hold;
        if (c.ownJob)
            ticket.emplace(tracker.start(Kind::scan));
        else
            hold.emplace();
        QTimer release;
        release.setSingleShot(true);
        QObject::connect(&release, &QTimer::timeout, [&] {
            ticket.reset();
            hold.reset();
        });
        // A released case ends after 30 ms, far inside its 5 s limit. In the others the limit is
        // 100 ms and the timer would need 3 s, so the wait has to give up first.
        release.start(c.release ? 30 : 3000);
        // waitFor() runs an event loop while it waits, which is what lets the release timer fire.
        const bool idle = QCoro::waitFor(tracker.whenIdle(std::chrono::milliseconds(c.release ? 5000 : 100)));
        EXPECT_EQ(idle, c.release) << c.name;
        EXPECT_EQ(tracker.isIdle(), c.release) << c.name;
        ticket.reset();
        hold.reset();
    }
}

TEST(EventLoopProbe, SeesEveryWayOfRunningEvents)
{
    // The probe other suites use to show that a destructor runs no event loop.
    {
        test::EventLoopProbe probe;
        QCoreApplication::processEvents();
        EXPECT_GT(probe.turns(), 0);
    }
    {
        test::EventLoopProbe probe;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_GT(probe.turns(), 0);
    }
    // No events are run during this probe's life, so a count above zero would mean it reports
    // turns that did not happen.
    test::EventLoopProbe probe;
    EXPECT_EQ(probe.turns(), 0);
}

} // namespace
} // namespace vt
