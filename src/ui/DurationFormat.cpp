/*
 * Turns seconds into clock text behind one gate, isShowable(): for a value it refuses, text()
 * answers dashes and durationText() answers none.
 */
#include "ui/DurationFormat.h"

#include <cmath>

namespace vt {

bool DurationFormat::isShowable(double seconds)
{
    return std::isfinite(seconds) && seconds >= 0 && seconds <= 1e9;
}

QString DurationFormat::text(double seconds)
{
    if (!isShowable(seconds))
        return QStringLiteral("--:--");
    // Rounded before the hour test, so 3599.5 becomes 3600 and reads "1:00:00", not "60:00".
    const qint64 n = std::llround(seconds); // halves away from zero
    if (n < 3600)
        return QString::asprintf("%lld:%02lld", n / 60, n % 60);
    return QString::asprintf("%lld:%02lld:%02lld", n / 3600, (n % 3600) / 60, n % 60);
}

std::optional<QString> durationText(std::optional<double> seconds)
{
    if (!seconds || !DurationFormat::isShowable(*seconds))
        return std::nullopt;
    return DurationFormat::text(*seconds);
}

} // namespace vt
