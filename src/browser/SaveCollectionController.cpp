#include "browser/SaveCollectionController.h"

#include "platform/Logging.h"
#include "ui/ReportedTask.h"

namespace vt {

SaveCollectionController::SaveCollectionController(LibraryRepository repository, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
{
}

SaveCollectionController::~SaveCollectionController() = default;

bool SaveCollectionController::save(const SmartCollection& collection)
{
    // One row however often Save or Return is pressed: the first press holds
    // the sheet until its write has ended.
    if (m_isSaving)
        return false;
    m_isSaving = true;
    // Values only: the write ends on its own even when the sheet is closed meanwhile.
    m_tasks.start([this, repository = m_repository, collection](TaskToken token) -> QCoro::Task<void> {
        QCoro::Task<WriteOutcome<std::monostate>> writing =
            reportedWrite(log::browser, "Saving a collection", [repository, collection] { return repository.saveCollection(collection); });
        const WriteOutcome<std::monostate> written = co_await writing;
        if (!token)
            co_return;
        m_isSaving = false;
        Q_EMIT finished(collection, written.failure.value_or(QString()));
    });
    return true;
}

} // namespace vt
