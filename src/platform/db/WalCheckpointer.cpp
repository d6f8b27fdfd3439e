#include "platform/db/WalCheckpointer.h"

#include "platform/Logging.h"

#include <QFile>

#include <sqlite3.h>

namespace vt::db {

WalCheckpointer::WalCheckpointer(const QString& path, sqlite3* writer)
    : m_path(path)
    , m_writer(writer)
{
    sqlite3_wal_hook(m_writer, &WalCheckpointer::afterCommit, this);
}

WalCheckpointer::~WalCheckpointer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wanted.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    sqlite3_wal_autocheckpoint(m_writer, pagesBeforeCheckpoint);
}

int WalCheckpointer::checkpointsRun() const
{
    std::lock_guard lock(m_mutex);
    return m_checkpointsRun;
}

// On the writer's thread, after each commit, with the log's length in pages.
int WalCheckpointer::afterCommit(void* context, sqlite3* writer, const char* database, int pages)
{
    auto* self = static_cast<WalCheckpointer*>(context);
    if (pages < pagesBeforeCheckpoint)
        return SQLITE_OK;
    if (pages < pagesBeforeWriterCheckpoints) {
        self->wake();
        return SQLITE_OK;
    }
    // Past this length the thread starts no new checkpoint, and the writer copies
    // what is left: at once if no checkpoint runs, else after a later commit, once
    // the running one has ended. Only a log twice as long waits for it here.
    std::unique_lock copying(self->m_checkpointing, std::try_to_lock);
    if (!copying.owns_lock()) {
        if (pages < pagesBeforeWriterWaits)
            return SQLITE_OK;
        copying.lock();
    }
    // The next write starts the log over. A failure leaves the copy for the next
    // commit, as the automatic checkpoint does.
    sqlite3_wal_checkpoint_v2(writer, database, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

void WalCheckpointer::wake()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_pending = true;
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { run(); });
            } catch (const std::system_error& error) {
                // The writer's own checkpoints keep the log bounded.
                qCWarning(log::database, "Could not start the checkpoint thread: %s", error.what());
                m_stopping = true;
                return;
            }
        }
    }
    m_wanted.notify_all();
}

void WalCheckpointer::run()
{
    sqlite3* connection = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &connection,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        qCWarning(log::database, "Could not open a connection for checkpoints: %s",
                  connection ? sqlite3_errmsg(connection) : "out of memory");
        sqlite3_close_v2(connection);
        return;
    }
    // A connection learns that the database keeps a log when it first reads it;
    // until then a checkpoint finds no log and returns at once, having copied nothing.
    if (sqlite3_exec(connection, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK)
        qCWarning(log::database, "Could not read the database for checkpoints: %s", sqlite3_errmsg(connection));
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wanted.wait(lock, [this] { return m_stopping || m_pending; });
        if (m_stopping)
            break;
        m_pending = false;
        lock.unlock();
        int result = SQLITE_OK;
        int copied = 0;
        {
            std::lock_guard copying(m_checkpointing);
            result = sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, &copied);
        }
        // Busy: another connection is checkpointing, which does the same work.
        if (result != SQLITE_OK && result != SQLITE_BUSY)
            qCWarning(log::database, "Checkpoint failed: %s", sqlite3_errmsg(connection));
        lock.lock();
        if (result == SQLITE_OK && copied > 0)
            ++m_checkpointsRun;
    }
    lock.unlock();
    sqlite3_close_v2(connection);
}

} // namespace vt::db
