#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace vt {

/// Completes with true once `sender` emits `signal`, or with false once `limit`
/// has passed or `sender` was destroyed first, whichever comes first. Runs no
/// event loop of its own: the caller's goes on meanwhile. Awaited on the thread
/// `sender` lives on.
template <typename Sender, typename Signal>
QCoro::Task<bool> emittedWithin(Sender* sender, Signal signal, std::chrono::milliseconds limit)
{
    struct Wait {
        QPromise<bool> promise;
        bool settled = false;
        void settle(bool value)
        {
            if (std::exchange(settled, true))
                return;
            promise.addResult(value);
            promise.finish();
        }
    };
    auto wait = std::make_shared<Wait>();
    wait->promise.start();
    QFuture<bool> done = wait->promise.future();
    // Ends with the wait, and with it the connections and the timer.
    QObject context;
    QObject::connect(sender, signal, &context, [wait] { wait->settle(true); });
    QObject::connect(sender, &QObject::destroyed, &context, [wait] { wait->settle(false); });
    QTimer::singleShot(limit, &context, [wait] { wait->settle(false); });
    const bool emitted = co_await done;
    co_return emitted;
}

} // namespace vt
