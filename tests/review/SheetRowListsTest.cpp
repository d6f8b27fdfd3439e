/*
 * Checks that two list widgets grow to the full height of their rows, and that walking those rows
 * by keyboard scrolls the area around them instead. A table pairs a name with a function that
 * builds one filled list, and a single test takes both through the same steps: lay the list out in
 * a short scroll area, measure it, then press Down to the last row.
 */
#include "review/DuplicatePairList.h"
#include "review/TagHierarchyList.h"
#include "support-ui/SampleTags.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vt {
namespace {

using test::sampleTag;

constexpr int rows = 40;

// Both lists of the Manage Tags sheet, filled with `rows` rows.
struct Filled {
    const char* name;
    std::function<QListView*(QWidget* parent)> make;
};

const Filled lists[] = {
    {"possible duplicates",
     [](QWidget* parent) {
         auto* list = new DuplicatePairList(parent);
         QList<TagCleanupSession::DuplicatePair> pairs;
         for (int i = 0; i < rows; ++i)
             pairs.append({QUuid::createUuid(), sampleTag(QStringLiteral("Tag %1").arg(i), {}, 3), sampleTag(QStringLiteral("Tags %1").arg(i)), 0.9});
         list->setPairs(pairs);
         return list;
     }},
    {"all tags in use",
     [](QWidget* parent) {
         auto* list = new TagHierarchyList(parent);
         QList<TagRepository::TagWithWords> tags;
         for (int i = 0; i < rows; ++i) {
             const TagSuggestion tag = sampleTag(QStringLiteral("Tag %1").arg(i), {}, rows - i);
             tags.append({tag, {tag.canonicalKey}});
         }
         list->setTags(tags);
         return list;
     }},
};

TEST(SheetRowLists, AreAsTallAsTheirRowsAndBringTheRowWalkedToIntoTheSheetsSight)
{
    for (const Filled& filled : lists) {
        SCOPED_TRACE(filled.name);
        QScrollArea sheet;
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        QListView* list = filled.make(content);
        column->addWidget(list);
        sheet.setWidget(content);
        sheet.setWidgetResizable(true);
        // 200 pixels is far too low for 40 rows, so the last row starts out of sight and the sheet
        // has to scroll to show it.
        sheet.resize(500, 200);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));

        // Every row shows in the list itself: the sheet does the scrolling.
        EXPECT_EQ(list->height(), list->visualRect(list->model()->index(rows - 1, 0)).bottom() + 1);
        EXPECT_FALSE(list->verticalScrollBar()->isVisible());
        EXPECT_EQ(sheet.verticalScrollBar()->value(), 0);

        list->setFocus();
        list->setCurrentIndex(list->model()->index(0, 0));
        // From row 0, 39 presses end on row 39, the last one.
        for (int i = 1; i < rows; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(list->currentIndex().row(), rows - 1);
        const QRect last = list->visualRect(list->currentIndex());
        // The list never scrolls by itself, so a row's place in it says nothing about being seen.
        // Mapped to the sheet's viewport, a row is in sight when it lies between 0 and the
        // viewport's height.
        const QPoint top = list->viewport()->mapTo(sheet.viewport(), last.topLeft());
        EXPECT_GE(top.y(), 0);
        EXPECT_LE(top.y() + last.height(), sheet.viewport()->height());
        EXPECT_GT(sheet.verticalScrollBar()->value(), 0);
    }
}

} // namespace
} // namespace vt
