#pragma once

#include <QByteArray>

namespace vt::test {

/// Sets the process time zone (TZ, e.g. "Europe/Berlin", "UTC", "XYZ-3") for
/// the lifetime of the object and puts the old one back, also when TZ was unset.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone);
    ~TimeZoneScope();
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    QByteArray m_previous;
    bool m_had;
};

} // namespace vt::test
