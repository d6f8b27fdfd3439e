#pragma once

#include <memory>

namespace vt {

class AppDatabase;
class SidecarBacklog;
class SidecarQueue;
class SidecarThreads;
class SidecarWriter;

/// How the sidecars of one catalogue are written, wired as the application wires them: one
/// backlog of the clips whose write failed (the clips behind their work are found in the
/// catalogue, whichever program's write failed); one queue, so that a clip's updates
/// through any of the writers made here keep the order of their commits; and one set of
/// threads per library for the files (SidecarThreads). Every program that edits or scans
/// the catalogue on the user's behalf writes through it.
struct CatalogueSidecars {
    /// A fresh backlog, queue and threads, once the list an earlier version kept beside
    /// the catalogue is taken over (SidecarBacklog::takeOverList()). Blocks while it is.
    explicit CatalogueSidecars(const AppDatabase& database);

    std::shared_ptr<SidecarBacklog> backlog;
    std::shared_ptr<SidecarQueue> queue;
    std::shared_ptr<SidecarThreads> threads;

    /// A writer that shares the backlog, the queue and the threads.
    std::shared_ptr<SidecarWriter> makeWriter() const;
};

} // namespace vt
