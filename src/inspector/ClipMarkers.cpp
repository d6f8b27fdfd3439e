#include "inspector/ClipMarkers.h"

#include "platform/Logging.h"
#include "ui/ActionOutcome.h"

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
        std::optional<QString> error;
        try {
            QCoro::Task<SidecarOutcome> removal = repository.removeMarker(markerID, id);
            const SidecarOutcome outcome = co_await removal;
            // The catalogue holds the removal; a failed sidecar is written again later.
            error = ActionOutcome::report(log::inspector, "Removing a marker", outcome);
        } catch (...) {
            error = ActionOutcome::report(log::inspector, "Removing a marker", std::current_exception());
        }
        if (token)
            Q_EMIT removalEnded(error);
    });
}

} // namespace vt
