#pragma once

#include "app/ClipGridPane.h"
#include "app/InspectorPane.h"
#include "browser/LibrarySelection.h"
#include "app/MoveToApplications.h"
#include "app/ReviewPane.h"
#include "app/RootController.h"
#include "app/RootViewPanes.h"
#include "app/SidebarPane.h"
#include "app/StartupTask.h"
#include "app/TourOverlay.h"
#include "catalogue/AssetListItem.h"
#include "catalogue/Library.h"
#include "platform/TaskScope.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace vt {

class AppCommandBus;
class AppEnvironment;
class Clock;
class Dialogs;

/// The content of the main window. Over a catalogue that opened: the split of
/// sidebar and grid (with the inspector beside the clips), the sheets, the
/// quick tour and review mode above it; otherwise only the failure view. It
/// owns what those windows share (the selection, the selected clips, the list
/// the grid shows), acts on the menus' commands, runs the start-up task when
/// first shown, and runs the export and the metadata re-read. Main thread only.
class RootView : public QWidget {
    Q_OBJECT
public:
    /// What the root view is built from; the defaults are the application's own.
    struct Options {
        RootViewPanes panes = RootViewPanes::application();
        Clock* clock = nullptr;         ///< none: the real clock
        std::function<QDateTime()> now; ///< none: the current time
        /// The start-up steps; none: the container's services and the move offer.
        std::optional<StartupTask::Steps> startupSteps;
        MoveToApplications::Location installLocation = MoveToApplications::Location::current();
    };

    RootView(AppEnvironment& environment, AppCommandBus& bus, Dialogs& dialogs, Options options, QWidget* parent = nullptr);
    RootView(AppEnvironment& environment, AppCommandBus& bus, Dialogs& dialogs, QWidget* parent = nullptr);
    ~RootView() override;

    /// The sidebar column's width: 200 to 320, 240 at first.
    static constexpr int sidebarMinimumWidth = 200;
    static constexpr int sidebarMaximumWidth = 320;
    static constexpr int sidebarIdealWidth = 240;

    /// Whether the browser is shown (the catalogue opened), not the failure view.
    bool hasBrowser() const { return m_browser != nullptr; }

    const LibrarySelection& selection() const { return m_selection; }
    /// Selects what the browser shows; a different selection empties the clip selection.
    void setSelection(const LibrarySelection& selection);
    /// The clips selected in the grid; the grid's selection is the only record of it.
    QSet<QUuid> selectedAssetIDs() const;
    void setSelectedAssetIDs(const QSet<QUuid>& ids);
    /// The list the grid last reported: what it shows, in its order.
    const QList<AssetListItem>& visibleAssets() const { return m_visibleAssets; }
    /// The selected clips in the grid's order; selected ids the grid does not show are left out.
    QList<AssetListItem> inspectorItems() const;

    bool isReviewing() const { return m_review != nullptr; }
    bool isShowingOnboarding() const { return m_isShowingOnboarding; }
    std::optional<RootSheet> activeSheet() const { return m_sheet ? std::optional(m_activeSheet) : std::nullopt; }
    QDialog* sheet() const { return m_sheet; }

    /// The windows in place (null while the failure view is shown, or while not on screen).
    SidebarPane* sidebar() const { return m_sidebar; }
    ClipGridPane* grid() const { return m_grid; }
    InspectorPane* inspector() const { return m_inspector; }
    ReviewPane* review() const { return m_review; }
    TourOverlay* tour() const { return m_tour; }

    /// Starts the export as a task of this view.
    void startExport();
    /// Starts the metadata re-read's confirmation as a task of this view.
    void startMetadataRefresh();
    /// Writes the whole catalogue as a JSON backup where the user chooses.
    QCoro::Task<void> exportCatalog();
    /// Works out what a metadata re-read covers, then asks to confirm or says why it cannot.
    QCoro::Task<void> confirmMetadataRefresh();
    /// Asks the scan coordinator to re-read each library the confirmation named.
    void performMetadataRefresh();
    /// The libraries the last confirmation covered, and how many were left out as disconnected.
    const QList<Library>& refreshTargets() const { return m_controller.refreshTargets(); }
    int offlineTargetCount() const { return m_controller.offlineTargetCount(); }

    /// The longest the start-up task waits for the grid's first frame with tiles (or
    /// first list with no clips) before it begins.
    static constexpr std::chrono::seconds firstListWait{3};

    /// Shows the quick tour (again).
    void showOnboarding();
    /// Opens a sheet; another sheet on screen is replaced, the same one stays.
    void presentSheet(RootSheet sheet);
    /// Opens review mode over the grid's list, when it shows any clips.
    void startReview();

Q_SIGNALS:
    /// The start-up task has run its steps (the tour may still be pending).
    void startupFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeFailureView(const QString& detail);
    QWidget* makeBrowser();
    void updateInspector();
    void finishOnboarding();
    /// Withdraws what review mode covers from screen readers while it is open, and gives it back.
    void setCoveredByReview(bool covered);
    void placeOverlays();
    QCoro::Task<void> runStartup(TaskToken token);
    QCoro::Task<void> waitForFirstList();

    AppEnvironment& m_environment;
    Dialogs& m_dialogs;
    Options m_options;
    RootViewPanes::Services m_services;
    Clock& m_clock;
    RootController m_controller;

    LibrarySelection m_selection;
    QList<AssetListItem> m_visibleAssets;
    bool m_isInspectorVisible = true;
    bool m_isShowingOnboarding = false;
    RootSheet m_activeSheet = RootSheet::newLibrary;

    QWidget* m_browser = nullptr;
    QPointer<SidebarPane> m_sidebar;
    QPointer<ClipGridPane> m_grid;
    QPointer<InspectorPane> m_inspector;
    QPointer<ReviewPane> m_review;
    QPointer<TourOverlay> m_tour;
    QPointer<QDialog> m_sheet;
    bool m_started = false;
    TaskScope m_tasks;
};

} // namespace vt
