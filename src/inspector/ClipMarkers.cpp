#include "inspector/ClipMarkers.h"

namespace vt {

ClipMarkers::ClipMarkers(LibraryRepository repository, QUuid assetID, Clock& clock, PendingReviewEdits* edits, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_ownEdits(edits ? nullptr : std::make_unique<PendingReviewEdits>(m_repository, clock))
    , m_edits(edits ? edits : m_ownEdits.get())
    , m_assetID(assetID)
    , m_query(clock)
{
    const auto ours = [this](const PendingReviewEdits::Edit& edit) { return edit.assetID == m_assetID && edit.part == SidecarPart::markers; };
    connect(m_edits, &PendingReviewEdits::writeStarted, this, [this, ours](const PendingReviewEdits::Edit& edit) {
        if (ours(edit))
            m_removing.insert(edit.serial);
    });
    connect(m_edits, &PendingReviewEdits::writeEnded, this,
            [this, ours](const PendingReviewEdits::Edit& edit, const std::optional<QString>& failure, bool stored, bool) {
                if (!ours(edit))
                    return;
                m_removing.remove(edit.serial);
                Q_EMIT removalEnded(failure, stored);
            });
    m_query.start(
        m_repository.database.pool, [assetID](db::Connection& db) { return LibraryRepository::markers(db, assetID); },
        [this](const QList<AssetMarker>& markers) {
            m_markers = markers;
            Q_EMIT markersChanged();
        });
}

ClipMarkers::~ClipMarkers() = default;

void ClipMarkers::remove(const AssetMarker& marker)
{
    // The catalogue holds the removal even when a sidecar failed; that one is written again later.
    m_edits->removeMarker(m_assetID, marker.id);
}

} // namespace vt
