#include "inspector/RatingController.h"

#include "platform/Logging.h"
#include "ui/ReportedTask.h"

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
        QCoro::Task<WriteOutcome<SidecarOutcome>> write = reportedWrite(log::inspector, "Setting the rating", [&] {
            return repository.setRating(rating ? std::optional<qint64>(*rating) : std::nullopt, ids);
        });
        const WriteOutcome<SidecarOutcome> written = co_await write;
        if (token)
            Q_EMIT ratingWritten(written.failure);
    });
}

} // namespace vt
