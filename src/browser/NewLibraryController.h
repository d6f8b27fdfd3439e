#pragma once

#include "catalogue/LibraryRepository.h"
#include "scanning/VolumeInspector.h"
#include "platform/TaskScope.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

namespace vt {

class Dialogs;
class ScanCoordinator;

/// The new-library sheet's workflow without its widgets: the folder the user picks, the
/// inspection of its volume (off the main thread, a later pick dropping an earlier one), and
/// the creation: bookmark the folder, write the volume and library rows in one transaction
/// (a folder that is, contains or lies inside a live library's folder is refused), ask the
/// scan coordinator for the first scan. Once the rows are written the scan is asked for even
/// when the controller has gone; what it tells reaches the sheet only while it lives.
/// Main thread only.
class NewLibraryController final : public QObject {
    Q_OBJECT
public:
    /// How long the folder's bookmark and paths may take before the creation gives up.
    static constexpr std::chrono::seconds prepareTimeout{10};

    /// `coordinator` may be null: the library is then created without a scan. The picker
    /// opens over `dialogParent`, which must outlive the controller.
    NewLibraryController(LibraryRepository repository, ScanCoordinator* coordinator, Dialogs& dialogs,
                         QWidget* dialogParent = nullptr, QObject* parent = nullptr);
    ~NewLibraryController() override;

    /// Where the folder picker opens: the user's Videos folder where there is one, else home.
    static QString startFolder();

    const std::optional<QString>& folder() const { return m_folder; }
    const std::optional<VolumeInspector::Info>& volumeInfo() const { return m_volumeInfo; }
    bool isCreating() const { return m_creating; }
    /// Whether the picker is open.
    bool isPicking() const { return m_picking; }

    /// Asks for a folder; nothing while the picker is open or a creation runs.
    void pickFolder();
    /// Takes `folder` (cleaned) as the library's and inspects its volume.
    void setFolder(const QString& folder);
    /// Creates the library `name` over the folder; it stays creating after a success.
    void create(const QString& name);

Q_SIGNALS:
    /// A folder was taken (the volume is not known yet).
    void folderChanged(const QString& folder);
    /// The folder's volume is known.
    void volumeInspected();
    /// The library is stored and its scan asked for.
    void created();
    /// The creation failed, with the text for the user; another may start.
    void creationFailed(const QString& message);

private:
    LibraryRepository m_repository;
    QPointer<ScanCoordinator> m_coordinator;
    Dialogs& m_dialogs;
    QWidget* m_dialogParent = nullptr;

    std::optional<QString> m_folder;
    std::optional<VolumeInspector::Info> m_volumeInfo;
    bool m_creating = false;
    bool m_picking = false;

    TaskScope m_tasks;
    ViewTask m_inspection;
};

} // namespace vt
