/*
 * Checks that waitForTask() returns a coroutine's value or rethrows its exception, for tasks with
 * and without a result.
 */
#include "platform/WaitFor.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace vt {
namespace {

QCoro::Task<int> later(int value, bool fail)
{
    QTimer timer;
    timer.start(5);
    // The timer forces a real suspension, so the error arises only after the caller has received
    // the task.
    co_await timer;
    if (fail)
        throw std::runtime_error("failed after suspending");
    co_return value;
}

QCoro::Task<void> laterVoid(bool fail)
{
    QCoro::Task<int> inner = later(0, fail);
    // An error in the inner task passes through this co_await into the outer one.
    co_await inner;
}

TEST(WaitForTask, ReturnsTheResultOrRethrowsTheError)
{
    EXPECT_EQ(waitForTask(later(7, false)), 7);
    EXPECT_THROW(waitForTask(later(7, true)), std::runtime_error);
    EXPECT_NO_THROW(waitForTask(laterVoid(false)));
    EXPECT_THROW(waitForTask(laterVoid(true)), std::runtime_error);
}

} // namespace
} // namespace vt
