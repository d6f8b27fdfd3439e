#include "scanning/LibraryWatcher.h"

#include "platform/Logging.h"
#include "platform/MountMonitor.h"
#include "platform/SecurityScopedAccess.h"
#include "platform/UserDefaults.h"
#include "scanning/BlockingCheck.h"
#include "scanning/FolderEventStream.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/ScanCoordinator.h"
#include "scanning/VolumeInspector.h"

#include <qcoro/qcorosignal.h>

#include <time.h>

namespace vt {

namespace {

// The poll interval keeps counting while the machine sleeps.
qint64 bootTimeMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

constexpr auto kInspectionTimeout = std::chrono::seconds(5);

} // namespace

LibraryWatcher::LibraryWatcher(LibraryRepository repository, UserDefaults& settings, ScanCoordinator* coordinator,
                               LibraryAvailability* availability, platform::MountMonitor* mounts, QThreadPool* checks,
                               QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_checks(checks)
    , m_settings(settings)
    , m_coordinator(coordinator)
    , m_availability(availability)
{
    m_pollTimer.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, &LibraryWatcher::pollTick);
    connect(&m_settings, &UserDefaults::networkPollMinutesChanged, this, &LibraryWatcher::restartPolling);
    m_rootCheckTimer.setSingleShot(true);
    connect(&m_rootCheckTimer, &QTimer::timeout, this, [this] { m_tasks.start([this](TaskToken token) { return checkRoots(token); }); });
    if (availability) {
        m_rootCheckTimer.start(0);
        connect(availability, &LibraryAvailability::reachableChanged, this, &LibraryWatcher::rescanReturnedLibraries);
    }
    const auto refreshLater = [this] { m_tasks.start([this](TaskToken token) { return refreshPasses(token); }); };
    if (mounts) {
        connect(mounts, &platform::MountMonitor::mounted, this, refreshLater);
        connect(mounts, &platform::MountMonitor::unmounted, this, refreshLater);
    }
    // Libraries added, removed, switched on or off or moved later are watched
    // (or let go) without a restart. Only what the watches depend on is
    // compared, so a commit that changes nothing of it (a scan's time stamp,
    // a renamed library) does not refresh.
    // The first result is the list as it is now, which refresh() reads too: it
    // is news only when it differs from what a refresh pass read already (a
    // library added between that read and the observation's own).
    auto first = std::make_shared<bool>(true);
    m_libraryObservation = m_repository.database.pool->observe(
        [](db::Connection& db) { return watchedFields(LibraryRepository::liveLibraries(db)); },
        [this, first](const WatchedFields& watched) {
            m_observed = watched;
            if (std::exchange(*first, false) && (!m_readByRefresh || *m_readByRefresh == watched))
                return;
            m_tasks.start([this](TaskToken token) { return refreshPasses(token); });
        });
}

LibraryWatcher::WatchedFields LibraryWatcher::watchedFields(const QList<Library>& libraries)
{
    WatchedFields watched;
    for (const Library& library : libraries)
        watched.append({library.id, library.autoSync, library.rootBookmark});
    return watched;
}

LibraryWatcher::~LibraryWatcher()
{
    for (const auto& stream : std::as_const(m_streams))
        stream->stop();
}

QCoro::Task<std::optional<QString>> LibraryWatcher::rootFolder(Library library)
{
    if (m_availability) {
        const auto found = m_availability->rootPaths().constFind(library.id);
        if (found != m_availability->rootPaths().cend())
            co_return *found;
    }
    try {
        co_return SecurityScopedAccess::resolveBookmark(library.rootBookmark);
    } catch (const SecurityScopedAccess::AccessError& error) {
        qCInfo(log::watcher, "Not watching %s: %s", qUtf8Printable(library.name), qUtf8Printable(error.description()));
        co_return std::nullopt;
    }
}

QCoro::Task<void> LibraryWatcher::refresh()
{
    return refreshPasses(m_tasks.token());
}

QCoro::Task<void> LibraryWatcher::refreshPasses(TaskToken token)
{
    // One refresh at a time; a request meanwhile runs one more pass, and its
    // caller resumes once that pass has ended: the running pass may have read
    // the libraries before the request, and the caller counts on the watches.
    if (m_refreshing) {
        m_refreshAgain = true;
        co_await qCoro(this, &LibraryWatcher::refreshEnded);
        co_return;
    }
    m_refreshing = true;
    do {
        m_refreshAgain = false;
        QList<Library> libraries;
        try {
            auto read = m_repository.liveLibraries();
            libraries = co_await std::move(read);
        } catch (...) {
            qCWarning(log::watcher, "Could not read the libraries to watch: %s", qUtf8Printable(describe(std::current_exception())));
            if (token) {
                m_refreshing = false;
                Q_EMIT refreshEnded();
            }
            co_return; // streams and polling stay as they are
        }
        if (!token)
            co_return;
        m_readByRefresh = watchedFields(libraries);

        QSet<QUuid> wanted;
        for (const Library& library : std::as_const(libraries))
            if (library.autoSync)
                wanted.insert(library.id);
        for (auto it = m_streams.begin(); it != m_streams.end();) {
            if (!wanted.contains(it.key())) {
                it.value()->stop();
                it = m_streams.erase(it);
            } else {
                ++it;
            }
        }
        for (const Library& library : std::as_const(libraries)) {
            if (!library.autoSync || m_streams.contains(library.id))
                continue;
            auto findRoot = rootFolder(library);
            const std::optional<QString> root = co_await std::move(findRoot);
            if (!token)
                co_return;
            if (!root || m_streams.contains(library.id))
                continue;
            auto inspect = VolumeInspector::inspectInBackground(*root, kInspectionTimeout, m_checks, volumeSources);
            const VolumeInspector::Info volume = co_await std::move(inspect);
            if (!token)
                co_return;
            if (volume.kind == VolumeKind::network)
                continue; // polled instead
            QPointer<LibraryWatcher> weak(this);
            const QUuid id = library.id;
            auto stream = FolderEventStream::create(*root, coalesceSeconds, [weak, id] {
                if (!weak)
                    return;
                // The event may be the root itself going away.
                weak->checkRootsSoon();
                weak->requestRescan(id, QStringLiteral("file event"));
            });
            // Its watches are added off this thread: a drive that does not
            // answer holds up this library's watching, never the window.
            QCoro::Task<bool> starting = stream->start(kInspectionTimeout);
            const bool watching = co_await starting;
            if (!token) {
                stream->stop();
                co_return;
            }
            if (!watching)
                continue;
            m_streams.insert(library.id, stream);
            qCInfo(log::watcher, "Watching %s live", qUtf8Printable(library.name));
        }
    } while (m_refreshAgain);
    m_refreshing = false;
    // Only the first refresh starts polling: a mount or a library added must not
    // move the next poll, or a machine whose mounts change more often than the
    // interval would never poll.
    if (!m_pollingStarted)
        restartPolling();
    Q_EMIT refreshEnded();
}

void LibraryWatcher::checkRootsSoon()
{
    if (m_availability && !m_checkingRoots)
        m_rootCheckTimer.start(0);
}

QCoro::Task<void> LibraryWatcher::checkRoots(TaskToken token)
{
    if (!m_availability || m_checkingRoots)
        co_return;
    m_checkingRoots = true;
    const WatchedFields libraries = m_observed;
    const std::chrono::milliseconds timeout = m_availability->checkTimeout;
    QList<QUuid> changed;
    for (const auto& [id, autoSync, bookmark] : libraries) {
        Q_UNUSED(autoSync);
        std::shared_ptr<std::atomic_bool>& flag = m_checksInFlight[id];
        if (!flag)
            flag = std::make_shared<std::atomic_bool>(false);
        std::optional<LibraryAvailability::RootState> state;
        if (!flag->exchange(true)) {
            std::function<LibraryAvailability::RootState()> check = [flag, stored = bookmark] {
                const LibraryAvailability::RootState found = LibraryAvailability::checkRoot(stored);
                flag->store(false);
                return found;
            };
            auto run = BlockingCheck::run<LibraryAvailability::RootState>(m_checks, std::move(check), timeout);
            state = co_await std::move(run);
            if (!token)
                co_return;
            if (!m_availability)
                break;
        }
        // A check that did not answer in time (or still hangs) means not reachable.
        if (state.value_or(LibraryAvailability::RootState{}) != m_availability->recordedState(id))
            changed.append(id);
    }
    if (!changed.isEmpty() && m_availability) {
        qCInfo(log::watcher, "A library's folder went or came back; refreshing availability");
        auto refreshing = m_availability->refresh();
        co_await std::move(refreshing);
        if (!token)
            co_return;
        // A stream on a folder that went away watches nothing any more: the
        // next refresh makes a new one if the folder is back.
        for (const QUuid& id : std::as_const(changed))
            if (const auto stream = m_streams.take(id))
                stream->stop();
        m_tasks.start([this](TaskToken token) { return refreshPasses(token); });
    }
    for (auto it = m_checksInFlight.begin(); it != m_checksInFlight.end();) {
        const bool live = std::any_of(m_observed.cbegin(), m_observed.cend(), [&](const auto& fields) { return std::get<0>(fields) == it.key(); });
        it = live ? std::next(it) : m_checksInFlight.erase(it);
    }
    m_checkingRoots = false;
    m_rootCheckTimer.start(int(coalesceSeconds * 1000));
    Q_EMIT rootsChecked(!changed.isEmpty());
}

void LibraryWatcher::rescanReturnedLibraries()
{
    // The scan that found a folder gone marked its clips offline; only a scan
    // marks them back, and a folder that returns sends no file event. Whatever
    // noticed the return (the root checks, a mount, a scan's end), it shows here.
    if (!m_availability)
        return;
    const QHash<QUuid, bool>& reachable = m_availability->reachable();
    QSet<QUuid> unreachable;
    for (auto it = reachable.cbegin(); it != reachable.cend(); ++it)
        if (!it.value())
            unreachable.insert(it.key());
    for (const auto& [id, autoSync, bookmark] : std::as_const(m_observed)) {
        Q_UNUSED(bookmark);
        if (autoSync && m_unreachable.contains(id) && reachable.value(id, false))
            requestRescan(id, QStringLiteral("folder came back"));
    }
    m_unreachable = unreachable;
}

void LibraryWatcher::restartPolling()
{
    m_pollingStarted = true;
    m_pollTimer.stop();
    const int minutes = m_settings.networkPollMinutes();
    if (minutes < 1) {
        qCInfo(log::watcher, "Network polling disabled");
        return;
    }
    m_pollInterval = qint64(minutes) * minute.count();
    m_pollDeadline = bootTimeMilliseconds() + m_pollInterval;
    m_pollTimer.start(int(std::min<qint64>(m_pollInterval, 30000)));
}

void LibraryWatcher::pollTick()
{
    const qint64 remaining = m_pollDeadline - bootTimeMilliseconds();
    if (remaining > 0) {
        // Checked against the boot-time clock, so time asleep counts too.
        m_pollTimer.start(int(std::min<qint64>(remaining, 30000)));
        return;
    }
    m_tasks.start([this](TaskToken token) { return pollPass(token); });
    m_pollDeadline = bootTimeMilliseconds() + m_pollInterval;
    m_pollTimer.start(int(std::min<qint64>(m_pollInterval, 30000)));
}

QCoro::Task<void> LibraryWatcher::pollNetworkLibraries()
{
    return pollPass(m_tasks.token());
}

QCoro::Task<void> LibraryWatcher::pollPass(TaskToken token)
{
    QList<Library> libraries;
    try {
        auto read = m_repository.liveLibraries();
        libraries = co_await std::move(read);
    } catch (...) {
        qCWarning(log::watcher, "Could not read the libraries to poll: %s", qUtf8Printable(describe(std::current_exception())));
        co_return;
    }
    for (const Library& library : std::as_const(libraries)) {
        if (!token)
            co_return;
        if (!library.autoSync)
            continue;
        if (m_availability) {
            const auto reachable = m_availability->reachable().constFind(library.id);
            if (reachable != m_availability->reachable().cend() && !*reachable)
                continue; // an offline library is not polled
        }
        auto findRoot = rootFolder(library);
        const std::optional<QString> root = co_await std::move(findRoot);
        if (!token)
            co_return;
        if (!root)
            continue;
        auto inspect = VolumeInspector::inspectInBackground(*root, kInspectionTimeout, m_checks, volumeSources);
        const VolumeInspector::Info volume = co_await std::move(inspect);
        if (token && volume.kind == VolumeKind::network)
            requestRescan(library.id, QStringLiteral("poll"));
    }
}

void LibraryWatcher::requestRescan(const QUuid& libraryID, const QString& reason)
{
    QMetaObject::invokeMethod(
        this, [this, libraryID, reason] { m_tasks.start([this, libraryID, reason](TaskToken token) { return rescan(libraryID, reason, token); }); },
        Qt::QueuedConnection);
}

QCoro::Task<void> LibraryWatcher::rescan(QUuid libraryID, QString reason, TaskToken token)
{
    if (!m_coordinator)
        co_return;
    if (m_coordinator->isRunning(libraryID)) {
        // Remembered and scanned once more when the running job ends.
        m_coordinator->rememberRescan(libraryID);
        co_return;
    }
    QList<Library> libraries;
    try {
        auto read = m_repository.liveLibraries();
        libraries = co_await std::move(read);
    } catch (...) {
        qCWarning(log::watcher, "Could not read the library to rescan: %s", qUtf8Printable(describe(std::current_exception())));
        co_return;
    }
    if (!token || !m_coordinator)
        co_return;
    for (const Library& library : std::as_const(libraries)) {
        if (library.id != libraryID)
            continue;
        qCInfo(log::watcher, "Rescanning %s \u2014 %s", qUtf8Printable(library.name), qUtf8Printable(reason));
        Q_EMIT rescanRequested(libraryID, reason);
        m_coordinator->scan(library);
        break;
    }
}

} // namespace vt
