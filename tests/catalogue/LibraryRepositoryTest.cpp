/*
 * Checks the catalogue's library queries and writes, and the folder bookmarks beside them. Most
 * tests seed rows through fixture helpers or direct inserts, then call a static LibraryRepository
 * function inside a pool read or write, or run a coroutine method of the repository to its end
 * with blockingWait. A later read then compares the stored rows with what was expected. Removal is
 * soft: a row gets a deletion time and stays in its table, so tests look at both the row itself
 * and the lists that leave it out. The observation test instead keeps a query open while writes
 * commit.
 */
#include "catalogue/LibraryRepository.h"

#include "CatalogueFixture.h"
#include "catalogue/SearchIndexer.h"
#include "platform/Coro.h"
#include "platform/Identifiers.h"
#include "support/WorkSettling.h"

#include <QDir>
#include <QTest>

namespace vt {
namespace {

using db::Connection;

class LibraryRepositoryTest : public test::CatalogueFixture {
protected:
    // The base fixture is built before this member and destroyed after it, so the database
    // outlives the repository that refers to it.
    LibraryRepository repository{database, nullptr};
};

TEST_F(LibraryRepositoryTest, RemovingALibrarySoftDeletesItAndItsLiveClipsAndRecountsTags)
{
    const Library removed = addLibrary(QStringLiteral("Trip"));
    const Library kept = addLibrary(QStringLiteral("Home"));
    QList<QUuid> live;
    for (int i = 0; i < 3; ++i)
        live.append(addClip(removed.id, QStringLiteral("c%1.mov").arg(i)).id);
    const Asset earlier = addClip(removed.id, QStringLiteral("old.mov"));
    // This clip is deleted well before the library is. The distinct time lets the later check tell
    // a kept stamp from one overwritten by the removal.
    const QDateTime earlierTime = at(-500);
    database.pool->writeSync([&](Connection& db) {
        db.execute(QStringLiteral("UPDATE asset SET deleted_at = ?, updated_at = ? WHERE id = ?"), db::args(earlierTime, earlierTime, earlier.id));
    });
    const Asset other = addClip(kept.id, QStringLiteral("other.mov"));
    const Tag onlyRemoved = addTag(QStringLiteral("only"));
    const Tag shared = addTag(QStringLiteral("shared"));
    // The links set up both recount cases: "only" hangs on one clip of the removed library, while
    // "shared" hangs on one removed clip and one clip that stays. The usage counts should
    // therefore end at 0 and 1.
    link(database.pool->readSync([&](Connection& db) { return *db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(live[0])); }), onlyRemoved);
    link(database.pool->readSync([&](Connection& db) { return *db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(live[1])); }), shared);
    link(other, shared);
    // Taken before the removal for comparison afterwards. Sorting by key fixes the positions:
    // index 0 is "only" and index 1 is "shared", here and in the read below.
    const auto tagUpdated = database.pool->readSync([](Connection& db) { return db::fetchAll<Tag>(db, QStringLiteral("ORDER BY canonical_key")); });

    const auto ids = blockingWait(repository.removeLibrary(removed.id));
    // The ids are compared as sets, so the order in which they are returned is left open. The clip
    // deleted earlier must not be among them.
    EXPECT_EQ(QSet<QUuid>(ids.begin(), ids.end()), QSet<QUuid>(live.begin(), live.end()));

    database.pool->readSync([&](Connection& db) {
        const auto library = *db::fetchOne<Library>(db, QStringLiteral("WHERE id = ?"), db::args(removed.id));
        // A failed ASSERT returns from this lambda and not from the test, so the second removal
        // below still runs.
        ASSERT_TRUE(library.deletedAt);
        EXPECT_EQ(library.updatedAt, *library.deletedAt);
        EXPECT_EQ(library.syncState, SyncState::pending);
        for (const QUuid& id : live) {
            const auto clip = *db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(id));
            // The clips must carry exactly the library's deletion time, not merely a close one, so
            // the removal has to use one timestamp for every row it stamps.
            EXPECT_EQ(clip.deletedAt, library.deletedAt);
            EXPECT_EQ(clip.updatedAt, *library.deletedAt);
            EXPECT_EQ(clip.syncState, SyncState::pending);
        }
        EXPECT_EQ(db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(earlier.id))->deletedAt, earlierTime);
        const auto tags = db::fetchAll<Tag>(db, QStringLiteral("ORDER BY canonical_key"));
        EXPECT_EQ(tags[0].usageCount, 0); // only
        EXPECT_EQ(tags[1].usageCount, 1); // shared: the live clip of the other library
        // The recount changes the usage count but must leave the tag's own update time alone.
        EXPECT_EQ(tags[1].updatedAt, tagUpdated[1].updatedAt);
        // Two links belong to clips of the removed library and one to the other library's clip.
        // The usage count therefore has to come from live clips, not from the number of link rows.
        EXPECT_EQ(db::fetchCount<AssetTag>(db), 3); // links stay
        EXPECT_EQ(LibraryRepository::liveLibraries(db).size(), 1);
    });

    // A second removal re-stamps the library, touches no clip, returns nothing.
    QTest::qWait(5);
    // The first call already deleted the three live clips, so there is none left to report.
    EXPECT_TRUE(blockingWait(repository.removeLibrary(removed.id)).isEmpty());
    // An unknown id changes nothing and is no error.
    EXPECT_TRUE(blockingWait(repository.removeLibrary(QUuid::createUuid())).isEmpty());
}

TEST_F(LibraryRepositoryTest, ListsSortByBytesAndAddLibraryKeepsAnExistingVolume)
{
    // The names are added out of order and in mixed case, so neither insertion order nor a sort
    // that ignores case would give the list expected below.
    for (const char* name : {"beta", "Alpha", "Gamma"})
        addLibrary(QString::fromLatin1(name));
    const Volume volume{QUuid::createUuid(), std::nullopt, QStringLiteral("Disk"), VolumeKind::external, at(0), at(0), at(0), std::nullopt, SyncState::local};
    Library library{QUuid::createUuid(), QStringLiteral("delta"), QByteArray("b"), QStringLiteral("/d"), volume.id, true, 1800, std::nullopt, std::nullopt, at(0), at(0), std::nullopt, SyncState::local};
    database.pool->writeSync([&](Connection& db) { LibraryRepository::addLibrary(db, library, volume); });

    Volume renamed = volume;
    // The volume keeps its id and changes its name. The stored name must win, which the check for
    // "Disk" at the end confirms.
    renamed.displayName = QStringLiteral("Renamed");
    Library second = library;
    // Only the library id differs here. Name, bookmark and path repeat, and the write must still
    // succeed, which is why "delta" is expected twice in the list.
    second.id = QUuid::createUuid();
    database.pool->writeSync([&](Connection& db) { LibraryRepository::addLibrary(db, second, renamed); });
    // A library id already present fails, and the volume of that write goes with it.
    Volume fresh = volume;
    // The volume id is new but the library id is already stored, so this write has something valid
    // to insert before or beside the part that fails. The volume count below shows whether that
    // part was rolled back.
    fresh.id = QUuid::createUuid();
    EXPECT_THROW(database.pool->writeSync([&](Connection& db) { LibraryRepository::addLibrary(db, second, fresh); }), db::DatabaseError);

    database.pool->readSync([&](Connection& db) {
        QStringList names;
        for (const auto& l : LibraryRepository::liveLibraries(db))
            names.append(l.name);
        // In byte order, capitals come before small letters: "Gamma" starts with 0x47 and "beta"
        // with 0x62, so "Gamma" comes first. A sort that ignores case would put "beta" second.
        EXPECT_EQ(names, QStringList({"Alpha", "Gamma", "beta", "delta", "delta"}));
        const auto volumes = db::fetchAll<Volume>(db);
        ASSERT_EQ(volumes.size(), 1);
        EXPECT_EQ(volumes[0].displayName, QStringLiteral("Disk"));
    });
}

TEST_F(LibraryRepositoryTest, CollectionsAndScanStamps)
{
    const Library library = addLibrary(QStringLiteral("L"));
    const auto collection = SmartCollection::make(QStringLiteral("Drone"), QStringLiteral("drone"), QStringLiteral("star"), at(0));
    database.pool->writeSync([&](Connection& db) {
        LibraryRepository::saveCollection(db, collection);
        // The result is 1 for the single library that matches the id.
        EXPECT_EQ(LibraryRepository::markScanned(db, library.id, at(60)), 1);
    });
    blockingWait(repository.deleteCollection(collection.id));
    database.pool->readSync([&](Connection& db) {
        EXPECT_TRUE(LibraryRepository::liveCollections(db).isEmpty());
        // A fetch by id still finds a deleted collection, unlike the live list above, and that is
        // how the deletion stamps can be checked.
        const auto stored = LibraryRepository::fetchSmartCollection(db, collection.id);
        ASSERT_TRUE(stored && stored->deletedAt);
        EXPECT_EQ(stored->updatedAt, *stored->deletedAt);
        EXPECT_EQ(stored->syncState, SyncState::pending);
        // No condition is needed because this test stores a single library. The scan time must
        // land in both the scan column and the update column.
        const auto l = *db::fetchOne<Library>(db);
        EXPECT_EQ(l.lastScanAt, at(60));
        EXPECT_EQ(l.updatedAt, at(60));
    });
}

TEST_F(LibraryRepositoryTest, PagingNeverRepeatsOrSkipsClipsWithEqualTimes)
{
    const Library library = addLibrary(QStringLiteral("L"));
    // Forty clips share three values of i % 3, in groups of 14, 13 and 13. Most page ends then
    // fall inside a group of equal times, where sorting by time alone would leave the order open.
    QSet<QUuid> all;
    for (int i = 0; i < 40; ++i)
        all.insert(addClip(library.id, QStringLiteral("c%1.mov").arg(i), i % 3).id); // many equal added_at
    QList<QUuid> previous;
    for (int limit = 5; limit <= 40; limit += 5) {
        const auto page = database.pool->readSync([&](Connection& db) { return LibraryRepository::assets(db, library.id, limit); });
        ASSERT_EQ(page.size(), limit);
        // Each longer page must begin with exactly the rows of the page before it. On the first
        // pass previous is empty and the loop does nothing.
        for (int i = 0; i < previous.size(); ++i)
            EXPECT_EQ(page[i].id(), previous[i]) << "limit " << limit;
        for (int i = 1; i < page.size(); ++i)
            EXPECT_GE(page[i - 1].asset.addedAt, page[i].asset.addedAt);
        previous.clear();
        for (const auto& item : page)
            previous.append(item.id());
    }
    // The last page asks for 40 rows and gets them, so equality with the set of all 40 ids rules
    // out both a repeated clip and a lost one.
    EXPECT_EQ(QSet<QUuid>(previous.begin(), previous.end()), all);
}

TEST_F(LibraryRepositoryTest, OrderedIdsAndPageItemsMatchTheClipList)
{
    const Library a = addLibrary(QStringLiteral("A")), b = addLibrary(QStringLiteral("B"));
    const Tag tag = addTag(QStringLiteral("beach"));
    QList<Asset> clips;
    database.pool->writeSync([&](Connection& db) {
        // More clips than one statement binds, many sharing an added_at.
        for (int i = 0; i < 620; ++i) {
            // The remainders spread the cases over each other: every fifth clip goes to library B,
            // every eleventh is deleted, and added_at takes seven values. Clip 0 falls into all
            // the special groups at once, and clip 55 is both in B and deleted.
            Asset asset{QUuid::createUuid(), i % 5 == 0 ? b.id : a.id, MediaKind::video, QStringLiteral("c%1.mov").arg(i), QStringLiteral("c%1.mov").arg(i),
                        QStringLiteral("fp"), 100, at(0), AssetAvailability::online, at(i % 7), at(0), at(0), at(0),
                        i % 11 == 0 ? std::optional(at(9)) : std::nullopt, SyncState::local};
            db::insert(db, asset);
            if (i % 3 == 0)
                db::insert(db, AssetTag{asset.id, tag.id, TagSource::manual, std::nullopt, at(0)});
            if (i % 4 == 0)
                db::upsert(db, AssetReview{asset.id, 3, std::nullopt, at(1)});
            clips.append(asset);
        }
    });
    const auto idsOf = [](const QList<AssetListItem>& items) {
        QList<QUuid> ids;
        for (const auto& item : items)
            ids.append(item.id());
        return ids;
    };
    database.pool->readSync([&](Connection& db) {
        // The same order as the full list, soft-deleted clips left out.
        struct Case {
            // Each case pairs an id query with the item list for the same scope. The limit of 1000
            // is above the 620 clips, so the reference lists are not cut short.
            const char* scope;
            QList<QUuid> ids;
            QList<AssetListItem> reference;
        };
        const Case cases[] = {
            {"library", LibraryRepository::assetIDs(db, a.id), LibraryRepository::assets(db, a.id, 1000)},
            {"all", LibraryRepository::assetIDs(db, std::nullopt), LibraryRepository::assets(db, std::nullopt, 1000)},
            {"tag", LibraryRepository::assetIDsTaggedWith(db, tag.id), LibraryRepository::assetsTaggedWith(db, tag.id, 1000)},
        };
        for (const Case& c : cases) {
            // Two empty lists would compare equal, so this guards the next check. The expected
            // sizes are 451 for library A, 563 for all and 188 for the tag.
            EXPECT_FALSE(c.ids.isEmpty()) << c.scope;
            EXPECT_EQ(c.ids, idsOf(c.reference)) << c.scope;
            // Items read by id come back whole, in the order asked for.
            EXPECT_EQ(LibraryRepository::listItems(db, c.ids), c.reference) << c.scope;
        }
        // Multiples of 11 from 0 to 616 make 57 deleted clips, which leaves 563.
        EXPECT_EQ(LibraryRepository::assetIDs(db, std::nullopt).size(), 620 - 57);

        // A page in any order keeps that order; unknown and deleted ids drop out.
        QList<QUuid> asked{clips[7].id, QUuid::createUuid(), clips[0].id /* deleted */, clips[4].id, clips[1].id};
        const QList<AssetListItem> items = LibraryRepository::listItems(db, asked);
        EXPECT_EQ(idsOf(items), QList<QUuid>({clips[7].id, clips[4].id, clips[1].id}));
        ASSERT_EQ(items.size(), 3);
        // Reviews were written for multiples of 4, so clip 7 has none and clip 4 has one. This
        // shows that each item keeps its own review when the order asked for differs from the
        // stored one.
        EXPECT_FALSE(items[0].review);
        ASSERT_TRUE(items[1].review);
        EXPECT_EQ(items[1].review->rating, 3);
        EXPECT_TRUE(LibraryRepository::listItems(db, {}).isEmpty());
    });
    // The coroutine member must give the same answer as the static function that takes a
    // connection.
    EXPECT_EQ(idsOf(blockingWait(repository.listItems({clips[2].id}))), QList<QUuid>({clips[2].id}));
}

TEST_F(LibraryRepositoryTest, CountsTagListsAndDuplicateFingerprints)
{
    const Library a = addLibrary(QStringLiteral("A")), b = addLibrary(QStringLiteral("B"));
    const Asset a1 = addClip(a.id, QStringLiteral("1.mov"), 0, QStringLiteral("same"));
    // This clip and the next share an empty fingerprint. They must not be reported as duplicates
    // of each other, while "same" must be, although its two clips lie in different libraries.
    addClip(a.id, QStringLiteral("2.mov"), 1, QStringLiteral(""));
    addClip(a.id, QStringLiteral("3.mov"), 2, QStringLiteral(""));
    const Asset b1 = addClip(b.id, QStringLiteral("1.mov"), 3, QStringLiteral("same"));
    const Tag tag = addTag(QStringLiteral("beach"));
    link(a1, tag);
    database.pool->readSync([&](Connection& db) {
        EXPECT_EQ(LibraryRepository::clipCount(db, std::nullopt), 4);
        EXPECT_EQ(LibraryRepository::clipCount(db, a.id), 3);
        EXPECT_EQ(LibraryRepository::duplicateFingerprints(db), QSet<QString>({QStringLiteral("same")}));
        EXPECT_EQ(LibraryRepository::assetsTaggedWith(db, tag.id, 10).size(), 1);
    });
    blockingWait(repository.removeLibrary(b.id));
    database.pool->readSync([&](Connection& db) {
        // With library B removed, "same" is left on one live clip, so it no longer counts as a
        // duplicate. The live count falls from 4 to 3.
        EXPECT_TRUE(LibraryRepository::duplicateFingerprints(db).isEmpty());
        EXPECT_EQ(LibraryRepository::clipCount(db, std::nullopt), 3);
    });
    Q_UNUSED(b1);
}

TEST(SecurityScopedAccessTest, BookmarksAndErrorTexts)
{
    QTemporaryDir dir;
    const QByteArray bookmark = SecurityScopedAccess::makeBookmark(dir.path());
    EXPECT_EQ(SecurityScopedAccess::resolveBookmark(bookmark), dir.path());
    // A folder that went away still resolves: reachability is decided elsewhere.
    const QString gone = dir.path() + QStringLiteral("/gone");
    QDir().mkdir(gone);
    // The bookmark has to be made while the folder exists, because making one for a missing folder
    // fails, as the check further down shows.
    const QByteArray goneBookmark = SecurityScopedAccess::makeBookmark(gone);
    QDir().rmdir(gone);
    EXPECT_EQ(SecurityScopedAccess::resolveBookmark(goneBookmark), gone);

    // The inputs are an empty bookmark, plain junk, one with a relative path, and a valid one cut
    // short by two bytes. Each must raise AccessError with the same opening text.
    for (const QByteArray& junk : {QByteArray(), QByteArray("random bytes"), QByteArray("VTBM\x01{\"path\":\"relative\"}"), bookmark.left(bookmark.size() - 2)}) {
        try {
            SecurityScopedAccess::resolveBookmark(junk);
            ADD_FAILURE() << junk.constData();
        } catch (const SecurityScopedAccess::AccessError& error) {
            EXPECT_TRUE(error.description().startsWith(QStringLiteral("Could not reopen this folder: "))) << error.description().toStdString();
        }
    }
    try {
        SecurityScopedAccess::makeBookmark(dir.path() + QStringLiteral("/missing"));
        ADD_FAILURE();
    } catch (const SecurityScopedAccess::AccessError& error) {
        EXPECT_EQ(error.kind(), SecurityScopedAccess::AccessError::Kind::bookmarkCreationFailed);
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("Could not remember access to this folder: ")));
    }
    EXPECT_EQ(SecurityScopedAccess::AccessError::bookmarkResolutionFailed(QStringLiteral("x")).description(), QStringLiteral("Could not reopen this folder: x"));
    EXPECT_EQ(SecurityScopedAccess::AccessError::bookmarkCreationFailed(QStringLiteral("y")).description(), QStringLiteral("Could not remember access to this folder: y"));

    // Work that fails inside the access still passes its failure through.
    EXPECT_THROW(SecurityScopedAccess::withAccess(dir.path(), [](const QString&) -> int { throw std::runtime_error("work"); }), std::runtime_error);
}

TEST_F(LibraryRepositoryTest, ClipListObservationFollowsRelevantCommitsOnly)
{
    const Library library = addLibrary(QStringLiteral("L"));
    const Asset clip = addClip(library.id, QStringLiteral("a.mov"));
    QList<QList<AssetListItem>> results;
    // The coroutine uses the lambda's captures after it first suspends, so the lambda must stay
    // alive until the task is done. Keeping it in run and waiting for the task below ensures that.
    auto run = [&]() -> QCoro::Task<void> {
        auto list = repository.assets(library.id, 50);
        // The first element is taken before any write, so it shows the clip without a rating.
        auto it = co_await list.begin();
        results.append(*it);
        // A rolled-back rating and a volume write come first; only the committed rating shows.
        try {
            co_await database.pool->write([&](Connection& db) {
                db::upsert(db, AssetReview{clip.id, 2, std::nullopt, at(1)});
                throw std::runtime_error("cancelled");
            });
        } catch (const std::runtime_error&) {
        }
        co_await database.pool->write([&](Connection& db) {
            db::insert(db, Volume{QUuid::createUuid(), std::nullopt, QStringLiteral("V"), VolumeKind::unknown, std::nullopt, at(0), at(0), std::nullopt, SyncState::local});
        });
        co_await database.pool->write([&](Connection& db) { db::upsert(db, AssetReview{clip.id, 4, std::nullopt, at(2)}); });
        // Waits for the next element. Had the rolled-back rating or the volume write produced one,
        // it could be picked up here and the final check for a rating of 4 would fail.
        co_await ++it;
        results.append(*it);
    };
    blockingWait(run());
    ASSERT_EQ(results.size(), 2);
    EXPECT_FALSE(results[0][0].review);
    ASSERT_TRUE(results[1][0].review);
    EXPECT_EQ(results[1][0].review->rating, 4);

    // And with a callback: exactly one new element per committed rating, none for the volume write.
    QList<int> counts;
    auto observation = database.pool->observe([&](Connection& db) { return LibraryRepository::assets(db, library.id, 50); },
                                              std::function<void(QList<AssetListItem>)>([&](QList<AssetListItem> items) { counts.append(items.size()); }));
    // The first result must arrive before the volume write. Otherwise it could not be told apart
    // from a callback caused by that write.
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == 1; }, 5000));
    database.pool->writeSync([&](Connection& db) {
        db::insert(db, Volume{QUuid::createUuid(), std::nullopt, QStringLiteral("W"), VolumeKind::unknown, std::nullopt, at(0), at(0), std::nullopt, SyncState::local});
    });
    // The absence of a callback cannot be waited for directly, so pending work is let run out
    // before the count is checked. The same step below catches a second callback for one rating.
    test::letWorkEnd(*database.pool);
    EXPECT_EQ(counts.size(), 1);
    database.pool->writeSync([&](Connection& db) { db::upsert(db, AssetReview{clip.id, 5, std::nullopt, at(3)}); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == 2; }, 5000));
    test::letWorkEnd(*database.pool);
    EXPECT_EQ(counts.size(), 2);
}

} // namespace
} // namespace vt
