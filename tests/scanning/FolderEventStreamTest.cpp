#include "scanning/FolderEventStream.h"
#include "platform/Coro.h"
#include "support/ScratchEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <vector>

namespace vt {
namespace {

using test::touch;

class FolderEventStreamTest : public ::testing::Test {
protected:
    /// A stream on `root` whose deliveries count in `count`, a member of the
    /// fixture: it is stopped when the test ends.
    std::shared_ptr<FolderEventStream> watch(const QString& root, double latency, int* count)
    {
        auto stream = FolderEventStream::create(root, latency, [count] { ++*count; });
        m_streams.push_back(stream);
        return stream;
    }
    std::shared_ptr<FolderEventStream> startStream(double latency = 0.4)
    {
        auto stream = watch(dir.path(), latency, &deliveries);
        EXPECT_TRUE(blockingWait(stream->start()));
        return stream;
    }
    // A started stream runs until it is stopped (its thread holds it), and
    // what it posted before arrives after: left running, it would count into
    // a test that has ended, in the middle of a later one's event loop.
    void TearDown() override
    {
        for (const auto& stream : m_streams)
            stream->stop();
        QCoreApplication::processEvents();
    }
    bool waitFor(int count, int ms = 3000)
    {
        return QTest::qWaitFor([&] { return deliveries >= count; }, ms);
    }

    QTemporaryDir dir;
    int deliveries = 0;
    int witnessed = 0;

private:
    std::vector<std::shared_ptr<FolderEventStream>> m_streams;
};

TEST_F(FolderEventStreamTest, DeliversAFirstChangeAtOnceAndCoalescesABurst)
{
    auto stream = startStream(0.5);
    touch(dir.filePath(QStringLiteral("a.mov")));
    ASSERT_TRUE(waitFor(1, 400)); // no-defer: well before the latency
    for (int i = 0; i < 20; ++i)
        touch(dir.filePath(QStringLiteral("burst%1.mov").arg(i)));
    ASSERT_TRUE(waitFor(2));
    // Each file's creation, write and close are read; what a batch delivers is
    // posted before it counts as read, so every delivery of the burst is here then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stream->eventsRead() >= 21 * 3; }, 3000)) << stream->eventsRead();
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveries, 2); // the whole burst came as one batch
}

TEST_F(FolderEventStreamTest, WatchesNewFoldersButNotSkippedOnesOrOwnTemporaryFiles)
{
    QDir(dir.path()).mkpath(QStringLiteral(".hidden/deep"));
    QDir(dir.path()).mkpath(QStringLiteral("Day 1/Card"));
    auto stream = startStream(0.2);
    EXPECT_EQ(stream->watchedFolderCount(), 3); // root, Day 1, Day 1/Card

    touch(dir.filePath(QStringLiteral(".hidden/deep/x.mov")));
    touch(dir.filePath(QStringLiteral(".") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp")));
    touch(dir.filePath(QStringLiteral(".a.mov.vellumtrove")));
    // Sidecars that could not be read, set aside.
    touch(dir.filePath(QStringLiteral(".a.mov.vellumtrove.unreadable")));
    touch(dir.filePath(QStringLiteral(".a.mov.vellumtrove.unreadable.2")));
    // Each file's creation, write and close are read (the hidden folder's are not
    // watched at all); what a batch delivers is posted before it counts as read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stream->eventsRead() >= 12; }, 3000)) << stream->eventsRead();
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveries, 0);

    QDir(dir.path()).mkpath(QStringLiteral("Day 2"));
    ASSERT_TRUE(waitFor(1));
    QTest::qWait(400);
    const int before = deliveries;
    touch(dir.filePath(QStringLiteral("Day 2/new.mov")));
    ASSERT_TRUE(waitFor(before + 1));
    touch(dir.filePath(QStringLiteral("Day 1/Card/c.mov")));
    ASSERT_TRUE(waitFor(before + 2));
}

TEST_F(FolderEventStreamTest, RootRemovalCountsAndStopEndsDeliveries)
{
    QTemporaryDir parent;
    const QString root = parent.filePath(QStringLiteral("root"));
    QDir().mkpath(root);
    auto stream = watch(root, 0.2, &deliveries);
    ASSERT_TRUE(blockingWait(stream->start()));
    QDir(root).removeRecursively();
    ASSERT_TRUE(waitFor(1));
    stream->stop();
    EXPECT_FALSE(stream->isRunning());

    auto again = watch(dir.path(), 0.2, &deliveries);
    ASSERT_TRUE(blockingWait(again->start()));
    again->stop();
    const int before = deliveries;
    // A stream still running on the same folder shows when the change has been seen.
    auto witness = watch(dir.path(), 0.2, &witnessed);
    ASSERT_TRUE(blockingWait(witness->start()));
    touch(dir.filePath(QStringLiteral("late.mov")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return witnessed > 0 && witness->eventsRead() >= 3; }, 3000));
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveries, before);
    EXPECT_EQ(again->eventsRead(), 0u);
}

TEST(FolderEventStreamStart, FailsForAMissingRoot)
{
    auto stream = FolderEventStream::create(QStringLiteral("/nonexistent/vellumtrove"), 2.0, [] {});
    EXPECT_FALSE(blockingWait(stream->start()));
    EXPECT_FALSE(stream->isRunning());
}

} // namespace
} // namespace vt
