#pragma once

#include "catalogue/LibraryRepository.h"
#include "platform/TaskScope.h"
#include "ui/ActionOutcome.h"

#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vt {

/// Wraps the body of something the user asked for, for TaskScope::start() or
/// ViewTask::restart(): a failure it lets escape goes to ActionOutcome::report()
/// under `category` as `action`, and the line for the user to
/// `failed(const QString&)`, only while the task's token is current (so
/// `failed` may use the widget).
template <typename F, typename Failed>
auto reportedTask(QMessageLogger::CategoryFunction category, const char* action, F body, Failed failed)
{
    return [category, action, body = std::move(body), failed = std::move(failed)](TaskToken token) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            QCoro::Task<void> task = body(token);
            co_await task;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            co_return;
        const QString line = ActionOutcome::report(category, action, failure);
        if (token)
            failed(line);
    };
}

/// What became of a write the user asked for.
template <typename T>
struct WriteOutcome {
    /// What the write gave back; none when the catalogue refused it.
    std::optional<T> value;
    /// The line to show: the write failed, or a sidecar file it rewrote did
    /// (the catalogue then holds the change all the same).
    std::optional<QString> failure;
    /// Why the write failed; none when the catalogue holds the change. Tells a refusal that
    /// may pass (the catalogue could not write) from one that won't (a note over the limit).
    std::exception_ptr refusal;

    /// Whether the catalogue holds the change.
    bool stored() const { return value.has_value(); }
};

namespace detail {
template <typename Task>
struct WrittenValue;
template <typename T>
struct WrittenValue<QCoro::Task<T>> {
    using type = T;
};
template <>
struct WrittenValue<QCoro::Task<void>> {
    using type = std::monostate;
};
template <typename F>
using WrittenValueOf = typename WrittenValue<std::invoke_result_t<F&>>::type;

/// Runs `run()` to its end: what it gives back becomes the outcome's value; a failure
/// is logged under `category` as `action` and its line becomes the outcome's failure.
template <typename Outcome, typename F>
QCoro::Task<Outcome> runReported(QMessageLogger::CategoryFunction category, const char* action, ActionOutcome::Access access, F run)
{
    using Value = WrittenValueOf<F>;
    Outcome outcome;
    try {
        // A named task: GCC 12 destroys temporaries of a co_await expression twice.
        std::invoke_result_t<F&> running = run();
        if constexpr (std::is_same_v<Value, std::monostate>) {
            co_await running;
            outcome.value.emplace();
        } else {
            outcome.value = co_await running;
        }
    } catch (...) {
        if constexpr (requires { outcome.refusal; })
            outcome.refusal = std::current_exception();
        outcome.failure = ActionOutcome::report(category, action, std::current_exception(), access);
    }
    co_return outcome;
}
} // namespace detail

/// Runs `write()`, a write the user asked for, to its end: a failure of the
/// write, or of a sidecar file its SidecarOutcome names, is logged under
/// `category` as `action` and comes back as the line to show. The one way a
/// window writes; it holds no widget, so the caller decides where the line goes.
template <typename F>
QCoro::Task<WriteOutcome<detail::WrittenValueOf<F>>> reportedWrite(QMessageLogger::CategoryFunction category, const char* action, F write)
{
    using Value = detail::WrittenValueOf<F>;
    QCoro::Task<WriteOutcome<Value>> writing =
        detail::runReported<WriteOutcome<Value>>(category, action, ActionOutcome::Access::write, std::move(write));
    WriteOutcome<Value> outcome = co_await writing;
    if constexpr (std::is_same_v<Value, SidecarOutcome>) {
        if (outcome.value)
            outcome.failure = ActionOutcome::report(category, action, *outcome.value);
    }
    co_return outcome;
}

/// What became of a read the user asked for.
template <typename T>
struct ReadOutcome {
    /// What was read; none when the read failed.
    std::optional<T> value;
    /// The line to show when the read failed.
    std::optional<QString> failure;
};

/// Runs `read()`, a read of something the user asked for, to its end: a failure
/// is logged under `category` as `action` and comes back as the line to show
/// (the catalogue's own text only in the log). The read counterpart of
/// reportedWrite(); it holds no widget either.
template <typename F>
QCoro::Task<ReadOutcome<detail::WrittenValueOf<F>>> reportedRead(QMessageLogger::CategoryFunction category, const char* action, F read)
{
    return detail::runReported<ReadOutcome<detail::WrittenValueOf<F>>>(category, action, ActionOutcome::Access::read, std::move(read));
}

} // namespace vt
