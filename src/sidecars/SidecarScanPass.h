#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/Asset.h"
#include "sidecars/SidecarRecord.h"
#include "sidecars/SidecarTurn.h"
#include "platform/Error.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

namespace vt {

namespace db {
class Connection;
}

/// A clip a scan hands to its sidecar pass, and the catalogue's record of its sidecar.
struct SidecarCandidate {
    /// Of the clip's row, the pass reads its id, library, relative path,
    /// file name, fingerprint and time of last work.
    Asset asset;
    std::optional<SidecarRecord> record;

    /// The given clips with the catalogue's records of their sidecars, inside the caller's read.
    static QList<SidecarCandidate> read(db::Connection& db, const QList<Asset>& assets);
};

/// A clip whose sidecar a scan could not read (too large, damaged): its file
/// name and what the user is told of it (why, and the name it was kept under,
/// or why it was left as it is).
struct SidecarUnreadable {
    QString filename;
    QString text;
    QUuid assetID{};
};

/// A scan that met sidecars it could not read: it fails at its end, naming
/// them, never as up to date, once the other clips were looked at; the clips'
/// work goes to new sidecars all the same.
class SidecarsUnreadable : public Error {
public:
    explicit SidecarsUnreadable(const QList<SidecarUnreadable>& clips);
};

/// The scan's sidecar pass: each clip a scan found needing a look brought
/// together with its hidden file after the walk. What the drive shows of a
/// file (its stamp) is compared with what it showed when this catalogue last
/// wrote or read it; only a file that changed is read, and what changed on
/// each side decides what is taken in and which files are to be written, by
/// the rule every edit's write goes by too (lookAtContent(), actOnLook()). Logs under "scanner". Blocks; never on the main thread.
class SidecarScanPass {
public:
    /// Called on the pass's thread with a clip; lets a test land edits or
    /// count reads at the moments they stand for.
    struct Hooks {
        /// Each clip whose sidecar the pass is about to look at, after its row was read.
        std::function<void(const Asset&)> beforeImport;
        /// Each clip whose sidecar the pass reads in full (what the drive showed of it had changed).
        std::function<void(const Asset&)> onSidecarRead;
    };

    /// What the pass found: how many sidecars it imported, the clips whose
    /// sidecars lack work the catalogue holds (missing, behind the clip's last
    /// work, carrying another fingerprint, or put back from before it), and the
    /// first failure of an import the catalogue refused (each is logged).
    struct Outcome {
        qint64 imported = 0;
        QList<QUuid> behind;
        std::exception_ptr failure;
        /// The clips whose turns could not be taken, or were held elsewhere
        /// past the wait: their sidecars were not looked at, and are looked
        /// for again by the next scan.
        QList<SidecarTurnMissed> turnsMissed;
        /// The clips whose sidecars could not be read: each set aside beside
        /// its clip (SidecarStore::setAside()) and the clip named behind, or,
        /// where it could not be, left as it is.
        QList<SidecarUnreadable> unreadable;
    };

    /// A pass over the clips of the library at `root` in the catalogue `database`.
    SidecarScanPass(AppDatabase database, QString root, Hooks hooks = {});

    /// Looks at each candidate's sidecar in its sidecar turn, takes in the work
    /// done elsewhere and records the file, one write per clip. `newlyAdded`:
    /// clips this scan catalogued, whose sidecars are read whatever they hold;
    /// `contentChanged`: clips whose content the scan found changed in place.
    /// Never fails: a clip that cannot be looked at is logged and left for the
    /// next scan, and one whose turn could not be taken, or whose sidecar
    /// could not be read, is told in the outcome.
    Outcome run(const QList<SidecarCandidate>& candidates, const QSet<QUuid>& newlyAdded, const QSet<QUuid>& contentChanged = {}) const;

private:
    /// Those of the clips that hold any of the user's work, in their order.
    QList<QUuid> holdingWork(const QList<Asset>& assets) const;

    AppDatabase m_database;
    QString m_root;
    Hooks m_hooks;
};

} // namespace vt
