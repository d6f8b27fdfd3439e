#pragma once

#include "platform/db/Connection.h"
#include "platform/db/Outcome.h"
#include "platform/db/ValueObservation.h"

#include <QSet>
#include <QString>
#include <QThreadPool>

#include <qcoro/qcorofwd.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <concepts>
#include <condition_variable>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

template <typename T>
class QFuture;

namespace vt::db {

class DatabasePool;
class WalCheckpointer;

/// Connects a live query to the pool's commit notifications. Thread-safe.
struct ObserverLink {
    std::mutex mutex;
    QObject* receiver = nullptr;         // the observation core; cleared when it goes
    std::optional<QSet<QString>> region; // tables read; none until the first read ends
    QSet<QString> changedBeforeRegion;   // tables committed while the region was unknown
    std::atomic<bool> cancelled = false; // set when the observation stops; ends a read in progress
};

namespace detail {

/// What one read of a live query produced, handed back to the observer's
/// thread. A read whose result equals the last one delivers nothing.
struct ObservationRead {
    std::function<void()> deliver;
    std::exception_ptr error;
    QSet<QString> region;
};

using ObservationFetch = std::function<ObservationRead(Connection&)>;

/// Awaiting it runs `work` on one of `threads` and resumes the awaiting
/// coroutine on its own thread afterwards (that thread needs an event loop).
/// `work` must not throw. The thread-pool and future machinery stays in the
/// source file, out of every includer's way.
class PoolJob {
public:
    PoolJob(QThreadPool& threads, std::function<void()> work)
        : m_threads(threads)
        , m_work(std::move(work))
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting);
    void await_resume() const noexcept {}

private:
    QThreadPool& m_threads;
    std::function<void()> m_work;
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
        /// Given to every connection's setStatementTrace(): called from the pool's threads.
        std::function<void(const QString& sql)> statementTrace{};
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

    /// From now on a write waiting for another program's lock on the file, one
    /// waiting now among them, fails busy at once (Connection::stopWaitingForLocks()):
    /// the process is ending and gives up what it could not write. Any thread.
    void stopWaitingForLocks() { m_writer->stopWaitingForLocks(); }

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

    /// Runs `body` on the writer outside any transaction: each statement it runs is a
    /// transaction of its own, unless it opens one (as migrations do).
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
        auto outcome = std::make_shared<detail::Outcome<R>>();
        // Made before it is awaited: GCC 12 destroys the captures of a lambda
        // made inside a co_await expression twice.
        detail::PoolJob job(m_readerThreads, [self, body = std::move(body), outcome]() mutable {
            *outcome = detail::Outcome<R>::capture([&] { return self->readSync(body); });
        });
        co_await job;
        co_return outcome->get();
    }

    /// Asynchronous write: `body(Connection&)` in one transaction on the writer thread.
    template <typename F>
    auto write(F body) -> QCoro::Task<std::invoke_result_t<F&, Connection&>>
    {
        using R = std::invoke_result_t<F&, Connection&>;
        auto self = shared_from_this();
        auto outcome = std::make_shared<detail::Outcome<R>>();
        detail::PoolJob job(m_writerThread, [self, body = std::move(body), outcome]() mutable {
            *outcome = detail::Outcome<R>::capture([&] { return self->writeSync(body); });
        });
        co_await job;
        co_return outcome->get();
    }

    /// Runs one read of a live query on a reader thread (used by the observation
    /// core). A read whose link is cancelled does not start, or stops early.
    QFuture<detail::ObservationRead> runObservationRead(std::shared_ptr<detail::ObservationFetch> fetch,
                                                        std::shared_ptr<ObserverLink> link);

    /// Live query: runs `fetch` at once and again after every committed write
    /// that changed a table it read; `onChange` gets each result that differs
    /// from the one before (when the type compares), in order, on the calling
    /// thread, which needs an event loop. A failing read is reported to
    /// `onError` and ends the query. Both are plain callables.
    template <typename F, typename OnChange, typename OnError>
    ValueObservation observe(F fetch, OnChange onChange, OnError onError)
    {
        using T = std::decay_t<std::invoke_result_t<F&, Connection&>>;
        auto consumer = std::make_shared<OnChange>(std::move(onChange));
        // The last result, kept by the reads (one at a time) to leave out repeats.
        auto last = std::make_shared<std::optional<T>>();
        detail::ObservationFetch wrapped = [fetch = std::move(fetch), consumer, last](Connection& connection) mutable {
            auto value = std::make_shared<T>(fetch(connection));
            detail::ObservationRead read;
            if constexpr (std::equality_comparable<T>) {
                if (*last && **last == *value)
                    return read;
                *last = *value;
            }
            read.deliver = [value, consumer] { (*consumer)(std::move(*value)); };
            return read;
        };
        return startObservation(std::move(wrapped), std::function<void(std::exception_ptr)>(std::move(onError)));
    }

    template <typename F, typename OnChange>
    ValueObservation observe(F fetch, OnChange onChange)
    {
        return observe(std::move(fetch), std::move(onChange), [](std::exception_ptr) {});
    }

    /// The keys each committed write noted through the writer's key function (see
    /// Connection::collectChangedKeys()), one call per commit, in commit order, on the
    /// calling thread (which needs an event loop). A rolled-back write notes nothing.
    /// `onUnknownKeys` is called instead when another program committed (see
    /// checkOutsideCommits()): its writes note no keys, so any key may have changed.
    ValueObservation observeCommittedKeys(std::function<void(const QSet<QByteArray>& keys)> onKeys,
                                          std::function<void()> onUnknownKeys = {});

    /// Whether another connection to the file (another program, such as the developers'
    /// harness) committed since the last check or since the pool opened. When one did,
    /// every live query reads again and every key observer hears of unknown keys, since
    /// such commits pass no hook of this pool. Runs on the writer thread, after the
    /// writes already asked for; a check that fails reports nothing.
    QCoro::Task<bool> checkOutsideCommits();

    /// The same live query as an asynchronous sequence of results, buffered
    /// without bound until the consumer takes them. Defined in
    /// "platform/db/ObservationQueue.h", which its callers include.
    template <typename F, typename T = std::decay_t<std::invoke_result_t<F&, Connection&>>>
    QCoro::AsyncGenerator<T> values(F fetch);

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
    void notifyCommittedKeys(const QSet<QByteArray>& keys);
    bool noticeOutsideCommits();
    void notifyOutsideCommits();

    QString m_path;
    Configuration m_configuration;

    std::mutex m_writerMutex;
    std::unique_ptr<Connection> m_writer;
    std::unique_ptr<WalCheckpointer> m_checkpointer; // after the writer: it goes first
    qint64 m_dataVersion = 0;                        // the writer's last `data_version`; guarded by m_writerMutex

    std::mutex m_readersMutex;
    std::condition_variable m_readerReleased;
    std::vector<std::unique_ptr<Connection>> m_idleReaders;
    int m_openReaders = 0;

    std::mutex m_observersMutex;
    std::vector<std::weak_ptr<ObserverLink>> m_observers;
    std::vector<std::weak_ptr<ObserverLink>> m_keyObservers;

    QThreadPool m_writerThread;
    QThreadPool m_readerThreads;
};

} // namespace vt::db
