#include "app/VellumtroveApp.h"

#include "app/AboutPanel.h"
#include "app/AppCommands.h"
#include "app/AppMenus.h"
#include "app/ClipGridPane.h"
#include "app/HelpWindow.h"
#include "app/MainWindow.h"
#include "app/SettingsView.h"
#include "app/UpdateController.h"
#include "browser/ScanActivityView.h"
#include "platform/EnglishPlurals.h"
#include "platform/Logging.h"
#include "platform/SignalWait.h"
#include "ui/AlertControl.h"
#include "ui/AppCommandBus.h"
#include "ui/DesktopDialogs.h"
#include "ui/IconProvider.h"
#include "ui/PendingReviewEdits.h"
#include "ui/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace vt {

VellumtroveApp::VellumtroveApp()
    : VellumtroveApp(Options{})
{
}

VellumtroveApp::VellumtroveApp(Options options)
    : m_environment(std::make_unique<AppEnvironment>(std::move(options.sources)))
    , m_updates(std::make_unique<UpdateController>(std::move(options.updater)))
    , m_bus(std::make_unique<AppCommandBus>())
    , m_dialogs(options.dialogs ? std::move(options.dialogs) : std::make_unique<DesktopDialogs>([this] { requestQuit(); }))
{
    IconProvider::installFallbackTheme();
    EnglishPlurals::install();
    WindowPlacement::fitEveryWindowAsShown();
    m_mainWindow = std::make_unique<MainWindow>(*m_environment, *m_bus, *m_dialogs, std::move(options.rootView));
    // The window closes once quitting has ended, which may be at once when nothing runs.
    m_mainWindow->setCloseGuard([this] {
        requestQuit();
        return m_quit;
    });
    AppCommands::Actions actions;
    actions.showAbout = [this] { showAbout(); };
    actions.showHelp = [this] { showHelp(); };
    actions.showSettings = [this] { showSettings(); };
    actions.quit = [this] { requestQuit(); };
    m_commands = std::make_unique<AppCommands>(m_mainWindow->rootView(), *m_bus, *m_updates, std::move(actions));
    m_menus = new AppMenus(m_mainWindow->menuBar(), *m_commands, this);
    // The activity popover is a window of its own: the menus' shortcuts reach it only through
    // actions it holds.
    // (The grid column may not sit in the window yet, its toolbar does.)
    if (QAction* quit = m_menus->action(QStringLiteral("quitAction"))) {
        QList<ScanActivityView*> activities = m_mainWindow->findChildren<ScanActivityView*>();
        if (ClipGridPane* grid = m_mainWindow->rootView().grid())
            activities += grid->findChildren<ScanActivityView*>();
        for (ScanActivityView* activity : std::as_const(activities))
            if (!activity->detail()->actions().contains(quit))
                activity->detail()->addAction(quit);
    }
    connect(m_mainWindow.get(), &MainWindow::quitWithoutWaitingEdits, this, [this] {
        m_waitChoice = WaitChoice::quitAnyway;
        Q_EMIT quitStateChanged();
    });
    connect(m_mainWindow.get(), &MainWindow::backFromQuitting, this, [this] {
        m_waitChoice = WaitChoice::back;
        Q_EMIT quitStateChanged();
    });
}

VellumtroveApp::~VellumtroveApp()
{
    delete m_help.data();
    delete m_about.data();
    delete m_settings.data();
    m_mainWindow.reset();
}

void VellumtroveApp::requestQuit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    const quint64 run = ++m_quitRun;
    m_tasks.start([this, run](TaskToken token) { return quit(token, run); });
}

void VellumtroveApp::terminate()
{
    if (!m_terminating) {
        m_terminating = true;
        m_terminationDeadline = QDeadlineTimer(terminationWait);
        // The writes that follow the edits get what is left of a short grace, whatever gets on.
        m_environment->shutDownBy(QDeadlineTimer(terminationWait + terminationGrace));
        qCInfo(log::app, "Ending with the session: what waits for the catalogue is tried for %d s",
               int(std::chrono::duration_cast<std::chrono::seconds>(terminationWait).count()));
    }
    requestQuit();
    Q_EMIT quitStateChanged();
}

QCoro::Task<void> VellumtroveApp::quit(TaskToken token, quint64 run)
{
    // The views go first: hiding them saves what waits for a pause (a note
    // being typed) and stops playback, so the work awaited below includes it;
    // and no new edits start while the last ones are written.
    m_mainWindow->rootView().hide();
    // An open popover (quitting was asked for from it) goes with the views.
    for (int open = 0; open < 4 && QApplication::activePopupWidget(); ++open)
        QApplication::activePopupWidget()->close();
    m_mainWindow->menuBar()->setEnabled(false);
    for (QToolBar* toolbar : m_mainWindow->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
        toolbar->setEnabled(false);
    // Most quits find nothing running: only a wait the user would notice says why.
    // Tied to the main window, which lives no longer than the application.
    QTimer::singleShot(finishingDelay, m_mainWindow.get(), [this, run] {
        // A question or the note about waiting edits says more than this; a quit called
        // off leaves the window alone.
        if (!m_quit && m_quitting && run == m_quitRun && m_editsStage != EditsStage::asking && m_editsStage != EditsStage::waiting)
            m_mainWindow->showFinishing(true);
    });
    QCoro::Task<bool> reviewEdits = settlePendingReviewEdits(token);
    const bool goOn = co_await reviewEdits;
    if (!token)
        co_return;
    if (!goOn) {
        backToWindow();
        co_return;
    }
    m_mainWindow->showFinishing(true);
    showSidecarsSaving();
    const bool clean = co_await m_environment->shutDown();
    if (!token)
        co_return;
    m_quit = true;
    for (QWidget* other : {helpWindow(), settingsWindow(), aboutPanel()})
        if (other)
            other->close();
    m_mainWindow->showFinishing(false);
    m_mainWindow->close();
    Q_EMIT quitEnded(clean);
}

void VellumtroveApp::backToWindow()
{
    qCInfo(log::app, "Not quitting after all: back to the window");
    m_quitting = false;
    ++m_quitRun;
    m_mainWindow->showWaitingEdits(0);
    m_mainWindow->showFinishing(false);
    m_mainWindow->rootView().show();
    m_mainWindow->menuBar()->setEnabled(true);
    for (QToolBar* toolbar : m_mainWindow->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
        toolbar->setEnabled(true);
    m_mainWindow->activateWindow();
}

void VellumtroveApp::showSidecarsSaving()
{
    // The shutdown waits while the writes get on, which with thousands of
    // clips just edited takes a while the user should see.
    connect(m_environment.get(), &AppEnvironment::sidecarWritesLeftChanged, m_mainWindow.get(), &MainWindow::showSaving,
            Qt::UniqueConnection);
}

QString VellumtroveApp::waitingEditsMessage(qsizetype count)
{
    return tr("Vellumtrove can't save changes to its catalogue right now. If you quit now, %Ln changes you made "
              "will be lost. If you wait, Vellumtrove saves them as soon as it can, then quits.",
              nullptr, int(count));
}

void VellumtroveApp::askAboutWaitingEdits(const std::shared_ptr<AlertControl>& control, qsizetype count)
{
    qCWarning(log::app, "Quitting with %d review edits the catalogue could not take yet: asking the user", int(count));
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.title = tr("Your changes aren't saved yet");
    alert.message = waitingEditsMessage(count);
    alert.buttons = {tr("Wait"), tr("Cancel"), tr("Quit Anyway")};
    alert.defaultButton = 0; // giving up the changes cannot be undone
    alert.cancelButton = 1;  // Escape and the close button go back to the window
    alert.control = control;
    // Awaited on its own: meanwhile the edits go on, and the question follows them.
    m_tasks.start([this, alert](TaskToken token) -> QCoro::Task<void> {
        QCoro::Task<int> asking = m_dialogs->alert(m_mainWindow.get(), alert);
        const int answer = co_await asking;
        if (!token)
            co_return;
        alert.control->close(answer); // nothing when it has closed already
        Q_EMIT quitStateChanged();
    });
}

QCoro::Task<bool> VellumtroveApp::settlePendingReviewEdits(TaskToken token)
{
    PendingReviewEdits* edits = m_environment->reviewEdits();
    if (!edits)
        co_return true;
    QPointer<PendingReviewEdits> alive(edits);
    // Someone waits now: an edit that waits is tried at once.
    edits->writeNow();
    // The loop looks at the edits whenever something it follows changes, and at least a few
    // times a second; it never awaits a signal that may come more than once.
    const QMetaObject::Connection following = connect(edits, &PendingReviewEdits::changed, this, &VellumtroveApp::quitStateChanged);
    m_waitChoice = WaitChoice::none;
    m_editsStage = EditsStage::settling;
    QDeadlineTimer asking(questionDelay);
    std::shared_ptr<AlertControl> question;
    std::optional<bool> goOn;
    while (!goOn) {
        const qsizetype count = alive ? edits->unsavedCount() : 0;
        if (count == 0) {
            // Everything reached the catalogue: an open question has nothing left to ask.
            goOn = true;
        } else if (m_terminating) {
            if (question)
                question->close(-1);
            m_mainWindow->showWaitingEdits(0);
            m_mainWindow->showFinishing(true);
            if (m_terminationDeadline.hasExpired()) {
                qCWarning(log::app, "Ending with %d review edits the catalogue could not take", int(count));
                giveUpWaitingEdits(*edits);
                goOn = true;
            }
        } else if (m_editsStage == EditsStage::settling) {
            if (asking.hasExpired()) {
                m_editsStage = EditsStage::asking;
                m_mainWindow->showFinishing(false);
                question = std::make_shared<AlertControl>(waitingEditsMessage(count));
                askAboutWaitingEdits(question, count);
            }
        } else if (m_editsStage == EditsStage::asking) {
            if (question->isClosed()) {
                const int answer = question->closed().result();
                if (answer == 0) {
                    qCInfo(log::app, "Waiting for the review edits the catalogue could not take yet");
                    m_editsStage = EditsStage::waiting;
                    m_mainWindow->showWaitingEdits(int(count));
                } else if (answer == 2) {
                    qCWarning(log::app, "The user quits without the review edits that wait for the catalogue");
                    giveUpWaitingEdits(*edits);
                    goOn = true;
                } else {
                    goOn = false; // Cancel, Escape, the close button
                }
            } else {
                question->setMessage(waitingEditsMessage(count));
            }
        } else if (m_editsStage == EditsStage::waiting) {
            if (m_waitChoice == WaitChoice::quitAnyway) {
                qCWarning(log::app, "The user quits without the review edits that wait for the catalogue");
                giveUpWaitingEdits(*edits);
                goOn = true;
            } else if (m_waitChoice == WaitChoice::back) {
                goOn = false;
            } else {
                m_mainWindow->showWaitingEdits(int(count));
            }
        }
        if (goOn)
            break;
        QCoro::Task<bool> next = emittedWithin(this, &VellumtroveApp::quitStateChanged, std::chrono::milliseconds(250));
        co_await next;
        if (!token)
            co_return false;
    }
    disconnect(following);
    if (question)
        question->close(-1);
    m_mainWindow->showWaitingEdits(0);
    m_editsStage = EditsStage::none;
    co_return *goOn;
}

void VellumtroveApp::giveUpWaitingEdits(PendingReviewEdits& edits)
{
    // A try still waiting for the catalogue ends now, logged with the others,
    // rather than after the catalogue's busy wait.
    m_environment->stopWaitingForTheCatalogue();
    edits.abandon();
}

void VellumtroveApp::showHelp()
{
    // The help window reads nothing of the catalogue: it gets no services.
    HelpWindow* help = HelpWindow::showHelpWindow(*m_dialogs, m_help);
    // A window of its own: the menus' shortcuts reach it only through actions it holds.
    if (QAction* quit = m_menus->action(QStringLiteral("quitAction")); quit && !help->actions().contains(quit))
        help->addAction(quit);
}

void VellumtroveApp::showSettings()
{
    if (!m_settings) {
        auto* settings = new QDialog(m_mainWindow.get());
        settings->setObjectName(QStringLiteral("settingsWindow"));
        settings->setAttribute(Qt::WA_DeleteOnClose);
        settings->setWindowTitle(tr("Settings"));
        auto* layout = new QVBoxLayout(settings);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new SettingsView(*m_environment, *m_dialogs);
        layout->addWidget(view);
        settings->setFixedSize(view->size());
        m_settings = settings;
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void VellumtroveApp::showAbout()
{
    AboutPanel::showAboutPanel(*m_dialogs, m_about);
}

} // namespace vt
