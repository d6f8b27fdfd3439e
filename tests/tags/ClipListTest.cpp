/*
 * Runs ClipList against a real catalogue in a scratch folder, seeded anew for each test. The id
 * lists of every kind of scope are compared with lists built from the seeding order, and then
 * serve as the reference for the head of a scope, which must be their start plus their full count.
 * The remaining tests cover the slicing of ids into pages, the cap on a collection's search, and
 * the observation, which must deliver again only when the ids differ. Writes go through the pool's
 * write connection, and those that collections must find are followed by a reindex.
 */
#include "tags/ClipList.h"

#include "catalogue/CatalogueSeed.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "catalogue/SearchIndexer.h"
#include "platform/Coro.h"
#include "support/ScratchEnvironment.h"
#include "support/WorkSettling.h"

#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

/// Two libraries, a tag and three collections over clips added one second apart.
class ClipListTest : public ::testing::Test {
protected:
    // The index of a clip decides everything about it: even ones lie in `shoot` and odd ones in
    // `other`, 0 to 3 are named harbour and 4 to 7 forest, and the index is also its added time.
    // Expected lists can therefore be written as plain indexes.
    void SetUp() override
    {
        database.pool->writeSync([&](db::Connection& c) {
            test::CatalogueSeed seed(c);
            shoot = seed.library(QStringLiteral("Shoot")).id;
            other = seed.library(QStringLiteral("Other")).id;
            const Tag beach = seed.tag(QStringLiteral("beach"));
            tag = beach.id;
            for (int i = 0; i < 8; ++i) {
                const Asset clip = seed.clip(i % 2 ? other : shoot, QStringLiteral("%1 clip %2.mov").arg(QLatin1String(i < 4 ? "harbour" : "forest")).arg(i),
                                             QStringLiteral("fp%1").arg(i), 10, i);
                // Tags clips 0, 3 and 6, so the tag scope spans both libraries.
                if (i % 3 == 0)
                    seed.link(clip, beach);
                clips.append(clip.id);
            }
            // A removed clip that matches "harbour" and has the newest time of all: it would head
            // the lists of its library, of all libraries and of the collection if removed clips
            // were not left out. It is not added to `clips`, so no expected list can name it.
            seed.clip(shoot, QStringLiteral("harbour gone.mov"), QStringLiteral("fpx"), 10, 20, AssetAvailability::online, true);
            harbour = collection(c, QStringLiteral("harbour"));
            // A query of blanks only has no word to search for; the cases below expect it to list
            // every live clip.
            blank = collection(c, QStringLiteral(" \t"));
            // Reindexing comes after the clips and tags are written, because collections find
            // their clips through the full-text rows.
            SearchIndexer::reindex(c, shoot);
            SearchIndexer::reindex(c, other);
        });
    }

    static QUuid collection(db::Connection& c, const QString& query)
    {
        const SmartCollection saved = SmartCollection::make(query, query, QStringLiteral("star"), test::CatalogueSeed::at(0));
        LibraryRepository::saveCollection(c, saved);
        return saved.id;
    }

    /// Clips by their index, newest first.
    QList<QUuid> newestFirst(std::initializer_list<int> indexes) const
    {
        QList<int> sorted(indexes);
        // A higher index means a later added time, so descending indexes are newest first: {0, 3,
        // 6} gives clips 6, 3, 0.
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        QList<QUuid> ids;
        for (int i : sorted)
            ids.append(clips[i]);
        return ids;
    }

    // Must stay above `database`, which is opened in a folder made by it; members are destroyed in
    // reverse, so the database goes first.
    test::ScratchDataHome home;
    AppDatabase database{home.makeCatalogueFolder()};
    QUuid shoot, other, tag, harbour, blank;
    QList<QUuid> clips;
};

TEST_F(ClipListTest, EveryScopeListsItsLiveClipsNewestFirst)
{
    struct Case {
        const char* name;
        ClipListScope scope;
        QList<QUuid> expected;
    };
    // The two unknown ids differ on purpose: a collection that no longer exists falls back to
    // every live clip, while an unknown library lists nothing.
    const Case cases[] = {
        {"all libraries", ClipListScope::allLibraries(), newestFirst({0, 1, 2, 3, 4, 5, 6, 7})},
        {"library", ClipListScope::library(shoot), newestFirst({0, 2, 4, 6})},
        {"tag", ClipListScope::tag(tag), newestFirst({0, 3, 6})},
        {"collection", ClipListScope::collection(harbour), newestFirst({0, 1, 2, 3})},
        {"collection with a blank query", ClipListScope::collection(blank), newestFirst({0, 1, 2, 3, 4, 5, 6, 7})},
        {"collection that is gone", ClipListScope::collection(QUuid::createUuid()), newestFirst({0, 1, 2, 3, 4, 5, 6, 7})},
        {"unknown library", ClipListScope::library(QUuid::createUuid()), {}},
    };
    for (const Case& c : cases) {
        // Each case is read twice, on a connection the caller already holds and through the
        // overload that is waited for; both must give the same list.
        const QList<QUuid> ids = database.pool->readSync([&](db::Connection& db) { return ClipList::ids(db, c.scope); });
        EXPECT_EQ(ids, c.expected) << c.name;
        EXPECT_EQ(blockingWait(ClipList::ids(database, c.scope)), c.expected) << c.name;
    }

    // The items of a page come in the page's order.
    const QList<QUuid> page = newestFirst({1, 5, 6});
    const QList<AssetListItem> items = blockingWait(ClipList::items(database, page));
    // Stops the test here on a wrong count, since the loop below indexes three items.
    ASSERT_EQ(items.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(items[i].id(), page[i]);
}

TEST_F(ClipListTest, TheHeadOfAScopeIsTheStartOfItsIdsWithTheirCount)
{
    const ClipListScope scopes[] = {
        ClipListScope::allLibraries(),
        ClipListScope::library(shoot),
        ClipListScope::tag(tag),
        ClipListScope::collection(harbour),
        ClipListScope::library(QUuid::createUuid()),
    };
    for (const ClipListScope& scope : scopes) {
        const QList<QUuid> all = database.pool->readSync([&](db::Connection& db) { return ClipList::ids(db, scope); });
        // Limit 0 asks for no ids but must still report the full count, and 100 exceeds the eight
        // live clips, so the head is then the whole list.
        for (const int limit : {0, 2, 3, 100}) {
            const ClipList::Head head = database.pool->readSync([&](db::Connection& db) { return ClipList::head(db, scope, limit); });
            EXPECT_EQ(head.ids, all.mid(0, limit)) << int(scope.kind) << " " << limit;
            // The total ignores the limit: the tag scope with limit 2 gives two ids and a total of
            // 3.
            EXPECT_EQ(head.total, all.size()) << int(scope.kind) << " " << limit;
        }
    }
}

TEST_F(ClipListTest, TheHeadKeepsTheOrderWhateverOrderTheRowsWereWrittenIn)
{
    // Rows written after the fixture's: older clips, clips as old as others (the row
    // id breaks the tie), and offline and missing clips of the library between them.
    database.pool->writeSync([&](db::Connection& c) {
        test::CatalogueSeed seed(c);
        // The fixture keeps only the tag's id, but linking takes the whole record. The row exists
        // since SetUp, so the result can be dereferenced.
        const Tag beach = *db::fetchOne<Tag>(c, QStringLiteral("WHERE id = ?"), db::args(tag));
        const struct {
            int added;
            AssetAvailability availability;
        } later[] = {
            {-30, AssetAvailability::online},
            {3, AssetAvailability::offline},
            {3, AssetAvailability::online},
            {50, AssetAvailability::missing},
            {-5, AssetAvailability::online},
            {6, AssetAvailability::offline},
            {50, AssetAvailability::online},
            {0, AssetAvailability::missing},
            {-30, AssetAvailability::offline},
        };
        int n = 0;
        for (const auto& clip : later) {
            // Rows 0, 3 and 6 go to `other`, the rest to `shoot`; the even rows are tagged as
            // well. Each scope below thus gets late rows that sort before, between and after the
            // fixture's.
            const Asset added = seed.clip(n % 3 ? shoot : other, QStringLiteral("late %1.mov").arg(n), QStringLiteral("late%1").arg(n), 10,
                                          clip.added, clip.availability);
            if (n % 2 == 0)
                seed.link(added, beach);
            ++n;
        }
    });
    const ClipListScope scopes[] = {ClipListScope::allLibraries(), ClipListScope::library(shoot), ClipListScope::library(other),
                                    ClipListScope::tag(tag)};
    for (const ClipListScope& scope : scopes) {
        const QList<QUuid> all = database.pool->readSync([&](db::Connection& db) { return ClipList::ids(db, scope); });
        for (const int limit : {0, 1, 4, 7, 100}) {
            const ClipList::Head head = database.pool->readSync([&](db::Connection& db) { return ClipList::head(db, scope, limit); });
            EXPECT_EQ(head.ids, all.mid(0, limit)) << int(scope.kind) << " " << limit;
            EXPECT_EQ(head.total, all.size()) << int(scope.kind) << " " << limit;
        }
    }
}

TEST_F(ClipListTest, PagesAreThreeHundredIds)
{
    // Paging only slices the list it is given, so random ids without clips will do. 650 ids make
    // two full pages and a last one of 50.
    QList<QUuid> ids;
    for (int i = 0; i < 650; ++i)
        ids.append(QUuid::createUuid());
    EXPECT_EQ(ClipList::page(ids, 0), ids.mid(0, 300));
    EXPECT_EQ(ClipList::page(ids, 1), ids.mid(300, 300));
    EXPECT_EQ(ClipList::page(ids, 2), ids.mid(600));
    // A page past the end or before the start is empty, not clamped to the nearest page.
    EXPECT_TRUE(ClipList::page(ids, 3).isEmpty());
    EXPECT_TRUE(ClipList::page(ids, -1).isEmpty());
    EXPECT_TRUE(ClipList::page({}, 0).isEmpty());
}

TEST_F(ClipListTest, ACollectionYieldsAtMostASearchsClips)
{
    database.pool->writeSync([&](db::Connection& c) {
        test::CatalogueSeed seed(c);
        // These are added from second 100 on, later than every clip of the fixture, so the older
        // harbour clips of both libraries must fall beyond the limit.
        for (int i = 0; i < ClipList::searchLimit + 20; ++i)
            seed.clip(other, QStringLiteral("bulk/harbour %1.mov").arg(i), QStringLiteral("b%1").arg(i), 10, 100 + i);
        SearchIndexer::reindex(c, other);
    });
    const QList<QUuid> ids = blockingWait(ClipList::ids(database, ClipListScope::collection(harbour)));
    ASSERT_EQ(ids.size(), ClipList::searchLimit);
    // The bulk clips are also the newest of `other`, so the start of that library's list is what
    // the capped search must return.
    const QList<QUuid> all = blockingWait(ClipList::ids(database, ClipListScope::library(other)));
    EXPECT_EQ(ids, all.mid(0, ClipList::searchLimit)); // the newest of the matches
}

TEST_F(ClipListTest, TheLiveIdListIsDeliveredOnlyWhenTheIdsChange)
{
    // Keeps each delivery, so that the tests below can check how many came as well as what the
    // last one held.
    QList<QList<QUuid>> delivered;
    auto observation = ClipList::observeIDs(
        database, ClipListScope::library(shoot), [&](const QList<QUuid>& ids) { delivered.append(ids); },
        [](std::exception_ptr) { FAIL() << "the read failed"; });
    // The first list arrives without any change to the catalogue; qWaitFor keeps the event loop
    // running meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 1; }, 5000));
    EXPECT_EQ(delivered.last(), newestFirst({0, 2, 4, 6}));

    // A rating stamps the clip row the list reads, a clip of another library
    // joins the table: the ids stay, nothing is delivered.
    LibraryRepository repository(database, nullptr);
    blockingWait(repository.setRating(4, {clips[2]}));
    database.pool->writeSync([&](db::Connection& c) { test::CatalogueSeed(c).clip(other, QStringLiteral("o.mov"), QStringLiteral("o"), 1, 50); });
    // Without waiting for pending work, the count could still be 1 merely because a read had not
    // finished.
    test::letWorkEnd(*database.pool);
    EXPECT_EQ(delivered.size(), 1);

    // A new clip of the library and a removed one change the ids.
    QUuid added;
    // Added at second 60, later than the rest of the library, so it must come first in the next
    // list.
    database.pool->writeSync([&](db::Connection& c) { added = test::CatalogueSeed(c).clip(shoot, QStringLiteral("n.mov"), QStringLiteral("n"), 1, 60).id; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 2; }, 5000));
    EXPECT_EQ(delivered.last(), QList<QUuid>({added}) + newestFirst({0, 2, 4, 6}));
    database.pool->writeSync([&](db::Connection& c) { c.execute(QStringLiteral("UPDATE asset SET deleted_at = updated_at WHERE id = ?"), db::args(clips[4])); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() == 3; }, 5000));
    EXPECT_EQ(delivered.last(), QList<QUuid>({added}) + newestFirst({0, 2, 6}));

    // The write after this would change the ids of `shoot`, so an unchanged count shows that
    // cancelling ended the deliveries.
    observation.cancel();
    database.pool->writeSync([&](db::Connection& c) { test::CatalogueSeed(c).clip(shoot, QStringLiteral("m.mov"), QStringLiteral("m"), 1, 70); });
    test::letWorkEnd(*database.pool);
    EXPECT_EQ(delivered.size(), 3);
}

} // namespace
} // namespace vt
