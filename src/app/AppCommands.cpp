#include "app/AppCommands.h"

#include "app/AppCommandContext.h"
#include "app/RootView.h"
#include "app/Updater.h"
#include "app/UpdateController.h"
#include "platform/Logging.h"
#include "ui/AppCommandBus.h"

#include <QAction>
#include <QKeySequence>

namespace vt {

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
    m_actions.resize(all().size());
    make(Command::newLibrary, "newLibraryAction", tr("New Library…"), QKeySequence(Qt::CTRL | Qt::Key_N), "requestNewLibrary");
    make(Command::exportCatalog, "exportCatalogAction", tr("Export Catalog…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), "exportCatalog");
    make(Command::settings, "settingsAction", tr("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma))->setMenuRole(QAction::NoRole);
    make(Command::quit, "quitAction", tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q))->setMenuRole(QAction::NoRole);
    make(Command::review, "reviewAction", tr("Review…"), QKeySequence(Qt::CTRL | Qt::Key_R), "startReview");
    make(Command::findDuplicates, "findDuplicatesAction", tr("Find Duplicates…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), "findDuplicates");
    make(Command::refreshMetadata, "refreshMetadataAction", tr("Re-read Metadata from Files…"), {}, "refreshMetadata");
    make(Command::manageTags, "manageTagsAction", tr("Manage Tags…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), "manageTags");
    // A text field takes Space as typing before any shortcut sees it, so this
    // never fires while one has focus. (The bus logs what it carries.)
    make(Command::playPause, "playPauseAction", tr("Play / Pause"), QKeySequence(Qt::Key_Space));
    make(Command::help, "helpAction", tr("Vellumtrove Help"), QKeySequence(Qt::CTRL | Qt::Key_Question));
    make(Command::showOnboarding, "showOnboardingAction", tr("Show the Quick Tour Again"), {}, "showOnboarding");
    make(Command::about, "aboutAction", tr("About Vellumtrove"), {})->setMenuRole(QAction::NoRole);
    make(Command::checkForUpdates, "checkForUpdatesAction", tr("Check for Updates…"), {});
    setState(State{});
}

AppCommands::AppCommands(RootView& root, AppEnvironment& environment, AppCommandBus& bus, UpdateController& updates,
                         Actions actions, QObject* parent)
    : AppCommands(parent)
{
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
    run(Command::checkForUpdates, [&updates] { updates.updater().checkForUpdates(); });

    connect(action(Command::newLibrary), &QAction::triggered, &root, [&root] { root.presentSheet(RootSheet::newLibrary); });
    connect(action(Command::exportCatalog), &QAction::triggered, &root, &RootView::startExport);
    connect(action(Command::review), &QAction::triggered, &root, &RootView::startReview);
    connect(action(Command::findDuplicates), &QAction::triggered, &root, [&root] { root.presentSheet(RootSheet::findDuplicates); });
    connect(action(Command::refreshMetadata), &QAction::triggered, &root, &RootView::startMetadataRefresh);
    connect(action(Command::manageTags), &QAction::triggered, &root, [&root] { root.presentSheet(RootSheet::manageTags); });
    connect(action(Command::showOnboarding), &QAction::triggered, &root, &RootView::showOnboarding);
    // The clip preview, deep in the inspector, decides what toggling means.
    connect(action(Command::playPause), &QAction::triggered, &bus, &AppCommandBus::requestTogglePlayback);

    m_context = std::make_unique<AppCommandContext>(root, environment, bus, updates);
    connect(m_context.get(), &AppCommandContext::stateChanged, this, &AppCommands::setState);
    setState(m_context->state());
}

AppCommands::~AppCommands() = default;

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

bool AppCommands::applies(Command command, const State& state)
{
    switch (command) {
    case Command::settings:
    case Command::quit:
    case Command::help:
    case Command::about:
        return true;
    case Command::checkForUpdates:
        return state.canCheckForUpdates;
    case Command::newLibrary:
    case Command::exportCatalog:
    case Command::findDuplicates:
    case Command::manageTags:
        return state.catalogueOpen;
    case Command::review:
        return state.catalogueOpen && state.shownClips > 0 && !state.reviewing;
    case Command::refreshMetadata:
        return state.catalogueOpen && state.rereadableLibraries > 0;
    case Command::showOnboarding:
        // Review mode would cover the tour.
        return state.catalogueOpen && !state.touring && !state.reviewing;
    case Command::playPause:
        return state.catalogueOpen && state.inspectedClipPlayable && !state.playbackHeld && !state.reviewing;
    }
    return false;
}

void AppCommands::setState(const State& state)
{
    m_state = state;
    for (Command command : all())
        action(command)->setEnabled(applies(command, state));
}

} // namespace vt
