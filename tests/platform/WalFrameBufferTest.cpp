#include "platform/db/WalFrameBuffer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <string>

#include <sys/resource.h>

namespace vt::db {
namespace {

// Two connections to one catalogue: a writer through the buffering VFS and a
// reader through the default one.
class WalFrameBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("catalogue.sqlite")));
        ASSERT_EQ(sqlite3_open_v2(path.constData(), &writer, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, walFrameBufferVfs()), SQLITE_OK);
        ASSERT_EQ(run(writer, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                              "CREATE TABLE chunk (id INTEGER PRIMARY KEY, content BLOB NOT NULL)"),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_open_v2(path.constData(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    void TearDown() override
    {
        sqlite3_close(reader);
        sqlite3_close(writer);
    }

    static int run(sqlite3* db, const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

    static long long number(sqlite3* db, const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        long long value = -1;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }

    static std::string text(sqlite3* db, const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        std::string value;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return value;
    }

    QTemporaryDir dir;
    sqlite3* writer = nullptr;
    sqlite3* reader = nullptr;
};

TEST_F(WalFrameBufferTest, EveryCommitIsThereForAnotherConnectionAtOnceWhateverItsSize)
{
    struct Case {
        const char* name;
        int rows;
        int bytesEach;
    };
    // One page, a few pages, more than the buffer holds, more than the writer's page
    // cache holds (SQLite writes frames before the commit frame, then reads them back).
    const Case cases[] = {{"one row", 1, 100}, {"a few pages", 4, 4000}, {"past the buffer", 200, 4000}, {"past the cache", 2000, 4000}};
    ASSERT_EQ(run(writer, "PRAGMA cache_size = 100"), SQLITE_OK);
    long long expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(writer, "BEGIN"), SQLITE_OK);
        for (int i = 0; i < c.rows; ++i)
            ASSERT_EQ(run(writer, "INSERT INTO chunk (content) VALUES (randomblob(" + std::to_string(c.bytesEach) + "))"), SQLITE_OK);
        ASSERT_EQ(run(writer, "COMMIT"), SQLITE_OK);
        expected += c.rows;
        EXPECT_EQ(number(reader, "SELECT COUNT(*) FROM chunk"), expected);
        // A transaction that spilled frames and was then given up leaves nothing behind.
        ASSERT_EQ(run(writer, "BEGIN; DELETE FROM chunk; UPDATE chunk SET content = randomblob(9000)"), SQLITE_OK);
        ASSERT_EQ(run(writer, "ROLLBACK"), SQLITE_OK);
        EXPECT_EQ(number(writer, "SELECT COUNT(*) FROM chunk"), expected);
    }
    ASSERT_EQ(run(writer, "PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
    EXPECT_EQ(text(reader, "PRAGMA integrity_check"), "ok");
}

TEST_F(WalFrameBufferTest, AFrameThatCannotBeWrittenFailsItsCommitAndNothingOfItIsSeen)
{
    ASSERT_EQ(run(writer, "INSERT INTO chunk (content) VALUES (randomblob(100))"), SQLITE_OK);
    // The log may not grow past its present size: the frames of a large transaction
    // cannot be written (the process is told with a signal it must not die of).
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = rlim_t(QFile(dir.filePath(QStringLiteral("catalogue.sqlite-wal"))).size());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int failed = run(writer, "INSERT INTO chunk (content) SELECT randomblob(3000) FROM (SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3)");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previous);

    EXPECT_NE(failed, SQLITE_OK);
    EXPECT_EQ(number(reader, "SELECT COUNT(*) FROM chunk"), 1);
    // With room again, the next write goes through and the catalogue is whole.
    ASSERT_EQ(run(writer, "INSERT INTO chunk (content) VALUES (randomblob(100))"), SQLITE_OK);
    EXPECT_EQ(number(reader, "SELECT COUNT(*) FROM chunk"), 2);
    ASSERT_EQ(run(writer, "PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
    EXPECT_EQ(text(reader, "PRAGMA integrity_check"), "ok");
}

} // namespace
} // namespace vt::db
