#pragma once

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class QAction;
class QKeySequence;

namespace vt {

class AppCommandBus;
class AppCommandContext;
class AppEnvironment;
class RootView;
class UpdateController;

/// The application's commands, one action each, with the titles and shortcuts
/// the menus show (Ctrl for Command). Triggering an action calls what it is
/// connected to; each action is enabled exactly while its command applies to
/// the state last given, so a command that would change nothing is greyed
/// out rather than silently ignored. Main thread only.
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

    /// What decides which commands apply.
    struct State {
        bool catalogueOpen = false;         ///< the window shows the browser over an open catalogue
        qsizetype shownClips = 0;           ///< clips the grid shows
        bool inspectedClipPlayable = false; ///< exactly one clip is selected, online and readable
        bool reviewing = false;             ///< review mode is open
        bool touring = false;               ///< the quick tour is on screen
        bool playbackHeld = false;          ///< someone else owns Play / Pause
        qsizetype rereadableLibraries = 0;  ///< libraries a re-read would cover: reachable, with no job running
        bool canCheckForUpdates = false;

        friend bool operator==(const State&, const State&) = default;
    };

    /// What the commands that act outside the main window's content do.
    struct Actions {
        std::function<void()> showAbout;
        std::function<void()> showHelp;
        std::function<void()> showSettings;
        std::function<void()> quit;
    };

    /// The actions, connected to nothing, every one disabled but those that always apply.
    explicit AppCommands(QObject* parent = nullptr);
    ~AppCommands() override;

    /// The application's commands: those of the window act on `root` ("Play / Pause"
    /// goes to the clip preview through `bus`), the others run `actions` or ask the
    /// updater; every action follows the window's and the services' state.
    AppCommands(RootView& root, AppEnvironment& environment, AppCommandBus& bus, UpdateController& updates, Actions actions,
                QObject* parent = nullptr);

    QAction* action(Command command) const { return m_actions.value(int(command)); }

    /// Whether `command` does anything in `state`.
    static bool applies(Command command, const State& state);
    /// Enables each action exactly while its command applies.
    void setState(const State& state);
    const State& state() const { return m_state; }

private:
    /// `logName`: the name a debug line gives the command when it runs (none: no line).
    QAction* make(Command command, const char* objectName, const QString& title, const QKeySequence& shortcut,
                  const char* logName = nullptr);

    QList<QAction*> m_actions; ///< by the command's value
    State m_state;
    std::unique_ptr<AppCommandContext> m_context;
};

} // namespace vt
