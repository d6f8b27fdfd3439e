/*
 * Runs the two catalogue changes as coroutines, each started through m_tasks with a token that is
 * tested before the controller is used after a wait. Removing a library passes through a question,
 * the stop of its scan, the catalogue write, the clearing of cached media and then the signals;
 * deleting a collection is a write alone. Both hand a failed write to the same alert. What a flow
 * needs after a wait is copied into its own frame first.
 */
#include "browser/SidebarController.h"

#include "ingest/MediaCacheManager.h"
#include "platform/Logging.h"
#include "scanning/ScanCoordinator.h"
#include "ui/Dialogs.h"
#include "ui/PlainText.h"
#include "ui/ReportedTask.h"

namespace vt {

SidebarController::SidebarController(Services services, QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(services.repository))
    , m_scans(services.scans)
    , m_mediaCache(services.mediaCache)
    , m_dialogs(services.dialogs)
    , m_dialogParent(dialogParent)
{
}

SidebarController::~SidebarController() = default;

void SidebarController::removeLibrary(const Library& library)
{
    // The flow takes the library by value, so its frame owns a copy and the caller's reference may
    // end as soon as this returns.
    m_tasks.start([this, library](TaskToken token) { return removeLibraryFlow(library, token); });
}

void SidebarController::deleteCollection(const SmartCollection& collection)
{
    m_tasks.start([this, collection](TaskToken token) { return deleteCollectionFlow(collection, token); });
}

// A change that failed says so in an alert. Only while the controller lives.
QCoro::Task<void> SidebarController::tellFailure(QString title, QString message)
{
    // Uses m_dialogs without a null test and reads members through `this`, so callers check both
    // the dialogs and the token before starting it.
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.title = std::move(title);
    alert.message = std::move(message);
    alert.buttons = {tr("OK")};
    QCoro::Task<int> showing = m_dialogs->alert(m_dialogParent, alert);
    co_await std::move(showing);
}

// Once confirmed, the removal outlives the controller: past the question it holds values
// only, and touches the controller while the token is current.
QCoro::Task<void> SidebarController::removeLibraryFlow(Library library, TaskToken token)
{
    // Copied before the first wait, because `this` may be gone when the coroutine resumes. The two
    // QPointers turn null by themselves if the scanner or the cache is destroyed meanwhile.
    Dialogs* const dialogs = m_dialogs;
    const LibraryRepository repository = m_repository;
    const QPointer<ScanCoordinator> scans = m_scans;
    const QPointer<MediaCacheManager> mediaCache = m_mediaCache;
    // Without dialogs there is no question, and the removal goes straight ahead.
    if (dialogs) {
        Dialogs::Alert confirm;
        confirm.style = Dialogs::AlertStyle::warning;
        confirm.title = tr("Remove “%1” from Vellumtrove?").arg(PlainText::name(library.name));
        confirm.message = tr("Its clips leave the catalogue, with their tags, ratings, notes and previews. "
                             "The files in the folder are not touched.");
        confirm.buttons = {tr("Remove Library"), tr("Cancel")};
        // Removing cannot be undone: Return cancels, and removing takes a click.
        confirm.defaultButton = 1;
        QCoro::Task<int> asking = dialogs->alert(m_dialogParent, confirm);
        const int answer = co_await std::move(asking);
        // The answer is the position in `buttons`: 0 is Remove Library, 1 is Cancel. A controller
        // that went away while the question was open also ends the flow here, before anything has
        // changed and with neither signal sent.
        if (answer != 0 || !token)
            co_return;
    }

    // The job goes first, so that no scan writes for a library that is gone.
    if (scans)
        scans->cancel(library.id);
    // The lambda's references point at `repository` and `library` in this coroutine's frame, which
    // stays alive across the wait.
    QCoro::Task<WriteOutcome<QList<QUuid>>> removing =
        reportedWrite(log::browser, "Removing a library", [&] { return repository.removeLibrary(library.id); });
    const WriteOutcome<QList<QUuid>> removed = co_await std::move(removing);
    if (removed.failure) {
        // The library stays, and the user is told why.
        if (dialogs && token) {
            QCoro::Task<void> telling = tellFailure(tr("“%1” couldn't be removed").arg(PlainText::name(library.name)), *removed.failure);
            co_await std::move(telling);
        }
        // Tested again because the controller may have gone while the alert was open. After a
        // failure only removalEnded is sent, and the cached media is left alone.
        if (token)
            Q_EMIT removalEnded(library.id);
        co_return;
    }
    // The write's value lists the ids whose cached media goes. Clearing is awaited before the
    // signals, so listeners to libraryRemoved hear of it after the cache has finished.
    if (mediaCache) {
        QCoro::Task<void> clearing = mediaCache->removeCachedMedia(*removed.value);
        co_await std::move(clearing);
    }
    if (token) {
        Q_EMIT libraryRemoved(library.id);
        Q_EMIT removalEnded(library.id);
    }
}

QCoro::Task<void> SidebarController::deleteCollectionFlow(SmartCollection collection, TaskToken token)
{
    // A local copy, like the one in the removal, so that the write doesn't read the repository
    // through a controller that may be gone.
    const LibraryRepository repository = m_repository;
    QCoro::Task<WriteOutcome<std::monostate>> deleting =
        reportedWrite(log::browser, "Deleting a collection", [&] { return repository.deleteCollection(collection.id); });
    const WriteOutcome<std::monostate> deleted = co_await std::move(deleting);
    // Success is silent here: no signal follows, and a failure is told only if the controller and
    // its dialogs are still there.
    if (deleted.failure && token && m_dialogs) {
        QCoro::Task<void> telling = tellFailure(tr("“%1” couldn't be deleted").arg(PlainText::name(collection.name)), *deleted.failure);
        co_await std::move(telling);
    }
}

} // namespace vt
