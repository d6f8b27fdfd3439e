#pragma once

#include "catalogue/Asset.h"
#include "catalogue/ClipPartTimes.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarRecord.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarMerge.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>

namespace vt {

namespace db {
class Connection;
}

/// A clip as the catalogue holds it when its sidecar is looked at: its row,
/// its work, the record of its sidecar and a write of it not yet recorded,
/// all from one read, so that they belong together.
struct SidecarClip {
    /// Of the row, the look reads the id, file name, fingerprint and time of last work.
    Asset asset;
    /// The clip's work as the catalogue holds it, with its lineage (catalogueState()).
    SidecarDocument state;
    std::optional<SidecarRecord> record;
    std::optional<SidecarIntent> intent;
    /// When each part of the clip's work last changed here: what dates the
    /// clip's earlier work against a file's.
    ClipPartTimes changedHere;
    /// This catalogue's identity and how many changes it stamped under it: no
    /// document can have seen more of them.
    std::pair<QUuid, qint64> self;

    /// Reads all of it for `asset`, inside the caller's read.
    static SidecarClip read(db::Connection& db, const Asset& asset);
    /// A fresh document holding the clip's work as the catalogue has it: live
    /// tag keys sorted, rating and notes, markers by position, and a hand-set
    /// profile, with its lineage. Inside the caller's read.
    static SidecarDocument catalogueState(db::Connection& db, const Asset& asset, const QDateTime& now);
};

/// What a clip's sidecar file is, against the catalogue's record of it and the clip.
enum class SidecarFinding {
    /// Nothing stands at the sidecar's place.
    missing,
    /// The catalogue's own file (as recorded, or as written and not yet
    /// recorded), holding the clip's last work.
    current,
    /// The catalogue's own file, behind the clip's work or its content.
    oursBehind,
    /// Changed since the catalogue last wrote or read it: work done elsewhere.
    changedElsewhere,
    /// A document without a lineage that the catalogue recorded before, put
    /// back (a backup restored): all its work is known here already.
    earlierVersion,
    /// Another content's document.
    otherContent,
    /// It cannot be read or does not decode: left as it is.
    unreadable
};

/// What one look at a clip's sidecar found.
struct SidecarLook {
    SidecarFinding finding = SidecarFinding::missing;
    /// The file as read (empty when its stamp alone told what it is).
    SidecarStore::FileContent file;
    /// The document the file holds: read, or the recorded one where the stamp
    /// showed the recorded file. None for a missing or unreadable file.
    std::optional<SidecarDocument> document;
    /// Where the file changed elsewhere: how it comes together with the
    /// catalogue's work.
    SidecarMerge merge;
    /// Whether the file lacks the clip's work, so that it is to be written.
    bool behind = false;
    /// The clip's last work the file holds, as far as the catalogue knows it
    /// (for the record of a file it read).
    std::optional<QDateTime> fileWorkedAt;
    /// Whether the file is a write of this catalogue's that was never recorded.
    bool unrecordedWrite = false;

    /// Whether the file brings work, or stamps of where it came from, that the
    /// catalogue lacks: the one test by which an edit, a retry, a parked file
    /// and a scan take a file in (takeInSidecarWork()).
    bool bringsWork() const { return finding == SidecarFinding::changedElsewhere; }
};

/// How a look is taken.
struct SidecarLookRules {
    /// A clip this very scan catalogued: its sidecar is read whatever it holds.
    bool added = false;
    /// A clip whose content this very scan found changed in place: a file of
    /// its own is behind (it carries the old fingerprint).
    bool contentChanged = false;
};

/// Looks at the sidecar of the clip at `clipPath` and tells what it is. Every
/// way in (an edit, a retry of a failed write, a scan) looks by this one rule:
/// the file's stamp first (lookAtStamp()), then, where the stamp cannot tell,
/// its content (lookAtContent()).
SidecarLook lookAtSidecar(const SidecarStore& store, const QString& clipPath, const SidecarClip& clip, const SidecarLookRules& rules);

/// What the stamp of the file (none: no file) tells of it, against the clip's
/// record, fingerprint and time of last work, without reading it: a missing file, or the
/// catalogue's own file where it shows the recorded stamp (unless the record
/// was made within the drive's time step of the file's time: then its bytes
/// are compared once). None when the file is to be read.
std::optional<SidecarLook> lookAtStamp(const std::optional<SidecarStore::FileStamp>& stamp, const std::optional<SidecarRecord>& record,
                                       const Asset& asset, const SidecarLookRules& rules);

/// What the file read whole is, against the clip.
SidecarLook lookAtContent(SidecarStore::FileContent file, const SidecarClip& clip, const SidecarLookRules& rules);

/// What taking in a file's work did.
enum class SidecarTakeIn {
    /// The clip changed since it was read (an edit landed): nothing was taken.
    clipChanged,
    /// The catalogue already held what the file changed.
    nothingNew,
    imported,
    /// Imported, but the catalogue stores some of it otherwise than the file
    /// has it (a tag merged into another or named by an alias, a rating out
    /// of range, a list past its limit): what it stores is stamped as its own
    /// change, which the file lacks.
    importedOtherwise
};

/// Inside the caller's write: for a look that bringsWork(), takes the parts it found changed elsewhere
/// (its merge's `fromFile`) into the catalogue, with where the work came from,
/// if the clip is still as read (its time of last work unchanged), and
/// rebuilds the clip's full-text row, so that what came in is found by search
/// at once. With `stampWork` (an edit, a retry and a scan all ask it), the
/// clip's time of last work becomes the later of its own and the file's, and
/// is handed back in `workedAt`.
SidecarTakeIn takeInSidecarWork(db::Connection& db, const SidecarClip& clip, const SidecarLook& look, bool stampWork,
                                std::optional<QDateTime>* workedAt = nullptr);
/// The same for a clip read inside the caller's write itself, its row
/// checked there: it cannot have changed since, so it is not read again.
SidecarTakeIn takeInSidecarWorkAsRead(db::Connection& db, const SidecarClip& clip, const SidecarLook& look, bool stampWork,
                                      std::optional<QDateTime>* workedAt = nullptr);

} // namespace vt
