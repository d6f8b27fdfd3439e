/*
 * Pins down the geometry of the tour's overlay: the dimmed bands around a target, the hole and its
 * ring, and the centre of the card. Layouts are computed from an area and an optional target and
 * compared with numbers worked out by hand. Computed layouts are then blended in pairs to check
 * the move from one stop to the next. A last test reads the tour's words and checks which programs
 * they name.
 */
#include "app/OnboardingLayout.h"
#include "app/OnboardingStop.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

std::string show(const QRectF& r)
{
    return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) + ", " + std::to_string(r.height()) + ")";
}

// A band by its size and centre, as the tour describes them.
struct Band {
    double width, height, centreX, centreY;
};

void expectBand(const QRectF& actual, Band expected, const char* name)
{
    EXPECT_DOUBLE_EQ(actual.width(), expected.width) << name << " " << show(actual);
    EXPECT_DOUBLE_EQ(actual.height(), expected.height) << name << " " << show(actual);
    EXPECT_DOUBLE_EQ(actual.center().x(), expected.centreX) << name << " " << show(actual);
    EXPECT_DOUBLE_EQ(actual.center().y(), expected.centreY) << name << " " << show(actual);
}

TEST(OnboardingLayout, ASidebarTargetLeavesAHoleRingedAndPutsTheCardAboveClampedToTheCorner)
{
    const OnboardingLayout layout = OnboardingLayout::compute(QSizeF(1440, 900), QRectF(0, 52, 240, 800));
    ASSERT_TRUE(layout.hole);
    // The target grows by 4 on each side: 0 - 4 = -4, 52 - 4 = 48, 240 + 8 = 248, 800 + 8 = 808.
    EXPECT_EQ(*layout.hole, QRectF(-4, 48, 248, 808));
    ASSERT_EQ(layout.dimming.size(), 4);
    expectBand(layout.dimming[0], {1440, 48, 720, 24}, "top");
    // The hole ends at 48 + 808 = 856, leaving 900 - 856 = 44 below it, centred at 856 + 22 = 878.
    expectBand(layout.dimming[1], {1440, 44, 720, 878}, "bottom");
    // The hole begins left of the area, so this band is held at width 0 instead of -4.
    expectBand(layout.dimming[2], {0, 808, 0, 452}, "left");
    expectBand(layout.dimming[3], {1196, 808, 842, 452}, "right");
    ASSERT_TRUE(layout.ring);
    EXPECT_EQ(layout.ring->size(), QSizeF(248, 808));
    EXPECT_EQ(layout.ring->center(), QPointF(120, 452));
    // 900 is not greater than 852 + 115: above, clamped to 107; x clamped to 182.
    EXPECT_EQ(layout.cardCenter, QPointF(182, 107));
}

TEST(OnboardingLayout, TheCardCentreFollowsTheTargetWithinItsInsets)
{
    struct Case {
        const char* name;
        QSizeF area;
        QRectF target;
        QPointF card;
    } cases[] = {
        // Room below: 900 > 38 + 115.
        {"toolbar search row", {1440, 900}, {1100, 10, 250, 28}, {1225, 153}},
        // Centre x 1400 in a 1440-wide area: held 182 from the right edge.
        {"far right", {1440, 900}, {1390, 300, 20, 20}, {1258, 435}},
        // 900 is not greater than 915: above the target.
        {"low target", {1440, 900}, {600, 700, 200, 100}, {700, 585}},
        // Exactly at the limit goes above too.
        {"bottom edge exactly", {1000, 915}, {400, 700, 200, 100}, {500, 585}},
        // An area narrower than two insets: the right clamp wins, so the card may overflow.
        {"narrow area", {300, 600}, {0, 0, 100, 100}, {118, 215}},
    };
    // Below a target the card's centre is the target's bottom + 115, above it the top - 115: 700 -
    // 115 = 585 for the low target. In the narrow area, x 50 is first raised to 182, then lowered
    // to 300 - 182 = 118.
    for (const Case& c : cases) {
        const OnboardingLayout layout = OnboardingLayout::compute(c.area, c.target);
        EXPECT_EQ(layout.cardCenter, c.card) << c.name << ": (" << layout.cardCenter.x() << ", " << layout.cardCenter.y() << ")";
        EXPECT_EQ(layout.ring->center(), c.target.center()) << c.name;
    }
}

TEST(OnboardingLayout, WithoutATargetAllIsDimmedAndTheCardIsCentred)
{
    const OnboardingLayout layout = OnboardingLayout::compute(QSizeF(1440, 900), std::nullopt);
    EXPECT_EQ(layout.dimming, QList<QRectF>{QRectF(0, 0, 1440, 900)});
    EXPECT_FALSE(layout.hole);
    EXPECT_FALSE(layout.ring);
    EXPECT_EQ(layout.cardCenter, QPointF(720, 450));
}

TEST(OnboardingLayout, BandsNeverTakeANegativeSizeWhenTheTargetReachesPastTheEdges)
{
    // Grown by 4, the target spans -54 to 954 across and -24 to 684 down, so unclamped bands would
    // have heights of -24 and -84 and widths of -54 and -154.
    const OnboardingLayout layout = OnboardingLayout::compute(QSizeF(800, 600), QRectF(-50, -20, 1000, 700));
    ASSERT_EQ(layout.dimming.size(), 4);
    for (const QRectF& band : layout.dimming) {
        EXPECT_GE(band.width(), 0) << show(band);
        EXPECT_GE(band.height(), 0) << show(band);
    }
    EXPECT_EQ(layout.dimming[0].height(), 0);
    EXPECT_EQ(layout.dimming[1].height(), 0);
    EXPECT_EQ(layout.dimming[2].width(), 0);
    EXPECT_EQ(layout.dimming[3].width(), 0);
}

TEST(OnboardingLayout, AMoveTakesTheCardAlongAndTheHoleOnlyBetweenTwoTargets)
{
    const QSizeF area(1440, 900);
    const OnboardingLayout sidebar = OnboardingLayout::compute(area, QRectF(0, 52, 240, 800));
    const OnboardingLayout search = OnboardingLayout::compute(area, QRectF(1100, 10, 250, 28));
    const OnboardingLayout none = OnboardingLayout::compute(area, std::nullopt);

    // At 0 and 1 the blend must give back the end layouts exactly, so a move starts and ends
    // without a jump.
    EXPECT_EQ(OnboardingLayout::between(sidebar, search, area, 0), sidebar);
    EXPECT_EQ(OnboardingLayout::between(sidebar, search, area, 1), search);
    const OnboardingLayout half = OnboardingLayout::between(sidebar, search, area, 0.5);
    // Halfway, the target itself is averaged: x (0 + 1100) / 2 = 550, y 31, width 245, height (800
    // + 28) / 2 = 414.
    EXPECT_EQ(*half.target, QRectF(550, 31, 245, 414));
    EXPECT_EQ(half.cardCenter, QPointF((182 + 1225) / 2.0, (107 + 153) / 2.0));

    // To a stop without a target the dimming closes at once; the card still glides.
    const OnboardingLayout closing = OnboardingLayout::between(search, none, area, 0.5);
    EXPECT_FALSE(closing.hole);
    EXPECT_EQ(closing.dimming, none.dimming);
    EXPECT_EQ(closing.cardCenter, QPointF((1225 + 720) / 2.0, (153 + 450) / 2.0));
}

TEST(OnboardingStops, TheTourNamesVideoEditorsThatRunOnLinux)
{
    // Editors a Linux user can drag clips into; none that run only on another platform.
    const QString grid = OnboardingStops::text(OnboardingStop::grid);
    for (const char* editor : {"Kdenlive", "DaVinci Resolve", "Shotcut"})
        EXPECT_TRUE(grid.contains(QString::fromLatin1(editor))) << editor;
    for (int position = 0; position < OnboardingStops::count; ++position) {
        const OnboardingStop stop = OnboardingStops::at(position);
        // Title and text are searched as one string; the space keeps the last word of one from
        // running into the first of the other.
        const QString words = OnboardingStops::title(stop) + QLatin1Char(' ') + OnboardingStops::text(stop);
        for (const char* elsewhere : {"Final Cut", "Premiere", "iMovie", "Finder", "this Mac"})
            EXPECT_FALSE(words.contains(QString::fromLatin1(elsewhere))) << position << " names " << elsewhere;
    }
}

} // namespace
} // namespace vt
