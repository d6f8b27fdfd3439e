/*
 * Runs a database pool against a real SQLite file and checks what its callers rely on: snapshots
 * beside an open write, rollback on an exception, binding and decoding of values, record
 * operations, descending id order and live queries. Each test starts from a new file with an empty
 * sample table and an unrelated table named other, which lets a test commit something that a query
 * on sample has to ignore. Live queries deliver later than the commit that caused them, so their
 * tests run the event loop until a result has come, or until the pool's work has ended, before
 * they compare.
 */
#include "platform/Coro.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/DatabasePool.h"
#include "platform/db/ObservationQueue.h"
#include "platform/db/Record.h"
#include "support/WorkSettling.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <optional>
#include <thread>

namespace vt::db {

// A small record used to exercise the generic persistence operations.
struct Sample {
    QUuid id;
    QString name;
    // An empty optional is stored as NULL, and NULL reads back as an empty optional; score works
    // the same way.
    std::optional<QString> note;
    QDateTime createdAt;
    bool flag = false;
    std::optional<double> score;
};

// Tells the generic operations which table, columns and key belong to Sample, so that insert,
// update, fetchAll and the others need only the type.
template <>
struct RecordTraits<Sample> {
    static constexpr const char* table = "sample";
    static const std::vector<ColumnMapping<Sample>>& columns()
    {
        // Built on the first call and shared by reference afterwards. Initialising a local static
        // is synchronised by the language, which matters because reads and writes may come here
        // from several threads.
        static const std::vector<ColumnMapping<Sample>> list{
            column("id", &Sample::id, "id"),
            column("name", &Sample::name, "name"),
            column("note", &Sample::note, "note"),
            column("created_at", &Sample::createdAt, "createdAt"),
            column("flag", &Sample::flag, "flag"),
            column("score", &Sample::score, "score"),
        };
        return list;
    }
    // The key alone identifies a record, so one whose name has changed still updates its own row.
    static QStringList primaryKey() { return {QStringLiteral("id")}; }
};

namespace {

class DatabasePoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pool = DatabasePool::open(dir.filePath(QStringLiteral("test.sqlite")));
        pool->writeSync([](Connection& c) {
            // The UNIQUE name gives the tests a constraint to break even with records of different
            // ids. Only note and score accept NULL.
            c.executeScript(QStringLiteral("CREATE TABLE sample (id BLOB PRIMARY KEY NOT NULL, name TEXT NOT NULL UNIQUE, note TEXT, "
                                           "created_at DATETIME NOT NULL, flag BOOLEAN NOT NULL, score DOUBLE);"
                                           "CREATE TABLE other (x INTEGER);"));
        });
    }

    // Opens a read of its own, so it sees what is committed at the time of the call. The table
    // name is put into the SQL text because SQLite binds values, not names. COUNT always yields a
    // row, so the result can be dereferenced.
    qint64 count(const char* table = "sample")
    {
        return pool->readSync([&](Connection& c) { return *c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))); });
    }

    // Every call makes a new id, so two samples with the same name clash on the name and not on
    // the key, and a sample that was never inserted matches no row.
    static Sample sample(const QString& name)
    {
        return Sample{QUuid::createUuid(), name, std::nullopt, QDateTime::currentDateTimeUtc(), true, 0.5};
    }

    // Declared before the pool and therefore destroyed after it, so the folder is not removed
    // while the fixture still holds the pool.
    QTemporaryDir dir;
    std::shared_ptr<DatabasePool> pool;
};

TEST_F(DatabasePoolTest, ReadKeepsItsSnapshotWhileWriteCommits)
{
    pool->readSync([&](Connection& c) {
        // This count reads from the database before the writer thread exists, so the snapshot is
        // certain to be older than the insert.
        EXPECT_EQ(c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM sample")), 0);
        std::thread writer([&] { pool->writeSync([](Connection& w) { insert(w, sample(QStringLiteral("a"))); }); });
        // Joining inside the read puts the commit between the two counts. It also shows that a
        // write need not wait for an open read: if it did, this join would never return.
        writer.join();
        EXPECT_EQ(c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM sample")), 0);
    });
    // A new read takes a new snapshot and finds the row.
    EXPECT_EQ(count(), 1);
}

TEST_F(DatabasePoolTest, ReadDuringOpenWriteSeesLastCommit)
{
    // The first latch says that the row is inserted but not committed, and the second keeps the
    // write open until the count is taken. Without them the read could fall before the insert or
    // after the commit and prove nothing.
    std::latch inserted(1), release(1);
    std::thread writer([&] {
        pool->writeSync([&](Connection& w) {
            insert(w, sample(QStringLiteral("a")));
            inserted.count_down();
            release.wait();
        });
    });
    inserted.wait();
    // Taken while the other thread is still inside its write, so the read must neither block nor
    // see the uncommitted row.
    EXPECT_EQ(count(), 0);
    release.count_down();
    writer.join();
    EXPECT_EQ(count(), 1);
}

TEST_F(DatabasePoolTest, ThrowingWriteLeavesNothing)
{
    // Both tables get a row before the exception, so the rollback has to cover the whole block and
    // not just the last statement. The exception must also come out with its own type.
    EXPECT_THROW(pool->writeSync([](Connection& c) {
        insert(c, sample(QStringLiteral("a")));
        c.execute(QStringLiteral("INSERT INTO other VALUES (1)"));
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(count("other"), 0);
    // The writer is usable again afterwards.
    pool->writeSync([](Connection& c) { insert(c, sample(QStringLiteral("b"))); });
    EXPECT_EQ(count(), 1);
}

TEST_F(DatabasePoolTest, TextAndBlobArgumentsReachSqliteAsGiven)
{
    // Texts go to SQLite as UTF-8 (a lone surrogate as toUtf8() writes it), blobs as their bytes,
    // an empty text or blob as empty, not NULL, values too large to bind in place too; the same
    // statement run again with longer values, and a statement run from another's row, leave the
    // other's arguments alone.
    const QByteArray blob("\x00\x01\xFF\x7F", 4);
    // A high surrogate without its partner is not valid UTF-16, so there is no single right
    // encoding; the expected bytes are those toUtf8() gives.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    // Each of the 5000 characters takes two bytes in UTF-8, 10000 in all, so a length counted in
    // characters instead of bytes would cut the text in half.
    const QString long_ = QString(5000, QChar(0x00E9));
    // Past what a statement binds in place.
    const QString huge = QString(300 * 1024, QChar(0x00E9));
    // Each pair holds the value to bind and the bytes expected back. The huge text has 307200
    // characters of two bytes, which makes 614400 bytes, the same size as the 600 KiB blob.
    const QList<std::pair<SqlValue, QByteArray>> cases{
        {QStringLiteral("S\u00e3o Paulo #7 \u2013 ponte.mkv"), QStringLiteral("S\u00e3o Paulo #7 \u2013 ponte.mkv").toUtf8()},
        {QString::fromUtf8("\xF0\x9F\x8E\xAC clip"), QByteArray("\xF0\x9F\x8E\xAC clip")},
        {lone, lone.toUtf8()},
        {QString(), QByteArray("")},
        {long_, long_.toUtf8()},
        {huge, huge.toUtf8()},
        {QByteArray(600 * 1024, '\x5A'), QByteArray(600 * 1024, '\x5A')},
        {blob, blob},
        {QByteArray(), QByteArray()},
    };
    pool->writeSync([&](Connection& c) {
        // The column v has no declared type, so SQLite stores each value in the class it was bound
        // with.
        c.execute(QStringLiteral("CREATE TABLE value (n INTEGER, v)"));
        for (qsizetype i = 0; i < cases.size(); ++i)
            c.execute(QStringLiteral("INSERT INTO value VALUES (?, ?)"), {qint64(i), cases[i].first});
    });
    pool->readSync([&](Connection& c) {
        for (qsizetype i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(i);
            // typeof gives the storage class and the cast gives the raw bytes, so a text stored as
            // a blob with the same bytes would still be noticed.
            c.forEachStatementRow(QStringLiteral("SELECT typeof(v), CAST(v AS BLOB) FROM value WHERE n = ?"), args(qint64(i)),
                                  [&](const Connection::StatementRow& row) {
                                      const bool isText = std::holds_alternative<QString>(cases[i].first);
                                      // This is what tells an empty value from NULL, whose type
                                      // would read "null". The byte comparison can't do it,
                                      // because Qt treats a null and an empty QByteArray as equal.
                                      EXPECT_EQ(row.text(0).toByteArray(), isText ? QByteArray("text") : QByteArray("blob"));
                                      EXPECT_EQ(row.text(1).toByteArray(), cases[i].second);
                                  });
        }
        // Each row of the outer statement runs another one with arguments of its own.
        QStringList outer;
        c.forEachRow(QStringLiteral("SELECT n FROM value WHERE v = ? OR v = ? ORDER BY n"), {cases[0].first, long_},
                     [&](const Row& row) {
                         outer.append(QString::number(row.at<qint64>(0)));
                         // Neither the 4000 letters nor "y" is stored, so the inner count is 0.
                         // The inner query runs while the outer one is still between rows, so the
                         // two need separate statements and arguments.
                         EXPECT_EQ(*c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM value WHERE v = ? OR v = ?"),
                                                         {QString(4000, QLatin1Char('x')), QStringLiteral("y")}),
                                   0);
                     });
        // Row 0 holds the first case and row 4 holds long_, the two values the outer query asked
        // for.
        EXPECT_EQ(outer, (QStringList{QStringLiteral("0"), QStringLiteral("4")}));
    });
}

TEST_F(DatabasePoolTest, AsyncReadAndWriteResumeOnCallerThreadAndCarryErrors)
{
    QThread* const caller = QThread::currentThread();
    // The coroutine reaches its captures through the closure object, so the lambda is kept in a
    // named local that lives until waitFor has returned.
    auto run = [&]() -> QCoro::Task<void> {
        co_await pool->write([](Connection& c) { insert(c, sample(QStringLiteral("a"))); });
        // Checked after each kind of call, because code following a co_await may go on using the
        // caller's objects without a lock only if it is back on the caller's thread.
        EXPECT_EQ(QThread::currentThread(), caller);
        const qint64 n = co_await pool->read([](Connection& c) { return *c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM sample")); });
        EXPECT_EQ(n, 1);
        EXPECT_EQ(QThread::currentThread(), caller);
        bool threw = false;
        try {
            co_await pool->write([](Connection& c) { insert(c, sample(QStringLiteral("a"))); }); // unique name
        } catch (const DatabaseError& error) {
            threw = true;
            EXPECT_EQ(error.code(), 19); // SQLITE_CONSTRAINT
        }
        // Without this flag a second insert that succeeded would go unnoticed, since the check in
        // the catch block would never run.
        EXPECT_TRUE(threw);
    };
    QCoro::waitFor(run());
    EXPECT_EQ(count(), 1);
}

// A failure on a reader says the catalogue could not be read; one on the writer, even of a
// statement that only reads, is the writer's (its words say a change was refused).
TEST_F(DatabasePoolTest, AFailureSaysWhetherItCameFromAReader)
{
    struct Case {
        const char* name;
        std::function<void()> failing;
        DatabaseError::Access access;
    };
    // No table has this name, so the statement fails whichever connection runs it. The cases
    // differ only in who runs it, apart from the write that breaks the UNIQUE name.
    const QString missing = QStringLiteral("SELECT n FROM missing");
    const Case cases[] = {
        {"blocking read", [&] { pool->readSync([&](Connection& c) { c.execute(missing); }); }, DatabaseError::Access::read},
        {"asynchronous read", [&] { blockingWait(pool->read([missing](Connection& c) { c.execute(missing); })); }, DatabaseError::Access::read},
        {"write", [&] { pool->writeSync([](Connection& c) { insert(c, sample(QStringLiteral("a"))); insert(c, sample(QStringLiteral("a"))); }); },
         DatabaseError::Access::write},
        {"read inside a write", [&] { pool->writeSync([&](Connection& c) { c.execute(missing); }); }, DatabaseError::Access::write},
    };
    // What the failure says it was doing; none when nothing failed.
    const auto accessOf = [](const std::function<void()>& failing) -> std::optional<DatabaseError::Access> {
        // Only a DatabaseError is turned into a result; an exception of another type goes on and
        // fails the test.
        try {
            failing();
        } catch (const DatabaseError& error) {
            return error.access();
        }
        // An empty optional equals none of the expected values, so a case that failed to fail is
        // reported by the comparison.
        return std::nullopt;
    };
    for (const Case& c : cases)
        EXPECT_EQ(accessOf(c.failing), c.access) << c.name;
}

TEST_F(DatabasePoolTest, RecordOperations)
{
    pool->writeSync([](Connection& c) {
        Sample a = sample(QStringLiteral("a"));
        a.note = QStringLiteral("first");
        insert(c, a);
        // The same record again breaks both the key and the UNIQUE name. The statement fails, yet
        // the surrounding write goes on once the exception has been caught.
        EXPECT_THROW(insert(c, a), DatabaseError);
        insert(c, a, Conflict::ignore); // skipped silently
        EXPECT_EQ(fetchCount<Sample>(c), 1);

        // A copy with the same id, so the upsert meets the existing row and has to change it
        // instead of adding one.
        Sample changed = a;
        changed.note.reset(); // upsert clears absent fields
        changed.score = 2;
        upsert(c, changed);
        auto read = fetchOne<Sample>(c, QStringLiteral("WHERE id = ?"), args(a.id));
        // On failure this leaves only the lambda, before the empty result would be dereferenced.
        ASSERT_TRUE(read);
        EXPECT_EQ(read->note, std::nullopt);
        EXPECT_EQ(read->score, 2.0);
        // The time was taken with milliseconds, so equality also shows that storing it doesn't
        // round to seconds.
        EXPECT_EQ(read->createdAt, a.createdAt.toUTC());

        changed.name = QStringLiteral("renamed");
        update(c, changed);
        // No clause is needed, because the table holds a single row at this point.
        EXPECT_EQ(fetchOne<Sample>(c)->name, QStringLiteral("renamed"));
        // The ghost has a new id that no row carries. An update that finds nothing is an error
        // here, not a silent success.
        EXPECT_THROW(update(c, sample(QStringLiteral("ghost"))), RecordNotFound);

        insert(c, sample(QStringLiteral("b")));
        // Returns the number of rows changed. Both rows had the flag set, so the count of cleared
        // flags that follows is 1 only if the condition kept the other row out.
        EXPECT_EQ(updateColumns<Sample>(c, {{QStringLiteral("flag"), encodeValue(false)}}, QStringLiteral("name = ?"), args("b")), 1);
        EXPECT_EQ(fetchCount<Sample>(c, QStringLiteral("flag = 0")), 1);
        EXPECT_EQ(deleteWhere<Sample>(c, QStringLiteral("name = ?"), args("b")), 1);
        EXPECT_EQ(fetchAll<Sample>(c, QStringLiteral("ORDER BY name")).size(), 1);
    });
}

// A batch of new rows run as a transaction of its own: every row or none, only while its
// condition holds, and seen by live queries like any commit.
TEST_F(DatabasePoolTest, InsertAllWhereWritesEveryRowOrNone)
{
    QList<qint64> counts;
    auto observation = pool->observe([](Connection& c) { return *c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM sample")); },
                                     std::function<void(qint64)>([&](qint64 n) { counts.append(n); }));
    // The first result has to be in before anything is written. Otherwise the first read could
    // already see the batch, and the list would begin with 3 instead of 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == 1; }, 5000));
    const QString condition = QStringLiteral("EXISTS (SELECT 1 FROM other WHERE x = ?)");
    QList<Sample> rows{sample(QStringLiteral("x")), sample(QStringLiteral("y")), sample(QStringLiteral("z"))};
    // One row gets a note and another loses its score, so the batch mixes values and NULLs in the
    // same columns.
    rows[1].note = QStringLiteral("n\u00e9");
    rows[2].score.reset();

    // The table other is still empty, so the condition finds no x = 1. This is not an error: the
    // call returns normally with nothing written.
    pool->withWriter([&](Connection& c) { insertAllWhere(c, rows, condition, args(1)); });
    EXPECT_EQ(count(), 0); // the condition does not hold

    // Makes the condition true. The live query reads only sample, so this commit adds no count of
    // its own.
    pool->writeSync([](Connection& c) { c.execute(QStringLiteral("INSERT INTO other VALUES (1)")); });
    pool->withWriter([&](Connection& c) { insertAllWhere(c, rows, condition, args(1)); });
    // The table was empty and rowids grow with each insert, so this order is that of the list and
    // the rows can be compared by index.
    const auto written = pool->readSync([](Connection& c) { return fetchAll<Sample>(c, QStringLiteral("ORDER BY rowid")); });
    ASSERT_EQ(written.size(), 3);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(written[i].id, rows[i].id);
        EXPECT_EQ(written[i].name, rows[i].name);
        EXPECT_EQ(written[i].note, rows[i].note);
        EXPECT_EQ(written[i].score, rows[i].score);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == 2; }, 5000));
    // One delivery for the whole batch: 0 and then 3, with no 1 or 2 in between.
    EXPECT_EQ(counts, QList<qint64>({0, 3}));

    // A clash in the last row writes none of them, and leaves no transaction open.
    const QList<Sample> clashing{sample(QStringLiteral("new")), sample(QStringLiteral("x"))};
    // The name "x" is taken by the batch above. "new" comes first in the list and would stay
    // behind if the rows were kept one by one.
    EXPECT_THROW(pool->withWriter([&](Connection& c) { insertAllWhere(c, clashing, condition, args(1)); }), DatabaseError);
    // More rows than one statement takes: refused, none written.
    QList<Sample> tooMany;
    // The loop includes the limit itself, so the list ends up one row longer than a statement
    // takes. The limit is asked for with 1, which matches the single argument of the condition.
    for (qsizetype i = 0; i <= rowsPerInsert<Sample>(1); ++i)
        tooMany.append(sample(QStringLiteral("many %1").arg(i)));
    EXPECT_THROW(pool->withWriter([&](Connection& c) { insertAllWhere(c, tooMany, condition, args(1)); }), DatabaseError);
    pool->writeSync([](Connection& c) { insert(c, sample(QStringLiteral("after"))); });
    // The three rows of the accepted batch and "after". That the last insert works at all shows
    // the writer is free again after both refusals.
    EXPECT_EQ(count(), 4);
    EXPECT_EQ(pool->readSync([](Connection& c) { return fetchCount<Sample>(c, QStringLiteral("name = 'new' OR name LIKE 'many%'")); }), 0);
}

TEST_F(DatabasePoolTest, DecodingFailuresFailTheWholeRead)
{
    pool->writeSync([](Connection& c) {
        insert(c, sample(QStringLiteral("a")));
        // An id stored as text still decodes.
        c.execute(QStringLiteral("INSERT INTO sample VALUES ('1B4E28BA-2FA1-11D2-883F-0016D3CCA427', 'text id', NULL, '2024-01-01', 0, NULL)"));
    });
    // Sorting by name puts "a" first and "text id" second, so index 1 is the row written as raw
    // SQL.
    auto all = pool->readSync([](Connection& c) { return fetchAll<Sample>(c, QStringLiteral("ORDER BY name")); });
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[1].id, QUuid::fromString(QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427")));
    // A date without a time reads as midnight in UTC, not in the local zone.
    EXPECT_EQ(all[1].createdAt, QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()));

    struct Case {
        const char* sql;
    };
    // SQLite accepts all of these, because a declared column type only suggests a conversion: an
    // id of two bytes, a date that can't be parsed, and a text where a flag belongs. The mistake
    // therefore shows only when the row is decoded.
    const Case broken[] = {
        {"INSERT INTO sample VALUES (x'0011', 'short id', NULL, '2024-01-01', 0, NULL)"},
        {"INSERT INTO sample VALUES (x'00112233445566778899aabbccddeeff', 'bad date', NULL, 'soon', 0, NULL)"},
        {"INSERT INTO sample VALUES (x'00112233445566778899aabbccddeef0', 'text flag', NULL, '2024-01-01', 'yes', NULL)"},
    };
    for (const auto& c : broken) {
        pool->writeSync([&](Connection& w) { w.execute(QString::fromLatin1(c.sql)); });
        // The table also holds two good rows, yet the read throws instead of returning them
        // without the broken one.
        EXPECT_THROW(pool->readSync([](Connection& r) { return fetchAll<Sample>(r); }), DecodingError) << c.sql;
        // Removes the broken row, so that the next case fails for its own reason and not for this
        // one.
        pool->writeSync([](Connection& w) { w.execute(QStringLiteral("DELETE FROM sample WHERE name NOT IN ('a', 'text id')")); });
    }
}

TEST_F(DatabasePoolTest, FirstColumnReadersDecodeIdsAndIntegersWithoutRows)
{
    const QUuid id = QUuid::fromString(QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    pool->writeSync([&](Connection& c) {
        // The value column is left without a type so that blobs, texts and the number 42 are
        // stored exactly as written.
        c.executeScript(QStringLiteral("CREATE TABLE ids (n INTEGER PRIMARY KEY, value)"));
        c.execute(QStringLiteral("INSERT INTO ids (n, value) VALUES (1, ?)"), args(id));                                          // blob
        c.execute(QStringLiteral("INSERT INTO ids (n, value) VALUES (2, '1B4E28BA-2FA1-11D2-883F-0016D3CCA427')"));               // upper text
        c.execute(QStringLiteral("INSERT INTO ids (n, value) VALUES (3, '1b4e28ba-2fa1-11d2-883f-0016d3cca427')"));               // lower text
        c.execute(QStringLiteral("INSERT INTO ids (n, value) VALUES (4, CAST('1B4E28BA-2FA1-11D2-883F-0016D3CCA427' AS BLOB))")); // text as blob
        c.execute(QStringLiteral("INSERT INTO ids (n, value) VALUES (5, '{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}')"));             // braces: no
        c.execute(QStringLiteral("INSERT INTO ids (n, value) VALUES (6, '1B4E28BA-2FA1-11D2-883F-0016D3CCA42Z')"));               // not hex
        c.execute(QStringLiteral("INSERT INTO ids (n, value) VALUES (7, '1B4E28BA+2FA1-11D2-883F-0016D3CCA427')"));               // no hyphen
        c.execute(QStringLiteral("INSERT INTO ids (n, value) VALUES (8, x'0011')"));
        c.execute(QStringLiteral("INSERT INTO ids (n, value) VALUES (9, NULL)"));
        c.execute(QStringLiteral("INSERT INTO ids (n, value) VALUES (10, 42)"));
    });
    const auto [decoded, numbers] = pool->readSync([](Connection& c) {
        // Optionals, because the callback runs for rows without a usable id as well. That keeps
        // each result at the position of its row.
        QList<std::optional<QUuid>> ids;
        c.forEachUuid(QStringLiteral("SELECT value FROM ids ORDER BY n"), {}, [&](const std::optional<QUuid>& value) { ids.append(value); });
        QList<qint64> integers;
        c.forEachInteger(QStringLiteral("SELECT n FROM ids WHERE n > ? ORDER BY n DESC"), args(qint64(7)), [&](qint64 n) { integers.append(n); });
        return std::pair(ids, integers);
    });
    // Rows 1 to 4 are the same id as a blob, as text in either case, and as text stored in a blob.
    // Rows 5 to 10 give an empty value, not an exception as the record decoder does for a bad id.
    const QList<std::optional<QUuid>> expected{id, id, id, id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(decoded, expected);
    // Rows above 7 in descending order, which shows that the argument was bound and the
    // statement's own order kept.
    EXPECT_EQ(numbers, (QList<qint64>{10, 9, 8}));
    // The statement is reusable afterwards, and its failures surface as for every read.
    EXPECT_EQ(pool->readSync([](Connection& c) { return *c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM ids")); }), 10);
    EXPECT_THROW(pool->readSync([](Connection& c) { c.forEachInteger(QStringLiteral("SELECT n FROM missing"), {}, [](qint64) {}); }), DatabaseError);
}

TEST_F(DatabasePoolTest, StatementRowsReadEachColumnInPlace)
{
    const QUuid id = QUuid::fromString(QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    struct Case {
        const char* value; // SQL expression
        Connection::StatementRow::Kind kind;
        qint64 integer;
        double real;
        QByteArray text;
        std::optional<QUuid> uuid;
    };
    using Kind = Connection::StatementRow::Kind;
    // The expected numbers follow SQLite's conversions. Reading 2.5 as an integer cuts it to 2,
    // and a text gives the number it starts with: 0 for the word and 1 for the id, whose first
    // character is a digit and whose second is not. NULL reads as 0 and as empty text without an
    // error.
    const Case cases[] = {
        {"NULL", Kind::null, 0, 0.0, QByteArray(), std::nullopt},
        {"42", Kind::integer, 42, 42.0, QByteArray("42"), std::nullopt},
        {"2.5", Kind::real, 2, 2.5, QByteArray("2.5"), std::nullopt},
        {"'h\u00e9llo'", Kind::text, 0, 0.0, QByteArray("h\u00e9llo"), std::nullopt},
        {"'1b4e28ba-2fa1-11d2-883f-0016d3cca427'", Kind::text, 1, 1.0, QByteArray("1b4e28ba-2fa1-11d2-883f-0016d3cca427"), id},
        {"?", Kind::blob, 0, 0.0, id.toRfc4122(), id},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        struct Read {
            Kind kind;
            qint64 integer;
            double real;
            QByteArray text;
            std::optional<QUuid> uuid;
        };
        const QList<Read> rows = pool->readSync([&](Connection& db) {
            QList<Read> read;
            // The blob case is a bare parameter, so the id is bound for it. The other cases are
            // SQL literals and get no arguments.
            db.forEachStatementRow(QStringLiteral("SELECT %1").arg(QString::fromUtf8(c.value)), QString::fromUtf8(c.value) == QLatin1String("?") ? args(id) : Arguments{},
                                   [&](const Connection::StatementRow& row) {
                                       // The kind and the id first: SQLite converts a value in place when it is read as another type.
                                       Read value{row.kind(0), 0, 0.0, {}, row.uuid(0)};
                                       value.integer = row.integer(0);
                                       value.real = row.real(0);
                                       // The bytes are copied out, because SQLite's column memory
                                       // does not outlast the row and the list is compared after
                                       // the read has ended.
                                       value.text = row.text(0).toByteArray();
                                       read.append(value);
                                   });
            return read;
        });
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].kind, c.kind);
        EXPECT_EQ(rows[0].integer, c.integer);
        EXPECT_DOUBLE_EQ(rows[0].real, c.real);
        EXPECT_EQ(rows[0].text, c.text);
        EXPECT_EQ(rows[0].uuid, c.uuid);
    }
    EXPECT_THROW(pool->readSync([](Connection& db) {
        db.forEachStatementRow(QStringLiteral("SELECT n FROM missing"), {}, [](const Connection::StatementRow&) {});
    }),
                 DatabaseError);
}

// Uses SQLite's own ORDER BY as the reference, so no expected order is written out by hand. SQLite
// sorts NULL before numbers, numbers before texts and texts before blobs, and the descending order
// under test has to turn all of that round.
TEST_F(DatabasePoolTest, IdsInDescendingOrderMatchSqliteOrderingOfMixedValues)
{
    // Each key twice, so ties fall to the second key; a few ids that are no UUID.
    struct Keys {
        const char* name;
        std::vector<const char*> keys;
    };
    // The numbers in the first set are chosen for mixed comparison. 2 and 2.0 are equal across
    // types. 9007199254740993 is 2^53 + 1, which a double can't hold, so comparing as doubles
    // would make it equal to 9007199254740992.0, while SQLite puts it above.
    const Keys cases[] = {
        {"with reals",
         {"NULL",
          "-5",
          "0",
          "2",
          "2.0",
          "2.5",
          "-0.5",
          "9007199254740993",
          "9007199254740992.0",
          "''",
          "'a'",
          "'ab'",
          "'b'",
          "'B'",
          "'2026-12-13 09:00:00.000'",
          "'2026-12-13 10:00:00.000'",
          "'\u00e9t\u00e9'",
          "x''",
          "x'00'",
          "x'0001'",
          "x'ff'"}},
        // Keys as times and row ids are: texts longer than one comparison
        // word that share their start, zero bytes inside texts and blobs, the
        // integer extremes.
        {"integers, texts and blobs",
         {"NULL",
          "-9223372036854775808",
          "-1",
          "0",
          "1",
          "256",
          "9223372036854775807",
          "''",
          "CAST(x'00' AS TEXT)",
          "CAST(x'6100' AS TEXT)",
          "CAST(x'610001' AS TEXT)",
          "'a'",
          "'a '",
          "'2026-12-13 09:00:00.000'",
          "'2026-12-13 09:00:00.001'",
          "'2026-12-13 09:00:00.000 and a longer tail'",
          "'2026-12-13 09:00:00.000 and a longer tail, longer'",
          "'2026-12-13 09:00:00.000 and a longer tail, longes'",
          "'\u00e9t\u00e9'",
          "x''",
          "x'00'",
          "x'0000'",
          "x'0001'",
          "x'01'",
          "x'ff'"}},
    };
    for (const Keys& keys : cases) {
        pool->writeSync([&](Connection& c) {
            // Rebuilt for each set of keys. The columns have no types, so 2 stays an integer and
            // 2.0 a real; a numeric column would turn both into integers.
            c.executeScript(QStringLiteral("DROP TABLE IF EXISTS ordered; CREATE TABLE ordered (n INTEGER PRIMARY KEY, id, added, tie)"));
            int n = 0;
            // The second round repeats the keys after the whole first round, so equal keys lie far
            // apart in reading order instead of side by side.
            for (int round = 0; round < 2; ++round) {
                for (const char* key : keys.keys) {
                    ++n;
                    // The key is put into the text because it is an SQL expression, not a value to
                    // bind. The tie jumps about as n grows: 7 for row 1, 3 for row 2. In the first
                    // set rows 4 and 26 hold 2 and 2.0 and both get tie 6, so only n can decide
                    // between them.
                    c.execute(QStringLiteral("INSERT INTO ordered VALUES (?, ?, %1, ?)").arg(QString::fromUtf8(key)),
                              args(qint64(n), QUuid::createUuid(), qint64((n * 7) % 11)));
                }
            }
            // These two rows carry no usable id and must be missing from the order and from the
            // count. Their numbers lie above those of the keys, which reach 50 at most.
            c.execute(QStringLiteral("INSERT INTO ordered VALUES (100, 'not an id', 1, 1)"));
            c.execute(QStringLiteral("INSERT INTO ordered VALUES (101, NULL, 1, 1)"));
        });
        // Ours beside SQLite's ORDER BY, over the valid ids.
        const auto compare = [&](const char* ours, const char* orderBy) {
            // Runs both queries in one read, so they see the same data, and returns our order
            // beside SQLite's.
            return pool->readSync([&](Connection& c) {
                QList<QUuid> expected;
                c.forEachUuid(QStringLiteral("SELECT id FROM ordered ORDER BY ") + QLatin1String(orderBy), {}, [&](const std::optional<QUuid>& id) {
                    // SQLite's result still contains the rows without an id, so they are dropped
                    // here before comparing.
                    if (id)
                        expected.append(*id);
                });
                return std::pair(c.uuidsInDescendingOrder(QString::fromUtf8(ours)), expected);
            });
        };
        // The id comes first and the keys follow in order of weight. With the unique n as the last
        // key no two rows are equal, so exactly one order is right.
        const auto [ours, sqlite] = compare("SELECT id, added, tie, n FROM ordered", "added DESC, tie DESC, n DESC");
        // Two rounds of keys: 42 ids for the first set of 21. A result of 44 would mean that the
        // rows without an id had been let in.
        EXPECT_EQ(ours.size(), 2 * keys.keys.size()) << keys.name;
        EXPECT_EQ(ours, sqlite) << keys.name;
        // Equal keys keep the order they were read in, whichever way they are compared.
        const auto [byAddedOnly, sqliteByAdded] = compare("SELECT id, added FROM ordered ORDER BY n", "added DESC, n ASC");
        EXPECT_EQ(byAddedOnly, sqliteByAdded) << keys.name;
        // The first ids alone, from the same pass: those the whole order starts with
        // (ties too), and the number of all the rows holding an id.
        const qsizetype all = byAddedOnly.size();
        // The limits cover nothing, one id, a cut just past the middle, one short of all, exactly
        // all, and more than there are. With 42 ids they are 0, 1, 22, 41, 42 and 47.
        for (const qsizetype limit : {qsizetype(0), qsizetype(1), all / 2 + 1, all - 1, all, all + 5}) {
            const Connection::UuidHead head = pool->readSync([&](Connection& c) {
                return c.firstUuidsInDescendingOrder(QStringLiteral("SELECT id, added FROM ordered ORDER BY n"), {}, limit);
            });
            // mid() stops at the end of the list, so a limit beyond the number of ids expects all
            // of them and no padding.
            EXPECT_EQ(head.ids, byAddedOnly.mid(0, limit)) << keys.name << ", first " << limit;
            // The count does not depend on the limit: even with a limit of 0 every row with an id
            // is counted.
            EXPECT_EQ(head.count, all) << keys.name << ", first " << limit;
        }
    }

    // Arguments bind; no row and no key column are fine.
    EXPECT_TRUE(pool->readSync([](Connection& c) {
                        // The highest n is 101, so no row passes.
                        return c.uuidsInDescendingOrder(QStringLiteral("SELECT id, n FROM ordered WHERE n > ?"), args(qint64(500)));
                    })
                    .isEmpty());
    const auto [unordered, byNumber] = pool->readSync([](Connection& c) {
        QList<QUuid> read;
        // Leaving out rows 100 and 101 is what allows the callback to dereference each id. The
        // call under test has no such filter and has to skip them itself.
        c.forEachUuid(QStringLiteral("SELECT id FROM ordered WHERE n < 100 ORDER BY n"), {},
                      [&](const std::optional<QUuid>& id) { read.append(*id); });
        return std::pair(c.uuidsInDescendingOrder(QStringLiteral("SELECT id FROM ordered ORDER BY n")), read);
    });
    EXPECT_EQ(unordered, byNumber) << "rows with no key keep the order they were read in";
}

TEST_F(DatabasePoolTest, ObservationDeliversOneResultPerRelevantCommit)
{
    QList<qint64> results;
    auto observation = pool->observe([](Connection& c) { return *c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM sample")); },
                                     std::function<void(qint64)>([&](qint64 n) { results.append(n); }));
    // Observing delivers the current state first, without waiting for a commit. Taking it before
    // the insert keeps 0 and 1 as separate results.
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 1; }, 5000));
    EXPECT_EQ(results, QList<qint64>({0}));

    pool->writeSync([](Connection& c) { insert(c, sample(QStringLiteral("a"))); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 2; }, 5000));

    // Unrelated table, rolled-back write, and a write that changed no row: nothing new.
    pool->writeSync([](Connection& c) { c.execute(QStringLiteral("INSERT INTO other VALUES (1)")); });
    EXPECT_THROW(pool->writeSync([](Connection& c) {
        insert(c, sample(QStringLiteral("b")));
        throw std::runtime_error("no");
    }),
                 std::runtime_error);
    pool->writeSync([](Connection& c) { c.execute(QStringLiteral("DELETE FROM sample WHERE name = 'nobody'")); });
    // No result is expected, so there is no condition to wait for. The pool's work is allowed to
    // end instead, so that a delivery caused by one of the three writes would already be in the
    // list.
    test::letWorkEnd(*pool);
    EXPECT_EQ(results, QList<qint64>({0, 1}));

    // SQLite can empty a table without visiting its rows when a DELETE has no condition, and then
    // reports no row changes. The live query must notice such a commit all the same.
    pool->writeSync([](Connection& c) { c.execute(QStringLiteral("DELETE FROM sample")); }); // whole-table delete
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 3; }, 5000));
    EXPECT_EQ(results, QList<qint64>({0, 1, 0}));

    observation.cancel();
    pool->writeSync([](Connection& c) { insert(c, sample(QStringLiteral("c"))); });
    // Gives a result for the cancelled observation time to arrive, so the unchanged size means
    // more than that the check came early.
    test::letWorkEnd(*pool);
    EXPECT_EQ(results.size(), 3);
}

TEST_F(DatabasePoolTest, ObservationLeavesOutResultsEqualToTheLastOne)
{
    // Plain callables, no std::function at the call site.
    QList<qint64> results;
    bool failed = false;
    auto observation = pool->observe([](Connection& c) { return *c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM sample")); },
                                     [&](qint64 n) { results.append(n); }, [&](std::exception_ptr) { failed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 1; }, 5000));

    // Writes to the table it reads that leave the count as it was: read again, not delivered.
    pool->writeSync([](Connection& c) { insert(c, sample(QStringLiteral("a"))); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 2; }, 5000));
    // Changes a row but not the number of rows, so the query gives 1 again.
    pool->writeSync([](Connection& c) { c.execute(QStringLiteral("UPDATE sample SET note = 'x'")); });
    // Deletes and inserts in one transaction. The count in between is never committed, and the new
    // one equals the last result.
    pool->writeSync([](Connection& c) {
        c.execute(QStringLiteral("DELETE FROM sample"));
        insert(c, sample(QStringLiteral("b")));
    });
    // Waits out both rereads, so that a repeated 1 would be in the list before it is compared.
    test::letWorkEnd(*pool);
    EXPECT_EQ(results, QList<qint64>({0, 1}));

    // A change after repeats is delivered, and so is a return to an earlier value.
    pool->writeSync([](Connection& c) { insert(c, sample(QStringLiteral("c"))); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 3; }, 5000));
    // Goes back to 1, which was delivered before but is not the latest result. Only the last one
    // is compared, so this counts as a change.
    pool->writeSync([](Connection& c) { c.execute(QStringLiteral("DELETE FROM sample WHERE name = 'c'")); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 4; }, 5000));
    EXPECT_EQ(results, QList<qint64>({0, 1, 2, 1}));
    EXPECT_FALSE(failed);
}

TEST_F(DatabasePoolTest, CommitDuringTheFirstReadReadsAgainOnlyWhenItChangedWhatWasRead)
{
    // The first read counts, then waits for the case's write to commit before it ends.
    struct Case {
        const char* name;
        const char* write;
        int reads; // until the write after the first read's end has been seen
        QList<qint64> results;
    };
    // With the other table, the first read gives 0 and only the later insert causes a second,
    // giving 1. With the table read, the first read still gives 0 from its old snapshot, the
    // commit forces a second that gives 1, and the later insert a third that gives 2. The one-byte
    // id in that row does no harm, because the query counts rows without decoding them.
    const Case cases[] = {
        {"another table", "INSERT INTO other VALUES (1)", 2, {0, 1}},
        {"the table read", "INSERT INTO sample VALUES (x'01', 'x', NULL, '2020-01-01', 0, NULL)", 3, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the count back to 0 for each case before its own observation begins.
        pool->writeSync([](Connection& db) { db.execute(QStringLiteral("DELETE FROM sample")); });
        // Atomic because the read runs on another thread than the test, and the two signal each
        // other through these values.
        std::atomic<int> reads = 0;
        std::atomic<bool> counted = false, committed = false;
        QList<qint64> results;
        auto observation = pool->observe(
            [&](Connection& db) {
                const qint64 count = *db.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM sample"));
                // Only the first read waits. Later ones pass straight through, or they would hold
                // up the results the test is waiting for.
                if (++reads == 1) {
                    counted = true;
                    while (!committed)
                        std::this_thread::yield();
                }
                return count;
            },
            [&](qint64 n) { results.append(n); });
        // The write may start only once the count has been taken; otherwise the first read could
        // already include the new row.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(counted); }, 5000));
        pool->writeSync([&](Connection& db) { db.execute(QString::fromUtf8(c.write)); });
        committed = true;
        // All results but the last one, which belongs to the insert that follows: one for the
        // first case and two for the second.
        ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == c.results.size() - 1; }, 5000));
        // A later change to the table read is the signal that everything before it has been handled.
        pool->writeSync([](Connection& db) { insert(db, sample(QStringLiteral("later"))); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == c.results.size(); }, 5000));
        EXPECT_EQ(results, c.results);
        // The number of reads is checked apart from the results, because a needless reread with an
        // equal count would not be delivered and so would not show in the list.
        EXPECT_EQ(reads, c.reads);
    }
}

TEST_F(DatabasePoolTest, CancellingAnObservationInterruptsItsRead)
{
    // One reader: while the endless read holds it, no other read can start.
    auto single = DatabasePool::open(dir.filePath(QStringLiteral("single.sqlite")), DatabasePool::Configuration{true, 5000, 10000, 1});
    std::atomic<int> started = 0;
    std::atomic<bool> delivered = false;
    std::atomic<bool> failed = false;
    auto observation = single->observe(
        [&](Connection& c) {
            ++started;
            // The recursion has no end condition, so this query never finishes by itself; only an
            // interruption can give the reader back.
            return *c.fetchValue<qint64>(QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT COUNT(*) FROM n"));
        },
        [&](qint64) { delivered = true; }, [&](std::exception_ptr) { failed = true; });
    // Makes sure that the cancellation meets a running read and not one that is still queued,
    // which is checked separately at the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started == 1; }, 5000));
    observation.cancel();

    // The next read gets the reader: the cancelled one stopped instead of running on.
    std::atomic<bool> done = false;
    // A blocking read would hold up the test itself if the reader were never freed, so it runs on
    // a thread of its own and the wait for it has a limit.
    std::thread next([&] {
        single->readSync([](Connection& c) { c.fetchValue<qint64>(QStringLiteral("SELECT 1")); });
        done = true;
    });
    const bool freed = QTest::qWaitFor([&] { return bool(done); }, 10000);
    // Joining a thread that is still blocked would hang the test, so it is joined only after it
    // has reported that it is done.
    if (freed)
        next.join();
    else
        next.detach(); // still blocked: the failure below says why
    ASSERT_TRUE(freed);
    test::letWorkEnd(*single);
    EXPECT_FALSE(delivered); // nothing reaches a cancelled observer, not even the interruption
    EXPECT_FALSE(failed);

    // An observation cancelled before its read begins never reads.
    single->readSync([&](Connection&) {
        // The surrounding read holds the only reader, so the observation's read can't begin before
        // it is cancelled.
        auto waiting = single->observe(
            [&](Connection&) {
                ++started;
                return 0;
            },
            [](int) {});
        waiting.cancel();
    });
    test::letWorkEnd(*single);
    // The 1 comes from the endless read; the cancelled observation would have raised it to 2.
    EXPECT_EQ(started, 1);
}

TEST_F(DatabasePoolTest, CommitsOfAnotherConnectionReachLiveQueriesWhenChecked)
{
    // Another program's commits pass none of this pool's hooks; only a check finds them.
    QList<qint64> counts;
    auto observation = pool->observe([](Connection& c) { return *c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM sample")); },
                                     [&](qint64 n) { counts.append(n); });
    int unknown = 0;
    // The second callback is the one for commits whose changed keys can't be told, which is how
    // another connection's commit has to be reported.
    auto keys = pool->observeCommittedKeys([](const QSet<QByteArray>&) {}, [&] { ++unknown; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == 1; }, 5000));
    // A second pool on the same file plays the other program: its commits reach the database but
    // not the first pool's hooks.
    const auto other = DatabasePool::open(pool->path());

    struct Case {
        const char* name;
        std::function<void()> write;
        bool found;
        qint64 count; // the live query's last count afterwards
    };
    // The order matters, because each case starts from the rows and the checks of the one before.
    // Checking again without a new write finds nothing, so a check has to remember the commits it
    // has already reported.
    const Case cases[] = {
        {"nothing written", [] {}, false, 0},
        {"this pool's own commit", [&] { pool->writeSync([](Connection& c) { insert(c, sample(QStringLiteral("own"))); }); }, false, 1},
        {"another connection's commit", [&] { other->writeSync([](Connection& c) { insert(c, sample(QStringLiteral("other"))); }); }, true, 2},
        {"the same commit checked again", [] {}, false, 2},
        {"another connection's rolled-back write",
         [&] {
             EXPECT_THROW(other->writeSync([](Connection& c) {
                 insert(c, sample(QStringLiteral("dropped")));
                 throw std::runtime_error("no");
             }),
                          std::runtime_error);
         },
         false, 2},
        {"another connection's delete", [&] { other->writeSync([](Connection& c) { c.execute(QStringLiteral("DELETE FROM sample")); }); }, true, 0},
    };
    int expectedUnknown = 0;
    for (const Case& c : cases) {
        c.write();
        // True only when another connection has committed since the last check. The pool's own
        // commit must not count, or each of its writes would cause a needless reread of
        // everything.
        EXPECT_EQ(QCoro::waitFor(pool->checkOutsideCommits()), c.found) << c.name;
        // The check only starts the rereads, so they have to end before the callbacks and the last
        // count are compared.
        test::letWorkEnd(*pool);
        expectedUnknown += c.found ? 1 : 0;
        EXPECT_EQ(unknown, expectedUnknown) << c.name;
        ASSERT_FALSE(counts.isEmpty());
        EXPECT_EQ(counts.last(), c.count) << c.name;
    }
    // One entry for each real change. The cases that leave the count alone add none, even where a
    // check was made.
    EXPECT_EQ(counts, QList<qint64>({0, 1, 2, 0}));
}

TEST_F(DatabasePoolTest, ObservationOfFullTextTableSeesItsWrites)
{
    // FTS5 keeps its content in tables of its own behind the virtual one, so a write to words
    // changes tables that the query never names. The observation has to connect the two.
    pool->writeSync([](Connection& c) { c.execute(QStringLiteral("CREATE VIRTUAL TABLE words USING fts5(id UNINDEXED, content)")); });
    QList<qint64> results;
    auto observation = pool->observe(
        [](Connection& c) { return *c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM words WHERE words MATCH 'beach'")); },
        std::function<void(qint64)>([&](qint64 n) { results.append(n); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 1; }, 5000));
    pool->writeSync([](Connection& c) { c.execute(QStringLiteral("INSERT INTO words VALUES ('1', 'sunny beach')")); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 2; }, 5000));
    EXPECT_EQ(results.last(), 1);
}

TEST_F(DatabasePoolTest, ObservationAsAsyncSequence)
{
    auto run = [&]() -> QCoro::Task<QList<qint64>> {
        QList<qint64> seen;
        auto values = pool->values([](Connection& c) { return *c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM sample")); });
        // The first value is the state before any write, so the sequence begins with 0 even on an
        // empty table.
        auto it = co_await values.begin();
        seen.append(*it);
        co_await pool->write([](Connection& c) { insert(c, sample(QStringLiteral("a"))); });
        // Each write is followed by taking the next value, so there is never more than one commit
        // between two steps and each count is seen.
        co_await ++it;
        seen.append(*it);
        co_await pool->write([](Connection& c) { insert(c, sample(QStringLiteral("b"))); });
        co_await ++it;
        seen.append(*it);
        co_return seen;
    };
    EXPECT_EQ(QCoro::waitFor(run()), QList<qint64>({0, 1, 2}));
}

TEST_F(DatabasePoolTest, ObservationReportsAFailingRead)
{
    std::exception_ptr failure;
    int values = 0;
    // Reads whole records instead of counting, so that a row that can't be decoded makes the read
    // fail.
    auto observation = pool->observe([](Connection& c) { return fetchAll<Sample>(c); },
                                     std::function<void(QList<Sample>)>([&](QList<Sample>) { ++values; }),
                                     [&](std::exception_ptr e) { failure = e; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return values == 1; }, 5000));
    // SQLite accepts an id of one byte, so the write succeeds and the error arises only in the
    // reread it causes.
    pool->writeSync([](Connection& c) { c.execute(QStringLiteral("INSERT INTO sample VALUES (x'01', 'bad', NULL, '2024-01-01', 0, NULL)")); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(failure); }, 5000));
    // The stored exception keeps its type, so an observer can tell a decoding error from other
    // failures.
    EXPECT_THROW(std::rethrow_exception(failure), DecodingError);
}

TEST_F(DatabasePoolTest, ObservationAsAsyncSequenceEndsWithAFailingRead)
{
    auto run = [&]() -> QCoro::Task<QList<qsizetype>> {
        QList<qsizetype> seen;
        auto values = pool->values([](Connection& c) { return fetchAll<Sample>(c); });
        auto it = co_await values.begin();
        seen.append((*it).size());
        auto good = pool->write([](Connection& c) { insert(c, sample(QStringLiteral("a"))); });
        co_await std::move(good);
        co_await ++it;
        seen.append((*it).size());
        auto bad = pool->write([](Connection& c) {
            c.execute(QStringLiteral("INSERT INTO sample VALUES (x'01', 'bad', NULL, '2024-01-01', 0, NULL)"));
        });
        co_await std::move(bad);
        try {
            // The failure comes out of the step to the next value, where a consumer would
            // otherwise receive a result.
            co_await ++it;
            seen.append(-1); // a result where the failure belonged
        } catch (const DecodingError&) {
            // No size is negative, so neither mark can be mistaken for a real result.
            seen.append(-2);
        }
        co_return seen;
    };
    EXPECT_EQ(QCoro::waitFor(run()), (QList<qsizetype>{0, 1, -2}));
}

} // namespace
} // namespace vt::db
