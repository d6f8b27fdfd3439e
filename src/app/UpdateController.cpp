#include "app/UpdateController.h"

namespace vt {

UpdateController::UpdateController(std::unique_ptr<Updater> updater, QObject* parent)
    : QObject(parent)
    , m_updater(updater ? std::move(updater) : std::make_unique<NullUpdater>())
{
    m_updater->start();
    setCanCheckForUpdates(m_updater->canCheckForUpdates());
    // Reports may come from any thread: each one is handled on the main thread,
    // where the flag is read afresh; a report after the controller is gone is dropped.
    connect(
        m_updater.get(), &Updater::canCheckForUpdatesChanged, this,
        [this] { setCanCheckForUpdates(m_updater->canCheckForUpdates()); }, Qt::QueuedConnection);
}

UpdateController::~UpdateController() = default;

void UpdateController::setCanCheckForUpdates(bool canCheck)
{
    if (canCheck == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = canCheck;
    Q_EMIT canCheckForUpdatesChanged(canCheck);
}

} // namespace vt
