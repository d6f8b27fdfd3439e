/*
 * Merges two sources into the list shown: the markers the live query last read, kept in m_stored,
 * and the clip's marker edits held by m_edits. A new read and a change of the edits both lead to
 * showMarkers(), which rebuilds from m_stored instead of patching the list shown. remove() only
 * hands the removal over; its progress comes back through writeStarted and writeEnded, which keep
 * m_removing.
 */
#include "inspector/ClipMarkers.h"

#include <algorithm>

namespace vt {

ClipMarkers::ClipMarkers(LibraryRepository repository, QUuid assetID, Clock& clock, PendingReviewEdits* edits, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_ownEdits(edits ? nullptr : std::make_unique<PendingReviewEdits>(m_repository, clock))
    , m_edits(edits ? edits : m_ownEdits.get())
    , m_assetID(assetID)
    , m_query(clock)
{
    // A marker added reports through whoever set it (the preview).
    const auto ours = [this](const PendingReviewEdits::Edit& edit) {
        return edit.assetID == m_assetID && edit.part == SidecarPart::markers && !edit.marker;
    };
    connect(m_edits, &PendingReviewEdits::changed, this, [this] { showMarkers(false); });
    connect(m_edits, &PendingReviewEdits::writeStarted, this, [this, ours](const PendingReviewEdits::Edit& edit) {
        if (ours(edit))
            m_removing.insert(edit.serial);
    });
    connect(m_edits, &PendingReviewEdits::writeEnded, this,
            [this, ours](const PendingReviewEdits::Edit& edit, const std::optional<QString>& failure, bool stored, bool) {
                if (!ours(edit))
                    return;
                // Taken out before the signal, so a slot that asks isRemoving() no longer counts
                // this write.
                m_removing.remove(edit.serial);
                Q_EMIT removalEnded(failure, stored);
            });
    m_query.start(
        m_repository.database.pool, [assetID](db::Connection& db) { return LibraryRepository::markers(db, assetID); },
        [this](const QList<AssetMarker>& markers) {
            m_stored = markers;
            showMarkers(true);
        });
}

ClipMarkers::~ClipMarkers() = default;

void ClipMarkers::showMarkers(bool read)
{
    QList<AssetMarker> markers = m_stored;
    for (const PendingReviewEdits::Edit& edit : m_edits->markerEdits(m_assetID)) {
        // Dropping the stored marker first keeps one that is both read and still among the edits
        // from showing twice. A removal carries no marker, so it stops at the drop.
        markers.removeIf([&](const AssetMarker& marker) { return marker.id == edit.markerID; });
        if (edit.marker)
            markers.append(*edit.marker);
    }
    // Markers from edits were appended at the end, so the order must be restored; at equal
    // positions the stable sort keeps stored ones ahead of them.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const AssetMarker& a, const AssetMarker& b) { return a.positionSeconds < b.positionSeconds; });
    // Edits of other clips also arrive here and leave this list equal, so they stay silent.
    if (!read && markers == m_markers)
        return;
    m_markers = markers;
    Q_EMIT markersChanged();
}

void ClipMarkers::remove(const AssetMarker& marker)
{
    // The catalogue holds the removal even when a sidecar failed; that one is written again later.
    m_edits->removeMarker(m_assetID, marker.id);
}

} // namespace vt
