/*
 * Builds a highlight marker, remembers its id in m_made and hands it to the review edits. Results
 * come back through writeStarted and writeEnded, where the id tells markers made here from others
 * in edits that may be shared. m_running follows single writes by serial, while m_made keeps a
 * marker through its waiting, so that a later try is still recognised.
 */
#include "inspector/ClipPreviewController.h"

#include "catalogue/AssetReview.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vt {

ClipPreviewController::ClipPreviewController(LibraryRepository repository, PendingReviewEdits* edits, QObject* parent)
    : QObject(parent)
    , m_ownEdits(edits ? nullptr : std::make_unique<PendingReviewEdits>(std::move(repository)))
    , m_edits(edits ? edits : m_ownEdits.get())
{
    const auto ours = [this](const PendingReviewEdits::Edit& edit) {
        return edit.part == SidecarPart::markers && edit.marker && m_made.contains(edit.markerID);
    };
    connect(m_edits, &PendingReviewEdits::writeStarted, this, [this, ours](const PendingReviewEdits::Edit& edit) {
        if (ours(edit))
            m_running.insert(edit.serial);
    });
    connect(m_edits, &PendingReviewEdits::writeEnded, this,
            [this, ours](const PendingReviewEdits::Edit& edit, const std::optional<QString>& failure, bool stored, bool waits) {
                if (!ours(edit))
                    return;
                // Taken out even when the edit goes on waiting, so isWriting() does not count the
                // time between tries.
                m_running.remove(edit.serial);
                if (waits) {
                    // Said once: its later tries change nothing of it.
                    if (!std::exchange(m_made[edit.markerID], true))
                        Q_EMIT markerWaiting();
                    return;
                }
                m_made.remove(edit.markerID);
                // The marker's final result: stored reports success, with any sidecar failure
                // attached; a failure alone reports an error; neither stays silent.
                if (stored)
                    Q_EMIT markerAdded(failure);
                else if (failure)
                    Q_EMIT markerFailed(*failure);
            });
}

ClipPreviewController::~ClipPreviewController() = default;

void ClipPreviewController::markMoment(const QUuid& assetID, double seconds)
{
    // Must come before the clamp below, since std::max would let a NaN through.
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
    m_made.insert(marker.id, false);
    // The id is already in m_made, so the write is recognised even if writeStarted arrives during
    // this call.
    m_edits->addMarker(marker);
}

} // namespace vt
