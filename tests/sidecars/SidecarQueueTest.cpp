#include "sidecars/SidecarQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace vt {
namespace {

using namespace std::chrono_literals;

// Waits for its turn, then records `name` after an optional pause that
// gives later tickets every chance to overtake.
QCoro::Task<void> update(SidecarQueue::Ticket place, QString name, std::chrono::milliseconds pause, QStringList* log)
{
    // A local, not the parameter: locals go when the body ends, parameters only with the task.
    SidecarQueue::Ticket ticket = std::move(place);
    co_await ticket.turn();
    if (pause.count() > 0) {
        QTimer timer;
        timer.start(pause);
        co_await timer;
    }
    log->append(name);
}

void spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(SidecarQueue, UpdatesOfOneClipRunInReservationOrder)
{
    SidecarQueue queue;
    const QUuid clip = QUuid::createUuid(), other = QUuid::createUuid();
    QStringList log;
    auto first = queue.reserve(clip);
    auto second = queue.reserve(clip);
    auto elsewhere = queue.reserve(other);
    auto third = queue.reserve(clip);
    // Started in the wrong order; the slow first one still finishes first.
    auto t3 = update(std::move(third), QStringLiteral("third"), 0ms, &log);
    auto t2 = update(std::move(second), QStringLiteral("second"), 0ms, &log);
    auto tOther = update(std::move(elsewhere), QStringLiteral("other"), 0ms, &log);
    auto t1 = update(std::move(first), QStringLiteral("first"), 50ms, &log);
    spinUntil([&] { return log.size() == 4; });
    // Another clip's line never waits for this one.
    EXPECT_EQ(log, (QStringList{QStringLiteral("other"), QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    EXPECT_EQ(queue.pendingCount(clip), 0);
    EXPECT_EQ(queue.pendingCount(other), 0);
}

TEST(SidecarQueue, AnAbandonedTicketLetsTheNextGo)
{
    SidecarQueue queue;
    const QUuid clip = QUuid::createUuid();
    QStringList log;
    auto first = queue.reserve(clip);
    auto second = queue.reserve(clip);
    auto t2 = update(std::move(second), QStringLiteral("second"), 0ms, &log);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.isEmpty());
    first.release(); // e.g. the first edit failed before its sidecar update
    spinUntil([&] { return log.size() == 1; });
    EXPECT_EQ(log, QStringList{QStringLiteral("second")});

    // Moving a ticket keeps one place; an empty ticket's turn is immediate.
    auto a = queue.reserve(clip);
    SidecarQueue::Ticket b = std::move(a);
    EXPECT_FALSE(a.isValid());
    EXPECT_EQ(queue.pendingCount(clip), 1);
    b = SidecarQueue::Ticket{};
    EXPECT_EQ(queue.pendingCount(clip), 0);
}

} // namespace
} // namespace vt
