/*
 * Carries out the launch work as one chain of coroutines. The closures from forEnvironment look up
 * their service when called, and run awaits them in turn through runStep, which turns an exception
 * into a log entry. The environment is captured by reference and must outlive the steps.
 */
#include "app/StartupTask.h"

#include "app/AppEnvironment.h"
#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/UserDefaults.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/LibraryWatcher.h"
#include "scanning/ScanCoordinator.h"
#include "ui/Clock.h"

#include <QPointer>

namespace vt {
namespace {

// The step is taken by reference, which holds because the caller keeps it in its own frame while
// awaiting this task.
QCoro::Task<void> runStep(const char* name, const std::function<QCoro::Task<void>()>& step)
{
    if (!step)
        co_return;
    try {
        // Both the call and the await sit inside the try, so a step that throws before its first
        // suspension is caught as well.
        QCoro::Task<void> running = step();
        co_await running;
    } catch (...) {
        // Each step stands alone: a failure (a recount the catalogue refused)
        // leaves its own state as it was and the launch goes on.
        qCCritical(log::app, "Start-up step %s failed: %s", name, qUtf8Printable(describe(std::current_exception())));
    }
}

} // namespace

StartupTask::Steps StartupTask::Steps::forEnvironment(AppEnvironment& environment, std::function<QCoro::Task<void>()> offerMove)
{
    Steps steps;
    steps.offerMove = std::move(offerMove);
    steps.scanAutoSyncLibraries = [&environment]() -> QCoro::Task<void> {
        if (auto* coordinator = environment.scanCoordinator()) {
            QCoro::Task<void> scans = coordinator->scanAutoSyncLibraries();
            co_await scans;
        }
    };
    steps.recountUsage = [&environment]() -> QCoro::Task<void> {
        // Returning early still counts as a finished step, so the launch moves on to the next one.
        if (!environment.tags())
            co_return;
        auto pool = environment.tags()->database.pool;
        QCoro::Task<void> recount = pool->write([](db::Connection& db) { TagRepository::recountAllUsage(db); });
        co_await recount;
    };
    steps.refreshAvailability = [&environment]() -> QCoro::Task<void> {
        if (auto* availability = environment.availability()) {
            QCoro::Task<void> refresh = availability->refresh();
            co_await refresh;
        }
    };
    steps.startWatching = [&environment]() -> QCoro::Task<void> {
        if (auto* watcher = environment.watcher()) {
            QCoro::Task<void> refresh = watcher->refresh();
            co_await refresh;
        }
    };
    steps.hasSeenOnboarding = [&environment] { return environment.userDefaults().hasSeenOnboarding(); };
    return steps;
}

// Taking the steps by value keeps them in this coroutine's frame, and with them the closures whose
// captures the suspended steps still use. The table below points into that copy.
QCoro::Task<void> StartupTask::run(Steps steps, Clock& clock, QObject* context, std::function<void()> showTour)
{
    QPointer<QObject> owner(context);
    const std::pair<const char*, const std::function<QCoro::Task<void>()>*> order[] = {
        {"move offer", &steps.offerMove},
        {"launch scans", &steps.scanAutoSyncLibraries},
        {"usage recount", &steps.recountUsage},
        {"availability", &steps.refreshAvailability},
        {"watcher", &steps.startWatching},
    };
    for (const auto& [name, step] : order) {
        QCoro::Task<void> running = runStep(name, *step);
        co_await running;
        // The context may be destroyed while a step is suspended, so it is tested after each
        // await, before the next step or the tour.
        if (!owner)
            co_return;
    }
    // Asked only after all steps are done. Without this function the tour counts as not yet seen
    // and is scheduled.
    if (steps.hasSeenOnboarding && steps.hasSeenOnboarding())
        co_return;
    clock.schedule(owner, tourDelay, std::move(showTour));
}

} // namespace vt
