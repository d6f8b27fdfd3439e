#pragma once

#include "catalogue/Asset.h"
#include "catalogue/LibraryRepository.h"
#include "platform/TaskScope.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QThreadPool;

namespace vt {

namespace platform {
class MountMonitor;
}

/// For every library: whether its root can be reached now, whether it can be
/// written, and which folder its bookmark resolves to. Main thread only;
/// refreshed when views ask and after every mount and unmount.
class LibraryAvailability : public QObject {
    Q_OBJECT
public:
    /// `mounts` may be null (then volume changes are not followed). The file checks
    /// run on `checks` (ScanThreads::checks()); without it each on a thread of its own.
    LibraryAvailability(LibraryRepository repository, platform::MountMonitor* mounts, QThreadPool* checks = nullptr,
                        QObject* parent = nullptr);

    const QHash<QUuid, bool>& reachable() const { return m_reachable; }
    const QSet<QUuid>& readOnly() const { return m_readOnly; }
    const QHash<QUuid, QString>& rootPaths() const { return m_rootPaths; }

    /// Recomputes the three from the live libraries; never fails. The file
    /// checks run off the main thread, each library's within a time limit
    /// (a share that does not answer counts as not reachable).
    QCoro::Task<void> refresh();

    /// The banner for views of a library's clips, or none.
    std::optional<QString> bannerMessage(const QUuid& libraryID) const;
    /// The clip's file, when its library is not known to be unreachable and has a root.
    /// Throws ClipPathError for a stored path that leaves the library's root, and
    /// for a clip whose path another clip took (the file there is the other clip's).
    std::optional<QString> filePath(const Asset& asset) const;

    /// Starts a refresh soon, unless one asked for is still waiting to start:
    /// for whoever learns that a root may have gone or come back (the watcher,
    /// a sidecar write or a scan that failed). Main thread only.
    void requestRefresh();

    /// What one root's checks found.
    struct RootState {
        bool reachable = false;
        bool writable = false;
        bool operator==(const RootState&) const = default;
    };
    /// Checks a stored bookmark's root now; blocks (run it off the main thread).
    static RootState checkRoot(const QByteArray& bookmark);
    /// The state the last refresh recorded for a library (one without an entry counts as reachable and writable).
    RootState recordedState(const QUuid& libraryID) const;

    /// How long one library's checks may take before it counts as unreachable.
    std::chrono::milliseconds checkTimeout{5000};

Q_SIGNALS:
    void reachableChanged();
    void readOnlyChanged();
    void rootPathsChanged();

private:
    QCoro::Task<void> refresh(TaskToken token);

    LibraryRepository m_repository;
    QThreadPool* m_checks = nullptr;
    QHash<QUuid, bool> m_reachable;
    QSet<QUuid> m_readOnly;
    QHash<QUuid, QString> m_rootPaths;
    bool m_refreshRequested = false;
    /// The refreshes it starts itself; last, so their tokens go stale before any member goes.
    TaskScope m_tasks;
};

} // namespace vt
