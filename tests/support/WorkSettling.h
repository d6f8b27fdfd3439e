#pragma once

#include "platform/FollowUpWork.h"
#include "platform/db/DatabasePool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace vt::test {

// Wait with ASSERT_TRUE(QTest::qWaitFor(...)), never QTRY_*: outside QTest::qExec a QTRY_ timeout never fails the gtest.

/// Waits until the work started so far has ended and what it hands back to the
/// main thread has arrived: edits let go of, the pool's reads and writes, the
/// commit notices that start a live query's next read, and the results and task
/// resumptions they post. What arrives may start more work (a query's next read,
/// a task's next step), so a few rounds. A test that checks that nothing
/// happened calls it first: it waits for the work to end, never for a time.
inline void letWorkEnd(db::DatabasePool& pool, int rounds = 3)
{
    for (int round = 0; round < rounds; ++round) {
        QCoreApplication::processEvents();
        FollowUpWork::waitForAll(QDeadlineTimer(10000));
        pool.waitForIdle();
        QCoreApplication::processEvents();
    }
}

} // namespace vt::test
