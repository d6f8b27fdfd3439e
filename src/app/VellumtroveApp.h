#pragma once

#include "app/AboutPanel.h"
#include "app/AppEnvironment.h"
#include "app/HelpWindow.h"
#include "app/RootView.h"
#include "app/Updater.h"
#include "ui/Dialogs.h"
#include "platform/TaskScope.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <chrono>
#include <memory>

namespace vt {

class AppCommandBus;
class AppCommands;
class AlertControl;
class AppMenus;
class MainWindow;
class PendingReviewEdits;
class UpdateController;

/// The application: made once by main(), it builds the service container,
/// then the update controller, then the main window with its menus, in that
/// order, and opens the help and settings windows when asked. Main thread only.
///
/// Every way of quitting (closing the main window, "Quit", a relaunch, a
/// termination signal) goes through requestQuit(): the container's awaited
/// shutdown runs from the event loop, the windows close after it, and
/// quitEnded() tells main() to end the loop. Nothing waits in a destructor.
class VellumtroveApp : public QObject {
    Q_OBJECT
public:
    /// What the application is built from; the defaults are the real ones.
    struct Options {
        AppEnvironment::Sources sources = AppEnvironment::Sources::defaults();
        std::unique_ptr<Updater> updater; ///< none: the shipped updater
        std::unique_ptr<Dialogs> dialogs; ///< none: the desktop's dialogs
        RootView::Options rootView;       ///< the main window's content
    };

    VellumtroveApp();
    explicit VellumtroveApp(Options options);
    ~VellumtroveApp() override;

    AppEnvironment& environment() const { return *m_environment; }
    UpdateController& updates() const { return *m_updates; }
    AppCommandBus& bus() const { return *m_bus; }
    Dialogs& dialogs() const { return *m_dialogs; }
    MainWindow& mainWindow() const { return *m_mainWindow; }
    /// The commands of the menus and their shortcuts.
    AppCommands& commands() const { return *m_commands; }
    AppMenus& menus() const { return *m_menus; }

    /// Opens the help window, or brings the open one forward.
    void showHelp();
    /// Opens the settings window, or brings the open one forward.
    void showSettings();
    /// Shows the About panel.
    void showAbout();

    /// Starts quitting, once; later calls do nothing.
    void requestQuit();
    /// Quits as the system ends the session (a termination signal): edits that wait for
    /// the catalogue are tried for terminationWait at most, any question goes unanswered,
    /// and what could not be saved is logged, by clip and kind, before the program ends.
    void terminate();
    /// Quitting has started.
    bool isQuitting() const { return m_quitting; }
    /// Quitting has ended: the background work is done and the windows are closed.
    bool hasQuit() const { return m_quit; }
    /// How long quitting runs before the main window shows that it is finishing work.
    std::chrono::milliseconds finishingDelay{400};
    /// How long quitting lets review edits reach the catalogue before it asks about those
    /// that have not (well within the second the user waits for an answer).
    std::chrono::milliseconds questionDelay{300};
    /// How long a termination tries to save edits that wait for the catalogue.
    std::chrono::milliseconds terminationWait{5000};
    /// How much longer the writes that follow the edits (sidecars) are waited for
    /// after a termination's tries.
    std::chrono::milliseconds terminationGrace{500};
    /// Whether quitting asks about edits the catalogue could not take yet, now.
    bool isAskingAboutWaitingEdits() const { return m_editsStage == EditsStage::asking; }
    /// Whether quitting waits for edits the user chose to wait for, now.
    bool isWaitingForEdits() const { return m_editsStage == EditsStage::waiting; }

    /// The help window while it exists.
    QWidget* helpWindow() const { return m_help; }
    /// The settings window while it exists.
    QWidget* settingsWindow() const { return m_settings; }
    /// The About panel while it exists.
    QWidget* aboutPanel() const { return m_about; }

    static constexpr QSize helpWindowSize{900, 620};
    /// The smallest settings window; it is taller where a tab needs it.
    static constexpr QSize settingsWindowSize{520, 340};

Q_SIGNALS:
    /// Quitting has ended (clean: no background work was left behind); the event loop may end.
    void quitEnded(bool clean);
    /// Something quitting's wait for review edits looks at changed (the edits, an answer,
    /// a termination).
    void quitStateChanged();

private:
    QCoro::Task<void> quit(TaskToken token, quint64 run);
    /// Quitting's step "pending review edits": those the catalogue could not take yet are
    /// tried again; any still waiting are the user's choice, waited for, given up, or
    /// kept by going back to the window (false).
    QCoro::Task<bool> settlePendingReviewEdits(TaskToken token);
    /// Asks about `count` edits that wait; the answer comes through `control`.
    void askAboutWaitingEdits(const std::shared_ptr<AlertControl>& control, qsizetype count);
    /// The question's message for `count` edits.
    static QString waitingEditsMessage(qsizetype count);
    /// Quitting stopped before it closed anything: the window is the user's again.
    void backToWindow();
    /// Quitting without the edits that wait: each is logged, and a try of one
    /// still waiting for the catalogue fails at once.
    void giveUpWaitingEdits(PendingReviewEdits& edits);

    /// Where quitting's wait for review edits stands.
    enum class EditsStage {
        none,
        settling, ///< the writes under way may still reach the catalogue
        asking,   ///< the question is open
        waiting   ///< the user chose to wait; the window says so
    };
    /// What the user chose in the window's note while quitting waits for edits.
    enum class WaitChoice {
        none,
        quitAnyway,
        back
    };
    /// Quitting's step that follows the sidecar writes it waits for: the
    /// window's note says how many metadata files are still being saved.
    void showSidecarsSaving();

    std::unique_ptr<AppEnvironment> m_environment;
    std::unique_ptr<UpdateController> m_updates;
    std::unique_ptr<AppCommandBus> m_bus;
    std::unique_ptr<Dialogs> m_dialogs;
    std::unique_ptr<MainWindow> m_mainWindow;
    // Declared after the services it follows, so it goes before them.
    std::unique_ptr<AppCommands> m_commands;
    AppMenus* m_menus = nullptr;
    QPointer<HelpWindow> m_help;
    QPointer<QWidget> m_settings;
    QPointer<AboutPanel> m_about;
    bool m_quitting = false;
    bool m_quit = false;
    bool m_terminating = false;
    quint64 m_quitRun = 0; // each start of quitting; a cancelled one's timers do nothing
    QDeadlineTimer m_terminationDeadline;
    EditsStage m_editsStage = EditsStage::none;
    WaitChoice m_waitChoice = WaitChoice::none;
    TaskScope m_tasks;
};

} // namespace vt
