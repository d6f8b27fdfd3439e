#pragma once

#include "catalogue/AppDatabase.h"
#include "sidecars/SidecarLook.h"

#include <QString>

namespace vt {

/// A clip renamed in letter case only ("a001.mov" to "A001.mov") on a drive that ignores
/// case (FAT32 and exFAT cards and drives, many network shares) is found at its new name
/// while its old name still opens the same file, so its sidecar, which is never renamed with
/// it, keeps the old case. Copied to a drive that heeds case, that sidecar would lie beside
/// no clip, and every scan would take the clip's sidecar for missing.
struct SidecarCase {
    /// Whether the two paths name one file (a case-only rename on such a drive).
    static bool sameFile(const QString& oldClipPath, const QString& newClipPath);

    /// Gives the clip's sidecar the clip's new name when its old name (`oldRelativePath`
    /// below `root`) and `newClipPath` are one file: by way of a name of its own
    /// (SidecarStore::parkedPath(); the one way such a drive takes a new case), never over
    /// another file, and back to the old name should the second step fail. A sidecar parked
    /// by a rename that did not end is put back instead (putBack()). Run in the clip's
    /// sidecar turn (SidecarTurn), as every change of its sidecar is. A sidecar that is no regular file, or one already at the
    /// new name that is another file, is left as it is; an old path that would leave the
    /// library is never looked at. Logs what it did under "scanner"; never fails. Returns
    /// whether the two names are one file, so the caller has no sidecar to carry from the
    /// old name.
    static bool follow(const QString& root, const QString& oldRelativePath, const QString& newClipPath);
    /// The same for the clip's old file path, made from its relative path already.
    static bool follow(const QString& oldClipPath, const QString& newClipPath);

    /// Whether a sidecar of the clip at `clipPath` is parked beside it.
    static bool hasParked(const QString& clipPath);
    /// Puts the clip's parked sidecar back under the clip's sidecar name, where no
    /// sidecar stands (a program ended between the two steps of follow()). Returns
    /// whether it did. Logs under "scanner"; in the clip's sidecar turn.
    static bool putBack(const QString& clipPath);

    /// What takeInParked() did with the parked sidecar.
    enum class Parked {
        /// It cannot be read: it stays as it is.
        unreadable,
        /// It holds another content's document: it stays as it is.
        otherContent,
        /// The clip changed since `clip` was read (an edit landed): nothing was
        /// taken, and it stays for that edit's write.
        clipChanged,
        /// Its work is held in the catalogue, and it is gone.
        removed,
        /// Its work is held in the catalogue, but it could not be removed.
        notRemoved
    };
    struct ParkedTakeIn {
        Parked outcome = Parked::unreadable;
        /// Whether work of the file came into the catalogue (`clip` was read again).
        bool tookWork = false;
        /// Why it could not be removed.
        QString removalError;
    };
    /// Where a sidecar stands under the clip's sidecar name and one is parked
    /// too, so that putBack() cannot give it its name: looks at the parked file
    /// against `clip` by the rule every sidecar is looked at by (lookAtContent()),
    /// takes its work in as work done elsewhere (actOnLook(), the clip's time
    /// of last work stamped), reads `clip` again when work came in,
    /// and removes the file once its work is held. The sidecar under the name is
    /// then behind: it lacks that work. In the clip's sidecar turn; blocks.
    /// Throws the catalogue's error when the work cannot be taken in.
    static ParkedTakeIn takeInParked(const SidecarStore& files, const AppDatabase& database, const QString& clipPath, SidecarClip& clip,
                                     const SidecarLookRules& rules);
};

} // namespace vt
