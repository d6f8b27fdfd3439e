#pragma once

#include "catalogue/ClipEditFollowUp.h"
#include "catalogue/ClipLineage.h"
#include "sidecars/SidecarDocument.h"

#include <optional>

namespace vt {

/// How a clip's sidecar that changed outside the program since this catalogue
/// last wrote or read it comes together with the catalogue's work, by their
/// lineages (SidecarLook).
struct SidecarMerge {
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

/// Whether two documents hold the same work in `parts` (tags as sets, markers
/// in any order, empty notes as none).
bool sameSidecarWork(const SidecarDocument& a, const SidecarDocument& b, SidecarParts parts = allSidecarParts);

} // namespace vt
