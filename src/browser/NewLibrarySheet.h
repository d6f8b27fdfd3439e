#pragma once

#include "browser/NewLibraryController.h"
#include "catalogue/LibraryRepository.h"
#include "scanning/VolumeInspector.h"

#include <QDialog>

#include <optional>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vt {

class Dialogs;
class ElidedLabel;
class ScanCoordinator;

/// The sheet where a library comes into being: the user names it and picks a
/// folder, sees on which kind of storage the folder lies, and on "Create
/// Library" the sheet bookmarks the folder, writes the volume and the library
/// row in one transaction, asks the scan coordinator for the first scan and
/// closes. A folder that is, contains or lies inside a live library's folder
/// is refused. Failures show in a red line; while creating the sheet is
/// disabled and neither Escape nor Return acts. Main thread only.
class NewLibrarySheet : public QDialog {
    Q_OBJECT
public:
    /// `coordinator` may be null: the library is then created without a scan.
    NewLibrarySheet(LibraryRepository repository, ScanCoordinator* coordinator, Dialogs& dialogs, QWidget* parent = nullptr);
    ~NewLibrarySheet() override;

    /// The Storage line for a volume: its name and what kind of storage it is.
    static QString volumeLine(const VolumeInspector::Info& info);
    /// The symbol shown beside the Storage line.
    static QString volumeSymbol(VolumeKind kind);
    /// Where the folder picker opens: the user's Videos folder where there is one, else home.
    static QString startFolder();

    /// Whether "Create Library" may be pressed: a folder, a name that is more than
    /// blanks, and no creation running.
    bool canCreate() const;
    bool isCreating() const { return m_controller.isCreating(); }
    /// Whether the folder picker is open.
    bool isPicking() const { return m_controller.isPicking(); }
    const std::optional<QString>& pickedFolder() const { return m_controller.folder(); }
    const std::optional<VolumeInspector::Info>& volumeInfo() const { return m_controller.volumeInfo(); }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

    /// Asks for a folder ("Choose…").
    void pickFolder();
    /// Starts the creation ("Create Library") and returns at once.
    void createLibrary();

    /// Escape and "Cancel": closes without writing, except while creating.
    void reject() override;

private:
    void folderChosen(const QString& folder);
    void creationFailed(const QString& message);
    void updateState();

    NewLibraryController m_controller;
    std::optional<QString> m_errorMessage;

    QWidget* m_content;
    QFormLayout* m_form;
    QLineEdit* m_name;
    ElidedLabel* m_folder;
    QLabel* m_storageSymbol;
    QLabel* m_storageLine;
    QWidget* m_storageRow;
    QWidget* m_errorRow;
    QLabel* m_errorLine;
    QPushButton* m_choose;
    QPushButton* m_cancel;
    QPushButton* m_create;
};

} // namespace vt
