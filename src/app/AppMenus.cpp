#include "app/AppMenus.h"

#include "app/UpdateController.h"
#include "ui/AppCommandBus.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace vt {

AppMenus::AppMenus(QMenuBar* bar, AppCommandBus& bus, UpdateController& updates, Actions actions, QObject* parent)
    : QObject(parent)
    , m_bar(bar)
    , m_bus(bus)
{
    QMenu* file = bar->addMenu(tr("File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    addPosting(file, "newLibraryAction", tr("New Library…"), AppCommand::requestNewLibrary, QKeySequence(Qt::CTRL | Qt::Key_N));
    addPosting(file, "exportCatalogAction", tr("Export Catalog…"), AppCommand::exportCatalog, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    // Linux has no application menu: what it would hold ends the File and Help menus.
    file->addSeparator();
    QAction* settings = addActing(file, "settingsAction", tr("Settings…"), actions.showSettings, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::NoRole);
    QAction* quit = addActing(file, "quitAction", tr("Quit"), actions.quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::NoRole);

    QMenu* tools = bar->addMenu(tr("Tools"));
    tools->setObjectName(QStringLiteral("toolsMenu"));
    addPosting(tools, "reviewAction", tr("Review…"), AppCommand::startReview, QKeySequence(Qt::CTRL | Qt::Key_R));
    addPosting(tools, "findDuplicatesAction", tr("Find Duplicates…"), AppCommand::findDuplicates, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    addPosting(tools, "refreshMetadataAction", tr("Re-read Metadata from Files…"), AppCommand::refreshMetadata, {});
    tools->addSeparator();
    addPosting(tools, "manageTagsAction", tr("Manage Tags…"), AppCommand::manageTags, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));

    QMenu* playback = bar->addMenu(tr("Playback"));
    playback->setObjectName(QStringLiteral("playbackMenu"));
    // A text field takes Space as typing before any shortcut sees it, so this
    // never fires while one has focus.
    addPosting(playback, "playPauseAction", tr("Play / Pause"), AppCommand::togglePlayback, QKeySequence(Qt::Key_Space));

    QMenu* help = bar->addMenu(tr("Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    addActing(help, "helpAction", tr("Vellumtrove Help"), actions.showHelp, QKeySequence(Qt::CTRL | Qt::Key_Question));
    help->addSeparator();
    addPosting(help, "showOnboardingAction", tr("Show the Quick Tour Again"), AppCommand::showOnboarding, {});
    help->addSeparator();
    QAction* about = addActing(help, "aboutAction", tr("About Vellumtrove"), actions.showAbout, {});
    about->setMenuRole(QAction::NoRole);
    QAction* check = addActing(help, "checkForUpdatesAction", tr("Check for Updates…"), [&updates] { updates.updater().checkForUpdates(); }, {});
    check->setEnabled(updates.canCheckForUpdates());
    connect(&updates, &UpdateController::canCheckForUpdatesChanged, check, &QAction::setEnabled);
}

QAction* AppMenus::addPosting(QMenu* menu, const char* objectName, const QString& title, const QString& command, const QKeySequence& shortcut)
{
    return addActing(menu, objectName, title, [this, command] { m_bus.post(command); }, shortcut);
}

QAction* AppMenus::addActing(QMenu* menu, const char* objectName, const QString& title, std::function<void()> act, const QKeySequence& shortcut)
{
    QAction* action = menu->addAction(title);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [act = std::move(act)] {
        if (act)
            act();
    });
    return action;
}

QAction* AppMenus::action(const QString& objectName) const
{
    return m_bar->findChild<QAction*>(objectName);
}

QMenu* AppMenus::menu(const QString& objectName) const
{
    return m_bar->findChild<QMenu*>(objectName);
}

} // namespace vt
