#pragma once

#include "catalogue/AppDatabase.h"
#include "sidecars/SidecarStore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vt {

/// A moved clip's sidecar follows its clip: moved along when a scan finds the
/// clip at its new place, and, where the drive would not move it, removed from
/// the old place once the clip's new sidecar is written.
struct SidecarMove {
    /// A moved clip's sidecar that the drive would not move along, left at the
    /// clip's old place: the file as the scan found it there.
    struct LeftBehind {
        QUuid assetID;
        QString path;     ///< the sidecar left behind
        QString clipPath; ///< where the clip lies now
        SidecarStore::FileStamp stamp;
        QByteArray bytes;
    };

    /// Moves the file without replacing one, leaving errno set on failure.
    using MoveFunction = std::function<bool(const QByteArray& from, const QByteArray& to)>;

    /// Moves a relocated clip's sidecar from beside its old place (`root` plus
    /// the old relative path) to beside its new one: only when the old file is
    /// gone (a copy keeps its own) or `oldPathReused` (the walk found other
    /// content there: a new file under a repeated name, or another clip moved
    /// there), the sidecar is a regular file carrying `fingerprint`, and no
    /// sidecar lies at the new place; in one step, never over another file.
    /// Where both names are one file (a rename in letter case only), the
    /// sidecar takes the new name's case instead (SidecarCase). All in the
    /// clip's sidecar turn (SidecarTurn) in the catalogue at `catalogueFolder`,
    /// as writes are. `move` stands in for the move when given. Logs under
    /// "scanner"; a sidecar the drive would not move is logged with both
    /// places and returned (its assetID left empty). Fails only with
    /// SidecarTurn::Unavailable, having touched nothing.
    static std::optional<LeftBehind> carry(const QString& catalogueFolder, const QUuid& assetID, const QString& root,
                                           const QString& oldRelativePath, const QString& newClipPath, const QString& fingerprint,
                                           bool oldPathReused = false, const MoveFunction& move = {});

    /// Removes the sidecars left behind that hold the catalogue's recorded
    /// document of their clips: each in its clip's sidecar turn, once the
    /// clip's new sidecar stands beside the clip as the catalogue recorded it,
    /// and only while the one left behind is still as it was found. Blocks;
    /// never fails (what cannot be looked at stays).
    static void removeLeftBehind(const AppDatabase& database, const QList<LeftBehind>& sidecars);
};

} // namespace vt
