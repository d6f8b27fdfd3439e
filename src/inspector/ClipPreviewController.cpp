#include "inspector/ClipPreviewController.h"

#include "catalogue/AssetReview.h"
#include "platform/Logging.h"
#include "ui/ReportedTask.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace vt {

ClipPreviewController::ClipPreviewController(LibraryRepository repository, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
{
}

ClipPreviewController::~ClipPreviewController() = default;

void ClipPreviewController::markMoment(const QUuid& assetID, double seconds)
{
    if (!std::isfinite(seconds))
        return;

    AssetMarker marker;
    marker.id = QUuid::createUuid();
    marker.assetID = assetID;
    marker.positionSeconds = std::max(seconds, 0.0);
    marker.kind = QStringLiteral("highlight");
    marker.createdAt = QDateTime::currentDateTimeUtc();

    // The write runs to its end even when the controller goes away; only the
    // confirmation needs it. Not written: nothing to confirm, and the user is told why.
    m_tasks.start(reportedTask(
        log::inspector, "Adding a marker",
        [this, marker, repository = m_repository](TaskToken token) -> QCoro::Task<void> {
            QCoro::Task<void> write = repository.insertMarker(marker);
            co_await write;
            // The marker row stands; a sidecar that failed is written again later.
            QCoro::Task<WriteOutcome<SidecarOutcome>> refresh =
                reportedWrite(log::inspector, "Adding a marker", [&] { return repository.markersDidChange(marker.assetID); });
            const WriteOutcome<SidecarOutcome> refreshed = co_await refresh;
            if (token)
                Q_EMIT markerAdded(refreshed.failure);
        },
        [this](const QString& error) { Q_EMIT markerFailed(error); }));
}

} // namespace vt
