#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace vt {

class AppEnvironment;
class Clock;

/// The launch work that needs the main window on screen, one step after the
/// other: the move offer, a scan of every auto-sync library, the recount of
/// tag usage, the libraries' availability, the watcher, and on a first run the
/// quick tour 0.4 s later. A step whose service the container lacks does nothing.
class StartupTask {
public:
    /// The steps, in order. Each one is awaited before the next begins; an
    /// empty one is skipped and a failing one is logged and passed over.
    struct Steps {
        std::function<QCoro::Task<void>()> offerMove;
        std::function<QCoro::Task<void>()> scanAutoSyncLibraries;
        std::function<QCoro::Task<void>()> recountUsage;
        std::function<QCoro::Task<void>()> refreshAvailability;
        std::function<QCoro::Task<void>()> startWatching;
        std::function<bool()> hasSeenOnboarding;

        /// The application's steps over the container's services, each read
        /// when its step begins; `offerMove` is the move offer.
        static Steps forEnvironment(AppEnvironment& environment, std::function<QCoro::Task<void>()> offerMove);
    };

    /// The pause between the watcher and the tour.
    static constexpr std::chrono::milliseconds tourDelay{400};

    /// Runs the steps; then, unless the tour was seen, calls `showTour` after
    /// the pause on `clock`. Once `context` is gone nothing more runs.
    static QCoro::Task<void> run(Steps steps, Clock& clock, QObject* context, std::function<void()> showTour);
};

} // namespace vt
