#pragma once

#include <QString>

#include <memory>

namespace vt {

class SidecarBacklog;
class SidecarQueue;
class SidecarWriter;

/// How the sidecars of one catalogue are written, wired as the application wires them: one
/// backlog of the clips whose write failed, kept in a file beside the catalogue so that a
/// restart does not forget them, and one queue, so that a clip's updates through any of the
/// writers made here keep the order of their commits. Every program that edits or scans
/// the catalogue on the user's behalf writes through it.
struct CatalogueSidecars {
    /// The backlog kept in `catalogueFolder` and a fresh queue.
    explicit CatalogueSidecars(const QString& catalogueFolder);

    std::shared_ptr<SidecarBacklog> backlog;
    std::shared_ptr<SidecarQueue> queue;

    /// A writer that shares the backlog and the queue.
    std::shared_ptr<SidecarWriter> makeWriter() const;
};

} // namespace vt
