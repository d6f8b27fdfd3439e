#include "inspector/ColorProfileController.h"

#include "platform/Logging.h"
#include "ui/ReportedTask.h"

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
        QCoro::Task<WriteOutcome<SidecarOutcome>> write =
            reportedWrite(log::inspector, "Setting the colour profile", [&] { return writer.updateCapture(profile, ids); });
        const WriteOutcome<SidecarOutcome> written = co_await write;
        if (token)
            Q_EMIT profileWritten(written.failure, written.stored());
    });
}

} // namespace vt
