/*
 * Swaps the TZ variable and calls tzset() after each change, so that the C library's local time
 * follows it.
 */
#include "support/TimeZoneScope.h"

#include <QtGlobal>

#include <ctime>

namespace vt::test {

TimeZoneScope::TimeZoneScope(const char* zone)
    : m_previous(qgetenv("TZ"))
    , m_had(qEnvironmentVariableIsSet("TZ"))
{
    qputenv("TZ", zone);
    tzset();
}

TimeZoneScope::~TimeZoneScope()
{
    if (m_had)
        qputenv("TZ", m_previous);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace vt::test
