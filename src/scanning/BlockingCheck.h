#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vt {

/// Runs file-system checks that can block (a stat on a hung network share)
/// off the caller's thread, and stops waiting for them after a timeout.
struct BlockingCheck {
    /// The pool the checks run on. It is never destroyed, so a check stuck in
    /// the kernel cannot hold up the program's exit, and it is separate from
    /// the global pool, so stuck checks cannot starve other work.
    static QThreadPool* pool();

    /// Runs `check` on the pool; its result, or none when it did not finish
    /// within `timeout` or threw. Must be awaited on a thread with an event loop.
    template <typename T>
    static QCoro::Task<std::optional<T>> run(std::function<T()> check, std::chrono::milliseconds timeout)
    {
        // Whichever ends first, the check or the timer, settles the result;
        // the other finds it settled and does nothing. Both hold the race, so
        // a check that ends long after the caller gave up touches nothing freed.
        struct Race {
            std::atomic_bool settled{false};
            QPromise<std::optional<T>> promise;
            void settle(std::optional<T> value)
            {
                if (settled.exchange(true))
                    return;
                promise.addResult(std::move(value));
                promise.finish();
            }
        };
        auto race = std::make_shared<Race>();
        race->promise.start();
        QFuture<std::optional<T>> result = race->promise.future();
        pool()->start([race, check = std::move(check)] {
            try {
                race->settle(check());
            } catch (...) {
                logFailure(std::current_exception());
                race->settle(std::nullopt);
            }
        });
        QTimer::singleShot(timeout, [race] { race->settle(std::nullopt); });
        co_return co_await result;
    }

private:
    static void logFailure(std::exception_ptr failure);
};

} // namespace vt
