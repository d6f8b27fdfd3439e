#include "browser/SaveCollectionController.h"

#include "platform/Error.h"
#include "platform/Logging.h"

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
        QString error;
        try {
            QCoro::Task<void> writing = repository.saveCollection(collection);
            co_await writing;
        } catch (...) {
            error = describe(std::current_exception());
            qCWarning(log::browser, "Saving a collection failed: %s", qUtf8Printable(error));
            if (error.isEmpty())
                error = tr("The catalogue did not accept the change.");
        }
        if (!token)
            co_return;
        m_isSaving = false;
        Q_EMIT finished(collection, error);
    });
    return true;
}

} // namespace vt
