/*
 * Writes byte counts in decimal units, 1000 to the step, and adds counts without wrapping around.
 */
#include "ui/ByteCountFormat.h"

#include <QCoreApplication>

#include <array>
#include <cmath>
#include <limits>

namespace vt {

QString ByteCountFormat::file(qint64 bytes, const QLocale& locale)
{
    if (bytes == 0)
        return QCoreApplication::translate("ByteCountFormat", "Zero bytes");
    // Taken as a double because the lowest qint64 has no positive counterpart in its own type.
    const double magnitude = std::abs(double(bytes));
    const QString sign = bytes < 0 ? locale.negativeSign() : QString();
    if (magnitude < 1000) {
        if (magnitude == 1)
            return sign + QCoreApplication::translate("ByteCountFormat", "1 byte");
        return sign + QCoreApplication::translate("ByteCountFormat", "%1 bytes").arg(locale.toString(qint64(magnitude)));
    }

    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 5> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};
    double value = magnitude / 1000;
    std::size_t index = 0;
    // Tests the rounded value but divides the unrounded one, so rounding doesn't add up. 1,250,000
    // bytes is 1250 KB, too large, then 1.25, shown as 1.3 MB. The last unit takes whatever is
    // left.
    while (true) {
        const double scale = std::pow(10.0, units[index].decimals);
        const double rounded = std::round(value * scale) / scale;
        // 999,999 bytes rounds to 1000 KB: that is 1 MB.
        if (rounded < 1000 || index + 1 == units.size()) {
            QString number = locale.toString(rounded, 'f', units[index].decimals);
            if (units[index].decimals > 0) {
                const QString point = locale.decimalPoint();
                // Zeros go only while a decimal point remains, so whole digits are kept: "10.0"
                // becomes "10." and then "10".
                while (number.endsWith(locale.zeroDigit()) && number.contains(point))
                    number.chop(locale.zeroDigit().size());
                if (number.endsWith(point))
                    number.chop(point.size());
            }
            return sign + number + QLatin1Char(' ') + QLatin1String(units[index].name);
        }
        value /= 1000;
        ++index;
    }
}

qint64 ByteCountFormat::add(qint64 a, qint64 b)
{
    // Only two numbers of the same sign can overflow, so the sign of a tells which limit to
    // return.
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return a > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

} // namespace vt
