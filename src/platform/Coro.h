#pragma once

#include "platform/db/Outcome.h"

#include <qcoro/qcorotask.h>

namespace vt {

/// Runs a task to its end on a nested event loop and returns its result or
/// rethrows its error. Use this, not QCoro::waitFor: QCoro 0.8's waitFor never
/// returns when the task throws.
template <typename T>
T blockingWait(QCoro::Task<T>&& task)
{
    auto guarded = [](QCoro::Task<T> inner) -> QCoro::Task<db::detail::Outcome<T>> {
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                co_return db::detail::Outcome<T>::capture([] {});
            } else {
                T value = co_await std::move(inner);
                co_return db::detail::Outcome<T>::capture([&] { return std::move(value); });
            }
        } catch (...) {
            error = std::current_exception();
        }
        co_return db::detail::Outcome<T>::failure(error);
    };
    return QCoro::waitFor(guarded(std::move(task))).get();
}

} // namespace vt
