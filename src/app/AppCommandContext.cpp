/*
 * Works out which commands apply and tells listeners when the answer changes. Signals from the
 * window, bus, updater, availability and scan coordinator, and a live query of the libraries' ids,
 * all lead to update(), which builds a whole new state from the current values instead of patching
 * the old one. It then compares the two and emits only on a difference, so a burst of signals
 * without effect goes unnoticed outside.
 */
#include "app/AppCommandContext.h"

#include "app/AppEnvironment.h"
#include "app/RootView.h"
#include "app/UpdateController.h"
#include "catalogue/LibraryRepository.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/ScanCoordinator.h"
#include "ui/AppCommandBus.h"

namespace vt {
namespace {

// A clip without a media record counts as playable if it is online; only a record marked
// unreadable rules it out.
bool isPlayable(const AssetListItem& item)
{
    return item.asset.availability == AssetAvailability::online && !(item.media && item.media->isUnreadable());
}

} // namespace

AppCommandContext::AppCommandContext(RootView& root, AppEnvironment& environment, AppCommandBus& bus,
                                     UpdateController& updates, QObject* parent)
    : QObject(parent)
    , m_root(&root)
    , m_bus(&bus)
    , m_updates(&updates)
    , m_availability(environment.availability())
    , m_coordinator(environment.scanCoordinator())
{
    connect(&root, &RootView::stateChanged, this, &AppCommandContext::update);
    connect(&bus, &AppCommandBus::playbackHeldChanged, this, &AppCommandContext::update);
    connect(&updates, &UpdateController::canCheckForUpdatesChanged, this, &AppCommandContext::update);
    if (m_availability)
        connect(m_availability, &LibraryAvailability::reachableChanged, this, &AppCommandContext::update);
    if (m_coordinator)
        connect(m_coordinator, &ScanCoordinator::runningTasksChanged, this, &AppCommandContext::update);
    if (const std::optional<AppDatabase>& database = environment.database()) {
        m_libraries.start(
            database->pool,
            [](db::Connection& db) {
                QList<QUuid> ids;
                for (const Library& library : LibraryRepository::liveLibraries(db))
                    ids.append(library.id);
                return ids;
            },
            [this](const QList<QUuid>& ids) {
                m_libraryIDs = ids;
                update();
            });
    }
    // The first state is set before anyone can connect, so it is read through state(). Libraries
    // count only once the query has delivered their ids.
    update();
}

void AppCommandContext::update()
{
    AppCommands::State state;
    state.canCheckForUpdates = m_updates && m_updates->canCheckForUpdates();
    state.playbackHeld = m_bus && m_bus->isPlaybackHeld();
    if (m_root && m_root->hasBrowser()) {
        state.catalogueOpen = true;
        state.shownClips = m_root->visibleAssets().size();
        const QList<AssetListItem> inspected = m_root->inspectorItems();
        // Exactly one clip: with none or several the test stops before constFirst().
        state.inspectedClipPlayable = inspected.size() == 1 && isPlayable(inspected.constFirst());
        state.reviewing = m_root->isReviewing();
        state.touring = m_root->tour() != nullptr;
        state.rereadableLibraries = countRereadableLibraries();
    }
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

// update() calls this only with a living root view, so m_root is used unchecked. With three
// libraries, none selected, one offline and another being scanned, the result is 1.
qsizetype AppCommandContext::countRereadableLibraries() const
{
    if (!m_coordinator)
        return 0;
    // The scope the re-read itself takes: the selected library, else every library.
    const LibrarySelection& selection = m_root->selection();
    qsizetype count = 0;
    for (const QUuid& id : m_libraryIDs) {
        if (selection.kind == LibrarySelection::Kind::library && id != selection.id)
            continue;
        // A library whose reachability is not known yet counts as reachable.
        const bool offline = m_availability && m_availability->reachable().value(id, true) == false;
        // A library with a job running drops the request.
        if (!offline && !m_coordinator->isRunning(id))
            ++count;
    }
    return count;
}

} // namespace vt
