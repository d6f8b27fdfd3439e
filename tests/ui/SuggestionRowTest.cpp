#include "support-ui/SampleTags.h"
#include "ui/Appearance.h"
#include "ui/IconProvider.h"
#include "ui/SuggestionRow.h"
#include "ui/TagDot.h"
#include "ui/TagPalette.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace vt {
namespace {

using test::sampleTag;

struct RowParts {
    TagDot* dot;
    QLabel* name;
    QLabel* alias;
    QLabel* path;
    QLabel* checkmark;
    QLabel* count;
};

RowParts parts(const SuggestionRow& row)
{
    return {row.findChild<TagDot*>(QStringLiteral("suggestionRowDot")), row.findChild<QLabel*>(QStringLiteral("suggestionRowName")),
            row.findChild<QLabel*>(QStringLiteral("suggestionRowAlias")), row.findChild<QLabel*>(QStringLiteral("suggestionRowPath")),
            row.findChild<QLabel*>(QStringLiteral("suggestionRowCheckmark")), row.findChild<QLabel*>(QStringLiteral("suggestionRowCount"))};
}

// What a row shows, as text; absent parts are empty.
struct Shown {
    QString alias;
    QString path;
    bool checkmark = false;
    QString count;
};

TEST(SuggestionRow, ShowsAliasPathAndCountOrCheckmark)
{
    IconProvider::installFallbackTheme();
    const QStringList lakePath{QStringLiteral("nature"), QStringLiteral("water")};
    const struct {
        TagSuggestion tag;
        bool applied;
        Shown shown;
    } cases[] = {
        {sampleTag(QStringLiteral("Lake"), lakePath, 1234, QStringLiteral("dusk")), false,
         {QStringLiteral("· dusk"), QStringLiteral("nature \u203A water"), false, QStringLiteral("1,234")}},
        {sampleTag(QStringLiteral("Lake"), lakePath, 1234, QStringLiteral("dusk")), true,
         {QStringLiteral("· dusk"), QStringLiteral("nature \u203A water"), true, QString()}},
        {sampleTag(QStringLiteral("Beach"), {}, 0, std::nullopt), false, {}},
        {sampleTag(QStringLiteral("Beach"), {}, 0, std::nullopt), true, {QString(), QString(), true, QString()}},
        {sampleTag(QStringLiteral("Beach"), {}, 1, std::nullopt), false, {QString(), QString(), false, QStringLiteral("1")}},
        {sampleTag(QStringLiteral("Beach"), {}, -3, std::nullopt), false, {}},
    };
    for (const auto& c : cases) {
        SuggestionRow row(c.tag, false, c.applied);
        row.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        row.show();
        const RowParts p = parts(row);
        const std::string what = c.tag.displayName.toStdString() + (c.applied ? " applied" : "") + " " +
                                 std::to_string(c.tag.usageCount);
        ASSERT_TRUE(p.dot && p.name && p.alias && p.path && p.checkmark && p.count) << what;
        EXPECT_EQ(p.dot->color(), tagColor(c.tag.canonicalKey)) << what;
        EXPECT_EQ(p.dot->width(), 6) << what;
        EXPECT_TRUE(p.name->isVisible()) << what;
        EXPECT_EQ(p.name->text(), c.tag.displayName) << what;
        EXPECT_EQ(p.alias->isVisible() ? p.alias->text() : QString(), c.shown.alias) << what;
        EXPECT_EQ(p.path->isVisible() ? p.path->text() : QString(), c.shown.path) << what;
        EXPECT_EQ(p.checkmark->isVisible(), c.shown.checkmark) << what;
        EXPECT_EQ(IconProvider::symbolOf(p.checkmark), QStringLiteral("checkmark")) << what;
        EXPECT_EQ(p.count->isVisible() ? p.count->text() : QString(), c.shown.count) << what;
        // Path, check mark and count sit at the right edge, after the name and alias.
        if (p.path->isVisible()) {
            EXPECT_GT(p.path->x(), p.alias->geometry().right()) << what;
        }
    }
}

TEST(SuggestionRow, FollowsTheLocaleAndItsAppliedAndHighlightedState)
{
    SuggestionRow row(sampleTag(QStringLiteral("Beach"), {}, 1234, std::nullopt), false, false);
    row.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    row.show();
    const RowParts p = parts(row);
    EXPECT_EQ(p.count->text(), QStringLiteral("1,234"));
    row.setLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(p.count->text(), QStringLiteral("1.234"));

    row.setApplied(true);
    EXPECT_TRUE(p.checkmark->isVisible());
    EXPECT_FALSE(p.count->isVisible());
    row.setApplied(false);
    EXPECT_FALSE(p.checkmark->isVisible());
    EXPECT_TRUE(p.count->isVisible());

    EXPECT_EQ(row.backgroundColor().alpha(), 0);
    row.setHighlighted(true);
    EXPECT_EQ(row.backgroundColor(), Appearance::withOpacity(Appearance::accent(row.palette()), 0.18));
}

} // namespace
} // namespace vt
