#pragma once

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace vt {

/// Runs file-system checks that can block (a stat on a hung network share)
/// off the caller's thread, and stops waiting for them after a timeout.
struct BlockingCheck {
    /// The pool the checks run on. It is never destroyed, so a check stuck in
    /// the kernel cannot hold up the program's exit, and it is separate from
    /// the global pool, so stuck checks cannot starve other work.
    static QThreadPool* pool();

    /// Runs `check` on the pool; the result, or none when it did not finish
    /// within `timeout`. Must be awaited on a thread with an event loop.
    template <typename T>
    static QCoro::Task<std::optional<T>> run(std::function<T()> check, std::chrono::milliseconds timeout)
    {
        QFuture<T> future = QtConcurrent::run(pool(), std::move(check));
        if (!future.isFinished()) {
            QFutureWatcher<T> watcher;
            watcher.setFuture(future);
            co_await qCoro(&watcher, &QFutureWatcherBase::finished, timeout);
            if (!future.isFinished())
                co_return std::nullopt;
        }
        co_return future.result();
    }
};

} // namespace vt
