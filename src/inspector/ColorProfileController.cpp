#include "inspector/ColorProfileController.h"

#include "platform/Logging.h"
#include "ui/ActionOutcome.h"

namespace vt {

ColorProfileController::ColorProfileController(LibraryRepository repository, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
{
}

ColorProfileController::~ColorProfileController() = default;

void ColorProfileController::setProfile(const QList<QUuid>& assetIDs, const std::optional<QString>& profile)
{
    m_tasks.start([this, writer = m_repository, ids = assetIDs, profile](TaskToken token) -> QCoro::Task<void> {
        std::optional<QString> error;
        try {
            QCoro::Task<SidecarOutcome> write = writer.updateCapture(profile, ids);
            const SidecarOutcome outcome = co_await write;
            error = ActionOutcome::report(log::inspector, "Setting the colour profile", outcome);
        } catch (...) {
            error = ActionOutcome::report(log::inspector, "Setting the colour profile", std::current_exception());
        }
        if (token)
            Q_EMIT profileWritten(error);
    });
}

} // namespace vt
