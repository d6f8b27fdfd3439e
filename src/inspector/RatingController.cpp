#include "inspector/RatingController.h"

#include "platform/Logging.h"
#include "ui/ActionOutcome.h"

namespace vt {

RatingController::RatingController(LibraryRepository repository, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
{
}

RatingController::~RatingController() = default;

void RatingController::setRating(const QList<QUuid>& assetIDs, std::optional<int> rating)
{
    m_tasks.start([this, repository = m_repository, ids = assetIDs, rating](TaskToken token) -> QCoro::Task<void> {
        std::optional<QString> error;
        try {
            QCoro::Task<SidecarOutcome> write = repository.setRating(rating ? std::optional<qint64>(*rating) : std::nullopt, ids);
            const SidecarOutcome outcome = co_await write;
            error = ActionOutcome::report(log::inspector, "Setting the rating", outcome);
        } catch (...) {
            error = ActionOutcome::report(log::inspector, "Setting the rating", std::current_exception());
        }
        if (token)
            Q_EMIT ratingWritten(error);
    });
}

} // namespace vt
