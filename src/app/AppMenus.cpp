/*
 * Lays out the menu bar from actions that the commands object owns, so a menu item and any other
 * place showing the same action share one state. The object names set here are the keys for later
 * lookups.
 */
#include "app/AppMenus.h"

#include "app/AppCommands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace vt {

AppMenus::AppMenus(QMenuBar* bar, AppCommands& commands, QObject* parent)
    : QObject(parent)
    , m_bar(bar)
    , m_commands(commands)
{
    using Command = AppCommands::Command;
    // QMenu::addAction() with an existing action does not take ownership, so `commands` must
    // outlive the menus' use.
    auto add = [&commands](QMenu* menu, Command command) { menu->addAction(commands.action(command)); };

    QMenu* file = bar->addMenu(tr("File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    add(file, Command::newLibrary);
    add(file, Command::exportCatalog);
    // Linux has no application menu: what it would hold ends the File and Help menus.
    file->addSeparator();
    add(file, Command::settings);
    add(file, Command::quit);

    QMenu* tools = bar->addMenu(tr("Tools"));
    tools->setObjectName(QStringLiteral("toolsMenu"));
    add(tools, Command::review);
    add(tools, Command::findDuplicates);
    add(tools, Command::refreshMetadata);
    tools->addSeparator();
    add(tools, Command::manageTags);

    QMenu* playback = bar->addMenu(tr("Playback"));
    playback->setObjectName(QStringLiteral("playbackMenu"));
    add(playback, Command::playPause);

    QMenu* help = bar->addMenu(tr("Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    add(help, Command::help);
    help->addSeparator();
    add(help, Command::showOnboarding);
    help->addSeparator();
    add(help, Command::about);
    help->addSeparator();
    add(help, Command::checkForUpdates);
}

// Searches direct children only, so an action is found only while the commands object is its
// parent.
QAction* AppMenus::action(const QString& objectName) const
{
    return m_commands.findChild<QAction*>(objectName, Qt::FindDirectChildrenOnly);
}

// Searches the bar's whole subtree, so a submenu with a matching name would be found too.
QMenu* AppMenus::menu(const QString& objectName) const
{
    return m_bar->findChild<QMenu*>(objectName);
}

} // namespace vt
