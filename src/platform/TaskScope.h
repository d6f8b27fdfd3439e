#pragma once

#include "platform/FollowUpWork.h"

#include <QString>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace vt {

/// Tells a task whether its owner (a widget, a controller, a service) still
/// wants its result.
class TaskToken {
public:
    TaskToken() = default;

    /// True while the scope that started the task lives and has not dropped the task since.
    bool isCurrent() const;
    explicit operator bool() const { return isCurrent(); }

private:
    friend class TaskScope;
    struct State {
        quint64 generation = 0;
        int running = 0;
        /// Held while tasks of a scope that has ended still run (see ~TaskScope).
        std::optional<FollowUpWork::Hold> leftBehind;
    };
    TaskToken(std::weak_ptr<State> state, quint64 generation)
        : m_state(std::move(state))
        , m_generation(generation)
    {
    }

    std::weak_ptr<State> m_state;
    quint64 m_generation = 0;
};

/// Owns the tasks an object starts: a member of the object, so the object's end
/// turns every token stale. A task checks its token after each co_await and
/// drops its result when the token is no longer current. Used on the thread
/// its owner lives on (the main thread for the windows and the services).
///
/// QCoro's tasks cannot be stopped from outside; a dropped task runs to its
/// next check and ends there. Tasks still running when the scope ends count
/// as follow-up work (see FollowUpWork) until the last of them ends, so the
/// process's end waits for them to be resumed and end.
class TaskScope {
public:
    TaskScope();
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

    /// Starts `body(TaskToken)`, a callable returning QCoro::Task<void>, without
    /// awaiting it; the callable is kept alive until its task ends. An error the
    /// task lets escape is logged and dropped.
    template <typename F>
    void start(F body)
    {
        QCoro::Task<void> detached = run(std::move(body), token(), m_state);
        Q_UNUSED(detached);
    }

    /// Makes the tokens of every task started so far stale.
    void cancel();
    /// A token for work started now; stale after the next cancel().
    TaskToken token() const { return TaskToken(m_state, m_state->generation); }
    /// How many started tasks have not ended yet (dropped ones included).
    int runningCount() const { return m_state->running; }
    /// How often cancel() was called.
    quint64 generation() const { return m_state->generation; }

    /// Logs an error that a task let escape (used by start()).
    static void reportEscapedError(std::exception_ptr error);

private:
    friend class ViewTask;
    using State = TaskToken::State;

    // Holds the state, so a task that outlives its scope can let go of the scope's hold.
    template <typename F>
    static QCoro::Task<void> run(F body, TaskToken token, std::shared_ptr<State> state)
    {
        ++state->running;
        try {
            // A named task: GCC 12 destroys temporaries of a co_await expression twice.
            QCoro::Task<void> task = body(token);
            co_await task;
        } catch (...) {
            reportEscapedError(std::current_exception());
        }
        if (--state->running == 0)
            state->leftBehind.reset();
    }

    std::shared_ptr<State> m_state;
};

/// One task of an owner keyed on what it shows or checks (the clip, the
/// selection, the search text): restarting it drops the run before, so a late
/// result of an earlier request never lands on a newer one. A member of its owner.
class ViewTask {
public:
    /// Drops the running task, if any, and starts `body(TaskToken)`.
    template <typename F>
    void restart(F body)
    {
        m_scope.cancel();
        m_scope.start(std::move(body));
    }
    /// Drops the running task, if any.
    void cancel() { m_scope.cancel(); }
    /// Counts restarts and cancels: each one is a new generation.
    quint64 generation() const { return m_scope.generation(); }
    /// Whether a task started here has not ended yet (a dropped one included).
    bool isRunning() const { return m_scope.runningCount() > 0; }

private:
    TaskScope m_scope;
};

} // namespace vt
