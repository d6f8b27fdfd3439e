#pragma once

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace vt {

/// Runs a nested event loop until `task` finishes and returns its result, or
/// rethrows its failure. (QCoro::waitFor never returns when the task throws.)
/// For command-line tools and tests; never call it from a running UI.
template <typename T>
T blockOn(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::exception_ptr failure;
    bool finished = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await task;
            else
                result.emplace(co_await task);
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        loop.quit();
    };
    auto running = wrapper();
    if (!finished)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace vt
