/*
 * Two queues under one mutex link the reconciliation and the writer thread: m_waiting takes rows
 * to the thread, and m_written brings the same lists back for reuse. One condition variable serves
 * both sides, so a change of state wakes all waiters and each tests its own condition. The first
 * failure stays in m_failure, and later calls of write() and waitUntilWritten() throw it again.
 */
#include "scanning/BatchWriter.h"

namespace vt {

LibraryScanner::BatchWriter::BatchWriter(Core& core)
    : m_core(core)
{
}

LibraryScanner::BatchWriter::~BatchWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

LibraryScanner::BatchWriter::Batch LibraryScanner::BatchWriter::write(Batch batch)
{
    Batch next;
    {
        std::lock_guard lock(m_mutex);
        if (!m_written.empty()) {
            next = std::move(m_written.front());
            m_written.pop_front();
        }
    }
    // Emptied outside the lock, so freeing many rows does not hold up the thread.
    next.inserts.clear();
    next.updates.clear();
    next.missing.clear();
    next.missingPaths.clear();
    next.staleMedia.clear();

    std::unique_lock lock(m_mutex);
    // Eight batches may wait while a ninth is being written, since run() takes a batch out of the
    // queue before writing it.
    m_changed.wait(lock, [this] { return m_failure || m_waiting.size() < kMaximumWaiting; });
    if (m_failure)
        std::rethrow_exception(m_failure);
    m_waiting.push_back(std::move(batch));
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_changed.notify_all();
    return next;
}

void LibraryScanner::BatchWriter::waitUntilWritten()
{
    std::unique_lock lock(m_mutex);
    // An empty queue is not enough: the last batch may still be in writeChanges().
    m_changed.wait(lock, [this] { return m_failure || (m_waiting.empty() && !m_writing); });
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void LibraryScanner::BatchWriter::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_failure) {
        m_changed.wait(lock, [this] { return m_closing || !m_waiting.empty(); });
        if (m_waiting.empty())
            break; // closing, and nothing left
        Batch batch = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_writing = true;
        lock.unlock();
        std::exception_ptr failure;
        try {
            writeChanges(m_core, batch.inserts, batch.updates, batch.missing, batch.staleMedia, batch.missingPaths);
        } catch (...) {
            // Kept for the other thread, because an exception leaving a thread's function ends the
            // program.
            failure = std::current_exception();
        }
        lock.lock();
        m_writing = false;
        if (failure) {
            m_failure = failure;
            m_waiting.clear();
        } else {
            m_written.push_back(std::move(batch));
        }
        m_changed.notify_all();
    }
}

} // namespace vt
