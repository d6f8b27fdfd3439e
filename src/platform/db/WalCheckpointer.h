#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

namespace vt::db {

/// Copies a database's write-ahead log back into the database on a thread of its
/// own, in place of SQLite's automatic checkpoint, which runs inside the commit that
/// takes the log past 1,000 pages and holds up the writer while it copies. The log
/// is checkpointed in the same passive mode (it never waits for a reader or the
/// writer), but beside the writer: a long run of writes, such as a library's first
/// scan, goes on while the pages it wrote earlier are copied. It waits for 2,000
/// pages: a scan's commit changes a few hundred index pages, mostly the same ones
/// as the commits before it, and each checkpoint copies a page once however many
/// times the log holds it, and syncs the log and the database once.
///
/// A log only starts over when everything in it has been copied, which a checkpoint
/// running beside a busy writer never quite reaches. So once the log passes 8,000
/// pages the thread starts no new checkpoint, and the writer copies what is left
/// itself after the first commit that finds none running; it waits for a running
/// one only once the log has passed twice that. That keeps the log near 32 MB, and
/// under 64 MB, however long the writes go on. It is also what keeps the log bounded
/// when the checkpointer's own connection cannot be opened.
class WalCheckpointer {
public:
    static constexpr int pagesBeforeCheckpoint = 2000;
    static constexpr int pagesBeforeWriterCheckpoints = 8000;
    static constexpr int pagesBeforeWriterWaits = 2 * pagesBeforeWriterCheckpoints;

    /// Takes over the automatic checkpoint of `writer`, a connection to the database
    /// at `path`, which must outlive this object; gives it back when destroyed.
    WalCheckpointer(const QString& path, sqlite3* writer);
    ~WalCheckpointer();

    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    /// How many of the thread's checkpoints copied pages; for tests.
    int checkpointsRun() const;

private:
    static int afterCommit(void* self, sqlite3* writer, const char* database, int pages);
    void wake();
    void run();

    const QString m_path;
    sqlite3* const m_writer;
    mutable std::mutex m_mutex; // guards what follows, up to m_checkpointing
    std::condition_variable m_wanted;
    bool m_pending = false;
    bool m_stopping = false;
    int m_checkpointsRun = 0;   // those that copied pages
    std::thread m_thread;       // started by the first commit that wants a checkpoint
    std::mutex m_checkpointing; // held by whoever copies the log
};

} // namespace vt::db
