/*
 * Sends a rating for a set of clips to the catalogue by one of two routes and reports the end of
 * either through ratingWritten. With kept edits at hand the rating goes to them; otherwise a task
 * of the controller awaits writeRating(), which is static and so works without a controller.
 */
#include "inspector/RatingController.h"

#include "platform/Logging.h"
#include "ui/PendingReviewEdits.h"

#include <QFuture>

namespace vt {

RatingController::RatingController(LibraryRepository repository, PendingReviewEdits* edits, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_edits(edits)
{
}

RatingController::~RatingController() = default;

void RatingController::setRating(const QList<QUuid>& assetIDs, std::optional<int> rating)
{
    // The guarded pointer turns null once the kept edits are destroyed, so ratings after that take
    // the direct route below.
    if (m_edits) {
        // Told only while the controller lives.
        m_edits->rateClips(assetIDs, rating).then(this, [this](const PendingReviewEdits::Outcome& outcome) {
            Q_EMIT ratingWritten(outcome.shownFailure(), outcome.stored);
        });
        return;
    }
    m_tasks.start([this, repository = m_repository, ids = assetIDs, rating](TaskToken token) -> QCoro::Task<void> {
        QCoro::Task<WriteOutcome<SidecarOutcome>> write = writeRating(repository, ids, rating, log::inspector);
        const WriteOutcome<SidecarOutcome> written = co_await write;
        // Tested after the wait, as the controller may be gone by then; the coroutine works on its
        // own copies and touches `this` only here.
        if (token)
            Q_EMIT ratingWritten(written.failure, written.stored());
    });
}

QCoro::Task<WriteOutcome<SidecarOutcome>> RatingController::writeRating(LibraryRepository repository, QList<QUuid> assetIDs,
                                                                        std::optional<int> rating, QMessageLogger::CategoryFunction category)
{
    return reportedWrite(category, "Setting the rating", [repository = std::move(repository), assetIDs = std::move(assetIDs), rating] {
        return repository.setRating(rating ? std::optional<qint64>(*rating) : std::nullopt, assetIDs);
    });
}

} // namespace vt
