/*
 * Checks which badge each availability state in its table gives: none for online, and an exact
 * symbol, colour and help text for offline and missing.
 */
#include "browser/AvailabilityBadge.h"

#include <gtest/gtest.h>

using vt::AssetAvailability;
using vt::AvailabilityBadge;

TEST(AvailabilityBadgeTest, OnlyClipsThatCannotBeReachedShowABadge)
{
    struct Case {
        AssetAvailability availability;
        std::optional<AvailabilityBadge> badge;
    } const cases[] = {
        {AssetAvailability::online, std::nullopt},
        {AssetAvailability::offline,
         AvailabilityBadge{"moon.zzz.fill", QColor(255, 204, 0),
                           "The drive holding this clip isn't connected. Tags and search still work."}},
        {AssetAvailability::missing,
         AvailabilityBadge{"questionmark", QColor(255, 149, 0), "The drive is connected but this file is no longer there."}},
    };
    for (const Case& c : cases) {
        const auto badge = AvailabilityBadge::forAvailability(c.availability);
        // Stops the test when only one side has a badge, so past the continue below both hold a
        // value and can be dereferenced.
        ASSERT_EQ(badge.has_value(), c.badge.has_value());
        if (!badge)
            continue;
        EXPECT_EQ(badge->symbol, c.badge->symbol);
        EXPECT_EQ(badge->symbolColor, c.badge->symbolColor);
        EXPECT_EQ(badge->helpText, c.badge->helpText);
    }
}
