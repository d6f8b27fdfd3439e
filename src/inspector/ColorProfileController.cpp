/*
 * Carries a hand-made profile choice to the catalogue along one of two routes. With pending edits
 * present, the choice goes to them and a task awaits their outcome; otherwise a task writes
 * through its own copy of the repository. Both end in profileWritten, emitted only while the
 * task's token still holds.
 */
#include "inspector/ColorProfileController.h"

#include "platform/Logging.h"
#include "ui/PendingReviewEdits.h"
#include "ui/ReportedTask.h"

#include <QCoro/QCoroFuture>

namespace vt {

ColorProfileController::ColorProfileController(LibraryRepository repository, PendingReviewEdits* edits, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_edits(edits)
{
}

PendingReviewEdits* ColorProfileController::edits() const
{
    return m_edits;
}

ColorProfileController::~ColorProfileController() = default;

void ColorProfileController::setProfile(const QList<QUuid>& assetIDs, const std::optional<QString>& profile)
{
    if (m_edits) {
        QFuture<PendingReviewEdits::Outcome> kept = m_edits->setColorProfile(assetIDs, profile);
        m_tasks.start([this, kept](TaskToken token) -> QCoro::Task<void> {
            QFuture<PendingReviewEdits::Outcome> written = kept;
            co_await written;
            // A future that was cancelled can finish without a result, and reading one then would
            // be invalid, so the count is tested before result().
            if (!token || written.resultCount() == 0)
                co_return;
            const PendingReviewEdits::Outcome outcome = written.result();
            // A profile that waits shows as chosen; "Not saved yet" says the rest.
            Q_EMIT profileWritten(outcome.shownFailure(), outcome.stored);
        });
        return;
    }
    // The task keeps its own copies of the repository, the clips and the profile, because it may
    // outlast this object; `this` is touched only after the token is checked.
    m_tasks.start([this, writer = m_repository, ids = assetIDs, profile](TaskToken token) -> QCoro::Task<void> {
        QCoro::Task<WriteOutcome<SidecarOutcome>> write =
            reportedWrite(log::inspector, "Setting the colour profile", [&] { return writer.updateCapture(profile, ids); });
        const WriteOutcome<SidecarOutcome> written = co_await write;
        if (token)
            Q_EMIT profileWritten(written.failure, written.stored());
    });
}

} // namespace vt
