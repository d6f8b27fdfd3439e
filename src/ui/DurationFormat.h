#pragma once

#include <QString>

namespace vt {

/// Clip durations and positions as the badges, facts and marker times show them.
class DurationFormat {
public:
    /// The seconds rounded half away from zero: "m:ss" below an hour, "h:mm:ss"
    /// from there (75 → "1:15", 3725 → "1:02:05"); a value that is not finite,
    /// negative or absurd (over 10^9 s) reads "--:--".
    static QString text(double seconds);

    /// Whether text() shows a real time for the value (callers hide a badge otherwise).
    static bool isShowable(double seconds);
};

} // namespace vt
