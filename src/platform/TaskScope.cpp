#include "platform/TaskScope.h"

#include "platform/Error.h"
#include "platform/Logging.h"

namespace vt {

bool TaskToken::isCurrent() const
{
    const auto state = m_state.lock();
    return state && state->generation == m_generation;
}

TaskScope::TaskScope()
    : m_state(std::make_shared<State>())
{
}

TaskScope::~TaskScope()
{
    // Every token goes stale, also for the tasks that keep the state.
    ++m_state->generation;
    // A task still waiting is resumed on the main thread once its work ends (a
    // read's answer is delivered there), finds its token stale and ends. A
    // process that ended first would never resume it and its frames would be
    // left behind: as follow-up work it is waited for where the process ends.
    if (m_state->running > 0)
        m_state->leftBehind.emplace();
}

void TaskScope::cancel()
{
    ++m_state->generation;
}

void TaskScope::reportEscapedError(std::exception_ptr error)
{
    qCWarning(log::app, "A task failed: %s", qUtf8Printable(describe(error)));
}

} // namespace vt
