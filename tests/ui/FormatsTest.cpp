/*
 * Compares the duration, byte count and date formatters with exact strings. The tables sit on the
 * edges where rounding changes the unit or the layout of the text, and where a value stops being
 * showable. Byte counts and dates are given an explicit locale, so the expected text does not
 * depend on the machine's settings.
 */
#include "ui/ByteCountFormat.h"
#include "ui/DateTimeFormat.h"
#include "ui/DurationFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt {
namespace {

// The value is rounded to whole seconds before it is split: 3599.4 gives 3599 and 59:59, while
// 3599.5 gives 3600 and 1:00:00.
TEST(DurationFormat, RoundsHalvesAwayAndSwitchesToHoursAtOneHour)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},
        {0.4, "0:00"},
        {5, "0:05"},
        {59.4, "0:59"},
        {59.5, "1:00"},
        {75, "1:15"},
        {75.5, "1:16"},
        {3599.4, "59:59"},
        {3599.5, "1:00:00"},
        {3600, "1:00:00"},
        {3725, "1:02:05"},
        {36000, "10:00:00"},
        {360000, "100:00:00"},
        {1e9, "277777:46:40"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DurationFormat::text(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
        // Both entry points must give the same text.
        EXPECT_EQ(formatDuration(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
    }
}

TEST(DurationFormat, ValuesWithoutAMeaningfulTimeReadDashes)
{
    // -0.4 would round to zero but is still refused, so the sign counts before rounding. 9.3e18 is
    // just above the largest qint64, about 9.22e18, and must be refused before any conversion to
    // an integer.
    const double cases[] = {std::nan(""), -std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            -0.4, -0.6, -1, -1e300, 1e9 + 1, 9.3e18, 1e300, std::numeric_limits<double>::max()};
    for (double seconds : cases) {
        EXPECT_EQ(DurationFormat::text(seconds), QStringLiteral("--:--")) << seconds;
        EXPECT_EQ(formatDuration(seconds), QStringLiteral("--:--")) << seconds;
        EXPECT_FALSE(DurationFormat::isShowable(seconds)) << seconds;
    }
    // Zero is the lowest showable value.
    EXPECT_TRUE(DurationFormat::isShowable(0));
}

TEST(ByteCountFormat, ChoosesTheUnitAfterRoundingAndSpellsZeroOut)
{
    const QLocale c(QLocale::C);
    // Units step by 1000. KB has no decimals, MB up to one, and GB and above up to two. Rounding
    // can move a value up a unit: 999'960'000 is 999.96 MB, which rounds to 1000.0 and so reads 1
    // GB. PB is the last unit, so the largest qint64 stays at 9223.37 PB.
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "Zero bytes"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"}, // 999.5 KB rounds up into the next unit
        {1'000'000, "1 MB"},
        {1'234'567, "1.2 MB"},
        {1'250'000, "1.3 MB"},
        {999'960'000, "1 GB"},
        {1'234'567'890, "1.23 GB"},
        {1'200'000'000, "1.2 GB"}, // no trailing zero
        {5'000'000'000'000, "5 TB"},
        {std::numeric_limits<qint64>::max(), "9223.37 PB"},
        {-2048, "-2 KB"},
    };
    for (const auto& cs : cases)
        EXPECT_EQ(ByteCountFormat::file(cs.bytes, c), QString::fromLatin1(cs.text)) << cs.bytes;
}

TEST(ByteCountFormat, FollowsTheLocalesDecimalSeparator)
{
    // The comma appears just where a decimal is left; a round value has no separator.
    EXPECT_EQ(ByteCountFormat::file(1'234'567, QLocale(QLocale::German)), QStringLiteral("1,2 MB"));
    EXPECT_EQ(ByteCountFormat::file(1'000'000'000, QLocale(QLocale::German)), QStringLiteral("1 GB"));
}

TEST(ByteCountFormat, TotalsSaturateInsteadOfWrapping)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    // Signed overflow is undefined in C++, so the limit has to be detected without performing the
    // overflowing addition. max - 5 plus 10 stops at max, min plus -1 stops at min, and mixed
    // signs add normally.
    const struct {
        qint64 a, b, sum;
    } cases[] = {{1, 2, 3}, {max, 1, max}, {max - 5, 10, max}, {max, max, max}, {min, -1, min}, {-5, 3, -2}};
    for (const auto& c : cases)
        EXPECT_EQ(ByteCountFormat::add(c.a, c.b), c.sum) << c.a << " + " << c.b;
}

TEST(DateTimeFormat, AbbreviatesTheLongDateAndAddsTheShortTimeInTheUsersZone)
{
    // Built in local time so that the expected text holds in whichever zone the test runs. The 59
    // seconds are dropped, not rounded up to 15:05.
    const QDateTime local(QDate(2024, 3, 7), QTime(15, 4, 59), Qt::LocalTime);
    const struct {
        const char* locale;
        const char* dateFormat;
        const char* text;
    } cases[] = {
        {"en_US", "MMM d, yyyy", "Mar 7, 2024, 3:04 PM"},
        {"en_GB", "d MMM yyyy", "7 Mar 2024, 15:04"},
        {"de_DE", "d. MMM yyyy", "7. M\u00e4rz 2024, 15:04"},
    };
    for (const auto& c : cases) {
        const QLocale locale{QString::fromLatin1(c.locale)};
        // The date pattern is checked by itself first, so a failure shows whether the pattern or
        // the finished text is wrong.
        EXPECT_EQ(DateTimeFormat::abbreviatedDateFormat(locale), QString::fromLatin1(c.dateFormat)) << c.locale;
        // The German month has a letter outside ASCII, so the text is read as UTF-8.
        EXPECT_EQ(DateTimeFormat::abbreviated(local, locale), QString::fromUtf8(c.text)) << c.locale;
        // A moment given in UTC is shown in the user's zone.
        EXPECT_EQ(DateTimeFormat::abbreviated(local.toUTC(), locale), QString::fromUtf8(c.text)) << c.locale;
    }
}

} // namespace
} // namespace vt
