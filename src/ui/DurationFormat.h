#pragma once

#include <QString>

#include <optional>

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

/// The text of a clip's duration badge: DurationFormat::text() of the stored duration (zero
/// included); none when the clip has no duration or one without a meaningful time, and the
/// badge is then left out.
std::optional<QString> durationText(std::optional<double> seconds);

/// The inspector's text of a duration: the "Duration" fact, a selection's total and
/// marker times follow DurationFormat::text(), dashes included, where the badge is left out.
inline QString formatDuration(double seconds)
{
    return DurationFormat::text(seconds);
}

} // namespace vt
