/*
 * Creates the application's menu actions and ties them to what carries them out. The first
 * constructor makes every action through make(), which stores it under its command's value; the
 * second runs the first, then connects each action to the window, the playback bus, the updater or
 * a function handed in. Each path starts at the action's triggered signal, so menu and shortcut
 * behave alike.
 */
#include "app/AppCommands.h"

#include "app/RootView.h"
#include "app/Updater.h"
#include "app/UpdateController.h"
#include "platform/Logging.h"
#include "ui/AppCommandBus.h"

#include <QAction>
#include <QKeySequence>

namespace vt {

// Also sizes the table of actions, which is indexed by the enum's values. So each value has to be
// listed here once: 13 entries give indexes 0 to 12, and the last, checkForUpdates, is 12. A value
// left out would make the table too short.
const QList<AppCommands::Command>& AppCommands::all()
{
    static const QList<Command> commands{
        Command::newLibrary,
        Command::exportCatalog,
        Command::settings,
        Command::quit,
        Command::review,
        Command::findDuplicates,
        Command::refreshMetadata,
        Command::manageTags,
        Command::playPause,
        Command::help,
        Command::showOnboarding,
        Command::about,
        Command::checkForUpdates,
    };
    return commands;
}

AppCommands::AppCommands(QObject* parent)
    : QObject(parent)
{
    // Starts with null entries; a command without a make() below would have action() return null.
    m_actions.resize(all().size());
    make(Command::newLibrary, "newLibraryAction", tr("New Library…"), QKeySequence(Qt::CTRL | Qt::Key_N), "requestNewLibrary");
    make(Command::exportCatalog, "exportCatalogAction", tr("Export Catalog…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), "exportCatalog");
    // Qt guesses a menu role from titles like Settings, Quit or About and on macOS moves such
    // items to the application menu; NoRole keeps them where they are put.
    make(Command::settings, "settingsAction", tr("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma))->setMenuRole(QAction::NoRole);
    make(Command::quit, "quitAction", tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q))->setMenuRole(QAction::NoRole);
    make(Command::review, "reviewAction", tr("Review…"), QKeySequence(Qt::CTRL | Qt::Key_R), "startReview");
    make(Command::findDuplicates, "findDuplicatesAction", tr("Find Duplicates…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), "findDuplicates");
    make(Command::refreshMetadata, "refreshMetadataAction", tr("Re-read Metadata from Files…"), {}, "refreshMetadata");
    make(Command::manageTags, "manageTagsAction", tr("Manage Tags…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), "manageTags");
    // A text field takes Space as typing before any shortcut sees it, and so do the
    // controls that press something on Space, so this never fires while one has
    // focus. (The bus logs what it carries.)
    make(Command::playPause, "playPauseAction", tr("Play / Pause"), QKeySequence(Qt::Key_Space));
    make(Command::help, "helpAction", tr("Vellumtrove Help"), QKeySequence(Qt::CTRL | Qt::Key_Question));
    make(Command::showOnboarding, "showOnboardingAction", tr("Show the Quick Tour Again"), {}, "showOnboarding");
    make(Command::about, "aboutAction", tr("About Vellumtrove"), {})->setMenuRole(QAction::NoRole);
    make(Command::checkForUpdates, "checkForUpdatesAction", tr("Check for Updates…"), {})->setEnabled(false);
}

AppCommands::AppCommands(RootView& root, AppCommandBus& bus, UpdateController& updates, Actions actions, QObject* parent)
    : AppCommands(parent)
{
    // An empty function is accepted: triggering the action then does nothing.
    auto run = [this](Command command, std::function<void()> act) {
        connect(action(command), &QAction::triggered, this, [act = std::move(act)] {
            if (act)
                act();
        });
    };
    run(Command::about, std::move(actions.showAbout));
    run(Command::help, std::move(actions.showHelp));
    run(Command::settings, std::move(actions.showSettings));
    run(Command::quit, std::move(actions.quit));
    // `updates` is captured by reference in a connection that lasts as long as this object, so the
    // controller has to outlive it.
    run(Command::checkForUpdates, [&updates] { updates.updater().checkForUpdates(); });
    QAction* check = action(Command::checkForUpdates);
    // The signal reports only later changes, so the present value is read first.
    check->setEnabled(updates.canCheckForUpdates());
    connect(&updates, &UpdateController::canCheckForUpdatesChanged, check, &QAction::setEnabled);

    // With `root` as the receiver these connections end when it is destroyed, so the captured
    // reference is not used afterwards.
    connect(action(Command::newLibrary), &QAction::triggered, &root, [&root] { root.presentSheet(RootSheet::newLibrary); });
    connect(action(Command::exportCatalog), &QAction::triggered, &root, &RootView::startExport);
    connect(action(Command::review), &QAction::triggered, &root, &RootView::startReview);
    connect(action(Command::findDuplicates), &QAction::triggered, &root, [&root] { root.presentSheet(RootSheet::findDuplicates); });
    connect(action(Command::refreshMetadata), &QAction::triggered, &root, &RootView::startMetadataRefresh);
    connect(action(Command::manageTags), &QAction::triggered, &root, [&root] { root.presentSheet(RootSheet::manageTags); });
    connect(action(Command::showOnboarding), &QAction::triggered, &root, &RootView::showOnboarding);
    // The clip preview, deep in the inspector, decides what toggling means.
    connect(action(Command::playPause), &QAction::triggered, &bus, &AppCommandBus::requestTogglePlayback);
}

// `logName` is kept as a bare pointer by the logging connection, so it must be a string that
// lasts, such as a literal.
QAction* AppCommands::make(Command command, const char* objectName, const QString& title, const QKeySequence& shortcut,
                           const char* logName)
{
    auto* action = new QAction(title, this);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setShortcut(shortcut);
    m_actions[int(command)] = action;
    if (logName) {
        // Connected first, so the line comes before whatever the command does.
        connect(action, &QAction::triggered, this, [logName] { qCDebug(log::app, "Command posted: com.vellumtrove.%s", logName); });
    }
    return action;
}

} // namespace vt
