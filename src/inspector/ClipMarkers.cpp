#include "inspector/ClipMarkers.h"

#include "platform/Logging.h"
#include "ui/ReportedTask.h"

namespace vt {

ClipMarkers::ClipMarkers(LibraryRepository repository, QUuid assetID, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_assetID(assetID)
    , m_query(clock)
{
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
    m_tasks.start([this, repository = m_repository, id = m_assetID, markerID = marker.id](TaskToken token) -> QCoro::Task<void> {
        // The catalogue holds the removal even when a sidecar failed; that one is written again later.
        QCoro::Task<WriteOutcome<SidecarOutcome>> removal =
            reportedWrite(log::inspector, "Removing a marker", [&] { return repository.removeMarker(markerID, id); });
        const WriteOutcome<SidecarOutcome> removed = co_await removal;
        if (token)
            Q_EMIT removalEnded(removed.failure, removed.stored());
    });
}

} // namespace vt
