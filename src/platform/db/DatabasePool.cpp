#include "platform/db/DatabasePool.h"

#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/WalCheckpointer.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <sqlite3.h>

namespace vt::db {

namespace {

/// Runs the reads of one live query on the thread that started it: one read
/// at a time; commits that arrive during a read make one more read follow, so
/// a read that has not started yet absorbs any number of commits.
class ObservationCore : public QObject {
public:
    ObservationCore(std::shared_ptr<DatabasePool> pool, detail::ObservationFetch fetch,
                    std::function<void(std::exception_ptr)> onError)
        : m_pool(std::move(pool))
        , m_fetch(std::make_shared<detail::ObservationFetch>(std::move(fetch)))
        , m_onError(std::move(onError))
        , m_link(std::make_shared<ObserverLink>())
    {
        m_link->receiver = this;
    }

    ~ObservationCore() override
    {
        // A read still running stops at its next check and frees its reader.
        m_link->cancelled = true;
        std::lock_guard lock(m_link->mutex);
        m_link->receiver = nullptr;
    }

    const std::shared_ptr<ObserverLink>& link() const { return m_link; }

    void databaseChanged()
    {
        if (m_failed)
            return;
        if (m_reading)
            m_dirty = true;
        else
            startRead();
    }

    void startRead()
    {
        m_reading = true;
        m_dirty = false;
        auto watcher = new QFutureWatcher<detail::ObservationRead>(this);
        connect(watcher, &QFutureWatcher<detail::ObservationRead>::finished, this, [this, watcher] {
            watcher->deleteLater();
            finished(watcher->result());
        });
        watcher->setFuture(m_pool->runObservationRead(m_fetch, m_link));
    }

private:
    void finished(detail::ObservationRead read)
    {
        m_reading = false;
        if (read.error) {
            m_failed = true;
            {
                std::lock_guard lock(m_link->mutex);
                m_link->receiver = nullptr;
            }
            if (m_onError)
                m_onError(read.error);
            return;
        }
        {
            std::lock_guard lock(m_link->mutex);
            // A commit during the first read asks for another only when it changed what
            // that read read: launch-time writes elsewhere then cost no second read.
            if (!m_link->region && m_link->changedBeforeRegion.intersects(read.region))
                m_dirty = true;
            m_link->changedBeforeRegion.clear();
            m_link->region = std::move(read.region);
        }
        QPointer<ObservationCore> alive(this);
        if (read.deliver)
            read.deliver();
        // The consumer may have stopped the observation from its callback.
        if (alive && m_dirty)
            startRead();
    }

    std::shared_ptr<DatabasePool> m_pool;
    std::shared_ptr<detail::ObservationFetch> m_fetch;
    std::function<void(std::exception_ptr)> m_onError;
    std::shared_ptr<ObserverLink> m_link;
    bool m_reading = false;
    bool m_dirty = false;
    bool m_failed = false;
};

} // namespace

ValueObservation::ValueObservation() = default;

ValueObservation::ValueObservation(std::unique_ptr<QObject> core)
    : m_core(std::move(core))
{
}

ValueObservation::ValueObservation(ValueObservation&&) noexcept = default;
ValueObservation& ValueObservation::operator=(ValueObservation&&) noexcept = default;
ValueObservation::~ValueObservation() = default;

void ValueObservation::cancel()
{
    m_core.reset();
}

namespace detail {

void PoolJob::await_suspend(std::coroutine_handle<> awaiting)
{
    // The watcher lives on the awaiting thread, so the coroutine resumes there.
    auto* watcher = new QFutureWatcher<void>();
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, awaiting] {
        watcher->deleteLater();
        awaiting.resume();
    });
    watcher->setFuture(QtConcurrent::run(&m_threads, std::move(m_work)));
}

} // namespace detail

DatabasePool::DatabasePool(const QString& path, const Configuration& configuration)
    : m_path(path)
    , m_configuration(configuration)
{
    m_writerThread.setMaxThreadCount(1);
    m_readerThreads.setMaxThreadCount(std::max(1, configuration.maximumReaderCount));
}

DatabasePool::~DatabasePool()
{
    waitForIdle();
}

void DatabasePool::waitForIdle()
{
    m_writerThread.waitForDone();
    m_readerThreads.waitForDone();
}

std::shared_ptr<DatabasePool> DatabasePool::open(const QString& path, const Configuration& configuration)
{
    std::shared_ptr<DatabasePool> pool(new DatabasePool(path, configuration));
    auto writer = std::make_unique<Connection>(path, Connection::Mode::readWrite, configuration.writerBusyTimeoutMilliseconds);
    if (configuration.statementTrace)
        writer->setStatementTrace(configuration.statementTrace);
    if (configuration.foreignKeys)
        writer->execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    const auto mode = writer->fetchValue<QString>(QStringLiteral("PRAGMA journal_mode = WAL"));
    if (!mode || mode->compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        throw DatabaseError(QStringLiteral("could not activate WAL Mode at path: ") + path);
    writer->execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
    // Library-wide writes (scans, re-indexing) touch far more pages than the
    // default 2 MB cache holds (64 MB here); spilling them mid-transaction costs dearly.
    writer->execute(QStringLiteral("PRAGMA cache_size = -65536"));
    // A statement that writes several rows inside a transaction keeps the pages it
    // changes, as they were, until it ends; on disk that is a temporary file made,
    // written and deleted in every such transaction (some 1.5 MB for a scan's batch
    // on a large catalogue). Here it is held in memory, for the statement's length.
    writer->execute(QStringLiteral("PRAGMA temp_store = MEMORY"));
    std::weak_ptr<DatabasePool> weak = pool;
    writer->setCommitObserver([weak](const QSet<QString>& tables) {
        if (auto self = weak.lock())
            self->notifyCommitted(tables);
    });
    writer->setCommittedKeysObserver([weak](const QSet<QByteArray>& keys) {
        if (auto self = weak.lock())
            self->notifyCommittedKeys(keys);
    });
    // Changes only when another connection commits: the writer is this pool's only one that writes.
    pool->m_dataVersion = writer->fetchValue<qint64>(QStringLiteral("PRAGMA data_version")).value_or(0);
    pool->m_writer = std::move(writer);
    pool->m_checkpointer = std::make_unique<WalCheckpointer>(path, pool->m_writer->handle());
    return pool;
}

std::unique_ptr<Connection> DatabasePool::openReader() const
{
    auto reader = std::make_unique<Connection>(m_path, Connection::Mode::readOnly, m_configuration.readerBusyTimeoutMilliseconds);
    if (m_configuration.statementTrace)
        reader->setStatementTrace(m_configuration.statementTrace);
    if (m_configuration.foreignKeys)
        reader->execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    // Grid lists and search filters read clip, media and capture rows of the
    // whole catalogue; the default 2 MB cache holds a small part of them.
    reader->execute(QStringLiteral("PRAGMA cache_size = -32768"));
    // No memory map: a read that finds the WAL changed since the connection's
    // last read drops the map along with the page cache, and faulting every
    // page back in costs more than reading it. Live queries read right after
    // commits: a clip list of 100,000 takes about 60 ms without the map and
    // about 160 ms with it; reads with no commit between them gain nothing.
    return reader;
}

std::unique_ptr<Connection> DatabasePool::acquireReader()
{
    std::unique_lock lock(m_readersMutex);
    for (;;) {
        if (!m_idleReaders.empty()) {
            auto reader = std::move(m_idleReaders.back());
            m_idleReaders.pop_back();
            return reader;
        }
        if (m_openReaders < std::max(1, m_configuration.maximumReaderCount)) {
            ++m_openReaders;
            lock.unlock();
            try {
                return openReader();
            } catch (...) {
                lock.lock();
                --m_openReaders;
                throw;
            }
        }
        m_readerReleased.wait(lock);
    }
}

void DatabasePool::releaseReader(std::unique_ptr<Connection> connection)
{
    {
        std::lock_guard lock(m_readersMutex);
        m_idleReaders.push_back(std::move(connection));
    }
    m_readerReleased.notify_one();
}

DatabasePool::ReaderLease::ReaderLease(DatabasePool& pool)
    : pool(pool)
    , connection(pool.acquireReader())
{
}

DatabasePool::ReaderLease::~ReaderLease()
{
    pool.releaseReader(std::move(connection));
}

namespace {

// Checked by SQLite every few hundred virtual-machine steps of a live query's
// read: a non-zero answer stops the statement with SQLITE_INTERRUPT.
int stopWhenCancelled(void* context)
{
    return static_cast<const std::atomic<bool>*>(context)->load(std::memory_order_relaxed) ? 1 : 0;
}

} // namespace

QFuture<detail::ObservationRead> DatabasePool::runObservationRead(std::shared_ptr<detail::ObservationFetch> fetch,
                                                                  std::shared_ptr<ObserverLink> link)
{
    auto self = shared_from_this();
    return QtConcurrent::run(&m_readerThreads, [self, fetch, link] {
        detail::ObservationRead read;
        if (link->cancelled)
            return read; // stopped while waiting for a thread
        try {
            self->readSync([&](Connection& connection) {
                if (link->cancelled)
                    return;
                sqlite3_progress_handler(connection.handle(), 500, stopWhenCancelled, &link->cancelled);
                connection.beginRecordingReads();
                try {
                    read = (*fetch)(connection);
                } catch (...) {
                    connection.endRecordingReads();
                    sqlite3_progress_handler(connection.handle(), 0, nullptr, nullptr);
                    throw;
                }
                read.region = connection.endRecordingReads();
                sqlite3_progress_handler(connection.handle(), 0, nullptr, nullptr);
            });
        } catch (...) {
            read = {};
            read.error = std::current_exception();
        }
        return read;
    });
}

ValueObservation DatabasePool::startObservation(detail::ObservationFetch fetch, std::function<void(std::exception_ptr)> onError)
{
    auto core = std::make_unique<ObservationCore>(shared_from_this(), std::move(fetch), std::move(onError));
    {
        // Registered before the first read, so no commit can fall between them.
        std::lock_guard lock(m_observersMutex);
        std::erase_if(m_observers, [](const auto& weak) { return weak.expired(); });
        m_observers.push_back(core->link());
    }
    core->startRead();
    return ValueObservation(std::move(core));
}

namespace {

// The links still alive among `observers`, taken under `mutex` so that they can be
// told without holding it.
std::vector<std::shared_ptr<ObserverLink>> liveLinks(std::mutex& mutex, const std::vector<std::weak_ptr<ObserverLink>>& observers)
{
    std::vector<std::shared_ptr<ObserverLink>> links;
    std::lock_guard lock(mutex);
    for (const auto& weak : observers)
        if (auto link = weak.lock())
            links.push_back(std::move(link));
    return links;
}

// Calls `tell(link, receiver)` for each observer of `observers` whose receiver still
// exists, under that link's lock, so the receiver is not destroyed meanwhile.
template <typename Core, typename Tell>
void tellReceivers(std::mutex& mutex, const std::vector<std::weak_ptr<ObserverLink>>& observers, Tell tell)
{
    for (const auto& link : liveLinks(mutex, observers)) {
        std::lock_guard lock(link->mutex);
        if (link->receiver)
            tell(*link, static_cast<Core*>(link->receiver));
    }
}

} // namespace

void DatabasePool::notifyCommitted(const QSet<QString>& tables)
{
    tellReceivers<ObservationCore>(m_observersMutex, m_observers, [&tables](ObserverLink& link, ObservationCore* core) {
        // Until its first read has ended, what it reads is unknown: the read decides
        // when it ends whether these tables call for another.
        if (!link.region) {
            link.changedBeforeRegion.unite(tables);
            return;
        }
        if (!link.region->intersects(tables))
            return;
        QMetaObject::invokeMethod(
            core, [core] { core->databaseChanged(); }, Qt::QueuedConnection);
    });
}

namespace {

/// Receives the keys of committed writes on its own thread.
class KeysCore : public QObject {
public:
    KeysCore(std::function<void(const QSet<QByteArray>&)> onKeys, std::function<void()> onUnknownKeys)
        : m_onKeys(std::move(onKeys))
        , m_onUnknownKeys(std::move(onUnknownKeys))
        , m_link(std::make_shared<ObserverLink>())
    {
        m_link->receiver = this;
    }
    ~KeysCore() override
    {
        std::lock_guard lock(m_link->mutex);
        m_link->receiver = nullptr;
    }
    const std::shared_ptr<ObserverLink>& link() const { return m_link; }
    void deliver(const QSet<QByteArray>& keys)
    {
        // The receiver may end the observation, and so this core, while it runs.
        const auto onKeys = m_onKeys;
        onKeys(keys);
    }
    void deliverUnknown()
    {
        if (!m_onUnknownKeys)
            return;
        const auto onUnknownKeys = m_onUnknownKeys;
        onUnknownKeys();
    }

private:
    std::function<void(const QSet<QByteArray>&)> m_onKeys;
    std::function<void()> m_onUnknownKeys;
    std::shared_ptr<ObserverLink> m_link;
};

} // namespace

ValueObservation DatabasePool::observeCommittedKeys(std::function<void(const QSet<QByteArray>&)> onKeys,
                                                    std::function<void()> onUnknownKeys)
{
    auto core = std::make_unique<KeysCore>(std::move(onKeys), std::move(onUnknownKeys));
    {
        std::lock_guard lock(m_observersMutex);
        std::erase_if(m_keyObservers, [](const std::weak_ptr<ObserverLink>& link) { return link.expired(); });
        m_keyObservers.push_back(core->link());
    }
    return ValueObservation(std::move(core));
}

void DatabasePool::notifyCommittedKeys(const QSet<QByteArray>& keys)
{
    tellReceivers<KeysCore>(m_observersMutex, m_keyObservers, [&keys](ObserverLink&, KeysCore* core) {
        // Queued from the one writer thread, so deliveries keep the commit order.
        QMetaObject::invokeMethod(
            core, [core, keys] { core->deliver(keys); }, Qt::QueuedConnection);
    });
}

QCoro::Task<bool> DatabasePool::checkOutsideCommits()
{
    auto self = shared_from_this();
    auto changed = std::make_shared<bool>(false);
    // On the writer thread: the notices keep their order with those of this pool's commits.
    detail::PoolJob job(m_writerThread, [self, changed] { *changed = self->noticeOutsideCommits(); });
    co_await job;
    co_return *changed;
}

bool DatabasePool::noticeOutsideCommits()
{
    {
        std::lock_guard lock(m_writerMutex);
        std::optional<qint64> version;
        try {
            version = m_writer->fetchValue<qint64>(QStringLiteral("PRAGMA data_version"));
        } catch (...) {
            // A busy or failing file is asked again at the next check, a second later.
            qCDebug(log::database, "Looking for commits of other programs failed: %s", qUtf8Printable(describe(std::current_exception())));
            return false;
        }
        if (!version || *version == m_dataVersion)
            return false;
        m_dataVersion = *version;
    }
    notifyOutsideCommits();
    return true;
}

void DatabasePool::notifyOutsideCommits()
{
    // What another program wrote is unknown: every live query reads again. One still
    // in its first read reads once more after it.
    tellReceivers<ObservationCore>(m_observersMutex, m_observers, [](ObserverLink&, ObservationCore* core) {
        QMetaObject::invokeMethod(
            core, [core] { core->databaseChanged(); }, Qt::QueuedConnection);
    });
    tellReceivers<KeysCore>(m_observersMutex, m_keyObservers, [](ObserverLink&, KeysCore* core) {
        QMetaObject::invokeMethod(
            core, [core] { core->deliverUnknown(); }, Qt::QueuedConnection);
    });
}

} // namespace vt::db
