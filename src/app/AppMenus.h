#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace vt {

class AppCommandBus;
class UpdateController;

/// The application's menus, "File", "Tools", "Playback" and "Help", with
/// their shortcuts (Ctrl for Command). Most items only post a command on the
/// bus; About, Help, Settings, Quit and the update check act themselves.
/// The items are the same whether or not the catalogue opened.
class AppMenus : public QObject {
    Q_OBJECT
public:
    /// What the acting items do.
    struct Actions {
        std::function<void()> showAbout;
        std::function<void()> showHelp;
        std::function<void()> showSettings;
        std::function<void()> quit;
    };

    /// Fills `bar` (which must be empty) and keeps "Check for Updates…" enabled
    /// exactly while `updates` can check.
    AppMenus(QMenuBar* bar, AppCommandBus& bus, UpdateController& updates, Actions actions, QObject* parent = nullptr);

    /// An item by its object name ("newLibraryAction", "playPauseAction", …); null when unknown.
    QAction* action(const QString& objectName) const;
    /// A menu by its object name ("fileMenu", "toolsMenu", "playbackMenu", "helpMenu").
    QMenu* menu(const QString& objectName) const;

private:
    QAction* addPosting(QMenu* menu, const char* objectName, const QString& title, const QString& command, const QKeySequence& shortcut);
    QAction* addActing(QMenu* menu, const char* objectName, const QString& title, std::function<void()> act, const QKeySequence& shortcut);

    QMenuBar* m_bar;
    AppCommandBus& m_bus;
};

} // namespace vt
