/*
 * Lets tasks find out that they are outdated: a token is current while the scope's shared state
 * exists and its generation still matches.
 */
#include "ui/TaskScope.h"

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

TaskScope::~TaskScope() = default;

void TaskScope::cancel()
{
    // Interrupts nothing; tokens of the former generation merely stop being current.
    ++m_state->generation;
}

void TaskScope::reportEscapedError(std::exception_ptr error)
{
    qCWarning(log::app, "A window task failed: %s", qUtf8Printable(describe(error)));
}

} // namespace vt
