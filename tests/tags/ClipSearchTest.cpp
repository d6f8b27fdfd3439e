/*
 * Checks that a text search returns the live clips of its scope, newest first, and no more than
 * the search limit. ClipSearch::libraryOf turns a scope into an optional library, and
 * ClipSearch::results searches that library, or all of them when there is none. Expected results
 * are written as indexes into the seeded clips, whose added times follow the index.
 */
#include "tags/ClipSearch.h"

#include "catalogue/CatalogueSeed.h"
#include "catalogue/SearchIndexer.h"
#include "platform/Coro.h"
#include "support/ItemIds.h"
#include "support/ScratchEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using test::idsOf;

/// Two libraries of clips added one second apart; one clip removed.
class ClipSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        database.pool->writeSync([&](db::Connection& c) {
            test::CatalogueSeed seed(c);
            shoot = seed.library(QStringLiteral("Shoot")).id;
            other = seed.library(QStringLiteral("Other")).id;
            for (int i = 0; i < 6; ++i) {
                // Clips 0 to 2 are named harbour and 3 to 5 forest; even ones lie in `shoot`, odd
                // ones in `other`.
                const QString name = QStringLiteral("%1 %2.mov").arg(QLatin1String(i < 3 ? "harbour" : "forest")).arg(i);
                clips.append(seed.clip(i % 2 ? other : shoot, name, QStringLiteral("fp%1").arg(i), 10, i).id);
            }
            // The newest harbour clip, but removed: it would lead the first two cases if it were
            // not left out.
            seed.clip(shoot, QStringLiteral("harbour gone.mov"), QStringLiteral("fpx"), 10, 20, AssetAvailability::online, true);
            SearchIndexer::reindex(c, shoot);
            SearchIndexer::reindex(c, other);
        });
    }

    test::ScratchDataHome home;
    AppDatabase database{home.makeCatalogueFolder()};
    QUuid shoot, other;
    QList<QUuid> clips;
};

TEST_F(ClipSearchTest, FindsTheLiveClipsOfItsScopeNewestFirst)
{
    struct Case {
        const char* name;
        QString text;
        ClipListScope scope;
        QList<int> expected; // clip indexes, newest first
    };
    // Belongs to no tag and no collection. The cases using it still expect matches, because such
    // scopes do not narrow the search.
    const QUuid tag = QUuid::createUuid();
    const Case cases[] = {
        {"a word, every library", QStringLiteral("harbour"), ClipListScope::allLibraries(), {2, 1, 0}},
        {"a word in one library", QStringLiteral("harbour"), ClipListScope::library(shoot), {2, 0}},
        {"a tag searches every library", QStringLiteral("forest"), ClipListScope::tag(tag), {5, 4, 3}},
        {"a collection searches every library", QStringLiteral("forest"), ClipListScope::collection(tag), {5, 4, 3}},
        {"an excluded word", QStringLiteral("-harbour"), ClipListScope::library(other), {5, 3}},
        {"no match", QStringLiteral("desert"), ClipListScope::allLibraries(), {}},
        {"no terms lists the scope's newest", QStringLiteral("\"\""), ClipListScope::library(other), {5, 3, 1}},
    };
    for (const Case& c : cases) {
        QList<QUuid> expected;
        for (int i : c.expected)
            expected.append(clips[i]);
        // Only a library scope narrows the search. For "-harbour" in `other`, clips 1, 3 and 5
        // lose 1, leaving 5 and 3.
        const std::optional<QUuid> library = ClipSearch::libraryOf(c.scope);
        EXPECT_EQ(idsOf(blockingWait(ClipSearch::results(database, c.text, library))), expected) << c.name;
    }
}

TEST_F(ClipSearchTest, YieldsAtMostASearchLimitOfTheNewest)
{
    database.pool->writeSync([&](db::Connection& c) {
        test::CatalogueSeed seed(c);
        // Added from second 100 on, so the fixture's own harbour clips are the oldest matches and
        // are the ones cut off.
        for (int i = 0; i < ClipList::searchLimit + 5; ++i)
            seed.clip(other, QStringLiteral("bulk/harbour %1.mov").arg(i), QStringLiteral("b%1").arg(i), 10, 100 + i);
        SearchIndexer::reindex(c, other);
    });
    const QList<AssetListItem> found = blockingWait(ClipSearch::results(database, QStringLiteral("harbour"), std::nullopt));
    ASSERT_EQ(found.size(), ClipList::searchLimit);
    // The bulk clips are the newest of `other`, so its list starts with exactly the clips the
    // search should keep.
    const QList<QUuid> newest = blockingWait(ClipList::ids(database, ClipListScope::library(other)));
    EXPECT_EQ(idsOf(found), newest.mid(0, ClipList::searchLimit));
}

} // namespace
} // namespace vt
