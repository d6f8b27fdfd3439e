#pragma once

#include "platform/TaskScope.h"
#include "ui/ActionOutcome.h"

#include <QLoggingCategory>
#include <QString>

#include <exception>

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

} // namespace vt
