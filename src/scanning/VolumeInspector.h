#pragma once

#include "catalogue/StoredEnums.h"

#include <QString>

class QThreadPool;

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace vt {

/// On what kind of volume a folder lives, and what that volume is called.
struct VolumeInspector {
    /// What the inspection found; fills the catalogue's volume row.
    struct Info {
        std::optional<QString> volumeUUID; ///< absent when the system reports none
        QString displayName;               ///< the volume's name, else the folder's own name
        VolumeKind kind = VolumeKind::unknown;

        bool operator==(const Info&) const = default;
    };

    /// What the system reports about the volume of a path; each fact may be unknown.
    struct Facts {
        std::optional<QString> volumeUUID;
        std::optional<QString> volumeName;
        std::optional<bool> isInternal;
        std::optional<bool> isLocal;
        std::optional<bool> isRemovable;
        std::optional<bool> isEjectable;

        bool operator==(const Facts&) const = default;
    };

    /// Where the facts are read from; tests point these at a fake tree.
    struct Sources {
        QString mountInfo = QStringLiteral("/proc/self/mountinfo");
        QString sysRoot = QStringLiteral("/sys");
        QString devDiskRoot = QStringLiteral("/dev/disk");
        /// The file-system label of the volume mounted at a mount point, asked when
        /// /dev/disk names none; empty for none. The default asks QStorageInfo.
        std::function<QString(const QString& mountPoint)> fileSystemLabel = storageLabel;
    };
    /// The label QStorageInfo reports for the volume mounted at `mountPoint`.
    static QString storageLabel(const QString& mountPoint);
    /// The name of the root volume when it has no label.
    static QString rootVolumeName();

    /// Inspects the volume of `folder`. Never fails: a folder that cannot be
    /// inspected gives kind unknown and its own name. May block on a dead share.
    static Info inspect(const QString& folder);
    /// The same with the facts read from `sources`.
    static Info inspect(const QString& folder, const Sources& sources);
    /// `inspect` off the caller's thread; after `timeout` the folder counts as
    /// one that cannot be inspected.
    static QCoro::Task<Info> inspectInBackground(const QString& folder,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(3));
    /// The same on `checks` (ScanThreads::checks(); none: a thread of its own), for
    /// the services that inspect often.
    static QCoro::Task<Info> inspectInBackground(const QString& folder, std::chrono::milliseconds timeout, QThreadPool* checks);
    /// The same with the facts read from `sources`.
    static QCoro::Task<Info> inspectInBackground(const QString& folder, std::chrono::milliseconds timeout, QThreadPool* checks,
                                                 Sources sources);

    /// The facts about the volume of `path`, or none when the path cannot be inspected.
    static std::optional<Facts> readFacts(const QString& path);
    static std::optional<Facts> readFacts(const QString& path, const Sources& sources);
    /// The kind the facts amount to; the first matching rule wins.
    static VolumeKind decideKind(const Facts& facts);
    /// The result for `folder` from facts read (or none when reading failed).
    static Info infoFrom(const std::optional<Facts>& facts, const QString& folder);

    /// Whether a mount of this file-system type reaches another machine.
    static bool isNetworkFileSystem(const QString& fileSystemType);
};

} // namespace vt
