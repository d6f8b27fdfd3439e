#pragma once

#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QUuid>

#include <coroutine>
#include <deque>

class QObject;

namespace vt {

/// Puts the sidecar updates of one clip in the order their catalogue writes
/// committed, whichever writer makes them. An edit takes a ticket for each
/// clip as soon as its write has committed and waits for the ticket's turn
/// before touching the file; without this, two quick edits could finish their
/// sidecar updates in the wrong order and leave the older value on disk.
/// Every writer that may touch the same clips waits in the same queue: the
/// application's container hands one to all of its sidecar writers. A queue
/// outlives its tickets.
class SidecarQueue {
public:
    /// A place in one clip's line. Releasing it (destruction, or moving
    /// another ticket in) lets the next update of that clip go.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { release(); }

        bool isValid() const { return m_queue != nullptr; }
        const QUuid& assetID() const { return m_assetID; }

        struct Turn {
            Ticket* ticket;
            bool await_ready() const;
            bool await_suspend(std::coroutine_handle<> handle);
            void await_resume() const noexcept {}
        };
        /// co_await: resumes, on the awaiting thread, once every earlier ticket of the clip is released.
        Turn turn() { return Turn{this}; }

        /// Gives up the place now.
        void release();
        /// Gives up the place now, the update done: counted by writtenCount().
        void releaseDone();

    private:
        friend class SidecarQueue;
        Ticket(SidecarQueue* queue, QUuid assetID, quint64 serial)
            : m_queue(queue)
            , m_assetID(assetID)
            , m_serial(serial)
        {
        }

        SidecarQueue* m_queue = nullptr;
        QUuid m_assetID;
        quint64 m_serial = 0;
    };

    /// A place at the end of the clip's line.
    Ticket reserve(const QUuid& assetID);

    /// Tickets of the clip not yet released (for tests).
    int pendingCount(const QUuid& assetID) const;

    /// Tickets of every clip not yet released: sidecar updates asked for and
    /// not done yet (quitting shows how many it waits for).
    int waitingCount() const;
    /// Tickets released since the queue was made: updates done or given up.
    quint64 releasedCount() const;
    /// Tickets released with their updates done (Ticket::releaseDone()) since
    /// the queue was made. Quitting waits while this grows: one failing is no
    /// sign of the writes getting on.
    quint64 doneCount() const;

private:
    struct Entry {
        quint64 serial;
        std::coroutine_handle<> waiter;
        QPointer<QObject> context; // lives in the waiter's thread
    };

    bool isFirst(const QUuid& assetID, quint64 serial) const;
    bool wait(const QUuid& assetID, quint64 serial, std::coroutine_handle<> handle);
    void release(const QUuid& assetID, quint64 serial, bool done);

    mutable QMutex m_mutex;
    QHash<QUuid, std::deque<Entry>> m_lines;
    quint64 m_nextSerial = 1;
    int m_waiting = 0;
    quint64 m_released = 0;
    quint64 m_done = 0;
};

} // namespace vt
