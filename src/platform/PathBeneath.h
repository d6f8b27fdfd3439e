#pragma once

#include <QString>

namespace vt::platform {

/// How a relative path resolves below a folder when no symbolic link below
/// that folder may be followed. The folder itself is opened as given (a
/// library's root may itself be a link the user chose).
enum class PathBeneath {
    /// Every part exists and none is a symbolic link.
    reached,
    /// Some part does not exist (or a file stands where a folder should); no
    /// link was met on the way to it.
    absent,
    /// A part, the last one included, is a symbolic link: whatever it points
    /// to is not below the folder as far as this program is concerned.
    throughLink,
    /// The folder or a part could not be looked at (no permission, a
    /// disconnected drive); nothing was followed.
    unknown,
};

/// How resolveBeneath() looks: the kernel's openat2() where it has one, or
/// always the walk that kernels without it get (so that it can be tried anywhere).
enum class BeneathMethod {
    automatic,
    partByPart,
};

/// Resolves `relativePath` (no ".." parts, not absolute) below `folder`
/// without following links: openat2() with RESOLVE_BENEATH and
/// RESOLVE_NO_SYMLINKS where the kernel has it, else a walk that opens one
/// part at a time with O_NOFOLLOW. Opens nothing for reading or writing.
PathBeneath resolveBeneath(const QString& folder, const QString& relativePath, BeneathMethod method = BeneathMethod::automatic);

} // namespace vt::platform
