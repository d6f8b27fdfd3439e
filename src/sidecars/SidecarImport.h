#pragma once

#include "catalogue/Asset.h"
#include "catalogue/ClipEditFollowUp.h"
#include "sidecars/SidecarDocument.h"

#include <QDateTime>
#include <QHash>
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

/// The counts of the tags whose links imports changed, brought up to date at
/// the end of a batch of imports in one write: while a batch is open on this
/// thread, apply() notes each tag's links gained and lost by live clips
/// instead of recounting the tag, and recount() adds them to the tags' counts.
/// A batch so costs what its own links do: recounting a tag every clip holds
/// counts over every clip, once a batch, and a scan taking in thousands of
/// sidecars in many batches would grow with the square of their number.
class RecountBatch {
public:
    RecountBatch();
    /// Changes left unapplied are dropped: only a write that rolls back ends so.
    ~RecountBatch();
    RecountBatch(const RecountBatch&) = delete;
    RecountBatch& operator=(const RecountBatch&) = delete;

    /// Adds the changes noted since the last call to the tags' counts, inside
    /// the caller's write; a batch opened inside another hands them to that
    /// one instead (one per clip in a savepoint of its own, say, so a clip
    /// rolled back leaves none).
    void recount(db::Connection& db);

private:
    friend void apply(db::Connection&, const SidecarDocument&, const Asset&, SidecarParts, const std::optional<QDateTime>&);
    QHash<QUuid, qint64> m_change;
    RecountBatch* m_outer = nullptr;
};

} // namespace SidecarImport

} // namespace vt
