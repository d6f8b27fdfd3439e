#pragma once

#include "platform/OwnedThreadPool.h"

#include <QHash>
#include <QUuid>

#include <memory>
#include <mutex>

class QThreadPool;

namespace vt {

/// The threads the sidecar files of a catalogue are read and written on: a
/// few of each library's own, never Qt's global pool. A drive that stops
/// answering in the middle of a write holds up only the threads of the
/// libraries on it: the sidecars of other libraries are written meanwhile,
/// and the program's other background work (on the global pool) goes on.
/// Threads still stuck when this ends are left to the process's end
/// (OwnedThreadPool), so neither quitting nor the end of the program waits
/// for a drive. Any thread.
class SidecarThreads {
public:
    SidecarThreads() = default;
    SidecarThreads(const SidecarThreads&) = delete;
    SidecarThreads& operator=(const SidecarThreads&) = delete;

    /// The threads of the library's sidecars, made at the first call.
    QThreadPool* forLibrary(const QUuid& libraryID);

    /// How many of a library's sidecars are worked on at once.
    static constexpr int perLibrary = 2;

private:
    std::mutex m_mutex;
    QHash<QUuid, std::shared_ptr<OwnedThreadPool>> m_pools;
};

} // namespace vt
