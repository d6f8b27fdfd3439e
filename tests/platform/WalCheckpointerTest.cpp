#include "platform/db/DatabasePool.h"
#include "platform/db/WalCheckpointer.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace vt::db {
namespace {

// A write-ahead log holding `pages` pages of 4 KiB, with its frame headers.
qint64 logBytes(qint64 pages)
{
    return 32 + pages * (4096 + 24);
}

// Long runs of writes, each commit some 16 pages of new rows: without any
// checkpoint the log would grow to 24,000 pages (about 96 MB).
constexpr int kCommits = 1500;
const QByteArray kRow(60 * 1024, 'x');

TEST(WalCheckpointerTest, ALongRunOfWritesKeepsTheLogBoundedAndLosesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("catalogue.sqlite"));
    const auto pool = DatabasePool::open(path);
    pool->writeSync([](Connection& db) { db.execute(QStringLiteral("CREATE TABLE chunk (id INTEGER PRIMARY KEY, content BLOB NOT NULL)")); });
    qint64 largestLog = 0;
    for (int i = 0; i < kCommits; ++i) {
        pool->writeSync([&](Connection& db) { db.execute(QStringLiteral("INSERT INTO chunk (content) VALUES (?)"), {kRow}); });
        largestLog = std::max(largestLog, QFileInfo(path + QStringLiteral("-wal")).size());
    }
    // The writer copies what is left past 8,000 pages, or waits to past 16,000; one
    // commit more may be in the log.
    EXPECT_LE(largestLog, logBytes(WalCheckpointer::pagesBeforeWriterWaits + 64));
    EXPECT_EQ(pool->readSync([](Connection& db) { return db.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM chunk")); }), kCommits);
}

TEST(WalCheckpointerTest, CheckpointsRunBesideTheWriterAndTheAutomaticOneComesBack)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("plain.sqlite")));
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.constData(), &writer), SQLITE_OK);
    const auto run = [&](const char* sql) { return sqlite3_exec(writer, sql, nullptr, nullptr, nullptr); };
    ASSERT_EQ(run("PRAGMA journal_mode = WAL; CREATE TABLE chunk (id INTEGER PRIMARY KEY, content BLOB NOT NULL)"), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(writer, "INSERT INTO chunk (content) VALUES (?)", -1, &insert, nullptr), SQLITE_OK);
    const auto write = [&](int commits) {
        for (int i = 0; i < commits; ++i) {
            sqlite3_bind_blob(insert, 1, kRow.constData(), int(kRow.size()), SQLITE_STATIC);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
    };
    int ran = 0;
    {
        WalCheckpointer checkpointer(QFile::decodeName(path), writer);
        write(kCommits / 2);
        ran = checkpointer.checkpointsRun();
    }
    // The thread's checkpoints copied pages (not only ran, finding no log to copy).
    EXPECT_GT(ran, 0);
    // Given back: the writer's own automatic checkpoint keeps the log near 2,000 pages
    // (a log is reused from its start, so the file keeps its largest size so far).
    ASSERT_EQ(run("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
    write(kCommits / 2);
    EXPECT_LE(QFileInfo(QFile::decodeName(path) + QStringLiteral("-wal")).size(), logBytes(WalCheckpointer::pagesBeforeCheckpoint + 64));
    sqlite3_finalize(insert);
    sqlite3_close(writer);
}

} // namespace
} // namespace vt::db
