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
#include <thread>

namespace vt {

/// Runs file-system checks that can block (a stat on a hung network share)
/// off the caller's thread, and stops waiting for them after a timeout.
struct BlockingCheck {
    /// Runs `check` on `pool`; its result, or none when it did not finish within
    /// `timeout` or threw. Must be awaited on a thread with an event loop. The
    /// pool is one of its own (ScanThreads::checks()), so stuck checks cannot
    /// starve other work; a check that never ends keeps one of its threads.
    ///
    /// Without a pool the check runs on a thread of its own that nothing waits
    /// for, so a check stuck in the kernel cannot hold up the program's exit:
    /// for checks asked for now and then (a folder picked), not for polling.
    template <typename T>
    static QCoro::Task<std::optional<T>> run(QThreadPool* pool, std::function<T()> check, std::chrono::milliseconds timeout)
    {
        if (!pool)
            return race<T>([](std::function<void()> job) { std::thread(std::move(job)).detach(); }, std::move(check), timeout);
        return race<T>([pool](std::function<void()> job) { pool->start(std::move(job)); }, std::move(check), timeout);
    }
    /// Runs `check` on a thread of its own (see above).
    template <typename T>
    static QCoro::Task<std::optional<T>> run(std::function<T()> check, std::chrono::milliseconds timeout)
    {
        return run<T>(nullptr, std::move(check), timeout);
    }

private:
    template <typename T>
    static QCoro::Task<std::optional<T>> race(std::function<void(std::function<void()>)> start, std::function<T()> check,
                                              std::chrono::milliseconds timeout)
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
        start([race, check = std::move(check)] {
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

    static void logFailure(std::exception_ptr failure);
};

} // namespace vt
