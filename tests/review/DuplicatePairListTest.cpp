#include "review/DuplicatePairList.h"
#include "support-ui/SampleTags.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

using Pair = TagCleanupView::DuplicatePair;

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
    list.resize(500, 10);
    list.setPairs(samplePairs(3));
    list.resize(500, list.height());
    EXPECT_EQ(list.height(), list.rowRect(2).bottom() + 1);
    QSignalSpy merges(&list, &DuplicatePairList::mergeRequested);

    QTest::mouseClick(&list, Qt::LeftButton, {}, list.mergeButtonRect(1).center());
    ASSERT_EQ(merges.size(), 1);
    EXPECT_EQ(merges[0][0].value<Pair>().id, list.pairs()[1].id);

    // Beside the button, or pressed on it and released elsewhere: nothing.
    QTest::mouseClick(&list, Qt::LeftButton, {}, list.rowRect(0).center() - QPoint(100, 0));
    QTest::mousePress(&list, Qt::LeftButton, {}, list.mergeButtonRect(0).center());
    QTest::mouseRelease(&list, Qt::LeftButton, {}, list.rowRect(2).topLeft() + QPoint(5, 5));
    EXPECT_EQ(merges.size(), 1);

    list.setWorking(true);
    QTest::mouseClick(&list, Qt::LeftButton, {}, list.mergeButtonRect(0).center());
    EXPECT_EQ(merges.size(), 1);
    list.setWorking(false);
    QTest::mouseClick(&list, Qt::LeftButton, {}, list.mergeButtonRect(2).center());
    EXPECT_EQ(merges.size(), 2);

    list.setPairs({});
    EXPECT_EQ(list.height(), 0);
}

TEST(DuplicatePairList, ShowsTheUsesInParentheses)
{
    EXPECT_EQ(DuplicatePairList::usesText(test::sampleTag(QStringLiteral("x"), {}, 1234)), QStringLiteral("(1234)"));
}

} // namespace
} // namespace vt
