#include "browser/NewLibraryController.h"

#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/SecurityScopedAccess.h"
#include "scanning/BlockingCheck.h"
#include "scanning/NewLibrary.h"
#include "scanning/ScanCoordinator.h"
#include "ui/Dialogs.h"
#include "ui/ReportedTask.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vt {
namespace {

// What the creation prepares off the main thread: the records with the
// folder's bookmark, and the paths to check for overlaps; or why it failed.
struct Prepared {
    std::optional<NewLibrary> records;
    QStringList folderPaths;
    QString failure;
};

Prepared prepare(const QString& folder, const QString& name, const VolumeInspector::Info& volume)
{
    Prepared prepared;
    try {
        prepared.records = NewLibrary::make(folder, name, volume, QDateTime::currentDateTimeUtc());
        prepared.folderPaths = NewLibrary::comparablePaths(folder);
    } catch (const std::exception& error) {
        prepared.records.reset();
        prepared.failure = describe(error);
    }
    return prepared;
}

} // namespace

NewLibraryController::NewLibraryController(LibraryRepository repository, ScanCoordinator* coordinator, Dialogs& dialogs,
                                           QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_coordinator(coordinator)
    , m_dialogs(dialogs)
    , m_dialogParent(dialogParent)
{
}

NewLibraryController::~NewLibraryController() = default;

QString NewLibraryController::startFolder()
{
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && videos != QDir::homePath() && QFileInfo(videos).isDir())
        return videos;
    return QDir::homePath();
}

void NewLibraryController::pickFolder()
{
    if (m_creating || m_picking)
        return;
    m_picking = true;
    m_tasks.start([this](TaskToken token) -> QCoro::Task<void> {
        QCoro::Task<std::optional<QString>> asking =
            m_dialogs.chooseFolder(m_dialogParent, tr("Choose the folder Vellumtrove should watch."), startFolder(), tr("Select Folder"));
        const std::optional<QString> chosen = co_await asking;
        if (!token)
            co_return;
        m_picking = false;
        if (chosen && !chosen->isEmpty() && !m_creating)
            setFolder(*chosen);
    });
}

void NewLibraryController::setFolder(const QString& folder)
{
    const QString path = QDir::cleanPath(folder);
    m_folder = path;
    // The volume is inspected off the main thread (a dead share must not
    // freeze the sheet); a later pick drops an earlier inspection.
    m_volumeInfo.reset();
    m_inspection.restart([this, path](TaskToken token) -> QCoro::Task<void> {
        QCoro::Task<VolumeInspector::Info> inspecting = VolumeInspector::inspectInBackground(path);
        const VolumeInspector::Info info = co_await inspecting;
        if (!token)
            co_return;
        m_volumeInfo = info;
        Q_EMIT volumeInspected();
    });
    Q_EMIT folderChanged(path);
}

void NewLibraryController::create(const QString& name)
{
    if (!m_folder || m_creating)
        return;
    m_creating = true;

    const QString folder = *m_folder;
    const std::optional<VolumeInspector::Info> knownVolume = m_volumeInfo;
    const AppDatabase database = m_repository.database;
    const QPointer<ScanCoordinator> coordinator = m_coordinator;
    // Once the rows are written the scan is asked for, even if the controller has gone meanwhile.
    m_tasks.start([this, folder, name, knownVolume, database, coordinator](TaskToken token) -> QCoro::Task<void> {
        const auto fail = [this, &token](const QString& message) {
            if (!token)
                return;
            m_creating = false;
            Q_EMIT creationFailed(message);
        };
        VolumeInspector::Info volume;
        if (knownVolume) {
            volume = *knownVolume;
        } else {
            QCoro::Task<VolumeInspector::Info> inspecting = VolumeInspector::inspectInBackground(folder);
            volume = co_await inspecting;
        }
        // A folder on a share that stopped answering must not leave the sheet creating for ever.
        std::function<Prepared()> work = [folder, name, volume] { return prepare(folder, name, volume); };
        QCoro::Task<std::optional<Prepared>> preparing = BlockingCheck::run<Prepared>(std::move(work), prepareTimeout);
        const std::optional<Prepared> outcome = co_await preparing;
        Prepared prepared;
        if (outcome)
            prepared = *outcome;
        else
            prepared.failure = SecurityScopedAccess::AccessError::bookmarkCreationFailed(tr("The folder did not answer in time.")).description();
        if (!prepared.records) {
            fail(prepared.failure);
            co_return;
        }
        const NewLibrary records = *prepared.records;
        // An overlap with a live library speaks for itself; the catalogue's own failure is logged
        // and shown as one plain sentence.
        QCoro::Task<WriteOutcome<std::monostate>> writing = reportedWrite(
            log::browser, "Adding a library", [records, database, folderPaths = prepared.folderPaths] { return records.store(database, folderPaths); });
        const WriteOutcome<std::monostate> written = co_await writing;
        if (!written.stored()) {
            fail(written.failure.value_or(QString()));
            co_return;
        }
        if (coordinator)
            coordinator->scan(records.library);
        if (token)
            Q_EMIT created();
    });
}

} // namespace vt
