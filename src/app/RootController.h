#pragma once

#include "browser/LibrarySelection.h"
#include "catalogue/Library.h"
#include "platform/TaskScope.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <functional>

class QWidget;

namespace vt {

class AppEnvironment;
class Dialogs;

/// The main window's two catalogue-wide commands without its widgets: the export of the
/// whole catalogue as a JSON backup where the user chooses, and the metadata re-read, which
/// works out the libraries it covers (the shown library, else all; disconnected ones left
/// out), asks to confirm or says why it cannot, and asks the scan coordinator to re-read
/// them. Failures are logged and told in alerts. Main thread only.
class RootController final : public QObject {
    Q_OBJECT
public:
    struct Options {
        /// What the re-read covers: read when the libraries have been read. None: all clips.
        std::function<LibrarySelection()> selection;
        /// The export's instant; none: the current time.
        std::function<QDateTime()> now;
        /// Alerts and the save panel open over it; it must outlive the controller.
        QWidget* dialogParent = nullptr;
    };

    RootController(AppEnvironment& environment, Dialogs& dialogs, Options options, QObject* parent = nullptr);
    ~RootController() override;

    /// Starts the export as a task of the controller.
    void startExport();
    /// Starts the re-read's confirmation as a task of the controller.
    void startMetadataRefresh();
    /// Writes the whole catalogue as a JSON backup where the user chooses and shows it in the
    /// file manager. Runs to its end when the controller goes meanwhile.
    QCoro::Task<void> exportCatalog();
    /// Works out what a metadata re-read covers, then asks to confirm (and re-reads on
    /// confirmation) or says why it cannot. Ends at the next wait when the controller goes.
    QCoro::Task<void> confirmMetadataRefresh();
    /// Asks the scan coordinator to re-read each library the confirmation named.
    void performMetadataRefresh();
    /// The libraries the last confirmation covered, and how many were left out as disconnected.
    const QList<Library>& refreshTargets() const { return m_refreshTargets; }
    int offlineTargetCount() const { return m_offlineTargetCount; }

private:
    QCoro::Task<void> exportCatalog(TaskToken token);
    QCoro::Task<void> confirmMetadataRefresh(TaskToken token);

    AppEnvironment& m_environment;
    Dialogs& m_dialogs;
    Options m_options;
    QList<Library> m_refreshTargets;
    int m_offlineTargetCount = 0;
    TaskScope m_tasks;
};

} // namespace vt
