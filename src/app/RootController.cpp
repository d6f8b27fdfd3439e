/*
 * Runs two long commands as coroutines that may outlive the controller: one builds a backup of the
 * catalogue and saves it, the other picks the reachable libraries and has them read again once the
 * user agrees. Each public entry point passes a token of the controller's task scope to a private
 * coroutine, which consults it after waiting, before it uses the controller again. The export
 * copies what it needs before its first wait and runs on without the controller, while the re-read
 * stops. The re-read leaves its result in two members, which the confirmation's text and the final
 * step both read.
 */
#include "app/RootController.h"

#include "app/AppEnvironment.h"
#include "catalogue/CatalogExport.h"
#include "platform/Error.h"
#include "platform/Logging.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/ScanCoordinator.h"
#include "ui/ActionOutcome.h"
#include "ui/Dialogs.h"
#include "ui/PlainText.h"
#include "ui/ReportedTask.h"

#include <QDir>
#include <QSaveFile>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace vt {
namespace {

// Writes the whole file under a temporary name and renames it into place, so
// the chosen place holds either its old content or the complete backup.
// Runs off the main thread; the error's text, or none.
std::optional<QString> writeAtomically(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file, and only commit() puts it at the path. Leaving by an
    // earlier return drops the temporary file and keeps what was there before.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // A short write, such as on a full disk, counts as a failure just as -1 does. The error text
    // is taken before cancelWriting(), while it still describes the write.
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    // Buffered data may first reach the disk here, so a file whose write() succeeded can still
    // fail at this step.
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace

RootController::RootController(AppEnvironment& environment, Dialogs& dialogs, Options options, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
    , m_dialogs(dialogs)
    , m_options(std::move(options))
{
}

// m_tasks is declared last and so is destroyed first, before the members that its tasks read.
RootController::~RootController() = default;

void RootController::startExport()
{
    m_tasks.start([this](TaskToken token) { return exportCatalog(token); });
}

void RootController::startMetadataRefresh()
{
    m_tasks.start([this](TaskToken token) { return confirmMetadataRefresh(token); });
}

QCoro::Task<void> RootController::exportCatalog()
{
    // The token is passed by value, so the coroutine's frame keeps its own copy after this call
    // returns.
    return exportCatalog(m_tasks.token());
}

QCoro::Task<void> RootController::confirmMetadataRefresh()
{
    return confirmMetadataRefresh(m_tasks.token());
}

// Touches the controller only while the token is current: the dialogs outlive it.
QCoro::Task<void> RootController::exportCatalog(TaskToken token)
{
    if (!m_environment.database())
        co_return;
    // From here to the end the export uses these locals instead of members, because the controller
    // may be gone after any co_await. A new step that needs a member should copy it here first.
    Dialogs& dialogs = m_dialogs;
    QWidget* const parent = m_options.dialogParent;
    // Evaluated anew for each dialog. The parent is only promised to outlive the controller, so
    // once the token has lapsed the dialog gets no parent rather than a pointer that may dangle.
    const auto dialogParent = [token, parent] { return token ? parent : nullptr; };
    const AppDatabase database = *m_environment.database();
    // One instant for both the document and the proposed name.
    const QDateTime exportedAt = m_options.now ? m_options.now() : QDateTime::currentDateTime();

    // A failure says why in an alert, beside the beep.
    auto tellFailure = [&dialogs, &dialogParent](QString message) -> QCoro::Task<void> {
        // This lambda is itself a coroutine and reaches its captures through the closure, so the
        // closure must outlive each call. It does, as the export awaits every call before it
        // returns.
        dialogs.beep();
        Dialogs::Alert alert;
        alert.style = Dialogs::AlertStyle::warning;
        alert.title = tr("The catalogue couldn't be exported");
        alert.message = std::move(message);
        alert.buttons = {tr("OK")};
        QCoro::Task<int> showing = dialogs.alert(dialogParent(), alert);
        co_await showing;
    };

    QCoro::Task<ReadOutcome<QByteArray>> building = reportedRead(log::app, "Building the catalogue export",
                                                                 [database, exportedAt] { return CatalogExport::exportData(database, exportedAt); });
    const ReadOutcome<QByteArray> built = co_await building;
    if (!built.value) {
        QCoro::Task<void> telling = tellFailure(built.failure.value_or(QString()));
        co_await telling;
        co_return;
    }
    const QByteArray document = *built.value;

    Dialogs::SaveRequest request;
    request.title = tr("Export Catalog");
    request.message = tr("Saves your libraries, tags and colour decisions as a JSON backup.");
    request.proposedName = CatalogExport::defaultFileName(exportedAt);
    request.nameFilter = tr("JSON (*.json)");
    request.suffix = QStringLiteral("json");
    QCoro::Task<std::optional<QString>> asking = dialogs.chooseSaveLocation(dialogParent(), request);
    const std::optional<QString> chosen = co_await asking;
    // No path, or an empty one, ends the export without an alert and with nothing written.
    if (!chosen || chosen->isEmpty())
        co_return;

    const QString path = *chosen;
    // The worker gets its own copies of path and bytes, so it shares no state with the controller.
    // Awaiting the future keeps the main thread free during the write.
    QFuture<std::optional<QString>> writing = QtConcurrent::run([path, document] { return writeAtomically(path, document); });
    const std::optional<QString> failure = co_await writing;
    // The alert fills %1 and %2 in a single arg() call, so a path that itself contains "%2" is
    // shown as it is. Two chained calls would put the error text into the path.
    if (failure) {
        qCCritical(log::app, "Writing the catalogue export to %s failed: %s", qUtf8Printable(path), qUtf8Printable(*failure));
        // The path is the user's own text: shown on a line of its own, plainly.
        QCoro::Task<void> telling = tellFailure(tr("Vellumtrove couldn't write the backup to:\n%1\n\n%2").arg(QDir::toNativeSeparators(path), *failure));
        co_await telling;
        co_return;
    }
    // The backup is saved whether or not a file manager shows it; one that does not is logged.
    QCoro::Task<bool> revealing = dialogs.reveal(path);
    co_await revealing;
}

// Ends at the first wait after which the controller is gone.
QCoro::Task<void> RootController::confirmMetadataRefresh(TaskToken token)
{
    if (!m_environment.repository())
        co_return;
    Dialogs& dialogs = m_dialogs;
    QCoro::Task<ReadOutcome<QList<Library>>> reading = reportedRead(
        log::app, "Reading the libraries to re-read", [repository = *m_environment.repository()] { return repository.liveLibraries(); });
    const ReadOutcome<QList<Library>> read = co_await reading;
    if (!token)
        co_return;
    const QList<Library> libraries = read.value.value_or(QList<Library>());
    const std::optional<QString> readFailure = read.failure;

    const LibrarySelection selection = m_options.selection ? m_options.selection() : LibrarySelection::all();
    QList<Library> scope;
    // A chosen library that is no longer among the live ones leaves the scope empty, which is
    // refused below. Any other kind of selection covers all live libraries.
    if (selection.kind == LibrarySelection::Kind::library) {
        for (const Library& library : libraries) {
            if (library.id == selection.id)
                scope.append(library);
        }
    } else {
        scope = libraries;
    }

    // The reason comes by reference and may be a temporary of the caller's, so it is copied into
    // the alert before the first wait and must not be read after it.
    auto refuse = [&](const QString& reason) -> QCoro::Task<void> {
        Dialogs::Alert alert;
        alert.style = Dialogs::AlertStyle::warning;
        alert.title = tr("Vellumtrove can't re-read metadata right now");
        alert.message = reason;
        alert.buttons = {tr("OK")};
        QCoro::Task<int> showing = dialogs.alert(m_options.dialogParent, alert);
        co_await showing;
    };
    // Tested before the empty scope: a failed read also gives an empty list, and the user would be
    // told that there are no libraries.
    if (readFailure) {
        QCoro::Task<void> refusing = refuse(*readFailure);
        co_await refusing;
        co_return;
    }
    if (scope.isEmpty()) {
        QCoro::Task<void> refusing = refuse(tr("There are no libraries to read yet."));
        co_await refusing;
        co_return;
    }

    // Only a library known to be unreachable counts as disconnected.
    const LibraryAvailability* availability = m_environment.availability();
    QList<Library> online;
    for (const Library& library : std::as_const(scope)) {
        // A library with no entry counts as reachable through the default of true, and without an
        // availability service all of them do.
        const bool offline = availability && availability->reachable().value(library.id, true) == false;
        if (!offline)
            online.append(library);
    }
    if (online.isEmpty()) {
        QCoro::Task<void> refusing =
            refuse(tr("The clips have to be reachable to be read again. Connect the drive or share and try once more."));
        co_await refusing;
        co_return;
    }
    // Set only once no refusal is left, so a refused attempt keeps the earlier values, while a
    // cancelled one has already replaced them. With three libraries in scope and one offline, two
    // are targets and the count is 1.
    m_refreshTargets = online;
    m_offlineTargetCount = int(scope.size() - online.size());

    Dialogs::Alert confirm;
    confirm.style = Dialogs::AlertStyle::informational;
    confirm.title = m_refreshTargets.size() == 1
                        ? tr("Re-read metadata for “%1”?").arg(PlainText::name(m_refreshTargets.constFirst().name))
                        : tr("Re-read metadata for %Ln libraries?", nullptr, int(m_refreshTargets.size()));
    const QString message = tr("Every catalogued clip is read again and its camera, lens and colour information updated. "
                               "Your tags and anything you set by hand are kept, and nothing is written to your clips.");
    confirm.message = m_offlineTargetCount < 1
                          ? message
                          : message + QLatin1Char(' ') + tr("%Ln libraries aren't connected and are left out.", nullptr, m_offlineTargetCount);
    confirm.buttons = {tr("Re-read Metadata"), tr("Cancel")};
    QCoro::Task<int> confirming = dialogs.alert(m_options.dialogParent, confirm);
    const int answer = co_await confirming;
    // 0 is the position of "Re-read Metadata" in the buttons above. The token is tested first
    // because the call reads members.
    if (token && answer == 0)
        performMetadataRefresh();
}

void RootController::performMetadataRefresh()
{
    // Without a coordinator nothing happens, and before any confirmation the target list is empty,
    // so a direct call does nothing either.
    ScanCoordinator* coordinator = m_environment.scanCoordinator();
    if (!coordinator)
        return;
    for (const Library& library : std::as_const(m_refreshTargets))
        coordinator->rereadMetadata(library);
}

} // namespace vt
