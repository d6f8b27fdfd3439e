#pragma once

#include <QtGlobal>

#include <ctime>

namespace vt {

/// A file time as the catalogue keeps it: milliseconds since 1970 (UTC). Finer
/// digits would only make equal dates differ.
inline qint64 msecsOf(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

} // namespace vt
