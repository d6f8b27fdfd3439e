#pragma once

#include "platform/db/Connection.h"
#include "platform/db/Outcome.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace vt::db {

class DatabasePool;

/// Connects a live query to the pool's commit notifications. Thread-safe.
struct ObserverLink {
    std::mutex mutex;
    QObject* receiver = nullptr;           // the observation core; cleared when it goes
    std::optional<QSet<QString>> region;   // tables read; none until the first read ends
};


/// A running live query. Destroying the handle (or cancel()) stops it.
class ValueObservation {
public:
    ValueObservation() = default;
    explicit ValueObservation(std::unique_ptr<QObject> core);
    ValueObservation(ValueObservation&&) noexcept = default;
    ValueObservation& operator=(ValueObservation&&) noexcept = default;
    ~ValueObservation();

    void cancel() { m_core.reset(); }
    bool isActive() const { return bool(m_core); }

private:
    std::unique_ptr<QObject> m_core;
};

namespace detail {

/// What one read of a live query produced, handed back to the observer's thread.
struct ObservationRead {
    std::function<void()> deliver;
    std::exception_ptr error;
    QSet<QString> region;
};

using ObservationFetch = std::function<ObservationRead(Connection&)>;

/// Values of a live query waiting for an asynchronous consumer.
template <typename T>
class ObservationQueue : public std::enable_shared_from_this<ObservationQueue<T>> {
public:
    void push(T value)
    {
        m_values.push_back(std::move(value));
        wake();
    }
    void fail(std::exception_ptr error)
    {
        m_error = error;
        wake();
    }
    bool ready() const { return !m_values.empty() || m_error; }
    T take()
    {
        if (m_values.empty())
            std::rethrow_exception(m_error);
        T value = std::move(m_values.front());
        m_values.pop_front();
        return value;
    }

    struct Awaiter {
        ObservationQueue* queue;
        bool await_ready() const noexcept { return queue->ready(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { queue->m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter next() { return Awaiter{this}; }

private:
    // Resume from a fresh event, never from inside the observation's own
    // callback: the consumer may drop the sequence (and the observation) there.
    void wake()
    {
        if (!m_waiter)
            return;
        QTimer::singleShot(0, [weak = this->weak_from_this()] {
            auto queue = weak.lock();
            if (queue && queue->m_waiter && queue->ready())
                std::exchange(queue->m_waiter, {}).resume();
        });
    }

    std::deque<T> m_values;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
};

} // namespace detail

/// The SQLite access layer's pool: one writer connection and up to
/// `maximumReaderCount` read-only connections on one file in WAL mode.
///
/// Reads run inside one read transaction (one snapshot); writes run inside one
/// IMMEDIATE transaction that commits when the body returns and rolls back when
/// it throws. Asynchronous forms run on worker threads and resume the awaiting
/// coroutine on its own thread; blocking forms run on the calling thread.
class DatabasePool : public std::enable_shared_from_this<DatabasePool> {
public:
    struct Configuration {
        bool foreignKeys = true;
        int writerBusyTimeoutMilliseconds = 5000;
        int readerBusyTimeoutMilliseconds = 10000;
        int maximumReaderCount = 5;
    };

    /// Opens the file (created when missing), switches it to WAL and sets
    /// synchronous NORMAL. Throws DatabaseError.
    static std::shared_ptr<DatabasePool> open(const QString& path, const Configuration& configuration);
    static std::shared_ptr<DatabasePool> open(const QString& path) { return open(path, Configuration{}); }
    ~DatabasePool();

    /// Blocks until no read or write runs or waits to run. An owner calls it
    /// before the process ends: work still running on the pool's threads
    /// while static data is torn down would crash the exit.
    void waitForIdle();

    const QString& path() const { return m_path; }
    const Configuration& configuration() const { return m_configuration; }

    /// Runs `body` on a reader inside one read transaction, blocking.
    template <typename F>
    auto readSync(F&& body) -> std::invoke_result_t<F&, Connection&>
    {
        ReaderLease lease(*this);
        return inTransaction(*lease.connection, QStringLiteral("BEGIN DEFERRED"), body);
    }

    /// Runs `body` on the writer inside one transaction, blocking.
    template <typename F>
    auto writeSync(F&& body) -> std::invoke_result_t<F&, Connection&>
    {
        std::lock_guard lock(m_writerMutex);
        return inTransaction(*m_writer, QStringLiteral("BEGIN IMMEDIATE"), body);
    }

    /// Runs `body` on the writer outside any transaction (migrations manage their own).
    template <typename F>
    auto withWriter(F&& body) -> std::invoke_result_t<F&, Connection&>
    {
        std::lock_guard lock(m_writerMutex);
        return body(*m_writer);
    }

    /// Asynchronous read: `body(Connection&)` on a reader thread.
    template <typename F>
    auto read(F body) -> QCoro::Task<std::invoke_result_t<F&, Connection&>>
    {
        using R = std::invoke_result_t<F&, Connection&>;
        auto self = shared_from_this();
        QFuture<detail::Outcome<R>> future = QtConcurrent::run(&m_readerThreads, [self, body = std::move(body)]() mutable {
            return detail::Outcome<R>::capture([&] { return self->readSync(body); });
        });
        detail::Outcome<R> outcome = co_await future;
        co_return outcome.get();
    }

    /// Asynchronous write: `body(Connection&)` in one transaction on the writer thread.
    template <typename F>
    auto write(F body) -> QCoro::Task<std::invoke_result_t<F&, Connection&>>
    {
        using R = std::invoke_result_t<F&, Connection&>;
        auto self = shared_from_this();
        QFuture<detail::Outcome<R>> future = QtConcurrent::run(&m_writerThread, [self, body = std::move(body)]() mutable {
            return detail::Outcome<R>::capture([&] { return self->writeSync(body); });
        });
        detail::Outcome<R> outcome = co_await future;
        co_return outcome.get();
    }

    /// Runs one read of a live query on a reader thread (used by the observation core).
    QFuture<detail::ObservationRead> runObservationRead(std::shared_ptr<detail::ObservationFetch> fetch);

    /// Live query: runs `fetch` at once and again after every committed write
    /// that changed a table it read; `onChange` gets each result, in order, on
    /// the calling thread. A failing read is reported to `onError` and ends it.
    template <typename F, typename T = std::invoke_result_t<F&, Connection&>>
    ValueObservation observe(F fetch, std::function<void(T)> onChange,
                             std::function<void(std::exception_ptr)> onError = {})
    {
        auto wrapped = [fetch = std::move(fetch), onChange](Connection& connection) mutable {
            auto value = std::make_shared<T>(fetch(connection));
            detail::ObservationRead read;
            read.deliver = [value, onChange] { onChange(std::move(*value)); };
            return read;
        };
        return startObservation(std::move(wrapped), std::move(onError));
    }

    /// The same live query as an asynchronous sequence of results, buffered
    /// without bound until the consumer takes them.
    template <typename F, typename T = std::invoke_result_t<F&, Connection&>>
    QCoro::AsyncGenerator<T> values(F fetch)
    {
        auto queue = std::make_shared<detail::ObservationQueue<T>>();
        std::weak_ptr<detail::ObservationQueue<T>> weak = queue;
        ValueObservation observation = observe(
            std::move(fetch),
            std::function<void(T)>([weak](T value) {
                if (auto q = weak.lock())
                    q->push(std::move(value));
            }),
            [weak](std::exception_ptr error) {
                if (auto q = weak.lock())
                    q->fail(error);
            });
        while (true) {
            co_await queue->next();
            co_yield queue->take();
        }
    }

private:
    DatabasePool(const QString& path, const Configuration& configuration);

    struct ReaderLease {
        explicit ReaderLease(DatabasePool& pool);
        ~ReaderLease();
        DatabasePool& pool;
        std::unique_ptr<Connection> connection;
    };
    std::unique_ptr<Connection> acquireReader();
    void releaseReader(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> openReader() const;

    ValueObservation startObservation(detail::ObservationFetch fetch, std::function<void(std::exception_ptr)> onError);
    void notifyCommitted(const QSet<QString>& tables);

    QString m_path;
    Configuration m_configuration;

    std::mutex m_writerMutex;
    std::unique_ptr<Connection> m_writer;

    std::mutex m_readersMutex;
    std::condition_variable m_readerReleased;
    std::vector<std::unique_ptr<Connection>> m_idleReaders;
    int m_openReaders = 0;

    std::mutex m_observersMutex;
    std::vector<std::weak_ptr<ObserverLink>> m_observers;

    QThreadPool m_writerThread;
    QThreadPool m_readerThreads;
};

} // namespace vt::db
