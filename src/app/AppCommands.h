#pragma once

#include <QList>
#include <QObject>

#include <functional>

class QAction;
class QKeySequence;

namespace vt {

class AppCommandBus;
class RootView;
class UpdateController;

/// The application's commands, one action each, with the titles and shortcuts
/// the menus show (Ctrl for Command). Triggering an action calls what it is
/// connected to. Every action is enabled whatever the window shows, but
/// "Check for Updates…", which follows the updater: a command with nothing to
/// act on is answered by its receiver (an alert, or nothing). Main thread only.
class AppCommands : public QObject {
    Q_OBJECT
public:
    enum class Command {
        newLibrary,
        exportCatalog,
        settings,
        quit,
        review,
        findDuplicates,
        refreshMetadata,
        manageTags,
        playPause,
        help,
        showOnboarding,
        about,
        checkForUpdates,
    };
    /// Every command, in menu order.
    static const QList<Command>& all();

    /// What the commands that act outside the main window's content do.
    struct Actions {
        std::function<void()> showAbout;
        std::function<void()> showHelp;
        std::function<void()> showSettings;
        std::function<void()> quit;
    };

    /// The actions, connected to nothing; "Check for Updates…" disabled.
    explicit AppCommands(QObject* parent = nullptr);

    /// The application's commands: those of the window act on `root` ("Play / Pause"
    /// goes to the clip preview through `bus`), the others run `actions` or ask the
    /// updater, whose ability to check enables "Check for Updates…".
    AppCommands(RootView& root, AppCommandBus& bus, UpdateController& updates, Actions actions, QObject* parent = nullptr);

    QAction* action(Command command) const { return m_actions.value(int(command)); }

private:
    /// `logName`: the name a debug line gives the command when it runs (none: no line).
    QAction* make(Command command, const char* objectName, const QString& title, const QKeySequence& shortcut,
                  const char* logName = nullptr);

    QList<QAction*> m_actions; ///< by the command's value
};

} // namespace vt
