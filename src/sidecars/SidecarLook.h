#pragma once

#include "catalogue/Asset.h"
#include "catalogue/ClipPartTimes.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarRecord.h"
#include "sidecars/SidecarStore.h"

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
    /// It cannot be read or does not decode: a write sets one of this build's
    /// format aside and puts the clip's work in a new one (SidecarStore::write());
    /// anything else is left as it is.
    unreadable
};

/// What a clip's sidecar that changed outside the program since this catalogue
/// last wrote or read it and the catalogue's work come to, merged by their
/// lineages (a file without one, an earlier version's or another program's,
/// by the lineage it was made from).
struct SidecarMerged {
    /// The work both hold once the file's changes are taken in (only the
    /// parts of the user's work are meaningful), dated as the file:
    /// SidecarImport::apply() of it for `fromFile` takes the file's changes in.
    SidecarDocument work;
    /// The parts the file changed that the catalogue takes in.
    SidecarParts fromFile;
    /// The parts the file holds otherwise where the catalogue's work stays.
    SidecarParts keptOverFile;
    /// The lists of which the file holds an item the work both hold leaves
    /// off (taken off since it was added).
    SidecarParts droppedFromFile;
    /// Whether the file lacks work or stamps the catalogue holds, so it is to be written.
    bool fileBehind = false;
    /// Where the work both hold comes from, when it is not the catalogue's
    /// lineage as it stands: the catalogue takes it in with the work.
    std::optional<ClipLineage> lineage;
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
    SidecarMerged merged;
    /// Whether the file lacks the clip's work, so that it is to be written.
    bool behind = false;
    /// The clip's last work the file holds, as far as the catalogue knows it
    /// (for the record of a file it read).
    std::optional<QDateTime> fileWorkedAt;
    /// Whether the file is a write of this catalogue's that was never recorded.
    bool unrecordedWrite = false;

    /// Whether the file brings work, or stamps of where it came from, that the
    /// catalogue lacks: the one test by which an edit, a retry, a parked file
    /// and a scan take a file in (SidecarPlan, actOnLook()).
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

/// What becomes of the file a look was taken at, which decides what acting on
/// the look does.
enum class SidecarThen {
    /// It is written now with the clip's work (an edit's write, a retry's). A
    /// file of other content is left as it is until a scan tells which content
    /// the clip is.
    write,
    /// The same, over a file of other content too: a scan just told that the
    /// clip is its own content.
    writeSettled,
    /// It stays as a scan read it: recorded as read, and named behind where it
    /// lacks the clip's work, for the writer to write.
    keep,
    /// It is removed once its work is held (a parked sidecar).
    remove
};

/// What a look calls for: the one rule by which an edit's write, a retry, a
/// scan and a parked file decide what to do with the file they looked at.
struct SidecarPlan {
    /// The file is left as it is, nothing of it taken in nor recorded: another
    /// content's document (unless a scan settled the clip's content), or one
    /// that cannot be read.
    bool leave = false;
    /// Its work comes into the catalogue (SidecarLook::bringsWork()).
    bool takeIn = false;
    /// The file as read is recorded (SidecarThen::keep).
    bool record = false;

    static SidecarPlan of(const SidecarLook& look, SidecarThen then);
    /// Whether carrying it out writes to the catalogue (actOnLook()).
    bool writesCatalogue() const { return takeIn || record; }
};

/// What a scan knows of the file it read, for its record (SidecarThen::keep).
struct SidecarReadAt {
    /// When it was read: a file rewritten within the drive's time step of the
    /// read is told by its bytes.
    qint64 readNs = 0;
    /// Its stamp right before the catalogue's write: the record is saved for
    /// that file only.
    std::optional<SidecarStore::FileStamp> standing;
    /// A parked sidecar's work came in: the file lacks it, whatever it holds.
    bool lacksParkedWork = false;
};

/// What acting on a look did, and what it leaves to do.
struct SidecarActed {
    SidecarTakeIn took = SidecarTakeIn::nothingNew;
    /// The clip's time of last work now: the later of its own and the file's
    /// where work came in.
    std::optional<QDateTime> workedAt;
    /// The clip changed since it was read, or now holds work otherwise than
    /// the file has it: to be looked at again before the file is written.
    bool lookAgain = false;
    /// The file lacks the clip's work: the writer is to write it
    /// (SidecarThen::keep; the other ways write it at once, or remove it).
    bool behind = false;
};

/// Carries out what the look calls for (SidecarPlan), inside the caller's
/// write: the one place where an edit's write, a retry, a scan and a parked
/// file act on a clip's sidecar. Takes the parts the file changed elsewhere
/// (its merged `fromFile`) into the catalogue with where the work came from,
/// the clip's time of last work becoming the later of its own and the file's,
/// and rebuilds the clip's full-text row, so that what came in is found by
/// search at once; a file that holds nothing the catalogue lacks is not
/// imported, so that links keep their source and markers their ids. Then, for
/// a scan, records the file as read. For SidecarThen::keep, `clip` was read in
/// this very write; otherwise its time of last work is checked first, and a
/// clip an edit changed since is left to be looked at again. Logs what it kept
/// and left: a scan's under "scanner", a write's or a parked file's under
/// "sidecar-writer".
SidecarActed actOnLook(db::Connection& db, const SidecarClip& clip, const SidecarLook& look, SidecarThen then,
                       const SidecarReadAt& read = {});

} // namespace vt
