#include "app/VellumtroveApp.h"

#include "app/AboutPanel.h"
#include "app/AppCommands.h"
#include "app/AppMenus.h"
#include "app/HelpWindow.h"
#include "app/MainWindow.h"
#include "app/SettingsView.h"
#include "app/UpdateController.h"
#include "platform/EnglishPlurals.h"
#include "platform/Logging.h"
#include "platform/SignalWait.h"
#include "ui/AppCommandBus.h"
#include "ui/DesktopDialogs.h"
#include "ui/IconProvider.h"
#include "ui/PendingReviewEdits.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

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
    m_tasks.start([this](TaskToken token) { return quit(token); });
}

QCoro::Task<void> VellumtroveApp::quit(TaskToken token)
{
    // The views go first: hiding them saves what waits for a pause (a note
    // being typed) and stops playback, so the work awaited below includes it;
    // and no new edits start while the last ones are written.
    m_mainWindow->rootView().hide();
    m_mainWindow->menuBar()->setEnabled(false);
    for (QToolBar* toolbar : m_mainWindow->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
        toolbar->setEnabled(false);
    // Most quits find nothing running: only a wait the user would notice says why.
    // Tied to the main window, which lives no longer than the application.
    QTimer::singleShot(finishingDelay, m_mainWindow.get(), [this] {
        if (!m_quit)
            m_mainWindow->showFinishing(true);
    });
    QCoro::Task<void> reviewEdits = settlePendingReviewEdits(token);
    co_await reviewEdits;
    if (!token)
        co_return;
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

void VellumtroveApp::showSidecarsSaving()
{
    // The shutdown waits while the writes get on, which with thousands of
    // clips just edited takes a while the user should see.
    connect(m_environment.get(), &AppEnvironment::sidecarWritesLeftChanged, m_mainWindow.get(), &MainWindow::showSaving);
}

QCoro::Task<void> VellumtroveApp::settlePendingReviewEdits(TaskToken token)
{
    PendingReviewEdits* edits = m_environment->reviewEdits();
    if (!edits)
        co_return;
    QPointer<PendingReviewEdits> alive(edits);
    // Someone waits now: an edit that waits is tried at once, and then every second.
    edits->setHurried(true);
    edits->writeNow();
    while (true) {
        // What waits is known once the writes under way have ended in the catalogue (a
        // sidecar that takes longer is the shutdown's to wait for).
        while (alive && edits->isWritingCatalogue()) {
            co_await qCoro(edits, &PendingReviewEdits::changed);
            if (!token)
                co_return;
        }
        if (!alive || !edits->hasWaiting())
            co_return;
        const qsizetype count = edits->waitingEdits().size();
        qCWarning(log::app, "Quitting with %d review edits the catalogue could not take yet: asking the user", int(count));
        Dialogs::Alert alert;
        alert.style = Dialogs::AlertStyle::warning;
        alert.title = tr("Your changes aren't saved yet");
        alert.message = tr("Vellumtrove can't save changes to its library right now. If you quit now, %Ln changes you made "
                           "will be lost. If you wait, Vellumtrove saves them as soon as it can, then quits.",
                           nullptr, int(count));
        alert.buttons = {tr("Wait"), tr("Quit Anyway")};
        alert.defaultButton = 0; // giving up the changes cannot be undone
        const int choice = co_await m_dialogs->alert(m_mainWindow.get(), alert);
        if (!token || !alive)
            co_return;
        if (choice == 1) {
            qCWarning(log::app, "The user quits without the review edits that wait for the catalogue");
            edits->abandon();
            co_return;
        }
        // Waiting (also when the alert was closed without an answer): until every edit is
        // saved, or for a while, when the user is asked again.
        qCInfo(log::app, "Waiting for the review edits the catalogue could not take yet");
        QDeadlineTimer patience(reviewEditsWait);
        while (alive && (edits->hasWaiting() || edits->isWritingCatalogue()) && !patience.hasExpired()) {
            QCoro::Task<bool> changed = emittedWithin(edits, &PendingReviewEdits::changed,
                                                      std::chrono::milliseconds(std::max<qint64>(patience.remainingTime(), 0)));
            co_await changed;
            if (!token)
                co_return;
        }
    }
}

void VellumtroveApp::showHelp()
{
    // The help window reads nothing of the catalogue: it gets no services.
    HelpWindow::showHelpWindow(*m_dialogs, m_help);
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
