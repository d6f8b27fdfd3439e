#pragma once

#include "catalogue/ClipEditFollowUp.h"
#include "catalogue/ClipPartTimes.h"
#include "sidecars/SidecarDocument.h"

#include <QDateTime>

#include <optional>

namespace vt {

/// How a sidecar without a lineage (written by an earlier version of the
/// program, or by another program) that changed outside the program since this catalogue last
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
    /// Where the work both hold comes from, when it is not the catalogue's
    /// lineage as it stands: the catalogue takes it in with the work.
    std::optional<ClipLineage> lineage;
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
/// - another part both changed is settled by that part's own time of change
///   here (`changedHere`): the catalogue keeps it when it changed in a later
///   second than the file's writing, else the file's is taken; a part never
///   changed here takes the file's; an edited one stays the catalogue's.
///   With no record, every differing part counts as changed on both sides,
///   lists as a whole but an edited one, which keeps its items and takes in
///   the file's (nothing is known to have come off there), and one changed
///   here within the second the file was written, which loses no item.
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
                              const SidecarDocument& file, const ClipPartTimes& changedHere, SidecarParts edited = {});

/// Whether two documents hold the same work in `parts` (tags as sets, markers
/// in any order, empty notes as none).
bool sameSidecarWork(const SidecarDocument& a, const SidecarDocument& b, SidecarParts parts = allSidecarParts);

} // namespace vt
