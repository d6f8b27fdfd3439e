/*
 * Checks how coroutines started through a ViewTask or a TaskScope find out that their owner no
 * longer wants the answer. Gates let a test choose when a waiting task resumes; the task then
 * looks at its token and either writes its result or counts itself as dropped. A task whose token
 * has lapsed still runs to its end, so what it touches must outlive the scope, and results sit in
 * shared state. One test waits on a real database read instead of a gate, and the last one follows
 * exceptions into the captured log.
 */
#include "platform/TaskScope.h"

#include "platform/FollowUpWork.h"
#include "platform/LogCapture.h"
#include "support/TaskGate.h"
#include "platform/db/DatabasePool.h"
#include "platform/Error.h"
#include "platform/Logging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QTemporaryDir>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vt {
namespace {

using Gate = test::TaskGate;

// What a widget keyed on a value would show: only the current run may set it.
struct Shown {
    // Empty until a task with a live token writes, so a test can tell "never set" from any number.
    std::optional<int> value;
    int dropped = 0;
};

// The token is tested after the wait because it can lapse while the task is suspended. The frame
// holds its own copies of token and shown, but only a reference to the gate, which must therefore
// outlive the wait.
QCoro::Task<void> load(Gate& gate, int value, TaskToken token, std::shared_ptr<Shown> shown)
{
    co_await qCoro(&gate, &Gate::opened);
    if (!token) {
        ++shown->dropped;
        co_return;
    }
    shown->value = value;
}

void drain()
{
    QCoreApplication::processEvents();
    // Without a running event loop, processEvents() leaves deferred deletions alone, so they are
    // sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ViewTask, ALateResultOfAnEarlierRequestNeverLandsOnANewerOne)
{
    // Both orders of completion: the newer request answering first or last.
    for (bool olderFinishesLast : {true, false}) {
        ViewTask task;
        auto shown = std::make_shared<Shown>();
        Gate first, second;
        task.restart([&, shown](TaskToken token) { return load(first, 1, token, shown); });
        // The second restart() makes the first task's token lapse but does not end that task,
        // which still waits on its own gate.
        task.restart([&, shown](TaskToken token) { return load(second, 2, token, shown); });
        EXPECT_EQ(task.generation(), 2u);
        if (olderFinishesLast) {
            // No events are processed between open() and the checks below, so the test relies on
            // the waiting task being resumed inside open().
            second.open();
            first.open();
        } else {
            first.open();
            second.open();
        }
        // With the older task last, 2 is written first and the older one then finds its token
        // lapsed; with the older task first, it is dropped before 2 is written. Both orders leave
        // the value 2 and one drop.
        EXPECT_EQ(shown->value, 2) << olderFinishesLast;
        EXPECT_EQ(shown->dropped, 1) << olderFinishesLast;
        EXPECT_FALSE(task.isRunning());
    }
}

TEST(ViewTask, CancelDropsTheRunningResult)
{
    ViewTask task;
    auto shown = std::make_shared<Shown>();
    Gate gate;
    task.restart([&, shown](TaskToken token) { return load(gate, 7, token, shown); });
    EXPECT_TRUE(task.isRunning());
    task.cancel();
    // The cancelled task is still suspended here; opening the gate lets it finish along the
    // dropped path, which makes the count 1.
    gate.open();
    EXPECT_FALSE(shown->value);
    EXPECT_EQ(shown->dropped, 1);
}

TEST(TaskScope, TasksOutliveTheirWidgetSafelyAndKeepTheirCallableAlive)
{
    auto shown = std::make_shared<Shown>();
    Gate gate;
    auto captured = std::make_shared<int>(0);
    // The only strong reference is moved into the callable below, so this weak pointer expires
    // exactly when the callable and its captures are destroyed.
    std::weak_ptr<int> watch = captured;
    {
        TaskScope scope;
        // The callable's captures must live as long as its task, not only as long as start().
        scope.start([&gate, shown, captured = std::move(captured)](TaskToken token) -> QCoro::Task<void> {
            co_await qCoro(&gate, &Gate::opened);
            // A coroutine lambda reaches its captures through the closure object, not through its
            // frame. Had the closure gone while the task waited, this would touch freed memory.
            ++*captured;
            if (token)
                shown->value = *captured;
            else
                ++shown->dropped;
        });
        EXPECT_EQ(scope.runningCount(), 1);
        EXPECT_FALSE(watch.expired());
    } // the widget goes away while its task waits
    gate.open();
    EXPECT_FALSE(shown->value);
    EXPECT_EQ(shown->dropped, 1);
    drain();
    // Checked only after drain(), so a release that is posted or deferred has had its chance to
    // happen.
    EXPECT_TRUE(watch.expired());
}

// Counts the live frames of the tasks that hold one.
struct FrameCount {
    int live = 0;
    // As a local of a coroutine it counts the frame from the moment the body reaches it until the
    // frame's locals are destroyed, whether the body finished or a suspended frame was destroyed.
    struct Local {
        explicit Local(FrameCount& count)
            : count(count)
        {
            ++count.live;
        }
        ~Local() { --count.live; }
        FrameCount& count;
    };
};

TEST(TaskScope, TasksLeftWaitingOnACatalogueReadByTheirWidgetEndBeforeTheProcessDoes)
{
    // The widget goes while the read runs, or after it has ended but before its
    // answer reached the main thread.
    for (const bool readEndsFirst : {false, true}) {
        SCOPED_TRACE(readEndsFirst ? "read ended first" : "read still running");
        QTemporaryDir dir;
        auto pool = db::DatabasePool::open(dir.filePath(QStringLiteral("catalogue.sqlite")));
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        FrameCount frames;
        bool shown = false;
        // Compared against later instead of zero, so work held from elsewhere in the process does
        // not disturb the checks.
        const int heldBefore = FollowUpWork::runningCount();
        {
            TaskScope scope;
            scope.start([&, released](TaskToken token) -> QCoro::Task<void> {
                FrameCount::Local local(frames);
                QCoro::Task<int> reading = pool->read([released](db::Connection&) {
                    // Holds the read open until the test sets the promise; waitForIdle() must
                    // therefore come after set_value() in both cases.
                    released.wait();
                    return 1;
                });
                const int value = co_await reading;
                if (token)
                    shown = value == 1;
            });
            EXPECT_EQ(frames.live, 1);
            EXPECT_EQ(FollowUpWork::runningCount(), heldBefore) << "a widget's own task is not follow-up work";
            if (readEndsFirst) {
                release.set_value();
                // The read has ended, yet the task has not been resumed, as the check of the live
                // frames after this block confirms.
                pool->waitForIdle();
            }
        }
        EXPECT_EQ(frames.live, 1) << "nothing has resumed the task yet";
        if (!readEndsFirst)
            release.set_value();
        pool->waitForIdle();

        // What ends the process (the shell's container, a test's main) waits for follow-up work.
        EXPECT_TRUE(FollowUpWork::waitForAll(QDeadlineTimer(10000)));
        EXPECT_EQ(frames.live, 0) << "the task was never resumed: its frame would be left behind";
        // The read did return 1, but the scope was gone by the time the task resumed, so its token
        // kept it from writing.
        EXPECT_FALSE(shown);
        EXPECT_EQ(FollowUpWork::runningCount(), heldBefore);
    }
}

TEST(TaskScope, ManyTasksRunSideBySideUntilTheScopeDropsThem)
{
    TaskScope scope;
    auto shown = std::make_shared<Shown>();
    Gate a, b, c;
    scope.start([&, shown](TaskToken token) { return load(a, 1, token, shown); });
    scope.start([&, shown](TaskToken token) { return load(b, 2, token, shown); });
    EXPECT_EQ(scope.runningCount(), 2);
    a.open(); // unlike a ViewTask, starting b did not drop a
    EXPECT_EQ(shown->value, 1);
    // Only b is still waiting, so it alone is dropped. The scope stays usable: c, started
    // afterwards, gets a live token and writes 3.
    scope.cancel();
    scope.start([&, shown](TaskToken token) { return load(c, 3, token, shown); });
    b.open();
    c.open();
    EXPECT_EQ(shown->value, 3);
    EXPECT_EQ(shown->dropped, 1);
    EXPECT_EQ(scope.runningCount(), 0);
}

TEST(TaskScope, AnEscapedErrorIsLoggedAndEndsOnlyItsTask)
{
    // Must exist before the tasks start, since the second one throws while it is being started.
    log::LogCapture capture;
    TaskScope scope;
    Gate gate;
    scope.start([&gate](TaskToken) -> QCoro::Task<void> {
        co_await qCoro(&gate, &Gate::opened);
        throw std::runtime_error("disk on fire");
    });
    // The co_return is never reached, but it makes the lambda a coroutine. Without it the
    // exception would leave the plain call instead of being stored in a task.
    scope.start([](TaskToken) -> QCoro::Task<void> { throw std::runtime_error("before any wait"); co_return; });
    gate.open();
    EXPECT_EQ(scope.runningCount(), 0);
    const QStringList lines = capture.messages(QStringLiteral("app"));
    // The order follows the throws: the second task fails at its start, the first only once the
    // gate opens. Fatal on a mismatch because the lines are indexed next.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("before any wait")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("disk on fire")));
}

} // namespace
} // namespace vt
