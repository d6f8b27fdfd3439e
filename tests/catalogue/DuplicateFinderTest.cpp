/*
 * Checks how clips with equal fingerprints are gathered into duplicate groups, and what each group
 * reports. Tests seed library and clip rows through the writer, then run the finder, which returns
 * groups ordered by the bytes that removing the extra copies would free, with the newest copy
 * first in each group. That first copy matters most, because its size is the one multiplied. The
 * remaining tests cover which clips may group, what is loaded with each clip, when library rows
 * are read, and the JSON lines vtdev prints.
 */
#include "catalogue/AppDatabase.h"
#include "catalogue/DuplicateFinder.h"
#include "platform/Coro.h"

#include "CatalogueSeed.h"
#include "support/ScratchEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

namespace vt {
namespace {

using db::Connection;
using test::CatalogueSeed;

class DuplicateFinderTest : public ::testing::Test {
protected:
    // Makes a new finder for each call, so a test that changes rows between two calls sees only
    // what the database then holds.
    QList<DuplicateGroup> find() { return blockingWait(DuplicateFinder(database).findGroups()); }

    static QStringList fingerprints(const QList<DuplicateGroup>& groups)
    {
        QStringList list;
        for (const auto& group : groups)
            list.append(group.fingerprint);
        return list;
    }
    // Gives file names without folders, in the group's own order: the clip stored as
    // "x/three-3.mov" appears as "three-3.mov".
    static QStringList names(const DuplicateGroup& group)
    {
        QStringList list;
        for (const auto& clip : group.clips)
            list.append(clip.item.asset.filename);
        return list;
    }

    // Must be declared before the database, which lives in a folder this object makes. Members are
    // destroyed in reverse order, so the database goes before its scratch home does.
    test::ScratchDataHome home;
    AppDatabase database{home.makeCatalogueFolder()};
};

TEST_F(DuplicateFinderTest, GroupsComeLargestReclaimableFirstAndTiesKeepTheStatementOrder)
{
    database.pool->writeSync([](Connection& c) {
        CatalogueSeed seed(c);
        // In the clip calls below, the last two numbers are the size in bytes and the clip's age
        // rank, where a higher number is newer.
        const QUuid a = seed.library(QStringLiteral("A")).id, b = seed.library(QStringLiteral("B")).id;
        // Three copies of 1,000 bytes (2,000 reclaimable) beat two of 1,500 (1,500).
        seed.clip(a, QStringLiteral("three-1.mov"), QStringLiteral("fp-three"), 1000, 1);
        // The ranks 1, 3, 2 differ from the insertion order, so a list in insertion order would
        // not match the expected names.
        seed.clip(a, QStringLiteral("three-2.mov"), QStringLiteral("fp-three"), 1000, 3);
        seed.clip(a, QStringLiteral("x/three-3.mov"), QStringLiteral("fp-three"), 1000, 2);
        seed.clip(a, QStringLiteral("two-1.mov"), QStringLiteral("fp-two"), 1500, 1);
        seed.clip(b, QStringLiteral("two-2.mov"), QStringLiteral("fp-two"), 1500, 2);
        // The newest copy stands for the group: 700 x 1, whatever the older copy's size.
        seed.clip(a, QStringLiteral("newest.mov"), QStringLiteral("fp-newest"), 700, 9);
        // Counting this older copy's real size would give 90,000 and put the group first. Counting
        // the newest copy's size gives 700 and puts it third.
        seed.clip(a, QStringLiteral("oldest.mov"), QStringLiteral("fp-newest"), 90000, 0);
        // Equal sizes, inserted in the opposite order of their fingerprints.
        for (const char* fp : {"tie-c", "tie-a", "tie-b"}) {
            seed.clip(b, QStringLiteral("%1-1.mov").arg(QLatin1String(fp)), QString::fromLatin1(fp), 100, 1);
            seed.clip(b, QStringLiteral("%1-2.mov").arg(QLatin1String(fp)), QString::fromLatin1(fp), 100, 2);
        }
    });
    // Reads the order from the finder's own statement instead of fixing one here. The test
    // requires that sorting by size leaves equal groups as the statement returned them, not that a
    // particular tie comes first.
    const QStringList statementOrder = database.pool->readSync([](Connection& c) {
        QStringList list;
        c.forEachRow(DuplicateFinder::duplicateFingerprintsStatement(), {}, [&](const db::Row& row) { list.append(row.at<QString>(0)); });
        return list;
    });
    // Keeps the fingerprints containing "tie-" in the order they were read. The size check below
    // makes sure all three are there before they become part of the expected list.
    QStringList ties = statementOrder.filter(QStringLiteral("tie-"));
    ASSERT_EQ(ties.size(), 3);

    const auto groups = find();
    // The totals run 2,000, 1,500, 700 and then 100 for each tie, since a tie has two copies of
    // 100 bytes and one of them is extra.
    EXPECT_EQ(fingerprints(groups), QStringList({QStringLiteral("fp-three"), QStringLiteral("fp-two"), QStringLiteral("fp-newest")}) + ties);

    struct Expected {
        qint64 reclaimable;
        bool spans;
        QStringList clips;
    };
    // Clips are listed newest first, so ranks 3, 2, 1 give three-2, three-3, three-1. Only the
    // second group has copies in both libraries.
    const Expected expected[] = {
        {2000, false, {QStringLiteral("three-2.mov"), QStringLiteral("three-3.mov"), QStringLiteral("three-1.mov")}},
        {1500, true, {QStringLiteral("two-2.mov"), QStringLiteral("two-1.mov")}},
        {700, false, {QStringLiteral("newest.mov"), QStringLiteral("oldest.mov")}},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(groups[i].fingerprint.toStdString());
        EXPECT_EQ(groups[i].id(), groups[i].fingerprint);
        EXPECT_EQ(groups[i].reclaimableBytes(), expected[i].reclaimable);
        EXPECT_EQ(groups[i].spansLibraries(), expected[i].spans);
        EXPECT_EQ(names(groups[i]), expected[i].clips);
        EXPECT_EQ(groups[i].clips.first().id(), groups[i].clips.first().item.asset.id);
    }
    // A group with no clips has no newest copy to take a size from, and must give zero.
    EXPECT_EQ(DuplicateGroup{}.reclaimableBytes(), 0);
    // A corrupt size must not wrap into a negative total that sorts last.
    DuplicateGroup huge{QStringLiteral("huge"), {groups[0].clips[0], groups[0].clips[1], groups[0].clips[2]}};
    // The first clip sets the size, here 2^62. With two extra copies the product is 2^63, one more
    // than a qint64 can hold, so the total must stop at the maximum.
    huge.clips[0].item.asset.fileSize = std::numeric_limits<qint64>::max() / 2 + 1;
    EXPECT_EQ(huge.reclaimableBytes(), std::numeric_limits<qint64>::max());
}

TEST_F(DuplicateFinderTest, OnlyLiveClipsWithTheSameNonEmptyFingerprintGroup)
{
    database.pool->writeSync([](Connection& c) {
        CatalogueSeed seed(c);
        const QUuid a = seed.library(QStringLiteral("A")).id;
        // Four clips without a fingerprint would make the largest group here if the lack of one
        // counted as a match.
        for (int i = 0; i < 4; ++i)
            seed.clip(a, QStringLiteral("empty-%1.mov").arg(i), QString(), 10);
        // "ABC" and "abc" are different fingerprints, so each of these clips stands alone and
        // forms no group.
        seed.clip(a, QStringLiteral("upper.mov"), QStringLiteral("ABC"), 10);
        seed.clip(a, QStringLiteral("lower.mov"), QStringLiteral("abc"), 10);
        // Once the deleted copy is left out, one clip remains, and a group needs at least two.
        seed.clip(a, QStringLiteral("live.mov"), QStringLiteral("half-deleted"), 10);
        seed.clip(a, QStringLiteral("gone.mov"), QStringLiteral("half-deleted"), 10, 0, AssetAvailability::online, /*deleted*/ true);
        // Missing and offline clips still count as live; only deletion excludes a clip. The
        // deleted copy has the highest rank, 3, so it would lead the group if it were let in.
        seed.clip(a, QStringLiteral("missing.mov"), QStringLiteral("away"), 10, 1, AssetAvailability::missing);
        seed.clip(a, QStringLiteral("offline.mov"), QStringLiteral("away"), 10, 2, AssetAvailability::offline);
        seed.clip(a, QStringLiteral("deleted-too.mov"), QStringLiteral("away"), 10, 3, AssetAvailability::online, /*deleted*/ true);
    });
    const auto groups = find();
    // Stops the test on a mismatch, because the next line takes the first group and needs one to
    // exist.
    ASSERT_EQ(fingerprints(groups), QStringList{QStringLiteral("away")});
    EXPECT_EQ(names(groups.first()), QStringList({QStringLiteral("offline.mov"), QStringLiteral("missing.mov")}));
}

TEST_F(DuplicateFinderTest, ClipsCarryTheirLibraryNameMediaAndCaptureButNoReview)
{
    QUuid orphanLibrary = QUuid::createUuid();
    database.pool->writeSync([&](Connection& c) {
        CatalogueSeed seed(c);
        const QUuid live = seed.library(QStringLiteral("Shoot A")).id;
        // A library marked as deleted still has its row, so its clip stays in the group and still
        // shows the name "Old Card".
        const QUuid removed = seed.library(QStringLiteral("Old Card"), QStringLiteral("/media/old"), /*deleted*/ true).id;
        const Asset first = seed.clip(live, QStringLiteral("a.mov"), QStringLiteral("fp"), 10, 3);
        seed.clip(removed, QStringLiteral("b.mov"), QStringLiteral("fp"), 10, 2);
        AssetMedia media{};
        media.assetID = first.id;
        media.width = 3840;
        db::insert(c, media);
        seed.profile(first, QStringLiteral("S-Log3"), ColorProfileSource::manual);
        // The review row really exists, so finding no review on this clip later shows that the
        // finder leaves it out, not that there was nothing to load.
        db::insert(c, AssetReview{first.id, 5, QStringLiteral("keeper"), CatalogueSeed::at(0)});
    });
    // A clip whose library row does not exist at all needs the foreign-key check off.
    database.pool->withWriter([&](Connection& c) {
        // SQLite ignores this setting while a transaction is open, so it has to be changed outside
        // one.
        c.execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
        CatalogueSeed(c).clip(orphanLibrary, QStringLiteral("c.mov"), QStringLiteral("fp"), 10, 1);
        // The setting belongs to the connection and would otherwise stay off for later writes on
        // it. Turning it back on does not check rows already stored, so the orphan clip remains.
        c.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    });

    const auto groups = find();
    ASSERT_EQ(groups.size(), 1);
    const auto& clips = groups.first().clips;
    ASSERT_EQ(clips.size(), 3);
    // The ranks 3, 2, 1 fix the positions: the live library's clip, then the removed library's,
    // then the one with no library row, which gets a placeholder name.
    EXPECT_EQ(clips[0].libraryName, QStringLiteral("Shoot A"));
    EXPECT_EQ(clips[1].libraryName, QStringLiteral("Old Card"));
    EXPECT_EQ(clips[2].libraryName, QStringLiteral("Unknown library"));
    EXPECT_TRUE(groups.first().spansLibraries());

    ASSERT_TRUE(clips[0].item.media);
    EXPECT_EQ(clips[0].item.media->width, 3840);
    ASSERT_TRUE(clips[0].item.capture);
    EXPECT_EQ(clips[0].item.capture->colorProfile, QStringLiteral("S-Log3"));
    EXPECT_FALSE(clips[0].item.review);
    // Nothing was stored for the second clip, so both parts must be absent rather than present
    // with default values.
    EXPECT_FALSE(clips[1].item.media || clips[1].item.capture);
}

// Uses a library row that cannot be decoded as a tripwire: any read of it throws, so a result
// without an error shows that it was not read.
TEST_F(DuplicateFinderTest, LibrariesAreReadOnlyWhenThereAreDuplicatesAndTheirFailureIsThrown)
{
    database.pool->writeSync([](Connection& c) {
        CatalogueSeed seed(c);
        const QUuid a = seed.library(QStringLiteral("A")).id;
        seed.clip(a, QStringLiteral("a.mov"), QStringLiteral("fp"), 10);
        seed.clip(a, QStringLiteral("b.mov"), QStringLiteral("other"), 10);
        // A library row that cannot be decoded.
        c.execute(QStringLiteral("UPDATE library SET sync_state = 'weird'"));
    });
    // The two fingerprints differ, so there is no group, no library name is needed, and the bad
    // row goes unnoticed.
    EXPECT_TRUE(find().isEmpty());

    // With no WHERE clause this gives both clips the same fingerprint. They now form a group, and
    // the finder has to read the library.
    database.pool->writeSync([](Connection& c) { c.execute(QStringLiteral("UPDATE asset SET fingerprint = 'fp'")); });
    EXPECT_THROW(find(), db::DecodingError);
}

TEST_F(DuplicateFinderTest, VtdevPrintsOneGroupPerLine)
{
    database.pool->writeSync([](Connection& c) {
        CatalogueSeed seed(c);
        const QUuid a = seed.library(QStringLiteral("A")).id;
        seed.clip(a, QStringLiteral("Day1/small-1.mov"), QStringLiteral("small"), 10, 1);
        seed.clip(a, QStringLiteral("Day2/small-2.mov"), QStringLiteral("small"), 10, 2);
        seed.clip(a, QStringLiteral("big-1.mov"), QStringLiteral("big"), 5000, 1);
        seed.clip(a, QStringLiteral("big-2.mov"), QStringLiteral("big"), 5000, 2);
    });
    const auto result = test::runVtdev({QStringLiteral("duplicates")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The final newline is trimmed first, since splitting with it in place would add an empty last
    // entry and spoil the count.
    const QList<QByteArray> lines = result.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    // Each line is parsed by itself, so it must be a whole JSON object and not a piece of a larger
    // array.
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(first.value(QStringLiteral("fingerprint")).toString(), QStringLiteral("big"));
    // Two copies of 5,000 bytes leave one extra, hence 5,000. The other group frees only 10 bytes
    // and so takes the second line.
    EXPECT_EQ(first.value(QStringLiteral("reclaimableBytes")).toInteger(), 5000);
    EXPECT_FALSE(first.value(QStringLiteral("spansLibraries")).toBool());
    const QJsonObject newest = first.value(QStringLiteral("clips")).toArray().first().toObject();
    EXPECT_EQ(newest.value(QStringLiteral("filename")).toString(), QStringLiteral("big-2.mov"));
    EXPECT_EQ(newest.value(QStringLiteral("libraryName")).toString(), QStringLiteral("A"));
    // Comparing the id with its own upper-case form checks the letter case of the printed text,
    // not which clip it names.
    EXPECT_EQ(newest.value(QStringLiteral("id")).toString(), newest.value(QStringLiteral("id")).toString().toUpper());
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value(QStringLiteral("fingerprint")).toString(), QStringLiteral("small"));
}

} // namespace
} // namespace vt
