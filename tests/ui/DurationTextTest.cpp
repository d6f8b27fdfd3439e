/*
 * Compares durationText with a table of optional seconds, expecting either the exact badge text or
 * no value at all.
 */
#include "ui/DurationFormat.h"

#include <gtest/gtest.h>

#include <limits>

namespace vt {
namespace {

TEST(DurationTextTest, BadgeShowsARealTimeOrIsLeftOut)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Rounding comes before the split into minutes: 59.5 becomes 60 and reads 1:00. 1e9 is still
    // accepted, 1e9 + 1 is not.
    struct Case {
        std::optional<double> seconds;
        std::optional<QString> text;
    } const cases[] = {
        {0, "0:00"},
        {59.4, "0:59"},
        {59.5, "1:00"},
        {75, "1:15"},
        {3599.4, "59:59"},
        {3599.5, "1:00:00"},
        {3725, "1:02:05"},
        {36000, "10:00:00"},
        {0.4, "0:00"},
        {1e9, "277777:46:40"},
        // No duration, and durations without a meaningful time: no badge at all.
        {std::nullopt, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {inf, std::nullopt},
        {-inf, std::nullopt},
        {-0.4, std::nullopt},
        {-1, std::nullopt},
        {1e9 + 1, std::nullopt},
        {9.3e18, std::nullopt},
        {1e300, std::nullopt},
    };
    // An empty optional must not be dereferenced, so the failure message prints -99 for it.
    for (const Case& c : cases)
        EXPECT_EQ(durationText(c.seconds), c.text) << (c.seconds ? *c.seconds : -99);
}

} // namespace
} // namespace vt
