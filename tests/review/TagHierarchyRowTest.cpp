/*
 * Checks the row that shows one tag with its ancestors and usage count, and the menu that picks a
 * broader tag for it. The tests build rows directly from sample tags and read the child widgets by
 * object name. The menu gets its items in response to aboutToShow, so a test must emit that signal
 * or really open the menu before looking at its actions. A choice comes back through the callback
 * given to the constructor.
 */
#include "review/TagHierarchyRow.h"
#include "support-ui/SampleTags.h"
#include "ui/IconProvider.h"
#include "ui/TagDot.h"
#include "ui/TagPalette.h"
#include "ui/PlainText.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vt {
namespace {

using test::sampleTag;

// Sets the default locale for one scope, so that number formats don't depend on the machine
// running the test.
class LocaleScope {
public:
    explicit LocaleScope(const QString& name) { QLocale::setDefault(QLocale(name)); }
    ~LocaleScope() { QLocale::setDefault(m_previous); }

private:
    // Default-constructed, so it copies the default locale. Members are initialised before the
    // constructor body runs, which is why this holds the locale from before setDefault().
    QLocale m_previous;
};

// Gives the tag its canonical key as its one word.
TagRepository::TagWithWords entryOf(const TagSuggestion& tag)
{
    return {tag, {tag.canonicalKey}};
}

QStringList names(const QList<TagSuggestion>& tags)
{
    QStringList result;
    for (const TagSuggestion& tag : tags)
        result.append(tag.displayName);
    return result;
}

// The menu's items as shown, filled the way opening it fills them.
QStringList menuItems(TagHierarchyRow& row)
{
    // Qt signals are public, so the test can emit this itself and have the items filled without a
    // popup on screen.
    emit row.parentMenu()->aboutToShow();
    QStringList items;
    for (QAction* action : row.parentMenu()->actions())
        items.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    return items;
}

TEST(TagHierarchyRow, ShowsTheTagItsAncestorsAndItsCountInTheUsersLocale)
{
    const LocaleScope english(QStringLiteral("en_US"));
    IconProvider::installFallbackTheme();
    struct Case {
        QStringList path;
        qint64 usage;
        const char* count;
        const char* menuTitle;
    };
    // The button names the direct parent, the last path element: nature / R&D gives "R&&D", as a
    // single ampersand in button text would mark a shortcut key. An empty path gives "Top level".
    for (const Case& c : {Case{{}, 1234, "1,234", "Top level"}, Case{{QStringLiteral("nature")}, 3, "3", "nature"},
                          Case{{QStringLiteral("nature"), QStringLiteral("R&D")}, 12, "12", "R&&D"}}) {
        const TagSuggestion tag = sampleTag(QStringLiteral("Lake"), c.path, c.usage);
        TagHierarchyRow row(entryOf(tag), {tag}, false, {});
        EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("tagHierarchyName"))->text(), PlainText::name(QStringLiteral("Lake")));
        EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("tagHierarchyCount"))->text(), QLatin1String(c.count));
        // A tag without ancestors has no path label at all, so the lookup gives null.
        auto* path = row.findChild<QLabel*>(QStringLiteral("tagHierarchyPath"));
        if (c.path.isEmpty())
            EXPECT_EQ(path, nullptr);
        else
            EXPECT_EQ(path->text(), tag.pathText());
        EXPECT_EQ(row.parentMenuButton()->text(), QLatin1String(c.menuTitle));
        EXPECT_EQ(IconProvider::symbolOf(row.parentMenuButton()), QStringLiteral("arrow.turn.down.right"));
        EXPECT_EQ(row.parentMenuButton()->toolTip(), QStringLiteral("File this tag under a broader one"));
        EXPECT_EQ(row.findChild<TagDot*>()->color(), tagColor(tag.canonicalKey));
    }
}

TEST(TagHierarchyRow, OffersEveryTagButItselfAndThoseBelowItSortedAsNames)
{
    const LocaleScope english(QStringLiteral("en_US"));
    const TagSuggestion nature = sampleTag(QStringLiteral("nature"));
    const TagSuggestion water = sampleTag(QStringLiteral("Water"), {QStringLiteral("nature")});
    const TagSuggestion lake = sampleTag(QStringLiteral("lake"), {QStringLiteral("nature"), QStringLiteral("water")});
    // With "Cam 2" this pins numeric order: compared letter by letter, ignoring case, "cam 10"
    // would come first. Likewise "nature" before "Water" shows that case doesn't count.
    const TagSuggestion cam10 = sampleTag(QStringLiteral("cam 10"));
    const TagSuggestion cam2 = sampleTag(QStringLiteral("Cam 2"));
    // Eight ancestors are all a path holds: a tag nine levels below "nature" is offered.
    const TagSuggestion deep = sampleTag(QStringLiteral("deep"), {QStringLiteral("l1"), QStringLiteral("l2"), QStringLiteral("l3"),
                                                                  QStringLiteral("l4"), QStringLiteral("l5"), QStringLiteral("l6"),
                                                                  QStringLiteral("l7"), QStringLiteral("l8")});
    // "nature" is listed twice, and its own row must leave out both entries.
    const QList<TagSuggestion> all{nature, water, nature, lake, cam10, cam2, deep};

    TagHierarchyRow natureRow(entryOf(nature), all, false, {});
    EXPECT_EQ(names(natureRow.eligibleParents()), (QStringList{QStringLiteral("Cam 2"), QStringLiteral("cam 10"), QStringLiteral("deep")}));
    // Ancestors remain on offer, the current parent "Water" included; only "lake" itself drops
    // out.
    TagHierarchyRow lakeRow(entryOf(lake), {nature, water, lake, cam10, cam2, deep}, false, {});
    EXPECT_EQ(names(lakeRow.eligibleParents()),
              (QStringList{QStringLiteral("Cam 2"), QStringLiteral("cam 10"), QStringLiteral("deep"), QStringLiteral("nature"),
                           QStringLiteral("Water")}));

    // Filled only when opened: "Top level", a divider, then each parent under its path.
    TagHierarchyRow waterRow(entryOf(water), {nature, water, lake, cam10, cam2, deep}, false, {});
    EXPECT_TRUE(waterRow.parentMenu()->actions().isEmpty());
    EXPECT_EQ(menuItems(waterRow), (QStringList{QStringLiteral("Top level"), QStringLiteral("--"), QStringLiteral("Cam 2"),
                                                QStringLiteral("cam 10"), deep.pathWithName(), QStringLiteral("nature")}));
    EXPECT_EQ(menuItems(waterRow).size(), 6); // filled afresh, not added to

    // Pressing the button opens the menu, made at that moment.
    TagHierarchyRow fresh(entryOf(nature), all, false, {});
    fresh.show();
    QStringList opened;
    // Set up before the click, because the click doesn't return while the menu is open. The timer
    // fires inside the menu's own event loop, copies the items and closes the popup, which lets
    // the click finish. If no popup is active, the list stays empty and the comparison below
    // fails.
    QTimer::singleShot(50, [&] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : popup->actions())
                opened.append(action->text());
            popup->close();
        }
    });
    QTest::mouseClick(fresh.parentMenuButton(), Qt::LeftButton);
    // The divider shows up as an empty string here, since the texts are read without menuItems().
    EXPECT_EQ(opened, (QStringList{QStringLiteral("Top level"), QString(), QStringLiteral("Cam 2"), QStringLiteral("cam 10"), deep.pathWithName()}));

    // With nothing else to offer: "Top level" alone.
    TagHierarchyRow alone(entryOf(nature), {nature, water, lake}, false, {});
    // "Water" and "lake" both lie below "nature", so no parent is left and the divider goes too.
    EXPECT_EQ(menuItems(alone), QStringList{QStringLiteral("Top level")});
}

TEST(TagHierarchyRow, ReportsTheChoiceAndCannotBeOpenedWhileWorking)
{
    const TagSuggestion beach = sampleTag(QStringLiteral("beach"));
    const TagSuggestion coast = sampleTag(QStringLiteral("coast"));
    // An empty optional stands for "Top level".
    QList<std::optional<TagSuggestion>> chosen;
    // Starts in the working state, so the button is disabled until setWorking(false).
    TagHierarchyRow row(entryOf(beach), {beach, coast}, true, [&](const std::optional<TagSuggestion>& parent) { chosen.append(parent); });
    EXPECT_FALSE(row.parentMenuButton()->isEnabled());
    row.setWorking(false);
    EXPECT_TRUE(row.parentMenuButton()->isEnabled());

    emit row.parentMenu()->aboutToShow();
    const QList<QAction*> actions = row.parentMenu()->actions();
    // "Top level", the divider and "coast"; "beach" is not offered to itself. The assertion stops
    // the test before the indexes below could run past the list.
    ASSERT_EQ(actions.size(), 3);
    // Triggering an action reports the choice without the menu being open.
    actions[0]->trigger();
    actions[2]->trigger();
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0], std::nullopt);
    EXPECT_EQ(chosen[1], coast);
}

} // namespace
} // namespace vt
