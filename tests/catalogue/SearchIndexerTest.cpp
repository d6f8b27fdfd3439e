/*
 * Checks that a clip gets the same search row whether it is indexed by id or through its whole
 * library, and pins down the row's text, its date words and its letter folding. The fixture tests
 * insert clips, tags and metadata first, run SearchIndexer inside a pool write, then read
 * asset_search back and compare. The order matters: a reindex can pick up just the rows that are
 * there when it runs. The last test leaves the fixture aside and drives the command-line tool over
 * a scratch data home, from adding a library to finding a clip in it.
 */
#include "catalogue/SearchIndexer.h"

#include "CatalogueFixture.h"
#include "platform/Identifiers.h"
#include "platform/LogCapture.h"
#include "support/TimeZoneScope.h"

namespace vt {
namespace {

using db::Connection;

class SearchIndexerTest : public test::CatalogueFixture {
protected:
    // Looks the row up by asset_uuid and not by rowid, so the text is found wherever the row sits.
    // The fallback marker keeps a clip without a row apart from a clip whose text is empty.
    QString content(const QUuid& id)
    {
        return database.pool->readSync([&](Connection& db) {
            return db.fetchValue<QString>(QStringLiteral("SELECT content FROM asset_search WHERE asset_uuid = ?"), {uuidText(id)}).value_or(QStringLiteral("<none>"));
        });
    }
    // Takes the path that writes clips by id; the overload that takes one library id is called
    // directly in the tests that need it.
    void index(const QList<QUuid>& ids)
    {
        database.pool->writeSync([&](Connection& db) { SearchIndexer::reindex(db, ids); });
    }
};

TEST_F(SearchIndexerTest, PathWordsOnly)
{
    const Library library = addLibrary(QStringLiteral("L"));
    const Asset clip = addClip(library.id, QStringLiteral("Trip/Day 1/clip.mov"));
    index({clip.id});
    // The file name comes first, then the path with its slashes turned into spaces, so the name
    // occurs twice: "clip.mov" and then "Trip Day 1 clip.mov".
    EXPECT_EQ(content(clip.id), QStringLiteral("clip.mov Trip Day 1 clip.mov"));
    // A second run over an unchanged clip has to replace its row; if it added another, the count
    // below would be 2.
    index({clip.id});
    EXPECT_EQ(database.pool->readSync([](Connection& db) { return *db.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM asset_search")); }), 1);
    // The row is addressed by the clip's own rowid.
    database.pool->readSync([&](Connection& db) {
        EXPECT_EQ(db.fetchValue<qint64>(QStringLiteral("SELECT rowid FROM asset_search")),
                  db.fetchValue<qint64>(QStringLiteral("SELECT rowid FROM asset WHERE id = ?"), db::args(clip.id)));
    });
}

TEST_F(SearchIndexerTest, RowsOfOtherClipsAtTheSameRowidAreNeverReplaced)
{
    const Library library = addLibrary(QStringLiteral("L"));
    const Asset clip = addClip(library.id, QStringLiteral("a.mov"));
    const Asset other = addClip(library.id, QStringLiteral("b.mov"));
    const QString stranger = QStringLiteral("00000000-0000-0000-0000-000000000001");
    database.pool->writeSync([&](Connection& db) {
        // A foreign row sits at the clip's rowid, and the other clip has a stale row elsewhere.
        const qint64 rowid = *db.fetchValue<qint64>(QStringLiteral("SELECT rowid FROM asset WHERE id = ?"), db::args(clip.id));
        // This takes the rowid the clip's own row would normally get, under a uuid that belongs to
        // neither clip.
        db.execute(QStringLiteral("INSERT INTO asset_search (rowid, asset_uuid, content) VALUES (?, ?, 'foreign')"), {rowid, stranger});
        // The rowid 99999 lies far from the other clip's own, so replacing this row means finding
        // it by uuid.
        db.execute(QStringLiteral("INSERT INTO asset_search (rowid, asset_uuid, content) VALUES (99999, ?, 'stale')"), {uuidText(other.id)});
    });
    // The clip's rowid is taken, so its row has to go elsewhere, without pushing out the foreign
    // one.
    index({clip.id});
    // The library run meets both awkward states at once: a clip whose row lies away from its
    // rowid, and a clip with a stale row.
    database.pool->writeSync([&](Connection& db) { SearchIndexer::reindex(db, library.id); });
    database.pool->readSync([&](Connection& db) {
        // The foreign row must keep its text through both runs, since its uuid is not one being
        // indexed.
        EXPECT_EQ(db.fetchValue<QString>(QStringLiteral("SELECT content FROM asset_search WHERE asset_uuid = ?"), {stranger}), QStringLiteral("foreign"));
        for (const Asset& a : {clip, other})
            EXPECT_EQ(db.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM asset_search WHERE asset_uuid = ?"), {uuidText(a.id)}), 1);
    });
    // The stale text is gone. A path without folders is just the file name, hence the same word
    // twice.
    EXPECT_EQ(content(other.id), QStringLiteral("b.mov b.mov"));
}

TEST_F(SearchIndexerTest, LibraryRunAndSingleRowsAgree)
{
    const Library library = addLibrary(QStringLiteral("L"));
    const Asset clip = addClip(library.id, QStringLiteral("x/y.mov"));
    const Tag top = addTag(QStringLiteral("zeta"));
    const Tag leaf = addTag(QStringLiteral("alpha"), top.id);
    // The clip is linked to the leaf alone; the words of the top tag can reach it through the
    // parent link.
    link(clip, leaf);
    database.pool->writeSync([&](Connection& db) {
        // Names and aliases in several languages hang on both levels of the tag tree, so a
        // difference in how the two runs order or collect them would change the text.
        db::insert(db, TagLocalization{leaf.id, QStringLiteral("de"), QStringLiteral("Äpfel")});
        db::insert(db, TagAlias{top.id, QStringLiteral("en"), QStringLiteral("Zed")});
        db::insert(db, TagLocalization{top.id, QStringLiteral("ja"), QStringLiteral("東京")});
    });
    index({clip.id});
    // Kept as the reference before the library run writes the same clip again.
    const QString single = content(clip.id);
    database.pool->writeSync([&](Connection& db) { SearchIndexer::reindex(db, library.id); });
    EXPECT_EQ(content(clip.id), single);
}

// A library run reads each table on its own and matches the rows to their
// clips; into an empty table it only inserts. Whichever way it goes, it must
// write exactly the rows, rowids and texts that single-clip writes give.
TEST_F(SearchIndexerTest, LibraryRunsWriteTheRowsOfSingleClipWrites)
{
    // The month, year and season words depend on the local time zone, so it is fixed for the whole
    // comparison.
    test::TimeZoneScope berlin("Europe/Berlin");
    // The large library is most of the catalogue (every table is read whole)
    // and spans several slices of words; the small one is looked up clip by clip.
    const Library large = addLibrary(QStringLiteral("Large"));
    const Library small = addLibrary(QStringLiteral("Small"));
    const Tag top = addTag(QStringLiteral("nature"));
    const Tag leaf = addTag(QStringLiteral("sunset"), top.id);
    const Tag other = addTag(QStringLiteral("straße"));
    QList<QUuid> ids;
    database.pool->writeSync([&](Connection& db) {
        db::insert(db, TagAlias{leaf.id, QStringLiteral("en"), QStringLiteral("dusk")});
        for (int i = 0; i < 2600; ++i) {
            // True for i = 7 and i = 1307, so the small library gets two clips and the large one
            // the other 2598.
            const bool inSmall = i % 1300 == 7;
            // For i = 1234 the path is "Day 12/Süd/C1234.MP4". The order of the arg() calls
            // counts, as each fills the lowest marker left.
            const QString path = QStringLiteral("Day %1/Süd/C%2.MP4").arg(i / 100).arg(i);
            const QUuid id = QUuid::createUuid();
            // The name is the last section of the path. Where i % 97 is 5 the row also gets a
            // deletion date, which makes 27 deleted clips, all of them in the large library.
            db::insert(db, Asset{id, inSmall ? small.id : large.id, MediaKind::video, path, path.section(QLatin1Char('/'), -1), QStringLiteral("fp"), 1, at(0),
                                 AssetAvailability::online, at(i), at(0), at(0), at(0), i % 97 == 5 ? std::optional(at(1)) : std::nullopt, SyncState::local});
            // Deleted clips stay out of the by-id run, so a library run that indexed one would
            // show up as an extra row.
            if (i % 97 != 5)
                ids.append(id);
            // The divisors 3, 5, 4, 6 and 10 overlap differently from clip to clip: clip 0 has
            // every kind of row, clip 1 has none, clip 12 has capture, media and one tag. Matching
            // a row to the wrong clip would therefore change some text.
            if (i % 3 == 0) {
                AssetCapture capture{};
                capture.assetID = id;
                capture.cameraMake = QStringLiteral("Sony");
                // Odd clips get a lens name with blanks around it, even ones none at all, so both
                // runs must treat padding and absence alike.
                capture.lensModel = i % 2 ? std::optional(QStringLiteral(" 24mm ")) : std::nullopt;
                // The product is computed in int. The largest i here is 2598, giving about 1.57
                // billion; from i = 3551 on it would overflow, which limits how far the loop can
                // be extended.
                capture.capturedAt = at(i * 86400 * 7);
                db::insert(db, capture);
            }
            if (i % 5 == 0)
                db::insert(db, AssetReview{id, 3, QStringLiteral("Öl %1").arg(i), at(0)});
            if (i % 4 == 0) {
                AssetMedia media{};
                media.assetID = id;
                // Among the multiples of 4, those that also divide by 8 get 1280 and the others,
                // such as 4 and 12, get 3840.
                media.width = i % 8 ? 3840 : 1280;
                media.codec = QStringLiteral("avc1");
                db::insert(db, media);
            }
            if (i % 6 == 0)
                db::insert(db, AssetTag{id, leaf.id, TagSource::manual, std::nullopt, at(0)});
            // Multiples of 30 carry both tags, so a clip's words can come from two separate tag
            // trees.
            if (i % 10 == 0)
                db::insert(db, AssetTag{id, other.id, TagSource::manual, std::nullopt, at(0)});
        }
    });
    // Sorting by rowid gives both lists a fixed order, so comparing them checks the rowid, uuid
    // and text of each row in one step.
    const auto rows = [&] {
        return database.pool->readSync([](Connection& db) {
            QList<std::tuple<qint64, QString, QString>> all;
            db.forEachRow(QStringLiteral("SELECT rowid, asset_uuid, content FROM asset_search ORDER BY rowid"), {},
                          [&](const db::Row& row) { all.append({row.at<qint64>(0), row.at<QString>(1), row.at<QString>(2)}); });
            return all;
        });
    };
    // The libraries are indexed one after the other within one write, so the second run finds the
    // rows of the first in the table.
    const auto runLibraries = [&](const QList<Library>& libraries) {
        database.pool->writeSync([&](Connection& db) {
            for (const Library& library : libraries)
                SearchIndexer::reindex(db, library.id);
        });
    };

    index(ids);
    const auto single = rows();
    // One row for each live clip, 2573 in all. This has to hold first, because the later
    // comparisons take this list as the truth.
    ASSERT_EQ(single.size(), ids.size());
    // Every path has the folder "Süd", so any row would do; the folded spelling shows that path
    // words go through the folding too.
    EXPECT_TRUE(std::get<2>(single.front()).contains(QStringLiteral("Sued")));

    // Emptying the table sends the next run down the way that only inserts. Without it the old
    // rows would still be there and the comparison would prove little.
    database.pool->writeSync([](Connection& db) { db.execute(QStringLiteral("DELETE FROM asset_search")); });
    runLibraries({large, small}); // the large one into an empty table, the small one beside its rows
    EXPECT_EQ(rows(), single);
    // The order is swapped as well, so neither library depends on being the first one indexed.
    runLibraries({small, large}); // over rows already there
    EXPECT_EQ(rows(), single);
    database.pool->writeSync([](Connection& db) { db.execute(QStringLiteral("DELETE FROM asset_search")); });
    runLibraries({small, large}); // the small one into an empty table
    EXPECT_EQ(rows(), single);
}

TEST_F(SearchIndexerTest, EveryWordSourceInOrder)
{
    test::TimeZoneScope berlin("Europe/Berlin");
    const Library library = addLibrary(QStringLiteral("L"));
    const Asset clip = addClip(library.id, QStringLiteral("Süd/a.mov"));
    const Tag top = addTag(QStringLiteral("nature"));
    const Tag middle = addTag(QStringLiteral("sky"), top.id);
    const Tag leaf = addTag(QStringLiteral("sunset"), middle.id);
    // The leaf brings in "sky" and "nature" through its parents, three levels in all.
    link(clip, leaf);
    link(clip, middle); // reached twice: its words come once
    database.pool->writeSync([&](Connection& db) {
        db::insert(db, TagLocalization{leaf.id, QStringLiteral("de"), QStringLiteral("Sonnenuntergang")});
        db::insert(db, TagLocalization{leaf.id, QStringLiteral("en"), QStringLiteral("Sunset")});
        db::insert(db, TagAlias{leaf.id, QStringLiteral("en"), QStringLiteral("dusk")});
        AssetCapture capture{};
        capture.assetID = clip.id;
        capture.cameraMake = QStringLiteral("Sony");
        capture.cameraModel = QStringLiteral("FX6");
        // A lens name of nothing but blanks must leave no word and no double space: the expected
        // text goes straight from "FX6" to "S-Log3".
        capture.lensModel = QStringLiteral("  ");
        capture.colorProfile = QStringLiteral("S-Log3");
        // 23:30 UTC on 28 February is already 1 March in Berlin.
        capture.capturedAt = QDateTime(QDate(2025, 2, 28), QTime(23, 30), QTimeZone::utc());
        db::insert(db, capture);
        // The blanks at both ends of the note are trimmed, while the line break inside it stays in
        // the text.
        db::insert(db, AssetReview{clip.id, 5, QStringLiteral(" first line\nsecond "), at(0)});
        AssetMedia media{};
        media.assetID = clip.id;
        // The width is not written as a number; 3840 turns up as the word "4K".
        media.width = 3840;
        media.codec = QStringLiteral("hvc1");
        db::insert(db, media);
    });
    index({clip.id});
    const QString text = content(clip.id);
    // The blank at the end of the prefix shows that more words follow the path.
    EXPECT_TRUE(text.startsWith(QStringLiteral("a.mov Sued a.mov "))) << text.toStdString();
    // count() is case-sensitive, so "Sunset" from the English name and "sunset" from the tag
    // itself are separate words, each expected once.
    for (const char* word : {"Sonnenuntergang", "Sunset", "dusk", "sunset", "sky", "nature"})
        EXPECT_EQ(text.count(QString::fromLatin1(word)), 1) << word << " in " << text.toStdString();
    // The tail fixes the order: camera, colour profile, date, note, then media. The date words
    // follow Berlin time; in UTC the month would be 2025-02 and not 2025-03.
    EXPECT_TRUE(text.endsWith(QStringLiteral(" Sony FX6 S-Log3 2025 2025-03 march maerz march 2025 maerz 2025 spring fruehling spring 2025 "
                                             "fruehling 2025 first line\nsecond 4K hvc1")))
        << text.toStdString();
}

TEST_F(SearchIndexerTest, DateWordsSeasonsAndFolding)
{
    test::TimeZoneScope utc("UTC");
    // Each word comes in English and then German. August is spelled alike in both, and the repeat
    // is kept, so the positions in the list stay the same for every month.
    EXPECT_EQ(SearchIndexer::dateWords(QDateTime(QDate(2026, 8, 14), QTime(12, 0), QTimeZone::utc())),
              QStringList({"2026", "2026-08", "august", "august", "august 2026", "august 2026", "summer", "sommer", "summer 2026", "sommer 2026"}));
    // Skips the six year and month words to reach the season. December counts as winter of its own
    // year, 2026, not of the year that follows.
    EXPECT_EQ(SearchIndexer::dateWords(QDateTime(QDate(2026, 12, 1), QTime(12, 0), QTimeZone::utc())).mid(6),
              QStringList({"winter", "winter", "winter 2026", "winter 2026"}));
    // The year word is written without padding, but the year and month form pads to four digits.
    EXPECT_EQ(SearchIndexer::dateWords(QDateTime(QDate(987, 10, 1), QTime(12, 0), QTimeZone::utc())).mid(0, 2), QStringList({"987", "0987-10"}));

    // A mark after a letter of the table makes one character of the two, which stays.
    const std::pair<const char*, const char*> folds[] = {
        {"Öl und Straße", "Oel und Strasse"},
        {"café", "café"},
        {"", ""},
        {"A\u0308rger", "Aerger"},
        {"Æble Œuvre øre Ø", "Aeble Oeuvre oere Oe"},
        {"a\u0308\u0301", "a\u0308\u0301"},
        {"plain", "plain"},
        {"Ä\r\nÖ", "Ae\r\nOe"},
        {"Maß ä\u0301", "Mass ä\u0301"},
        {"ß\u0308 ø", "ß\u0308 oe"},
    };
    // The strings are compared exactly, so the é of "café" must survive, and an A followed by a
    // combining diaeresis must fold to "Ae" just as a single Ä does.
    for (const auto& [in, out] : folds)
        EXPECT_EQ(SearchIndexer::fold(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST_F(SearchIndexerTest, LibraryRunSkipsDeletedClipsAndLogs)
{
    const Library library = addLibrary(QStringLiteral("L"));
    const Asset live = addClip(library.id, QStringLiteral("live.mov"));
    const Asset gone = addClip(library.id, QStringLiteral("gone.mov"));
    database.pool->writeSync([&](Connection& db) {
        // The row stays in the table and is merely marked as deleted; updated_at serves as a date
        // that is already at hand.
        db.execute(QStringLiteral("UPDATE asset SET deleted_at = updated_at, availability = 'missing' WHERE id = ?"), db::args(gone.id));
    });
    // The capture has to exist before the run whose message it is asked for.
    log::LogCapture logs;
    database.pool->writeSync([&](Connection& db) { SearchIndexer::reindex(db, library.id); });
    EXPECT_EQ(content(live.id), QStringLiteral("live.mov live.mov"));
    EXPECT_EQ(content(gone.id), QStringLiteral("<none>"));
    // The number counts clips written, not rows in the library: two were added and one is deleted.
    EXPECT_TRUE(logs.contains(QStringLiteral("search-index"), QStringLiteral("Reindexed 1 clips")));

    const Library empty = addLibrary(QStringLiteral("E"));
    database.pool->writeSync([&](Connection& db) { SearchIndexer::reindex(db, empty.id); });
    // A library without clips still logs its run, with a count of zero.
    EXPECT_TRUE(logs.contains(QStringLiteral("search-index"), QStringLiteral("Reindexed 0 clips")));

    // An unknown clip is skipped without error.
    EXPECT_NO_THROW(index({QUuid::createUuid()}));
}

TEST(VtdevLibraries, AddListIndexAndLocate)
{
    // Made before the first command, so that the tool and the database opened by hand below work
    // on the same scratch catalogue.
    test::ScratchDataHome home;
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("Day1"));
    const auto added = test::runVtdev({QStringLiteral("add-library"), folder.path(), QStringLiteral("--name"), QStringLiteral("  Trip ")});
    ASSERT_EQ(added.exitCode, 0) << added.err.constData();
    // The tool prints the new library's id followed by a line end, which has to go before the id
    // can be parsed or passed on.
    const QString libraryID = QString::fromUtf8(added.out.trimmed());
    ASSERT_TRUE(uuidFromText(libraryID));
    const auto listed = test::runVtdev({QStringLiteral("libraries")});
    // The name was given as "  Trip ", so the blanks around it are dropped before it is stored or
    // listed.
    EXPECT_TRUE(listed.out.contains("\"name\":\"Trip\"")) << listed.out.constData();
    // No interval was passed to add-library, so this is the default.
    EXPECT_TRUE(listed.out.contains("\"scanIntervalSeconds\":1800"));

    // A clip row added by hand, until the scanner exists.
    const QUuid clip = QUuid::createUuid();
    {
        // The inner block closes this database before the next command opens the catalogue.
        AppDatabase database{home.makeCatalogueFolder()};
        database.pool->writeSync([&](Connection& db) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            db::insert(db, Asset{clip, *uuidFromText(libraryID), MediaKind::video, QStringLiteral("Day1/a.mov"), QStringLiteral("a.mov"), QStringLiteral("f"),
                                 1, now, AssetAvailability::online, now, now, now, now, std::nullopt, SyncState::local});
        });
    }
    // The answer joins the library's folder and the clip's relative path. The folder Day1 exists
    // on disk but a.mov does not, so the command must not need the file.
    EXPECT_EQ(test::runVtdev({QStringLiteral("file-path"), uuidText(clip)}).out.trimmed(), (folder.path() + QStringLiteral("/Day1/a.mov")).toUtf8());
    EXPECT_EQ(test::runVtdev({QStringLiteral("reindex"), libraryID}).exitCode, 0);
    EXPECT_TRUE(test::runVtdev({QStringLiteral("clips"), libraryID}).out.contains(uuidText(clip).toUtf8()));
    EXPECT_EQ(test::runVtdev({QStringLiteral("fold"), QStringLiteral("Öl und Straße")}).out, QByteArray("Oel und Strasse\n"));
    // A folder that does not exist is refused with exit code 1.
    EXPECT_EQ(test::runVtdev({QStringLiteral("add-library"), folder.path() + QStringLiteral("/missing")}).exitCode, 1);
}

} // namespace
} // namespace vt
