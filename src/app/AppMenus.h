#pragma once

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;

namespace vt {

class AppCommands;

/// The application's menus, "File", "Tools", "Playback" and "Help", laid out
/// over the commands' actions: the menus show each action as it stands.
class AppMenus : public QObject {
    Q_OBJECT
public:
    /// Fills `bar` (which must be empty) with the actions of `commands`.
    AppMenus(QMenuBar* bar, AppCommands& commands, QObject* parent = nullptr);

    /// An item by its object name ("newLibraryAction", "playPauseAction", …); null when unknown.
    QAction* action(const QString& objectName) const;
    /// A menu by its object name ("fileMenu", "toolsMenu", "playbackMenu", "helpMenu").
    QMenu* menu(const QString& objectName) const;

private:
    QMenuBar* m_bar;
    AppCommands& m_commands;
};

} // namespace vt
