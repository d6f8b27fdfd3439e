#pragma once

#include "catalogue/Asset.h"
#include "catalogue/ClipEditFollowUp.h"
#include "sidecars/SidecarDocument.h"

#include <QDateTime>
#include <QSet>
#include <QUuid>

#include <optional>

namespace vt {

namespace db {
class Connection;
}

/// Taking a sidecar's work into the catalogue, inside the caller's write.
namespace SidecarImport {

/// Whether taking `parts` of the document changes the catalogue's rows of the
/// clip (tag links as the document's keys resolve, review, markers, profile).
bool changesCatalogue(db::Connection& db, const SidecarDocument& document, const Asset& asset, SidecarParts parts);

/// Makes the catalogue hold `parts` of the document for the clip: a tag list
/// replaces the clip's links (keys of no tag make new tags; an alias links its
/// tag), rating and notes replace the review, markers are replaced as a whole,
/// and a profile missing from the document clears a hand-set one. Recounts the
/// tags whose links changed (or leaves them to the RecountBatch open on this
/// thread) and stamps the clip changed, with the parts taken
/// as changed at the document's time (ClipPartTimes); `workedAt`, when given,
/// becomes the clip's time of last work.
void apply(db::Connection& db, const SidecarDocument& document, const Asset& asset, SidecarParts parts,
           const std::optional<QDateTime>& workedAt);

/// The time an import stamps on the clip's rows: the document's own, but never
/// later than now, so a wrong clock or a crafted file cannot hold off later
/// work on the clip.
QDateTime stampOf(const SidecarDocument& document);

/// The recount of the tags whose links imports changed, left to the end of a
/// batch of imports in one write: while a batch is open on this thread,
/// apply() notes those tags instead of recounting them, and recount() counts
/// each once. A scan taking in thousands of sidecars so costs one recount a
/// batch, not one a file (a tag every clip holds is counted over every clip).
class RecountBatch {
public:
    RecountBatch();
    /// Tags left uncounted are dropped: only a write that rolls back ends so.
    ~RecountBatch();
    RecountBatch(const RecountBatch&) = delete;
    RecountBatch& operator=(const RecountBatch&) = delete;

    /// Recounts the tags noted since the last call, inside the caller's write.
    void recount(db::Connection& db);

private:
    friend void apply(db::Connection&, const SidecarDocument&, const Asset&, SidecarParts, const std::optional<QDateTime>&);
    QSet<QUuid> m_touched;
    RecountBatch* m_outer = nullptr;
};

} // namespace SidecarImport

} // namespace vt
