#pragma once

#include "catalogue/AppDatabase.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>

namespace vt {

/// Removes the temporary files that sidecar writes killed before their rename
/// left beside the sidecars, away from the path of any scan or write: a
/// write stuck on a drive that stopped answering holds its clip's turn and
/// its temporary file, and merely opening that file waits in the kernel for
/// the write (FUSE drops the file's cached pages at open). So a folder's
/// files are opened only while the turns of all the catalogue's clips in
/// that folder are taken at once, without waiting: a folder where a write is
/// under way is left for a later sweep. A file is removed only when it was
/// made before the sweep's moment by two seconds and no write holds its lock
/// (SidecarStore::removeStaleTemporary()). Each sweep looks at a bounded
/// number of files for a bounded time. Logs under "sidecar". Blocks; run it
/// on a thread of its own, never one a scan or a write waits for.
class SidecarSweep {
public:
    /// A temporary file's name in a folder below a library's root.
    struct Left {
        QString relativeFolder; ///< "" for the root itself
        QString name;
    };

    /// The most files one sweep looks at, and the longest it goes on.
    static constexpr int mostFiles = 256;
    static constexpr std::chrono::milliseconds longest{2000};

    /// Called with each file's path right before it is opened; lets a test
    /// stand in an open that waits on a stuck drive.
    std::function<void(const QString& path)> beforeOpen;

    /// Sweeps `files` below `root`, the folder of the library `libraryID` of
    /// `database`, made before `madeBeforeNs` (ns since the epoch) by two
    /// seconds. Returns how many it removed. Never fails.
    int sweep(const AppDatabase& database, const QUuid& libraryID, const QString& root, const QList<Left>& files,
              qint64 madeBeforeNs) const;

    /// The store's temporary files in the folder, by name only (nothing is opened).
    static QList<Left> listIn(const QString& root, const QString& relativeFolder);

    /// Whether the folder is due for a sweep after a write into it: at most
    /// once a minute a folder, as listing it costs a round trip on a network
    /// share and an edit of many clips writes into one folder many times.
    static bool dueAfterWrite(const QString& folder);
};

} // namespace vt
