#include "review/TagHierarchyList.h"
#include "support-ui/SampleTags.h"
#include "support-ui/Screenshots.h"
#include "support/LocaleScope.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/TagPalette.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vt {
namespace {

using test::sampleTag;

using test::LocaleScope;

QList<TagRepository::TagWithWords> entriesOf(const QList<TagSuggestion>& tags)
{
    QList<TagRepository::TagWithWords> entries;
    for (const TagSuggestion& tag : tags)
        entries.append({tag, {tag.canonicalKey}});
    return entries;
}

using test::displayNames;

QString text(const TagHierarchyList& list, int row, int role)
{
    return list.tags().index(row).data(role).toString();
}

// The menu's items as shown, filled the way opening it fills them.
QStringList menuItems(TagHierarchyList& list, int row)
{
    QMenu* menu = list.parentMenu(row);
    Q_EMIT menu->aboutToShow();
    QStringList items;
    for (QAction* action : menu->actions())
        items.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    return items;
}

// Presses the row's pull-down as a user would; the menu it opened, if any.
QMenu* pressPullDown(TagHierarchyList& list, int row)
{
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, list.parentButtonRect(row).center());
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, list.parentButtonRect(row).center());
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

TEST(TagHierarchyList, ShowsTheTagItsAncestorsAndItsCountInTheUsersLocale)
{
    const LocaleScope english(QLocale(QStringLiteral("en_US")));
    IconProvider::installFallbackTheme();
    struct Case {
        QStringList path;
        qint64 usage;
        const char* count;
        const char* menuTitle;
        const char* description;
    };
    for (const Case& c : {Case{{}, 1234, "1,234", "Top level", "1,234 uses, at the top level"},
                          Case{{QStringLiteral("nature")}, 3, "3", "nature", "3 uses, under nature"},
                          Case{{}, 1, "1", "Top level", "1 use, at the top level"},
                          Case{{QStringLiteral("nature")}, 1, "1", "nature", "1 use, under nature"},
                          Case{{QStringLiteral("nature"), QStringLiteral("R&D")}, 12, "12", "R&D", nullptr},
                          // A parent that turns the text right to left reorders only itself.
                          Case{{QStringLiteral("\u202Eevil"), QStringLiteral("nature")}, 2, "2", "nature", nullptr}}) {
        const TagSuggestion tag = sampleTag(QStringLiteral("Lake"), c.path, c.usage);
        TagHierarchyList list;
        list.setTags(entriesOf({tag}));
        ASSERT_EQ(list.tags().rowCount(), 1);
        EXPECT_EQ(text(list, 0, Qt::DisplayRole), PlainText::name(QStringLiteral("Lake")));
        EXPECT_EQ(text(list, 0, TagHierarchyModel::UsesTextRole), QLatin1String(c.count));
        QStringList isolated;
        for (const QString& parent : c.path)
            isolated.append(QChar(0x2068) + PlainText::withoutBidiControls(parent) + QChar(0x2069));
        EXPECT_EQ(text(list, 0, TagHierarchyModel::PathTextRole), isolated.join(QStringLiteral(" \u203A ")));
        // Painted literally: an ampersand is no shortcut mark.
        EXPECT_EQ(text(list, 0, TagHierarchyModel::ParentTitleRole), QLatin1String(c.menuTitle));
        EXPECT_EQ(text(list, 0, Qt::AccessibleTextRole), QStringLiteral("Lake"));
        if (c.description) {
            EXPECT_EQ(text(list, 0, Qt::AccessibleDescriptionRole), QLatin1String(c.description));
        }
        EXPECT_EQ(list.tags().index(0).data(Qt::DecorationRole).value<QColor>(), tagColor(tag.canonicalKey));
        EXPECT_EQ(IconProvider::symbolOf(&list), QStringLiteral("arrow.turn.down.right"));
        EXPECT_EQ(TagHierarchyList::parentButtonToolTip(), QStringLiteral("File this tag under a broader one"));
    }
}

TEST(TagHierarchyList, IsAsTallAsItsRowsAndGivesThePullDownItsTip)
{
    const TagSuggestion top = sampleTag(QStringLiteral("nature"));
    const TagSuggestion filed = sampleTag(QStringLiteral("lake"), {QStringLiteral("nature")});
    TagHierarchyList list;
    list.resize(500, 10);
    list.setTags(entriesOf({top, filed, top}));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QRect last = list.visualRect(list.tags().index(2));
    EXPECT_GE(list.height(), last.bottom());
    // A row with ancestors is taller than one without.
    EXPECT_GT(list.visualRect(list.tags().index(1)).height(), list.visualRect(list.tags().index(0)).height());
    for (int row = 0; row < 3; ++row) {
        const QRect button = list.parentButtonRect(row);
        EXPECT_TRUE(list.visualRect(list.tags().index(row)).contains(button)) << row;
        EXPECT_GT(button.width(), button.height()) << row; // symbol and title side by side
    }

    QHelpEvent onButton(QEvent::ToolTip, list.parentButtonRect(1).center(), list.viewport()->mapToGlobal(list.parentButtonRect(1).center()));
    QApplication::sendEvent(list.viewport(), &onButton);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("File this tag under a broader one"));
    QToolTip::hideText();
    list.setTags({});
    EXPECT_EQ(list.height(), 0);
}

TEST(TagHierarchyList, OffersEveryTagButItselfAndThoseBelowItSortedAsNames)
{
    const LocaleScope english(QLocale(QStringLiteral("en_US")));
    const TagSuggestion nature = sampleTag(QStringLiteral("nature"));
    const TagSuggestion water = sampleTag(QStringLiteral("Water"), {QStringLiteral("nature")});
    const TagSuggestion lake = sampleTag(QStringLiteral("lake"), {QStringLiteral("nature"), QStringLiteral("water")});
    const TagSuggestion cam10 = sampleTag(QStringLiteral("cam 10"));
    const TagSuggestion cam2 = sampleTag(QStringLiteral("Cam 2"));
    // Eight ancestors are all a path holds: a tag nine levels below "nature" is offered.
    const TagSuggestion deep = sampleTag(QStringLiteral("deep"), {QStringLiteral("l1"), QStringLiteral("l2"), QStringLiteral("l3"),
                                                                  QStringLiteral("l4"), QStringLiteral("l5"), QStringLiteral("l6"),
                                                                  QStringLiteral("l7"), QStringLiteral("l8")});
    const QList<TagSuggestion> all{nature, water, nature, lake, cam10, cam2, deep};

    EXPECT_EQ(displayNames(TagHierarchyModel::eligibleParents(nature, all)),
              (QStringList{QStringLiteral("Cam 2"), QStringLiteral("cam 10"), QStringLiteral("deep")}));
    EXPECT_EQ(displayNames(TagHierarchyModel::eligibleParents(lake, {nature, water, lake, cam10, cam2, deep})),
              (QStringList{QStringLiteral("Cam 2"), QStringLiteral("cam 10"), QStringLiteral("deep"), QStringLiteral("nature"),
                           QStringLiteral("Water")}));

    // Filled only when opened: "Top level", a divider, then each parent under its path.
    TagHierarchyList list;
    list.setTags(entriesOf({nature, water, lake, cam10, cam2, deep}));
    EXPECT_EQ(displayNames(list.tags().eligibleParents(2)), displayNames(TagHierarchyModel::eligibleParents(lake, list.tags().tags())));
    EXPECT_TRUE(list.parentMenu(1)->actions().isEmpty());
    EXPECT_EQ(menuItems(list, 1), (QStringList{QStringLiteral("Top level"), QStringLiteral("--"), QStringLiteral("Cam 2"),
                                               QStringLiteral("cam 10"), deep.pathWithName(), QStringLiteral("nature")}));
    EXPECT_EQ(menuItems(list, 1).size(), 6); // filled afresh, not added to

    // Pressing the pull-down opens the menu of that row.
    TagHierarchyList fresh;
    fresh.resize(500, 10);
    fresh.setTags(entriesOf(all));
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    QMenu* popup = pressPullDown(fresh, 0);
    ASSERT_TRUE(popup);
    QStringList opened;
    for (QAction* action : popup->actions())
        opened.append(action->text());
    popup->close();
    EXPECT_EQ(opened, (QStringList{QStringLiteral("Top level"), QString(), QStringLiteral("Cam 2"), QStringLiteral("cam 10"), deep.pathWithName()}));

    // With nothing else to offer: "Top level" alone.
    TagHierarchyList alone;
    alone.setTags(entriesOf({nature, water, lake}));
    EXPECT_EQ(menuItems(alone, 0), QStringList{QStringLiteral("Top level")});
}

TEST(TagHierarchyList, ReportsTheChoiceAndCannotBeOpenedWhileWorking)
{
    const TagSuggestion beach = sampleTag(QStringLiteral("beach"));
    const TagSuggestion coast = sampleTag(QStringLiteral("coast"));
    TagHierarchyList list;
    list.resize(500, 10);
    list.setTags(entriesOf({beach, coast}));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QList<std::pair<TagSuggestion, std::optional<TagSuggestion>>> chosen;
    QObject::connect(&list, &TagHierarchyList::parentChosen,
                     [&](const TagSuggestion& tag, const std::optional<TagSuggestion>& parent) { chosen.append({tag, parent}); });

    list.setWorking(true);
    EXPECT_TRUE(list.isWorking());
    EXPECT_EQ(pressPullDown(list, 0), nullptr);
    list.setCurrentIndex(list.tags().index(0));
    QTest::keyClick(&list, Qt::Key_Menu);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    list.setWorking(false);
    QMenu* opened = pressPullDown(list, 0);
    ASSERT_TRUE(opened);
    opened->close();

    Q_EMIT list.parentMenu(0)->aboutToShow();
    const QList<QAction*> actions = list.parentMenu(0)->actions();
    ASSERT_EQ(actions.size(), 3);
    actions[0]->trigger();
    actions[2]->trigger();
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0].first, beach);
    EXPECT_EQ(chosen[0].second, std::nullopt);
    EXPECT_EQ(chosen[1].first, beach);
    EXPECT_EQ(chosen[1].second, coast);
}

// The painted pull-downs have a control of their own for the keyboard and screen readers:
// the arrows walk the rows, Tab reaches the current row's pull-down, and Space or the menu
// key opens its menu, whose items the keyboard chooses from.
TEST(TagHierarchyList, TabReachesTheCurrentRowsPullDownWhichSpaceOpens)
{
    IconProvider::installFallbackTheme();
    const TagSuggestion beach = sampleTag(QStringLiteral("beach"), {}, 4);
    const TagSuggestion coast = sampleTag(QStringLiteral("coast"), {}, 3);
    const TagSuggestion lake = sampleTag(QStringLiteral("lake"), {QStringLiteral("nature")}, 2);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Before"), &window);
    auto* list = new TagHierarchyList(&window);
    auto* after = new QPushButton(QStringLiteral("After"), &window);
    column->addWidget(before);
    column->addWidget(list);
    column->addWidget(after);
    list->setTags(entriesOf({beach, coast, lake}));
    window.resize(500, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QList<std::pair<TagSuggestion, std::optional<TagSuggestion>>> chosen;
    QObject::connect(list, &TagHierarchyList::parentChosen,
                     [&](const TagSuggestion& tag, const std::optional<TagSuggestion>& parent) { chosen.append({tag, parent}); });

    // A sibling of the list, where a screen reader finds it, over the row's painted pull-down.
    QToolButton* pullDown = list->pullDown();
    ASSERT_TRUE(pullDown);
    EXPECT_EQ(pullDown->parentWidget(), &window);
    const auto over = [&](int row) {
        const QRect painted = list->parentButtonRect(row);
        return QRect(list->viewport()->mapTo(&window, painted.topLeft()), painted.size());
    };
    // Before any row is current it stands for the first.
    EXPECT_TRUE(pullDown->isVisible());
    EXPECT_EQ(pullDown->geometry(), over(0));

    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex().row(), 2);
    QTest::keyClick(list, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), pullDown);
    EXPECT_EQ(pullDown->geometry(), over(2));
    EXPECT_EQ(pullDown->accessibleName(), QStringLiteral("File this tag under a broader one"));
    EXPECT_EQ(pullDown->accessibleDescription(), QStringLiteral("lake, now under nature"));
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(pullDown);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("File this tag under a broader one"));
    // A screen reader walking the window's objects comes to it.
    QAccessibleInterface* windowRead = QAccessible::queryAccessibleInterface(&window);
    bool walkedTo = false;
    for (int i = 0; i < windowRead->childCount(); ++i)
        walkedTo = walkedTo || windowRead->child(i)->object() == pullDown;
    EXPECT_TRUE(walkedTo);
    test::keepScreenshot(window, QStringLiteral("manage-tags-row-pull-down-focused.png"));

    // Space opens the row's menu; the keyboard picks "coast" from it.
    QTest::keyClick(pullDown, Qt::Key_Space);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction* action : menu->actions())
        items.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    EXPECT_EQ(items, (QStringList{QStringLiteral("Top level"), QStringLiteral("--"), QStringLiteral("beach"), QStringLiteral("coast")}));
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].first, lake);
    EXPECT_EQ(chosen[0].second, coast);
    EXPECT_FALSE(pullDown->isDown());

    // The reload after the change keeps the keyboard on the same tag, wherever its row went.
    TagSuggestion filed = lake;
    filed.path = {QStringLiteral("coast")};
    filed.usageCount = 9;
    list->setTags(entriesOf({filed, beach, coast}));
    EXPECT_EQ(list->currentIndex().row(), 0);
    EXPECT_EQ(QApplication::focusWidget(), pullDown);
    EXPECT_EQ(pullDown->geometry(), over(0));
    EXPECT_EQ(pullDown->accessibleDescription(), QStringLiteral("lake, now under coast"));

    // The menu key opens it too. While the sheet works the control is disabled, as its
    // menu is, and a screen reader hears so; the keyboard waits on the list, where no key
    // opens anything, and comes back to the control when the work is done.
    QTest::keyClick(pullDown, Qt::Key_Menu);
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    menu->close();
    ASSERT_EQ(QApplication::focusWidget(), pullDown);
    list->setWorking(true);
    EXPECT_FALSE(pullDown->isEnabled());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(pullDown)->state().disabled);
    EXPECT_EQ(QApplication::focusWidget(), list);
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Menu})
        QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    list->setWorking(false);
    EXPECT_TRUE(pullDown->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), pullDown);
    // Work that starts while the keyboard is elsewhere leaves it there.
    before->setFocus(Qt::OtherFocusReason);
    list->setWorking(true);
    list->setWorking(false);
    EXPECT_EQ(QApplication::focusWidget(), before);
    pullDown->setFocus(Qt::OtherFocusReason);

    // Tab goes on past it; without rows there is nothing to reach.
    QTest::keyClick(pullDown, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    list->setTags({});
    EXPECT_FALSE(pullDown->isVisible());
}

} // namespace
} // namespace vt
