#pragma once

#include "platform/MountTable.h"
#include "platform/SecurityScopedAccess.h"

namespace vt {

/// Whether a library's root folder can be reached now.
///
/// A root is reachable when it is an existing folder and, when its bookmark
/// recorded a volume mounted somewhere other than "/", that mount point is
/// still mounted. A drive that is gone but whose mount-point folder remains
/// (an empty folder on the parent file system) is therefore unreachable,
/// exactly like a missing folder: its clips go offline, never missing.
struct RootReachability {
    static bool isReachable(const SecurityScopedAccess::Bookmark& bookmark, const MountTable& mounts);
    /// The same for a stored bookmark, reading the mount table now; false when it does not resolve.
    static bool isReachable(const QByteArray& bookmark);
    /// Whether the folder can be written (a reachable root on a read-only volume cannot).
    static bool isWritable(const QString& root);
};

} // namespace vt
