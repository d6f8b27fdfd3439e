#pragma once

#include "catalogue/LibraryRepository.h"
#include "platform/TaskScope.h"
#include "platform/db/DatabasePool.h"
#include "scanning/VolumeInspector.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <tuple>

class QThreadPool;

namespace vt {

class FolderEventStream;
class LibraryAvailability;
class ScanCoordinator;
class UserDefaults;
namespace platform {
class MountMonitor;
}

/// Keeps auto-sync libraries current without the user asking: libraries on
/// local volumes get a live event stream on their root, libraries on network
/// volumes are polled every "networkPollMinutes". Every change asks the scan
/// coordinator for a rescan. Main thread only.
///
/// The watches follow the catalogue: adding or removing a library, and every
/// mount or unmount, refreshes them (inotify watches die with their volume).
/// Polling goes on meanwhile: only a change of the setting restarts it.
///
/// With an availability service, every library's root is also checked every
/// `coalesceSeconds` (and at once after a file event): a root that went or
/// came back without a mount event (a folder or one of its parents moved,
/// renamed or deleted, a share that stopped answering) refreshes the
/// availability, so its edits are blocked or allowed again at once.
class LibraryWatcher : public QObject {
    Q_OBJECT
public:
    /// `availability` and `mounts` may be null; `settings` outlives the watcher. The
    /// file checks run on `checks` (ScanThreads::checks()); without it each on a
    /// thread of its own.
    LibraryWatcher(LibraryRepository repository, UserDefaults& settings, ScanCoordinator* coordinator,
                   LibraryAvailability* availability, platform::MountMonitor* mounts, QThreadPool* checks = nullptr,
                   QObject* parent = nullptr);
    ~LibraryWatcher() override;

    /// Brings the streams in line with the auto-sync libraries; the first that reads
    /// them starts polling. Later ones leave the poll's countdown alone.
    QCoro::Task<void> refresh();
    /// Starts polling again with the current setting (below one minute: no polling),
    /// the next poll one whole interval from now. Called for each change of the setting.
    void restartPolling();
    /// Asks the coordinator to rescan a library (posted; returns at once).
    void requestRescan(const QUuid& libraryID, const QString& reason);
    /// One pass over the network libraries.
    QCoro::Task<void> pollNetworkLibraries();

    /// Libraries with a live stream.
    QList<QUuid> watchedLibraries() const { return m_streams.keys(); }
    /// A library's live stream, if it has one (for tests and diagnostics).
    std::shared_ptr<const FolderEventStream> stream(const QUuid& libraryID) const { return m_streams.value(libraryID); }
    bool isPolling() const { return m_pollTimer.isActive(); }

    /// The length of a minute of the poll setting (shortened by tests).
    std::chrono::milliseconds minute{60000};
    /// Where the volumes of the libraries' folders are read from (tests give a mount table of their own).
    VolumeInspector::Sources volumeSources;
    /// The event latency handed to each stream, and the pause between root checks.
    double coalesceSeconds = 2.0;

    /// Checks every library's root now (unless a check is under way).
    void checkRootsSoon();

Q_SIGNALS:
    /// A rescan was asked of the coordinator (after the library was read again).
    void rescanRequested(const QUuid& libraryID, const QString& reason);
    /// A refresh has ended, with the passes asked for while it ran.
    void refreshEnded();
    /// A pass of root checks has ended; `changed` when it refreshed the availability.
    void rootsChecked(bool changed);

private:
    void rescanReturnedLibraries();
    QCoro::Task<void> refreshPasses(TaskToken token);
    QCoro::Task<void> pollPass(TaskToken token);
    QCoro::Task<void> rescan(QUuid libraryID, QString reason, TaskToken token);
    QCoro::Task<std::optional<QString>> rootFolder(Library library);
    void pollTick();
    QCoro::Task<void> checkRoots(TaskToken token);

    LibraryRepository m_repository;
    QThreadPool* m_checks = nullptr;
    UserDefaults& m_settings;
    QPointer<ScanCoordinator> m_coordinator;
    QPointer<LibraryAvailability> m_availability;
    QHash<QUuid, std::shared_ptr<FolderEventStream>> m_streams;
    QTimer m_pollTimer;
    qint64 m_pollDeadline = 0; // on the boot-time clock, in ms
    qint64 m_pollInterval = 0;
    /// Whether restartPolling() has applied the setting: the refreshes that mounts and
    /// library changes bring then leave polling as it is.
    bool m_pollingStarted = false;
    /// What the watches depend on: each live library's id, auto-sync and bookmark.
    using WatchedFields = QList<std::tuple<QUuid, bool, QByteArray>>;
    static WatchedFields watchedFields(const QList<Library>& libraries);

    db::ValueObservation m_libraryObservation;
    /// What the latest refresh pass read; none before the first.
    std::optional<WatchedFields> m_readByRefresh;
    bool m_refreshing = false;
    bool m_refreshAgain = false;

    /// The live libraries as last observed, for the root checks.
    WatchedFields m_observed;
    QTimer m_rootCheckTimer;
    bool m_checkingRoots = false;
    /// A check stuck on a share that does not answer is not started again
    /// while it hangs: the flag is cleared by the check itself.
    QHash<QUuid, std::shared_ptr<std::atomic_bool>> m_checksInFlight;
    /// The libraries the availability last reported unreachable.
    QSet<QUuid> m_unreachable;
    /// The passes and rescans the watcher starts itself; last, so their tokens
    /// go stale before any member goes.
    TaskScope m_tasks;
};

} // namespace vt
