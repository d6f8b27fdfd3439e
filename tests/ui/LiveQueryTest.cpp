/*
 * Runs clip counts as live queries through the fixture's database pool and records what each
 * callback is given, so a test can compare the whole history of values and not just the latest.
 * Adding a clip commits to the table the count reads, which makes the query read again. Values
 * arrive later, through the event loop: a test waits for the list or counter it expects, and lets
 * outstanding work end before it claims that nothing more came.
 */
#include "ui/LiveQuery.h"

#include "support-ui/FakeClock.h"
#include "support-ui/UiCatalogueFixture.h"

#include "catalogue/LibraryRepository.h"
#include "platform/db/Codec.h"

#include <QTest>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace vt::test {
namespace {

using namespace std::chrono_literals;

class LiveQueryTest : public UiCatalogueFixture {
protected:
    LiveQueryTest()
        : coast(catalogue.addLibrary(QStringLiteral("Coast")))
    {
    }

    static qint64 count(db::Connection& c) { return LibraryRepository::clipCount(c, std::nullopt); }

    Asset addClip(const QString& name) { return catalogue.addClip(coast, {.relativePath = name, .writeFile = false}); }

    Library coast;
};

TEST_F(LiveQueryTest, DeliversOnTheMainThreadAfterEachChangeAndSkipsRepeats)
{
    LiveQuery<qint64> query;
    QList<qint64> seen;
    query.start(database.pool, count, [&](const qint64& value) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        seen.append(value);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen == QList<qint64>{0}; }, 5000)) << "the first count";

    const Asset first = addClip(QStringLiteral("a.mov"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen == QList<qint64>{0, 1}; }, 5000)) << "the count after one clip";

    // A commit to the table read that leaves the count as it was.
    database.pool->writeSync([&](db::Connection& c) {
        c.execute(QStringLiteral("UPDATE asset SET file_size = file_size + 1 WHERE id = ?"), db::args(first.id));
    });
    addClip(QStringLiteral("b.mov")); // ...followed by one that changes it
    // A repeat delivered for the update would make the list 0, 1, 1, 2, which never equals the
    // expected one, so this wait would time out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen == QList<qint64>{0, 1, 2}; }, 5000)) << "the count after two clips";
    // The wait returns at its first match; a surplus delivery still on its way would be missed
    // without letting it land before comparing again.
    letWorkEnd();
    EXPECT_EQ(seen, (QList<qint64>{0, 1, 2}));
    EXPECT_EQ(query.value(), 2);
}

TEST_F(LiveQueryTest, EndsWithItsHolderAndMayBeStoppedFromItsOwnDelivery)
{
    int delivered = 0;
    {
        // The query dies at the closing brace while the counter its callback writes to lives on,
        // so a delivery after that would show as 2.
        LiveQuery<qint64> query;
        query.start(database.pool, count, [&](const qint64&) { ++delivered; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == 1; }, 5000)) << "the first delivery";
    }
    addClip(QStringLiteral("a.mov"));

    auto query = std::make_unique<LiveQuery<qint64>>();
    int stoppedAfter = 0;
    query->start(database.pool, count, [&](const qint64&) {
        ++stoppedAfter;
        // Keep this the last statement: it destroys the query while the query's own callback is
        // still running.
        query.reset(); // the widget goes away in reaction to what it was shown
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return stoppedAfter == 1; }, 5000)) << "the delivery that stops the query";
    addClip(QStringLiteral("b.mov"));
    letWorkEnd();
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(stoppedAfter, 1);
}

TEST_F(LiveQueryTest, AFailedReadKeepsTheLastValueAndTriesAgain)
{
    // The read and the test share this flag, possibly across threads, so it is atomic, and the
    // shared pointer keeps it alive for as long as a copy of the lambda exists.
    auto failNext = std::make_shared<std::atomic<bool>>(false);
    FakeClock clock;
    LiveQuery<qint64> query(clock);
    query.retryDelay = 1000ms;
    QList<qint64> seen;
    query.start(
        database.pool,
        [failNext](db::Connection& c) {
            // The exchange clears the flag as it reads it, so exactly one read fails and the retry
            // succeeds.
            if (failNext->exchange(false))
                throw std::runtime_error("database is locked");
            return count(c);
        },
        [&](const qint64& value) { seen.append(value); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen == QList<qint64>{0}; }, 5000)) << "the first count";

    failNext->store(true);
    addClip(QStringLiteral("a.mov"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return query.failureCount() == 1; }, 5000)) << "the failed read";
    EXPECT_EQ(query.value(), 0); // nothing emptied while the read failed
    // One millisecond short of the 1000 ms delay no retry is due; the single millisecond added
    // below makes it due.
    clock.advance(999ms);
    letWorkEnd();
    EXPECT_EQ(seen, QList<qint64>{0});
    clock.advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen == QList<qint64>{0, 1}; }, 5000)) << "the count after one clip";
    EXPECT_TRUE(query.isActive());

    // Still live after the retry.
    addClip(QStringLiteral("b.mov"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen == QList<qint64>{0, 1, 2}; }, 5000)) << "the count after two clips";
}

TEST_F(LiveQueryTest, RestartingReadsTheNewQueryOnly)
{
    const Library city = catalogue.addLibrary(QStringLiteral("City"));
    catalogue.addClips(city, 3);
    addClip(QStringLiteral("a.mov"));
    LiveQuery<qint64> query;
    QList<qint64> seen;
    auto inLibrary = [](QUuid id) { return [id](db::Connection& c) { return LibraryRepository::clipCount(c, id); }; };
    query.start(database.pool, inLibrary(coast.id), [&](const qint64& value) { seen.append(value); });
    query.start(database.pool, inLibrary(city.id), [&](const qint64& value) { seen.append(value); });
    // Coast holds one clip and City three, so a value from the replaced query would put a 1 in the
    // list and this could never match.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen == QList<qint64>{3}; }, 5000)) << "the new query's count";
    letWorkEnd();
    EXPECT_EQ(seen, QList<qint64>{3});
}

} // namespace
} // namespace vt::test
