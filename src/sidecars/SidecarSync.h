#pragma once

#include "catalogue/Asset.h"
#include "catalogue/ClipEditFollowUp.h"
#include "catalogue/ClipPartTimes.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarRecord.h"
#include "sidecars/SidecarStore.h"

#include <QDateTime>

#include <optional>
#include <stdexcept>

namespace vt {

namespace db {
class Connection;
}

/// How a sidecar that changed outside the program since this catalogue last
/// wrote or read it comes together with the catalogue's work on the clip.
struct SidecarMerge {
    /// The work both hold once the file's changes are taken in (only the
    /// parts of the user's work are meaningful), dated as the file:
    /// SidecarImport::apply() of it for `fromFile` takes the file's changes in.
    SidecarDocument work;
    /// The parts the file changed that the catalogue takes in.
    SidecarParts fromFile;
    /// The parts the file holds otherwise where the catalogue's work stays.
    SidecarParts keptOverFile;
    /// Whether the file lacks work the catalogue holds, so it is to be written.
    bool fileBehind = false;
};

/// Puts a changed sidecar's work (`file`) together with the catalogue's
/// (`catalogue`), part by part, against the document this catalogue last
/// wrote or read (`recorded`, none when it knows of none):
///
/// - a part only the file changed is taken from the file: it is another
///   computer's work, whatever the computers' clocks say;
/// - a part only the catalogue changed stays the catalogue's;
/// - tags and markers changed on both sides (and those of an edit being
///   written now, `edited`) merge item by item: every item either side added
///   stays, and an item goes where one side took it off and the other did not
///   add it again; so the edit's own changes stand;
/// - another part both changed is settled by time: the catalogue keeps it
///   when its last work (`workedAt`) lies in a later second than the file's
///   writing, else the file's is taken; an edited one stays the catalogue's.
///   With no record, every differing part counts as changed on both sides,
///   lists as a whole but an edited one, which keeps its items and takes in
///   the file's (nothing is known to have come off there); a catalogue that
///   holds no work of its own (`workedAt` none) takes the file's.
///
/// A file that cannot have been written from the recorded document (written
/// in an earlier second, or lacking work this catalogue put in it after the
/// file was written, by the parts' times of change here, `changedHere`) is a
/// copy made beside it: nothing it lacks counts as taken off, and a part it
/// holds otherwise is taken only where the catalogue did not change it after
/// the file was written.
///
/// A file without a tag list leaves the tags alone.
SidecarMerge mergeSidecarWork(const std::optional<SidecarDocument>& recorded, const SidecarDocument& catalogue,
                              const SidecarDocument& file, const std::optional<QDateTime>& workedAt, const ClipPartTimes& changedHere,
                              SidecarParts edited = {});

/// Whether two documents hold the same work in `parts` (tags as sets, markers
/// in any order, empty notes as none).
bool sameSidecarWork(const SidecarDocument& a, const SidecarDocument& b, SidecarParts parts = allSidecarParts);

/// Taking a sidecar's work into the catalogue, inside the caller's write.
namespace SidecarImport {

/// Whether taking `parts` of the document changes the catalogue's rows of the
/// clip (tag links as the document's keys resolve, review, markers, profile).
bool changesCatalogue(db::Connection& db, const SidecarDocument& document, const Asset& asset, SidecarParts parts);

/// Makes the catalogue hold `parts` of the document for the clip: a tag list
/// replaces the clip's links (keys of no tag make new tags; an alias links its
/// tag), rating and notes replace the review, markers are replaced as a whole,
/// and a profile missing from the document clears a hand-set one. Recounts the
/// tags whose links changed and stamps the clip changed, with the parts taken
/// as changed at the document's time (ClipPartTimes); `workedAt`, when given,
/// becomes the clip's time of last work.
void apply(db::Connection& db, const SidecarDocument& document, const Asset& asset, SidecarParts parts,
           const std::optional<QDateTime>& workedAt);

/// The time an import stamps on the clip's rows: the document's own, but never
/// later than now, so a wrong clock or a crafted file cannot hold off later
/// work on the clip.
QDateTime stampOf(const SidecarDocument& document);

} // namespace SidecarImport

/// A clip's turn at its sidecar, held while a writer or a scan reads the
/// clip's state, puts its sidecar in place or takes one in, and records it:
/// every program on one catalogue (the application, vtdev) takes turns, so
/// that a write from an older state is never seen between its file and its
/// record, where it would pass for work done elsewhere.
///
/// The turn is one clip's, not the catalogue's: a write stuck on a drive that
/// stopped answering holds up the next turn of that clip only, never the
/// sidecars of other clips or libraries. Turns of different clips never need
/// to exclude each other, since each clip has a file and a record of its own.
/// So each clip locks one byte of one lock file in the catalogue's folder
/// (an open-file-description lock: it excludes the threads of one program
/// as it does programs, and goes when the turn closes its descriptor or its
/// program ends), the byte chosen from the clip's id. Lock files of their
/// own per clip would fill the folder; one per library would let a stuck
/// clip hold up its library's edits in other programs too. Two clips whose
/// bytes meet only take turns. The lock file stays on the catalogue's own
/// disk, never on the footage's drive, where taking the lock could itself hang.
///
/// Waits for the turn, so never taken on the main thread. A turn that cannot
/// be taken (the lock file cannot be opened, say one made by another user,
/// or the lock is refused) throws Unavailable: the work is never done
/// unlocked.
class SidecarTurn {
public:
    /// The clip's turn could not be taken; says why, for the log.
    class Unavailable : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    SidecarTurn(const QString& catalogueFolder, const QUuid& assetID);
    ~SidecarTurn();
    SidecarTurn(const SidecarTurn&) = delete;
    SidecarTurn& operator=(const SidecarTurn&) = delete;

    /// The lock file in a catalogue's folder.
    static QString lockPath(const QString& catalogueFolder);
    /// The byte of the lock file that stands for the clip.
    static qint64 byteOf(const QUuid& assetID);

private:
    int m_fd = -1;
};

/// The catalogue's record of each clip's sidecar.
namespace SidecarRecords {

std::optional<SidecarRecord> fetch(db::Connection& db, const QUuid& assetID);
/// The record of a file as the catalogue wrote or read it now, following
/// `previous` (whose document becomes the newest of the earlier ones).
SidecarRecord make(const QUuid& assetID, const SidecarStore::FileStamp& stamp, const QByteArray& document,
                   const std::optional<QDateTime>& workedAt, const std::optional<SidecarRecord>& previous);
/// Whether `bytes` (decoded: `document`) are a document recorded before the
/// current one, written in an earlier second: an earlier version of the file
/// put back (a backup restored), whose work is older than the catalogue's.
bool isEarlierVersion(const SidecarRecord& record, const QByteArray& bytes, const SidecarDocument& document);
void save(db::Connection& db, const SidecarRecord& record);
/// Saves the record, inside the caller's write, only while the sidecar still
/// shows the recorded stamp: `standing` is its stamp taken right before the
/// write (none: no file), in the clip's sidecar turn and never inside the
/// write, where a drive that stops answering would hold up every write of
/// the catalogue. A file put in place by another program since (another
/// catalogue's writer, a stale write of this one) is never recorded as this
/// one, whose work it may lack. Returns whether it saved.
bool saveIfCurrent(db::Connection& db, const SidecarRecord& record, const std::optional<SidecarStore::FileStamp>& standing);
void forget(db::Connection& db, const QUuid& assetID);
SidecarStore::FileStamp stampOf(const SidecarRecord& record);
/// Whether the file may have been rewritten unseen since this catalogue wrote
/// it: the drive keeps whole seconds (or coarser) and the write was recorded
/// within two seconds of the file's time, so a rewrite in place within that
/// step left the same stamp. Its bytes are compared once more.
bool needsByteCheck(const SidecarRecord& record);
/// The digest under which documents are recorded (earlier versions, writes
/// about to be put in place).
QByteArray digestOf(const QByteArray& document);

/// A write of the clip's sidecar not yet recorded; none when there is none.
std::optional<SidecarIntent> fetchIntent(db::Connection& db, const QUuid& assetID);
/// Records, before the file is put in place, what a write is about to put there.
void intend(db::Connection& db, const SidecarIntent& intent);
/// The write was recorded (or the file is known otherwise): its intent goes.
void dropIntent(db::Connection& db, const QUuid& assetID);
/// The recorded document; none when the bytes no longer decode.
std::optional<SidecarDocument> documentOf(const SidecarRecord& record);

} // namespace SidecarRecords

} // namespace vt
