#include "app/VellumtroveApp.h"

#include "app/AboutPanel.h"
#include "app/AppCommands.h"
#include "app/AppMenus.h"
#include "app/HelpWindow.h"
#include "app/MainWindow.h"
#include "app/SettingsView.h"
#include "app/UpdateController.h"
#include "platform/EnglishPlurals.h"
#include "ui/AppCommandBus.h"
#include "ui/DesktopDialogs.h"
#include "ui/IconProvider.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QMenuBar>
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
    , m_dialogs(options.dialogs ? std::move(options.dialogs) : std::make_unique<DesktopDialogs>())
{
    IconProvider::installFallbackTheme();
    EnglishPlurals::install();
    WindowPlacement::fitEveryWindowAsShown();
    m_mainWindow = std::make_unique<MainWindow>(*m_environment, *m_bus, *m_dialogs, std::move(options.rootView));
    AppCommands::Actions actions;
    actions.showAbout = [this] { showAbout(); };
    actions.showHelp = [this] { showHelp(); };
    actions.showSettings = [this] { showSettings(); };
    actions.quit = [] { QApplication::closeAllWindows(); };
    m_commands = std::make_unique<AppCommands>(m_mainWindow->rootView(), *m_environment, *m_bus, *m_updates, std::move(actions));
    m_menus = new AppMenus(m_mainWindow->menuBar(), *m_commands, this);
}

VellumtroveApp::~VellumtroveApp()
{
    delete m_help.data();
    delete m_about.data();
    delete m_settings.data();
    m_mainWindow.reset();
}

void VellumtroveApp::showHelp()
{
    // The help window reads nothing of the catalogue: it gets no services.
    m_help = HelpWindow::showHelpWindow(*m_dialogs);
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
    m_about = AboutPanel::showAboutPanel(*m_dialogs);
}

} // namespace vt
