/*
 * Follows tag changes from the database rows to what comes after the commit: the clip's full-text
 * row and the sidecar file beside the clip. The fixture provides one library folder and one shared
 * sidecar writer; tests prepare rows by direct writes, act through a repository, then read back
 * rows, search text, sidecars and log lines. The apply() helper covers only the database half, so
 * its result has to be passed to refresh() before files and search text follow. applyTag(),
 * removeTag() and merge() do both halves in one call and hand back the sidecar outcome.
 */
#include "catalogue/ClipWorkLimits.h"
#include "sidecars/SidecarBacklog.h"
#include "catalogue/SearchIndexer.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarWriter.h"
#include "platform/Coro.h"
#include "platform/Identifiers.h"
#include "platform/LogCapture.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Record.h"
#include "tags/TagHierarchyError.h"
#include "tags/TagNameError.h"
#include "tags/TagRepository.h"

#include "catalogue/CatalogueFixture.h"
#include "catalogue/ReadOnlyFolder.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QLocale>

#include <cerrno>
#include <functional>

#include <qcoro/qcorotask.h>

namespace vt {
namespace {

using namespace vt::test;

/// Sets the user's language for one test.
class UserLanguage {
public:
    // m_previous is default-constructed before this body runs, and a default QLocale is a copy of
    // the current default. It therefore holds the language to restore without being set
    // explicitly.
    explicit UserLanguage(const QString& name)
    {
        QLocale::setDefault(QLocale(name));
    }
    ~UserLanguage() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

class TagWrites : public CatalogueFixture {
protected:
    // The folder is made on disk before the library is registered with its path. Sidecars of this
    // library's clips are written below it.
    TagWrites()
    {
        root = folders.path() + QStringLiteral("/Footage");
        QDir().mkpath(root);
        library = addLibrary(QStringLiteral("Trip"), root);
    }

    // One writer, so every repository handed out keeps a clip's sidecar updates in order.
    std::shared_ptr<SidecarWriter> writer = std::make_shared<SidecarWriter>();
    // Returns a new repository on each call. What lasts between calls is the database and the
    // shared writer, so a backlog or hook set on the writer takes effect in all of them.
    TagRepository repository() const { return TagRepository(database, writer); }

    // Opening for writing is enough to create an empty file, which closes at the end of the scope.
    // Subfolders in the name are not created, so the tests that need one make it themselves.
    Asset clipWithFile(const QString& name)
    {
        QFile file(root + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly);
        return addClip(library.id, name);
    }

    // Waits for the task and returns its result by value. An exception thrown in the task is
    // rethrown here, and the try blocks and EXPECT_THROW checks below depend on that.
    template <typename T>
    static auto run(QCoro::Task<T> task)
    {
        return blockingWait(std::move(task));
    }

    template <typename F>
    auto read(F&& body) const
    {
        return database.pool->readSync(std::forward<F>(body));
    }

    // Runs the body on the pool's writing side and hands its result back. Statements that must
    // share one connection, such as an update and the changes() that reports on it, belong in one
    // body.
    template <typename F>
    auto write(F&& body) const
    {
        return database.pool->writeSync(std::forward<F>(body));
    }

    // Adds an English display name but no alias, so a test that finds the tag by this name proves
    // that display names are matched too. The returned value is a copy from before the name was
    // added.
    Tag namedTag(const QString& key, const QString& en, std::optional<QUuid> parent = std::nullopt)
    {
        const Tag tag = addTag(key, parent);
        write([&](db::Connection& db) { db::insert(db, TagLocalization{tag.id, QStringLiteral("en"), en}); });
        return tag;
    }

    // The row must exist, since the result is dereferenced unchecked. There is no filter on
    // deleted_at, so the merge tests can read the source after it is gone. Earlier Tag values
    // don't follow the database; compare against a reloaded one.
    Tag reloadTag(const QUuid& id) const
    {
        return *read([&](db::Connection& db) { return db::fetchOne<Tag>(db, QStringLiteral("WHERE id = ?"), db::args(id)); });
    }
    Asset reloadClip(const QUuid& id) const
    {
        return *read([&](db::Connection& db) { return db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(id)); });
    }
    // The text is appended to the SQL as it stands, so a caller may add a WHERE clause after the
    // table name; the merge test does so.
    qint64 count(const QString& table) const
    {
        return *read([&](db::Connection& db) { return db.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM ") + table); });
    }
    QStringList aliases(const QUuid& tag, const QString& locale) const
    {
        QStringList words;
        read([&](db::Connection& db) {
            db.forEachRow(QStringLiteral("SELECT alias FROM tag_alias WHERE tag_id = ? AND locale = ? ORDER BY alias"), db::args(tag, locale),
                          [&](const db::Row& row) { words.append(row.at<QString>(0)); });
        });
        return words;
    }
    // An empty result means that the clip doesn't carry the tag, which is how the tests check an
    // unlinking.
    std::optional<AssetTag> assetTag(const QUuid& clip, const QUuid& tag) const
    {
        return read([&](db::Connection& db) {
            return db::fetchOne<AssetTag>(db, QStringLiteral("WHERE asset_id = ? AND tag_id = ?"), db::args(clip, tag));
        });
    }
    // A clip without a full-text row gives an empty string, not an error. A check that a word is
    // absent therefore passes for a clip that was never indexed, so it is worth pairing with a
    // word that must be present.
    QString indexed(const QUuid& clip) const
    {
        return read([&](db::Connection& db) {
                   return db.fetchValue<QString>(QStringLiteral("SELECT content FROM asset_search WHERE asset_uuid = ?"), db::args(uuidText(clip)));
               })
            .value_or(QString());
    }
    /// The tags in the sidecar beside the clip's file below `folder` (the Trip library's by default).
    std::optional<QStringList> sidecarTags(const Asset& clip, const QString& folder = {}) const
    {
        QFile file(SidecarStore::sidecarPath((folder.isEmpty() ? root : folder) + QLatin1Char('/') + clip.relativePath));
        // No file gives no value, while a sidecar without tags gives an empty list. Tests can thus
        // tell "never written" from "written with no tags".
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return SidecarDocument::decode(file.readAll()).tags;
    }
    // Links at a time the test chooses and returns the clips for refresh(). No sidecar or search
    // row changes until that second step runs.
    QList<Asset> apply(const QUuid& tag, const QList<QUuid>& clips, const QDateTime& time)
    {
        return write([&](db::Connection& db) { return TagRepository::assignTag(db, tag, clips, TagSource::manual, time); });
    }

    QString root;
    Library library;
};

// ---- Resolving or creating ----

TEST_F(TagWrites, CreatesATagWithItsNameAndFoldedAliasInTheUserLanguage)
{
    // The region is dropped: a user with de_DE gets rows stored under "de".
    const UserLanguage german(QStringLiteral("de_DE"));
    // One typed text yields three forms. The outer blanks and the line break go, the display name
    // keeps its accent and capitals, the alias is folded to "cafe noir", and the key joins the
    // words with a hyphen as "cafe-noir".
    const Tag tag = run(repository().resolveOrCreate(QStringLiteral("  Café Noir\n")));

    EXPECT_EQ(tag.canonicalKey, QStringLiteral("cafe-noir"));
    const Tag stored = reloadTag(tag.id);
    EXPECT_EQ(stored.kind, TagKind::subject);
    EXPECT_EQ(stored.usageCount, 0);
    EXPECT_EQ(stored.lastUsedAt, std::nullopt);
    EXPECT_FALSE(stored.isBuiltin);
    EXPECT_EQ(stored.createdAt, stored.updatedAt);
    const auto names = read([&](db::Connection& db) { return db::fetchAll<TagLocalization>(db, QStringLiteral("WHERE tag_id = ?"), db::args(tag.id)); });
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names[0].locale, QStringLiteral("de"));
    EXPECT_EQ(names[0].displayName, QStringLiteral("Café Noir"));
    EXPECT_EQ(aliases(tag.id, QStringLiteral("de")), QStringList{QStringLiteral("cafe noir")});
}

TEST_F(TagWrites, ANameThatAnExistingLiveTagStandsForReturnsThatTagAndWritesNothing)
{
    const Tag golden = namedTag(QStringLiteral("golden-hour"), QStringLiteral("Golden Hour"));
    write([&](db::Connection& db) { db::insert(db, TagAlias{golden.id, QStringLiteral("de"), QStringLiteral("goldene stunde")}); });
    // Read after the set-up writes, so the later comparison of updatedAt shows whether resolving
    // touched the row.
    const Tag stored = reloadTag(golden.id);

    // The first three match one of its words; the others match no word but give its key.
    for (const char* typed : {"  Golden Hour ", "GOLDENE STUNDE", "golden-hour", "golden_hour", "Golden Hour!", "golden   hour"}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(run(repository().resolveOrCreate(QString::fromUtf8(typed))).id, golden.id);
    }
    EXPECT_EQ(count(QStringLiteral("tag")), 1);
    // Both word tables still hold just the set-up rows, so a spelling that matched through the
    // key, such as "golden_hour", isn't learned as a new alias.
    EXPECT_EQ(count(QStringLiteral("tag_localization")), 1);
    EXPECT_EQ(count(QStringLiteral("tag_alias")), 1);
    EXPECT_EQ(reloadTag(golden.id).updatedAt, stored.updatedAt);
}

TEST_F(TagWrites, ANameWithoutLettersOrDigitsIsRefusedClearly)
{
    for (const char* typed : {"??", " -- ", "!!!"}) {
        SCOPED_TRACE(typed);
        try {
            run(repository().resolveOrCreate(QString::fromUtf8(typed)));
            // Reached only if nothing was thrown. An error of another type isn't caught here and
            // fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const TagNameError& error) {
            EXPECT_TRUE(error.description().contains(QStringLiteral("letter or digit"))) << error.what();
        }
    }
    EXPECT_EQ(count(QStringLiteral("tag")), 0);
}

// Every tag name must fit a sidecar again: long names and control characters
// (a NUL used to cut a name short) are refused with a clear error.
TEST_F(TagWrites, NamesTooLongOrWithControlCharactersAreRefusedClearly)
{
    struct Case {
        const char* name;
        QString typed;
        const char* says;
    };
    // Control characters inside the name are refused, while the line break at the end of a name in
    // the first test is trimmed away. 0x85 lies above the ASCII range, so a check for values below
    // 0x20 alone would miss it. The last case has 101 letters; the check after the loop takes
    // exactly 100, which fixes the limit from both sides.
    const Case cases[] = {
        {"NUL inside", QStringLiteral("beach") + QChar(0) + QStringLiteral("party"), "control characters"},
        {"line break inside", QStringLiteral("beach\nparty"), "control characters"},
        {"DEL-range control", QStringLiteral("beach") + QChar(0x85) + QStringLiteral("party"), "control characters"},
        {"one character too many", QString(ClipWorkLimits::tagNameLength + 1, QLatin1Char('a')), "at most 100 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            run(repository().resolveOrCreate(c.typed));
            ADD_FAILURE() << "no error";
        } catch (const TagNameError& error) {
            EXPECT_TRUE(error.description().contains(QLatin1String(c.says))) << error.what();
        }
    }
    EXPECT_EQ(count(QStringLiteral("tag")), 0);
    // The longest name allowed is taken.
    EXPECT_EQ(run(repository().resolveOrCreate(QString(ClipWorkLimits::tagNameLength, QLatin1Char('a')))).canonicalKey.size(),
              ClipWorkLimits::tagNameLength);
}

TEST_F(TagWrites, ATagBeyondTheClipsLimitIsRefusedForEveryClipOfTheEdit)
{
    const Asset full = clipWithFile(QStringLiteral("full.mov"));
    const Asset other = clipWithFile(QStringLiteral("other.mov"));
    // Fills the clip to its limit with direct inserts in one write, so the set-up doesn't pass
    // through the check under test.
    write([&](db::Connection& db) {
        for (qsizetype i = 0; i < ClipWorkLimits::tagsPerClip; ++i) {
            const Tag tag{QUuid::createUuid(), QStringLiteral("t%1").arg(i), TagKind::subject, std::nullopt, std::nullopt, 0, std::nullopt,
                          false, at(0), at(0), std::nullopt, SyncState::local};
            db::insert(db, tag);
            db::insert(db, AssetTag{full.id, tag.id, TagSource::manual, std::nullopt, at(0)});
        }
    });
    const Tag extra = addTag(QStringLiteral("extra"));
    try {
        // The clip with room comes first in the list. If links were kept clip by clip until one
        // failed, it would hold the tag; the count of 0 below rules that out.
        write([&](db::Connection& db) { TagRepository::assignTag(db, extra.id, {other.id, full.id}, TagSource::manual, at(1)); });
        ADD_FAILURE() << "no error";
    } catch (const ClipWorkLimitError& error) {
        // The message names the clip that is full, not the first one of the edit.
        EXPECT_EQ(error.description(), QStringLiteral("full.mov can’t take more tags: a clip can have at most 500."));
    }
    EXPECT_EQ(read([&](db::Connection& db) { return db::fetchCount<AssetTag>(db, QStringLiteral("tag_id = ?"), db::args(extra.id)); }), 0);
}

TEST_F(TagWrites, AKeyHeldOnlyByAMergedTagCannotBeCreatedAgainAndLeavesNoRows)
{
    const Tag old = addTag(QStringLiteral("sunset"));
    // Marks the tag as merged away but leaves its row, and with it the key, in the table.
    write([&](db::Connection& db) { db.execute(QStringLiteral("UPDATE tag SET deleted_at = ? WHERE id = ?"), db::args(at(9), old.id)); });

    // The lookup passes over the deleted tag, so resolving goes on to create a new one and the
    // database refuses the second use of the key. The counts below show that no name or alias is
    // left from the failed attempt.
    EXPECT_THROW(run(repository().resolveOrCreate(QStringLiteral("Sunset"))), db::DatabaseError);
    EXPECT_EQ(count(QStringLiteral("tag")), 1);
    EXPECT_EQ(count(QStringLiteral("tag_localization")), 0);
    EXPECT_EQ(count(QStringLiteral("tag_alias")), 0);
}

// ---- Applying, removing, counting ----

TEST_F(TagWrites, ApplyingKeepsExistingLinksAndCountsOnlyLiveClips)
{
    const Tag beach = addTag(QStringLiteral("beach"));
    const Asset a = addClip(library.id, QStringLiteral("a.mov"));
    const Asset b = addClip(library.id, QStringLiteral("b.mov"));
    const Asset gone = addClip(library.id, QStringLiteral("gone.mov"));
    write([&](db::Connection& db) {
        // A link made automatically, with a confidence, so the test can tell whether applying by
        // hand overwrites it.
        db::insert(db, AssetTag{a.id, beach.id, TagSource::automatic, 0.4, at(1)});
        db.execute(QStringLiteral("UPDATE asset SET deleted_at = ? WHERE id = ?"), db::args(at(2), gone.id));
    });

    const QList<Asset> returned = apply(beach.id, {a.id, b.id, gone.id}, at(100));

    // The call returns the clips it was given, including the one already linked and the deleted
    // one, and not just those that changed.
    EXPECT_EQ(returned.size(), 3);
    const AssetTag kept = *assetTag(a.id, beach.id);
    // The existing link keeps its source, confidence and time. Applying the tag again by hand
    // doesn't turn an automatic link into a manual one.
    EXPECT_EQ(kept.source, TagSource::automatic);
    EXPECT_EQ(kept.confidence, 0.4);
    EXPECT_EQ(kept.createdAt, at(1));
    EXPECT_EQ(assetTag(b.id, beach.id)->createdAt, at(100));
    // The clip that held the tag already is left as it was: nothing changed.
    for (const Asset& asset : returned)
        EXPECT_EQ(asset.updatedAt, asset.id == a.id ? a.updatedAt : at(100));
    const Tag counted = reloadTag(beach.id);
    EXPECT_EQ(counted.usageCount, 2); // the deleted clip's link does not count
    EXPECT_EQ(counted.lastUsedAt, at(100));
    EXPECT_EQ(counted.updatedAt, at(100));

    // An empty list links nothing but still recounts.
    EXPECT_TRUE(apply(beach.id, {}, at(200)).isEmpty());
    EXPECT_EQ(reloadTag(beach.id).lastUsedAt, at(200));
}

TEST_F(TagWrites, ApplyingInOneCallLinksByHandThenRefreshesAndAFailedLinkRefreshesNothing)
{
    const Tag beach = addTag(QStringLiteral("beach"));
    const Asset a = clipWithFile(QStringLiteral("a.mov"));
    const Asset b = clipWithFile(QStringLiteral("b.mov"));
    // Taken one second back so that the strict comparison below holds even if the link is stored
    // in the same instant or with a coarser time.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    run(repository().applyTag(beach.id, {a.id, b.id}));

    for (const Asset& clip : {a, b}) {
        const std::optional<AssetTag> linked = assetTag(clip.id, beach.id);
        ASSERT_TRUE(linked) << clip.relativePath.toStdString();
        EXPECT_EQ(linked->source, TagSource::manual);
        EXPECT_EQ(linked->confidence, std::nullopt);
        EXPECT_GT(linked->createdAt, before);
        // No refresh() was called by the test: when applyTag() has finished, the sidecar and the
        // search row are already up to date.
        EXPECT_EQ(sidecarTags(clip), QStringList{QStringLiteral("beach")});
        EXPECT_TRUE(indexed(clip.id).contains(QStringLiteral("beach")));
    }
    EXPECT_EQ(reloadTag(beach.id).usageCount, 2);
    run(repository().applyTag(beach.id, {})); // nothing to do

    // The link is refused inside its write: the error comes back and no sidecar is touched.
    const Tag sea = addTag(QStringLiteral("sea"));
    // The trigger makes SQLite abort the insert itself, so the failure happens inside the write
    // and not in a check before it.
    write([](db::Connection& db) {
        db.executeScript(QStringLiteral("CREATE TRIGGER refuse_link BEFORE INSERT ON asset_tag BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    });
    EXPECT_THROW(run(repository().applyTag(sea.id, {a.id})), db::DatabaseError);
    EXPECT_FALSE(assetTag(a.id, sea.id));
    EXPECT_EQ(sidecarTags(a), QStringList{QStringLiteral("beach")});
    EXPECT_FALSE(indexed(a.id).contains(QStringLiteral("sea")));
}

TEST_F(TagWrites, EachClipsSidecarIsWrittenBesideItsFileInItsOwnLibrary)
{
    // A second library holding the same relative path as the first, and one below a subfolder.
    const QString coastRoot = folders.path() + QStringLiteral("/Coast");
    ASSERT_TRUE(QDir().mkpath(coastRoot + QStringLiteral("/Day 1")));
    const Library coast = addLibrary(QStringLiteral("Coast"), coastRoot);
    for (const QString& name : {QStringLiteral("a.mov"), QStringLiteral("Day 1/b.mov")}) {
        QFile file(coastRoot + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const Asset trip = clipWithFile(QStringLiteral("a.mov"));
    const Asset sameName = addClip(coast.id, QStringLiteral("a.mov"));
    const Asset nested = addClip(coast.id, QStringLiteral("Day 1/b.mov"));
    const Tag beach = addTag(QStringLiteral("beach"));
    const Tag sea = addTag(QStringLiteral("sea"));

    // Each call spans two folders or two depths, so the root has to be found per clip and not once
    // per call.
    run(repository().applyTag(beach.id, {trip.id, nested.id}));
    run(repository().applyTag(sea.id, {sameName.id, nested.id}));

    EXPECT_EQ(sidecarTags(trip), QStringList{QStringLiteral("beach")});
    EXPECT_EQ(sidecarTags(sameName, coastRoot), QStringList{QStringLiteral("sea")});
    // The second call adds to what the first one wrote: the sidecar lists all the clip's tags, not
    // just the one being applied.
    EXPECT_EQ(sidecarTags(nested, coastRoot), (QStringList{QStringLiteral("beach"), QStringLiteral("sea")}));
}

TEST_F(TagWrites, RemovingUnlinksRecountsAtTheRemovalTimeAndRefreshes)
{
    const Tag beach = addTag(QStringLiteral("beach"));
    const Tag sea = addTag(QStringLiteral("sea"));
    const Asset a = clipWithFile(QStringLiteral("a.mov"));
    const Asset b = clipWithFile(QStringLiteral("b.mov"));
    // Links at a fixed early time, so the time of the removal, which comes from the clock, can't
    // be mistaken for it.
    run(repository().refresh(apply(beach.id, {a.id, b.id}, at(1))));
    run(repository().refresh(apply(sea.id, {a.id}, at(1))));
    ASSERT_EQ(sidecarTags(a), (QStringList{QStringLiteral("beach"), QStringLiteral("sea")}));

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    run(repository().removeTag(beach.id, {a.id}));

    EXPECT_FALSE(assetTag(a.id, beach.id));
    EXPECT_TRUE(assetTag(b.id, beach.id));
    const Tag counted = reloadTag(beach.id);
    EXPECT_EQ(counted.usageCount, 1);
    EXPECT_GT(*counted.lastUsedAt, before);
    // The clip and the tag carry the same time, so one removal takes one timestamp for all the
    // rows it changes.
    EXPECT_EQ(reloadClip(a.id).updatedAt, *counted.lastUsedAt);
    EXPECT_EQ(sidecarTags(a), QStringList{QStringLiteral("sea")});
    EXPECT_FALSE(indexed(a.id).contains(QStringLiteral("beach")));
    // The clip that wasn't part of the removal must keep the word.
    EXPECT_TRUE(indexed(b.id).contains(QStringLiteral("beach")));
}

TEST_F(TagWrites, TheStartUpRecountRewritesEveryTagWithoutTouchingTimes)
{
    const Tag live = addTag(QStringLiteral("live"));
    const Tag merged = addTag(QStringLiteral("merged"));
    const Asset a = addClip(library.id, QStringLiteral("a.mov"));
    const Asset gone = addClip(library.id, QStringLiteral("gone.mov"));
    link(a, live);
    link(gone, live);
    // Sets up two wrong counts. The live tag has two links, one of them from a deleted clip, so
    // its count must become 1. The merged tag claims 7 uses without any link and must drop to 0,
    // which shows that deleted tags are recounted too.
    write([&](db::Connection& db) {
        db.execute(QStringLiteral("UPDATE tag SET usage_count = 7, deleted_at = ? WHERE id = ?"), db::args(at(3), merged.id));
        db.execute(QStringLiteral("UPDATE asset SET deleted_at = ? WHERE id = ?"), db::args(at(3), gone.id));
        TagRepository::recountAllUsage(db);
    });
    EXPECT_EQ(reloadTag(live.id).usageCount, 1);
    EXPECT_EQ(reloadTag(merged.id).usageCount, 0);
    // Correcting a count is neither an edit nor a use of the tag, so both times stay as they were.
    EXPECT_EQ(reloadTag(live.id).updatedAt, at(0));
    EXPECT_EQ(reloadTag(live.id).lastUsedAt, std::nullopt);
}

TEST_F(TagWrites, TheRecountWritesOnlyTheTagsWhoseCountWasWrong)
{
    const Tag right = addTag(QStringLiteral("right"));
    const Tag wrong = addTag(QStringLiteral("wrong"));
    const Asset a = addClip(library.id, QStringLiteral("a.mov"));
    link(a, right);
    link(a, wrong);
    // Brings both counts to 1 first, so in the loop below only the count set there can be wrong.
    write([](db::Connection& db) { TagRepository::recountAllUsage(db); });
    // Rows the recount changed, after the count of `wrong` was set to each value.
    const std::pair<qint64, qint64> cases[] = {{1, 0}, {5, 1}, {0, 1}};
    for (const auto& [stored, changed] : cases) {
        SCOPED_TRACE(stored);
        // changes() reports on the latest statement that modifies rows, so it must be read in the
        // same write, straight after the recount. With 1 stored the count is already right and no
        // row changes; with 5 or 0 just that one row does, and the tag with the right count is
        // never among them.
        const qint64 rows = write([&](db::Connection& db) {
            db.execute(QStringLiteral("UPDATE tag SET usage_count = ? WHERE id = ?"), db::args(stored, wrong.id));
            TagRepository::recountAllUsage(db);
            return db.changes();
        });
        EXPECT_EQ(rows, changed);
        EXPECT_EQ(reloadTag(wrong.id).usageCount, 1);
        EXPECT_EQ(reloadTag(right.id).usageCount, 1);
    }
}

TEST_F(TagWrites, RefreshWritesSortedKeysAndIndexesAncestorWordsAndGoesOnPastAFailedSidecar)
{
    const Tag nature = namedTag(QStringLiteral("nature"), QStringLiteral("Nature"));
    const Tag water = namedTag(QStringLiteral("water"), QStringLiteral("Water"), nature.id);
    const Tag zebra = namedTag(QStringLiteral("zebra"), QStringLiteral("Aardvark")); // sorted by key, not name
    const Asset a = clipWithFile(QStringLiteral("a.mov"));
    // The clip that can't get a sidecar stands between two good ones in the call below, so the
    // third proves that the refresh went on after the failure.
    const Library broken = addLibrary(QStringLiteral("Broken")); // its root cannot be resolved
    const Asset missing = addClip(broken.id, QStringLiteral("missing.mov"));
    const Asset b = clipWithFile(QStringLiteral("b.mov"));
    link(a, water);
    link(a, zebra);
    link(missing, water);
    link(b, water);

    log::LogCapture capture;
    const SidecarOutcome outcome = run(repository().refresh({a, missing, b}));
    EXPECT_FALSE(outcome.succeeded());

    // Were the tags sorted by display name, "Aardvark" would put zebra before water.
    EXPECT_EQ(sidecarTags(a), (QStringList{QStringLiteral("water"), QStringLiteral("zebra")}));
    EXPECT_EQ(sidecarTags(b), QStringList{QStringLiteral("water")});
    // The failed sidecar is logged at error level, not passed on.
    const auto failed = std::find_if(capture.lines().cbegin(), capture.lines().cend(), [](const log::CapturedLine& line) {
        return line.type == QtCriticalMsg && line.message.startsWith(QStringLiteral("Rewriting the sidecar of missing.mov failed: "));
    });
    EXPECT_NE(failed, capture.lines().cend());
    // The search row is rebuilt even for the clip whose sidecar failed. No clip is linked to
    // "nature" itself; the word gets in through the parent of "water".
    for (const Asset& clip : {a, missing, b}) {
        EXPECT_TRUE(indexed(clip.id).contains(QStringLiteral("water"))) << indexed(clip.id).toStdString();
        EXPECT_TRUE(indexed(clip.id).contains(QStringLiteral("nature"))) << indexed(clip.id).toStdString();
    }
}

// A tag edit stands in the catalogue when the clip's sidecar cannot be
// written: the edit hands the failure back for the window to show, and the
// clip waits in the backlog until a later write goes through.
TEST_F(TagWrites, ATagEditWhoseSidecarCannotBeWrittenHandsTheFailureBackAndKeepsTheChange)
{
    // Set on the shared writer, so the repositories created later for each edit all report to this
    // backlog.
    writer->backlog = std::make_shared<SidecarBacklog>();
    const Tag beach = addTag(QStringLiteral("beach"));
    const Tag sea = addTag(QStringLiteral("sea"));
    const Tag coast = addTag(QStringLiteral("coast"));
    const Tag shore = addTag(QStringLiteral("shore"));
    const Asset a = clipWithFile(QStringLiteral("a.mov"));
    link(a, sea);
    link(a, coast);
    // Writes a good sidecar with two tags while the folder still takes writes. The loop compares
    // against this content to show that failed edits leave the file alone.
    ASSERT_TRUE(run(repository().refresh({a})).succeeded());
    const std::optional<QStringList> written = sidecarTags(a);
    ASSERT_EQ(written, (QStringList{QStringLiteral("coast"), QStringLiteral("sea")}));
    ASSERT_TRUE(writer->backlog->isEmpty());

    struct Case {
        const char* name;
        // Held as a function because the edit must not run until the folder is read-only and the
        // log capture has started.
        std::function<SidecarOutcome()> edit;
        std::function<bool()> stands; // the catalogue holds the edit
    };
    // The cases run in order and build on each other. The clip starts with sea and coast, gains
    // beach, loses sea, and then has coast replaced by shore, so it ends with beach and shore,
    // which is what the last check expects.
    const QList<Case> cases{
        {"apply", [&] { return run(repository().applyTag(beach.id, {a.id})); }, [&] { return assetTag(a.id, beach.id).has_value(); }},
        {"remove", [&] { return run(repository().removeTag(sea.id, {a.id})); }, [&] { return !assetTag(a.id, sea.id); }},
        {"merge", [&] { return run(repository().merge(coast.id, shore.id)); },
         [&] { return !assetTag(a.id, coast.id) && assetTag(a.id, shore.id) && reloadTag(coast.id).deletedAt; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadOnlyFolder readOnly(root);
        // If the folder could still be written to, the edits would succeed and the rest of the
        // loop would check nothing, so the test stops here. Write access returns when the object
        // ends with each pass.
        ASSERT_TRUE(readOnly.active());
        log::LogCapture capture;
        const SidecarOutcome outcome = c.edit();
        // Has to be an ASSERT, because rethrowing an empty exception pointer below is undefined.
        ASSERT_FALSE(outcome.succeeded());
        try {
            // The outcome carries the error as an exception pointer; rethrowing it is the way to
            // get at its type, kind and description.
            std::rethrow_exception(outcome.failure);
        } catch (const SidecarStore::WriteError& error) {
            EXPECT_EQ(error.kind(), SidecarStore::WriteError::Kind::notWritable);
            EXPECT_EQ(error.description(), QStringLiteral("Vellumtrove can't write next to a.mov. The location may be read-only."));
        } catch (const std::exception& error) {
            ADD_FAILURE() << "unexpected failure: " << error.what();
        }
        EXPECT_TRUE(c.stands());
        // One failed clip stays pending through all three edits, because no write succeeds in
        // between.
        EXPECT_TRUE(writer->backlog->pending().contains(a.id));
        EXPECT_EQ(sidecarTags(a), written); // the old file is left as it was
        // The capture is new in each pass, so this means one line per failed edit and no repeated
        // report.
        EXPECT_EQ(capture.messages(QStringLiteral("sidecar-writer")).filter(QStringLiteral("a.mov")).size(), 1);
    }

    // Once the folder takes writes again, the next refresh writes every edit and empties the backlog.
    const SidecarOutcome again = run(repository().refresh({reloadClip(a.id)}));
    EXPECT_TRUE(again.succeeded());
    EXPECT_TRUE(writer->backlog->isEmpty());
    EXPECT_EQ(sidecarTags(a), (QStringList{QStringLiteral("beach"), QStringLiteral("shore")}));
}

TEST_F(TagWrites, AClipNameTooLongForItsSidecarIsReportedAsSuch)
{
    const Tag beach = addTag(QStringLiteral("beach"));
    // 244 letters and the 4 of the extension make 248, which fits a file system that allows 255
    // bytes per name. The clip can be created, but its sidecar needs a longer name and can't.
    const Asset longName = clipWithFile(QString(244, QLatin1Char('x')) + QStringLiteral(".mov"));
    link(longName, beach);
    log::LogCapture capture;
    run(repository().refresh({longName}));
    const QStringList lines = capture.messages(QStringLiteral("sidecar-writer"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("is too long for Vellumtrove to save its metadata beside it"))) << lines[0].toStdString();
    // A name that is too long must not be reported with the message for a folder that takes no
    // writes.
    EXPECT_FALSE(lines[0].contains(QStringLiteral("read-only")));
}

TEST_F(TagWrites, AClipWhoseTagsCannotBeReadDoesNotStopTheOthers)
{
    const Tag beach = addTag(QStringLiteral("beach"));
    const Asset bad = clipWithFile(QStringLiteral("bad.mov"));
    const Asset good = clipWithFile(QStringLiteral("good.mov"));
    link(bad, beach);
    link(good, beach);
    // A damaged row of the bad clip's work (a rating no reader can decode) fails the one read
    // that brings the clip's tags to its sidecar.
    write([&](db::Connection& db) {
        // SQLite stores the text without complaint, so the damage shows up later, when the row is
        // decoded.
        db.execute(QStringLiteral("INSERT INTO asset_review (asset_id, rating, updated_at) VALUES (?, 'five', '2024-05-17 10:00:00.000')"),
                   db::args(bad.id));
    });

    log::LogCapture capture;
    // The catalogue's change has committed before the refresh: the failure is a sidecar not
    // written, reported at the end, never a refused change.
    const SidecarOutcome outcome = run(repository().refresh({bad, good}));
    ASSERT_FALSE(outcome.succeeded());
    // The outcome can carry a failure from reading the catalogue as well as one from writing the
    // file, so code that inspects it can't expect a WriteError alone.
    EXPECT_THROW(std::rethrow_exception(outcome.failure), db::DecodingError);

    EXPECT_EQ(sidecarTags(good), QStringList{QStringLiteral("beach")});
    // No value means that no file was made at all, rather than a sidecar with an empty or partial
    // tag list.
    EXPECT_FALSE(sidecarTags(bad));
    EXPECT_TRUE(indexed(good.id).contains(QStringLiteral("beach")));
    // Building the search row doesn't depend on the damaged review row, so the clip can still be
    // found by its tag.
    EXPECT_TRUE(indexed(bad.id).contains(QStringLiteral("beach")));
    EXPECT_EQ(capture.messages(QStringLiteral("sidecar-writer")).filter(QStringLiteral("sidecar of bad.mov failed")).size(), 1);
}

// A tag change and a review edit do what follows their commit in one order: the full-text
// row first, then the sidecar, so the clip is found by what it now holds while its sidecar
// may still wait for its turn; a sidecar that fails is handed back once both were attempted.
TEST_F(TagWrites, EveryClipEditRebuildsTheSearchRowBeforeItWritesTheSidecar)
{
    const Tag beach = addTag(QStringLiteral("beach"));
    const Tag sea = addTag(QStringLiteral("sea"));
    const Asset clip = clipWithFile(QStringLiteral("clip.mov"));
    link(clip, sea);
    ASSERT_TRUE(run(repository().refresh({clip})).succeeded());
    // Given the same writer as the tag repositories, so the hook and the simulated write error
    // below also reach the notes edit.
    const LibraryRepository clips(database, writer);

    struct Case {
        const char* name;
        std::function<SidecarOutcome()> edit;
        QString word;
        bool found; // the word is in the clip's row after the edit
    };
    const Case cases[] = {
        {"apply a tag", [&] { return run(repository().applyTag(beach.id, {clip.id})); }, QStringLiteral("beach"), true},
        {"remove a tag", [&] { return run(repository().removeTag(sea.id, {clip.id})); }, QStringLiteral("sea"), false},
        {"notes", [&] { return run(clips.setNotes(QStringLiteral("driftwood"), clip.id)); }, QStringLiteral("driftwood"), true},
    };
    for (const bool driveFull : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (driveFull ? ", the drive full" : ""));
            std::optional<QString> rowAtTurn;
            // Reads the search row at the moment the writer turns to the sidecar. Reading it after
            // the edit would show the same text in either order and prove nothing.
            writer->beforeWrite = [&](const Asset&) { rowAtTurn = indexed(clip.id); };
            // Stands in for a full drive: the byte writer sets errno and returns false, which
            // takes the real error path without filling a disk.
            if (driveFull)
                writer->store.writeBytes = [](int, const QByteArray&) {
                    errno = ENOSPC;
                    return false;
                };
            const SidecarOutcome outcome = c.edit();
            // Both hooks are cleared before the next edit. The first one refers to rowAtTurn,
            // which ends with this pass, and the second would make the restoring edits below fail.
            writer->beforeWrite = nullptr;
            writer->store.writeBytes = nullptr;
            // Proves that the hook ran, even with the drive full, before the value is
            // dereferenced.
            ASSERT_TRUE(rowAtTurn);
            EXPECT_EQ(rowAtTurn->contains(c.word), c.found) << rowAtTurn->toStdString();
            EXPECT_EQ(outcome.succeeded(), !driveFull);
        }
        // Back as it was for the next round.
        ASSERT_TRUE(run(repository().applyTag(sea.id, {clip.id})).succeeded());
        // Without these steps the second round would apply a tag the clip already has and remove
        // one it no longer has, so its edits would have nothing to change.
        ASSERT_TRUE(run(repository().removeTag(beach.id, {clip.id})).succeeded());
        ASSERT_TRUE(run(clips.setNotes(std::nullopt, clip.id)).succeeded());
    }
}

TEST_F(TagWrites, RefreshingNothingWritesNothing)
{
    log::LogCapture capture;
    // With no clips there is neither a search row to build nor a sidecar to write, and nothing is
    // logged.
    run(repository().refresh({}));
    EXPECT_EQ(count(QStringLiteral("asset_search")), 0);
    EXPECT_TRUE(capture.lines().isEmpty());
}

// ---- Merging ----

TEST_F(TagWrites, AMergeMovesLinksWordsAndUsageAndRefreshesEveryClipOfTheSource)
{
    // The language decides where the source's words go: its English name, German name and English
    // alias all end up as folded German aliases of the target.
    const UserLanguage german(QStringLiteral("de_DE"));
    const Tag sunset = namedTag(QStringLiteral("sunset"), QStringLiteral("Sunset"));
    const Tag golden = namedTag(QStringLiteral("golden-hour"), QStringLiteral("Golden Hour"));
    write([&](db::Connection& db) {
        db::insert(db, TagLocalization{sunset.id, QStringLiteral("de"), QStringLiteral("Sonnenuntergang")});
        db::insert(db, TagAlias{sunset.id, QStringLiteral("en"), QStringLiteral("dusk")});
    });
    // Three clips cover the cases a merge has to keep apart: a link to move, a link that would be
    // a duplicate, and a clip that has just the target.
    const Asset onlySource = clipWithFile(QStringLiteral("a.mov"));
    const Asset both = clipWithFile(QStringLiteral("b.mov"));
    const Asset onlyTarget = clipWithFile(QStringLiteral("c.mov"));
    run(repository().refresh(apply(sunset.id, {onlySource.id, both.id}, at(1))));
    run(repository().refresh(apply(golden.id, {both.id, onlyTarget.id}, at(2))));
    ASSERT_EQ(sidecarTags(both), (QStringList{QStringLiteral("golden-hour"), QStringLiteral("sunset")}));

    run(repository().merge(sunset.id, golden.id));

    EXPECT_EQ(aliases(golden.id, QStringLiteral("de")),
              (QStringList{QStringLiteral("dusk"), QStringLiteral("sonnenuntergang"), QStringLiteral("sunset")}));
    const Tag source = reloadTag(sunset.id);
    ASSERT_TRUE(source.deletedAt);
    // The merged tag keeps its row, marked as deleted and pending. The deletion time is also the
    // time of the whole merge and comes back below as the target's last use and as the edit time
    // of the moved clips.
    EXPECT_EQ(source.syncState, SyncState::pending);
    EXPECT_EQ(source.updatedAt, *source.deletedAt);
    EXPECT_EQ(source.usageCount, 0) << "a merged-away tag counted links it no longer has";
    EXPECT_EQ(source.lastUsedAt, at(1));
    const Tag target = reloadTag(golden.id);
    // Four links existed before, two for each tag. One clip had both, so three remain after the
    // merge.
    EXPECT_EQ(target.usageCount, 3);
    EXPECT_EQ(target.lastUsedAt, source.deletedAt);
    EXPECT_EQ(assetTag(both.id, golden.id)->createdAt, at(2)); // the earlier target link stays
    EXPECT_EQ(assetTag(onlySource.id, golden.id)->createdAt, *source.deletedAt);
    // Ids are stored as blobs, hence the hex literal. It checks that no link to the source is
    // left, neither the moved one nor the duplicate.
    EXPECT_EQ(count(QStringLiteral("asset_tag WHERE tag_id = X'") + QString::fromLatin1(uuidBlob(sunset.id).toHex()) + QLatin1Char('\'')), 0);

    // Both clips that carried the source now list only the target, in file and index.
    for (const Asset& clip : {onlySource, both}) {
        EXPECT_EQ(sidecarTags(clip), QStringList{QStringLiteral("golden-hour")});
        EXPECT_TRUE(indexed(clip.id).contains(QStringLiteral("golden"))) << indexed(clip.id).toStdString();
        EXPECT_EQ(reloadClip(clip.id).updatedAt, *source.deletedAt);
    }
    // This clip gained and lost nothing, so the merge must not mark it as edited.
    EXPECT_EQ(reloadClip(onlyTarget.id).updatedAt, at(2));

    // Every word of the source now leads to the target.
    for (const char* typed : {"Sunset", "sonnenuntergang", "dusk"})
        EXPECT_EQ(run(repository().resolveOrCreate(QString::fromUtf8(typed))).id, golden.id) << typed;
}

TEST_F(TagWrites, AMergeRefilesTheSourcesChildrenAndReindexesTheirClips)
{
    // nature > water (source) > {lake, river > rapids}; sea (target) elsewhere, and
    // a second target, pond, filed below the source's child lake.
    struct Case {
        const char* name;
        bool targetBelowSource;
    };
    // Both shapes run in one catalogue, so the suffix keeps the keys and file names of the second
    // pass apart from those of the first.
    for (const Case& c : {Case{"target elsewhere", false}, Case{"target below the source", true}}) {
        SCOPED_TRACE(c.name);
        const QString suffix = c.targetBelowSource ? QStringLiteral("-b") : QStringLiteral("-a");
        const Tag nature = namedTag(QStringLiteral("nature") + suffix, QStringLiteral("Nature"));
        const Tag water = namedTag(QStringLiteral("water") + suffix, QStringLiteral("Waterworld"), nature.id);
        const Tag lake = namedTag(QStringLiteral("lake") + suffix, QStringLiteral("Lake"), water.id);
        const Tag river = namedTag(QStringLiteral("river") + suffix, QStringLiteral("River"), water.id);
        const Tag rapids = namedTag(QStringLiteral("rapids") + suffix, QStringLiteral("Rapids"), river.id);
        const Tag sea = namedTag(QStringLiteral("sea") + suffix, QStringLiteral("Sea"));
        // Made in both passes, but it is the target only in the second, where it lies two levels
        // below the source.
        const Tag pond = namedTag(QStringLiteral("pond") + suffix, QStringLiteral("Pond"), lake.id);
        const Asset clip = addClip(library.id, QStringLiteral("rapids") + suffix + QStringLiteral(".mov"));
        // Linked to a grandchild of the source, so the clip's own links don't change in the merge.
        // Only its inherited words do.
        run(repository().refresh(apply(rapids.id, {clip.id}, at(1))));
        ASSERT_TRUE(indexed(clip.id).toLower().contains(QStringLiteral("waterworld")));
        // A clip of the source itself, whose sidecar the merge rewrites.
        const Asset carrier = addClip(library.id, QStringLiteral("water") + suffix + QStringLiteral(".mov"));
        run(repository().refresh(apply(water.id, {carrier.id}, at(1))));

        // As after every edit, the full-text rows (the re-filed clip's too) are rebuilt
        // before the first sidecar is written.
        std::optional<QString> wordsAtFirstSidecar;
        // Keeps the text seen at the first sidecar write and ignores later ones. The write is set
        // off by the carrier clip, because the clip being watched doesn't carry the source.
        writer->beforeWrite = [&](const Asset&) {
            if (!wordsAtFirstSidecar)
                wordsAtFirstSidecar = indexed(clip.id).toLower();
        };
        const Tag target = c.targetBelowSource ? pond : sea;
        run(repository().merge(water.id, target.id));
        // The hook refers to variables of this pass, so it must be gone before they are.
        writer->beforeWrite = nullptr;

        // Under the target, or, where that would close a loop, under the source's parent.
        const std::optional<QUuid> expected = c.targetBelowSource ? std::optional(nature.id) : std::optional(target.id);
        for (const Tag& child : {lake, river}) {
            EXPECT_EQ(reloadTag(child.id).parentID, expected) << child.canonicalKey.toStdString();
            EXPECT_GT(reloadTag(child.id).updatedAt, at(0));
        }
        // Only direct children of the source get a new parent; deeper tags keep theirs and move
        // along with the branch.
        EXPECT_EQ(reloadTag(rapids.id).parentID, river.id);
        EXPECT_EQ(reloadTag(pond.id).parentID, lake.id);
        // The grandchild's clip is found through its new ancestors; below the source's
        // parent, no longer through the source's name (which the target keeps as an alias).
        const QString words = indexed(clip.id).toLower();
        if (c.targetBelowSource)
            EXPECT_FALSE(words.contains(QStringLiteral("waterworld"))) << words.toStdString();
        else
            EXPECT_TRUE(words.contains(QStringLiteral("sea-a"))) << words.toStdString();
        EXPECT_EQ(wordsAtFirstSidecar, words) << "the re-filed clip was re-indexed after the sidecars";
        EXPECT_EQ(reloadClip(clip.id).updatedAt, at(1)); // re-indexed, not edited
    }
}

TEST_F(TagWrites, MergingATagIntoItselfDoesNothing)
{
    const Tag tag = addTag(QStringLiteral("beach"));
    // A merge normally deletes its source, so here it would delete the very tag it should keep.
    // The two checks show that the row is neither deleted nor touched.
    run(repository().merge(tag.id, tag.id));
    EXPECT_EQ(reloadTag(tag.id).deletedAt, std::nullopt);
    EXPECT_EQ(reloadTag(tag.id).updatedAt, at(0));
}

// ---- Aliases ----

TEST_F(TagWrites, AliasesAreTrimmedFoldedAndNeedTwoCharacters)
{
    const UserLanguage german(QStringLiteral("de"));
    const Tag tag = addTag(QStringLiteral("hesitation"));
    // The length is taken after trimming: three characters were typed, but one is left, so nothing
    // is stored and the tag's time stays unchanged.
    run(repository().addAlias(QStringLiteral(" Ä "), tag.id));
    EXPECT_EQ(reloadTag(tag.id).updatedAt, at(0));
    run(repository().addAlias(QStringLiteral("  Äh\t"), tag.id));
    // Folds to "ah", like the alias just added, so a second spelling of the same word adds no row
    // and raises no error.
    run(repository().addAlias(QStringLiteral("AH"), tag.id));
    EXPECT_EQ(aliases(tag.id, QStringLiteral("de")), QStringList{QStringLiteral("ah")});
    EXPECT_GT(reloadTag(tag.id).updatedAt, at(0));
}

// ---- Filing ----

TEST_F(TagWrites, FilingUnderItselfOrAnyDescendantIsRefusedAndChangesNothing)
{
    // A chain of 40, each filed under the one before.
    QList<Tag> chain{addTag(QStringLiteral("t0"))};
    for (int i = 1; i < 40; ++i)
        chain.append(addTag(QStringLiteral("t%1").arg(i), chain.last().id));

    // The first argument of setParent() is the new parent. The three cases are the tag itself, its
    // direct child and the tag 39 levels down, so a search for loops that gave up early would let
    // the last one through.
    for (const Tag& parent : {chain[0], chain[1], chain[39]}) {
        SCOPED_TRACE(parent.canonicalKey.toStdString());
        try {
            run(repository().setParent(parent.id, chain[0].id));
            ADD_FAILURE() << "no error";
        } catch (const TagHierarchyError& error) {
            EXPECT_EQ(error, TagHierarchyError::cycle());
            EXPECT_EQ(error.description(), QStringLiteral("A tag can't be filed under itself or under one of its own sub-tags."));
        }
        // The error must come before any write, so neither the parent nor the time may have
        // changed.
        EXPECT_EQ(reloadTag(chain[0].id).parentID, std::nullopt);
        EXPECT_EQ(reloadTag(chain[0].id).updatedAt, at(0));
    }
}

TEST_F(TagWrites, FilingEndsOnALoopAlreadyAboveTheParent)
{
    const Tag a = addTag(QStringLiteral("a"));
    const Tag b = addTag(QStringLiteral("b"), a.id);
    // Written by direct SQL, because setParent() refuses to make a loop.
    write([&](db::Connection& db) { db.execute(QStringLiteral("UPDATE tag SET parent_id = ? WHERE id = ?"), db::args(b.id, a.id)); });
    const Tag c = addTag(QStringLiteral("c"));
    // Walking up from a gives b, then a again, without ever reaching a top level. The walk must
    // notice the repeat and end. Since c isn't on the loop, the filing itself is allowed.
    run(repository().setParent(a.id, c.id));
    EXPECT_EQ(reloadTag(c.id).parentID, a.id);
}

TEST_F(TagWrites, FilingReindexesTheClipsOfTheSubtree)
{
    const Tag places = namedTag(QStringLiteral("places"), QStringLiteral("Places"));
    const Tag coast = namedTag(QStringLiteral("coast"), QStringLiteral("Coast"));
    const Tag beach = namedTag(QStringLiteral("beach"), QStringLiteral("Beach"), coast.id);
    const Asset clip = addClip(library.id, QStringLiteral("a.mov"));
    // Linked to the child of the tag that gets moved, and not refreshed by the test. The word
    // found below must come from the reindexing that setParent() does.
    link(clip, beach);

    run(repository().setParent(places.id, coast.id));
    EXPECT_EQ(reloadTag(coast.id).parentID, places.id);
    EXPECT_TRUE(indexed(clip.id).contains(QStringLiteral("places")));

    // No parent means the top level. The clip must lose the former ancestor's word but keep that
    // of "coast", which is still above its tag; the second check also proves that the row exists.
    run(repository().setParent(std::nullopt, coast.id));
    EXPECT_EQ(reloadTag(coast.id).parentID, std::nullopt);
    EXPECT_FALSE(indexed(clip.id).contains(QStringLiteral("places")));
    EXPECT_TRUE(indexed(clip.id).contains(QStringLiteral("coast")));
}

// ---- Through vtdev ----

TEST_F(TagWrites, VtdevAppliesATagToTheClipsSidecarAndIndex)
{
    const Tag nature = namedTag(QStringLiteral("nature"), QStringLiteral("Nature"));
    // One of the names passed below belongs to this tag and the other to none, so a single command
    // covers both finding and creating a tag.
    namedTag(QStringLiteral("waterfall"), QStringLiteral("Waterfall"), nature.id);
    const Asset clip = clipWithFile(QStringLiteral("a.mov"));

    // The double dash separates the clip ids from the tag names.
    const auto applied = runVtdev({QStringLiteral("tags"), QStringLiteral("apply"), uuidText(clip.id), QStringLiteral("--"),
                                   QStringLiteral("Waterfall"), QStringLiteral("Über Blick")});
    ASSERT_EQ(applied.exitCode, 0) << applied.err.toStdString();

    EXPECT_EQ(sidecarTags(clip), (QStringList{QStringLiteral("uber-blick"), QStringLiteral("waterfall")}));
    const QString words = indexed(clip.id);
    // "nature" was not given on the command line; it arrives as the parent of the tag that was
    // found.
    for (const char* word : {"waterfall", "nature", "blick"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(word))) << words.toStdString();

    // The command reports a refused name through its exit code and prints the same reason that the
    // repository's error gives.
    const auto refused = runVtdev({QStringLiteral("tags"), QStringLiteral("create"), QStringLiteral("??")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("letter or digit")) << refused.err.toStdString();
}

} // namespace
} // namespace vt
