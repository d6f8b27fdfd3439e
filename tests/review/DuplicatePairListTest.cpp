/*
 * Drives a DuplicatePairList with simulated mouse, keyboard and context-menu events and checks
 * which pair its mergeRequested signal carries. The tests fill the list through setPairs, act on a
 * row, then compare the id in the recorded signal with the entry of pairs() at that row. A merge
 * request leaves the rows in place, so row numbers hold until the next setPairs. The signal spies
 * gather over a whole test, so later counts build on the merges before them.
 */
#include "review/DuplicatePairList.h"
#include "support-ui/SampleTags.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vt {
namespace {

using Pair = TagCleanupSession::DuplicatePair;

// Each pair gets a fresh id, so an id tells which row was merged even across two calls. The first
// tag has 3 uses and the second 1, which makes the second the one merged away; its name holds
// markup so that a test can see whether it is shown as plain text.
QList<Pair> samplePairs(int count)
{
    QList<Pair> pairs;
    for (int i = 0; i < count; ++i)
        pairs.append(Pair{QUuid::createUuid(), test::sampleTag(QStringLiteral("Tag %1").arg(i), {}, 3),
                          test::sampleTag(QStringLiteral("<b>Tags</b> %1").arg(i), {}, 1), 0.85});
    return pairs;
}

TEST(DuplicatePairList, MergeActsOnTheClickedRowOnlyWhileNotWorking)
{
    DuplicatePairList list;
    // The height of 10 is only a start: setPairs has to give the list the height of its rows, and
    // the second resize keeps that height while setting the width again.
    list.resize(500, 10);
    list.setPairs(samplePairs(3));
    list.resize(500, list.height());
    // QRect::bottom() is the last pixel inside the rectangle, so a list that ends exactly with its
    // last row is one pixel higher than that value.
    EXPECT_EQ(list.height(), list.rowRect(2).bottom() + 1);
    // Rows span the list's width, 10 pixels apart.
    EXPECT_EQ(list.rowRect(1).width(), list.width());
    // If row 0 ended at pixel 49, row 1 would start at 60, leaving pixels 50 to 59 free: ten of
    // them.
    EXPECT_EQ(list.rowRect(1).top(), list.rowRect(0).bottom() + 11);
    QSignalSpy merges(&list, &DuplicatePairList::mergeRequested);
    QWidget* area = list.viewport();

    QTest::mouseClick(area, Qt::LeftButton, {}, list.mergeButtonRect(1).center());
    // A fatal assertion, because the next line reads the first recorded signal.
    ASSERT_EQ(merges.size(), 1);
    EXPECT_EQ(merges[0][0].value<Pair>().id, list.pairs()[1].id);

    // Beside the button, between rows, or pressed on it and released elsewhere: nothing.
    QTest::mouseClick(area, Qt::LeftButton, {}, list.rowRect(0).center() - QPoint(100, 0));
    // The button's own x, but five pixels above row 1, which is the middle of the gap between the
    // rows.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(list.mergeButtonRect(0).center().x(), list.rowRect(1).top() - 5));
    QTest::mousePress(area, Qt::LeftButton, {}, list.mergeButtonRect(0).center());
    QTest::mouseRelease(area, Qt::LeftButton, {}, list.rowRect(2).topLeft() + QPoint(5, 5));
    // Still the one merge from the first click, so none of the three gestures added another.
    EXPECT_EQ(merges.size(), 1);

    list.setWorking(true);
    QTest::mouseClick(area, Qt::LeftButton, {}, list.mergeButtonRect(0).center());
    EXPECT_EQ(merges.size(), 1);
    list.setWorking(false);
    // Merging works again as soon as the working state ends, with no new setPairs.
    QTest::mouseClick(area, Qt::LeftButton, {}, list.mergeButtonRect(2).center());
    ASSERT_EQ(merges.size(), 2);
    EXPECT_EQ(merges[1][0].value<Pair>().id, list.pairs()[2].id);

    list.setPairs({});
    EXPECT_EQ(list.height(), 0);
}

TEST(DuplicatePairList, ShowsTheUsesInParentheses)
{
    EXPECT_EQ(DuplicatePairList::usesText(test::sampleTag(QStringLiteral("x"), {}, 1234)), QStringLiteral("(1234)"));
}

TEST(DuplicatePairList, EveryPairIsInTheAccessibilityTreeNamedByItsMerge)
{
    DuplicatePairList list;
    list.resize(500, 10);
    QList<Pair> pairs = samplePairs(2);
    // On fewer uses the first tag is the one merged away.
    pairs.append(Pair{QUuid::createUuid(), test::sampleTag(QStringLiteral("Dawn"), {}, 1), test::sampleTag(QStringLiteral("Dawns"), {}, 4), 0.8});
    list.setPairs(pairs);
    list.show();

    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->text(QAccessible::Name), QStringLiteral("Possible duplicates"));
    QStringList names;
    QStringList descriptions;
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface* item = tree->child(i);
        // Header cells can be children of the tree too; leaving them out gives one name and one
        // description for each pair.
        if (item && item->role() != QAccessible::ColumnHeader && item->role() != QAccessible::RowHeader) {
            names.append(item->text(QAccessible::Name));
            descriptions.append(item->text(QAccessible::Description));
        }
    }
    // Names are read as they stand, never as markup.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Merge <b>Tags</b> 0 (1) into Tag 0 (3)"), QStringLiteral("Merge <b>Tags</b> 1 (1) into Tag 1 (3)"),
                                  QStringLiteral("Merge Dawn (1) into Dawns (4)")}));
    // QStringList(3, text) is a list of three equal strings, one for each pair.
    EXPECT_EQ(descriptions, QStringList(3, QStringLiteral("Return or Space merges them.")));
}

// With the keyboard alone: Tab reaches the list, the arrows walk its rows, and Return,
// Enter or Space merges the current row's pair (never pressing the window's default
// button); the menu key and the right button offer "Merge" for the row. While working
// nothing merges and the menu's item is disabled.
TEST(DuplicatePairList, AChosenPairIsMergedWithTheKeyboardAlone)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Before"), &window);
    before->setDefault(true);
    column->addWidget(before);
    auto* list = new DuplicatePairList(&window);
    column->addWidget(list);
    list->setPairs(samplePairs(3));
    window.resize(500, 400);
    window.show();
    window.activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus checks below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy merges(list, &DuplicatePairList::mergeRequested);
    QSignalSpy defaults(before, &QPushButton::clicked);

    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list) << "Tab does not reach the list";
    // Arriving by Tab is enough to make the first row current; no arrow key has been pressed yet.
    EXPECT_EQ(list->currentIndex().row(), 0);

    struct Case {
        const char* name;
        int downs; ///< arrow presses from the first row
        Qt::Key key;
    };
    const Case cases[] = {
        {"Return on the second row", 1, Qt::Key_Return},
        {"Enter on the first row", 0, Qt::Key_Enter},
        {"Space on the last row", 2, Qt::Key_Space},
        {"Down past the end stays on the last row", 5, Qt::Key_Return},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from the first row, since the current row stays where the case before
        // left it.
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < c.downs; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        const qsizetype count = merges.size();
        QTest::keyClick(list, c.key);
        ASSERT_EQ(merges.size(), count + 1);
        // With three rows the last index is 2, so five presses of Down give min(5, 2) = 2.
        EXPECT_EQ(merges.last()[0].value<Pair>().id, list->pairs()[std::min(c.downs, 2)].id);
        EXPECT_EQ(QApplication::focusWidget(), list);
    }
    EXPECT_EQ(defaults.size(), 0) << "a key pressed the default button";

    // The row the keys act on is marked while the list has the focus, and only then.
    const QImage marked = list->grab().toImage();
    before->setFocus(Qt::TabFocusReason);
    EXPECT_NE(list->grab().toImage(), marked) << "the current row is not marked";
    list->setFocus(Qt::TabFocusReason);

    list->setWorking(true);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        QTest::keyClick(list, key);
    // One merge for each case above, and none from the three keys pressed while working.
    EXPECT_EQ(merges.size(), std::size(cases));
    list->setWorking(false);

    // The menu key opens the current row's menu with its one item ready for Return.
    struct MenuCase {
        bool working;
    };
    for (const MenuCase& c : {MenuCase{false}, MenuCase{true}}) {
        SCOPED_TRACE(c.working);
        list->setWorking(c.working);
        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Menu);
        // Waits for the popup rather than expecting it to be open as soon as the key press
        // returns.
        ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, 5000));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_EQ(menu->objectName(), QStringLiteral("pairMenu"));
        ASSERT_EQ(menu->actions().size(), 1);
        QAction* action = menu->actions().constFirst();
        EXPECT_EQ(action->text(), QStringLiteral("Merge"));
        EXPECT_EQ(action->isEnabled(), !c.working);
        const qsizetype count = merges.size();
        if (c.working) {
            // The disabled item cannot be chosen, so Escape is what closes the menu in this round.
            QTest::keyClick(menu, Qt::Key_Escape);
            EXPECT_EQ(merges.size(), count);
        } else {
            QTest::keyClick(menu, Qt::Key_Return);
            ASSERT_EQ(merges.size(), count + 1);
            EXPECT_EQ(merges.last()[0].value<Pair>().id, list->pairs()[1].id);
        }
        // The next round looks for the active popup, and a menu still open from this one would be
        // taken for the new one.
        ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 5000));
    }
    list->setWorking(false);

    // Right-clicking a row opens the same menu for that row and makes it the current one.
    const QRect row = list->rowRect(2);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, row.center(), list->viewport()->mapToGlobal(row.center()));
    QApplication::sendEvent(list->viewport(), &rightClick);
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, 5000));
    // The menu rounds left row 1 current, so a 2 here comes from the right click.
    EXPECT_EQ(list->currentIndex().row(), 2);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    const qsizetype count = merges.size();
    menu->actions().constFirst()->trigger();
    menu->close();
    ASSERT_EQ(merges.size(), count + 1);
    EXPECT_EQ(merges.last()[0].value<Pair>().id, list->pairs()[2].id);

    // A reload closes an open menu: its row's pair is gone.
    QTest::keyClick(list, Qt::Key_Menu);
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, 5000));
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAction* merge = menu->actions().constFirst();
    // The menu was opened for row 2, and the new list has only row 0, with a new id.
    list->setPairs(samplePairs(1));
    ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 5000));
    merge->trigger();
    // The one above count is the right-click merge; triggering the old menu's action after the
    // reload adds nothing.
    EXPECT_EQ(merges.size(), count + 1);
}

} // namespace
} // namespace vt
