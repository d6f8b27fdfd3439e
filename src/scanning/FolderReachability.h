#pragma once

#include "platform/SecurityScopedAccess.h"
#include "scanning/MountTable.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace vt {

/// Whether a library's root folder can be reached right now.
///
/// A root is reachable when it exists as a folder and, if its bookmark
/// recorded the volume it lay on, that volume is still mounted there. A drive
/// that was unplugged can leave its mount-point folder behind, empty, on the
/// parent file system; such a folder counts as unreachable, exactly like a
/// missing one, so the library's clips go offline instead of missing.
struct FolderReachability {
    using VolumeIdentity = SecurityScopedAccess::VolumeIdentity;

    /// The check against a given mount table. Stats the folder; may block on a dead share.
    static bool isReachable(const QString& root, const std::optional<VolumeIdentity>& volume, const MountTable& mounts);

    /// The check against the mount table read from `mountInfoPath`.
    static bool isReachable(const QString& root, const std::optional<VolumeIdentity>& volume,
                            const QString& mountInfoPath = QStringLiteral("/proc/self/mountinfo"));

    /// The check run on the blocking-check pool, waited for at most `timeout`
    /// on the calling thread (which needs no event loop); a check that does not
    /// answer in time counts as not reachable.
    static bool isReachableWithin(const QString& root, const std::optional<VolumeIdentity>& volume,
                                  const QString& mountInfoPath, std::chrono::milliseconds timeout);

    /// The check off the caller's thread for callers with an event loop; not
    /// reachable after `timeout`.
    static QCoro::Task<bool> isReachableInBackground(QString root, std::optional<VolumeIdentity> volume,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(3));
};

} // namespace vt
