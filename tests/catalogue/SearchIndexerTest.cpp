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
    QString content(const QUuid& id)
    {
        return database->writer->readSync([&](Connection& db) {
            return db.fetchValue<QString>(QStringLiteral("SELECT content FROM asset_search WHERE asset_uuid = ?"), {uuidText(id)}).value_or(QStringLiteral("<none>"));
        });
    }
    void index(const QList<QUuid>& ids)
    {
        database->writer->writeSync([&](Connection& db) { SearchIndexer::reindex(db, ids); });
    }
};

TEST_F(SearchIndexerTest, PathWordsOnly)
{
    const Library library = addLibrary(QStringLiteral("L"));
    const Asset clip = addClip(library.id, QStringLiteral("Trip/Day 1/clip.mov"));
    index({clip.id});
    EXPECT_EQ(content(clip.id), QStringLiteral("clip.mov Trip Day 1 clip.mov"));
    index({clip.id});
    EXPECT_EQ(database->writer->readSync([](Connection& db) { return *db.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM asset_search")); }), 1);
    // The row is addressed by the clip's own rowid.
    database->writer->readSync([&](Connection& db) {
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
    database->writer->writeSync([&](Connection& db) {
        // A foreign row sits at the clip's rowid, and the other clip has a stale row elsewhere.
        const qint64 rowid = *db.fetchValue<qint64>(QStringLiteral("SELECT rowid FROM asset WHERE id = ?"), db::args(clip.id));
        db.execute(QStringLiteral("INSERT INTO asset_search (rowid, asset_uuid, content) VALUES (?, ?, 'foreign')"), {rowid, stranger});
        db.execute(QStringLiteral("INSERT INTO asset_search (rowid, asset_uuid, content) VALUES (99999, ?, 'stale')"), {uuidText(other.id)});
    });
    index({clip.id});
    database->writer->writeSync([&](Connection& db) { SearchIndexer::reindex(db, library.id); });
    database->writer->readSync([&](Connection& db) {
        EXPECT_EQ(db.fetchValue<QString>(QStringLiteral("SELECT content FROM asset_search WHERE asset_uuid = ?"), {stranger}), QStringLiteral("foreign"));
        for (const Asset& a : {clip, other})
            EXPECT_EQ(db.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM asset_search WHERE asset_uuid = ?"), {uuidText(a.id)}), 1);
    });
    EXPECT_EQ(content(other.id), QStringLiteral("b.mov b.mov"));
}

TEST_F(SearchIndexerTest, LibraryRunAndSingleRowsAgree)
{
    const Library library = addLibrary(QStringLiteral("L"));
    const Asset clip = addClip(library.id, QStringLiteral("x/y.mov"));
    const Tag top = addTag(QStringLiteral("zeta"));
    const Tag leaf = addTag(QStringLiteral("alpha"), top.id);
    link(clip, leaf);
    database->writer->writeSync([&](Connection& db) {
        db::insert(db, TagLocalization{leaf.id, QStringLiteral("de"), QStringLiteral("Äpfel")});
        db::insert(db, TagAlias{top.id, QStringLiteral("en"), QStringLiteral("Zed")});
        db::insert(db, TagLocalization{top.id, QStringLiteral("ja"), QStringLiteral("東京")});
    });
    index({clip.id});
    const QString single = content(clip.id);
    database->writer->writeSync([&](Connection& db) { SearchIndexer::reindex(db, library.id); });
    EXPECT_EQ(content(clip.id), single);
}

TEST_F(SearchIndexerTest, EveryWordSourceInOrder)
{
    test::TimeZoneScope berlin("Europe/Berlin");
    const Library library = addLibrary(QStringLiteral("L"));
    const Asset clip = addClip(library.id, QStringLiteral("Süd/a.mov"));
    const Tag top = addTag(QStringLiteral("nature"));
    const Tag middle = addTag(QStringLiteral("sky"), top.id);
    const Tag leaf = addTag(QStringLiteral("sunset"), middle.id);
    link(clip, leaf);
    link(clip, middle); // reached twice: its words come once
    database->writer->writeSync([&](Connection& db) {
        db::insert(db, TagLocalization{leaf.id, QStringLiteral("de"), QStringLiteral("Sonnenuntergang")});
        db::insert(db, TagLocalization{leaf.id, QStringLiteral("en"), QStringLiteral("Sunset")});
        db::insert(db, TagAlias{leaf.id, QStringLiteral("en"), QStringLiteral("dusk")});
        AssetCapture capture{};
        capture.assetID = clip.id;
        capture.cameraMake = QStringLiteral("Sony");
        capture.cameraModel = QStringLiteral("FX6");
        capture.lensModel = QStringLiteral("  ");
        capture.colorProfile = QStringLiteral("S-Log3");
        // 23:30 UTC on 28 February is already 1 March in Berlin.
        capture.capturedAt = QDateTime(QDate(2025, 2, 28), QTime(23, 30), QTimeZone::utc());
        db::insert(db, capture);
        db::insert(db, AssetReview{clip.id, 5, QStringLiteral(" first line\nsecond "), at(0)});
        AssetMedia media{};
        media.assetID = clip.id;
        media.width = 3840;
        media.codec = QStringLiteral("hvc1");
        db::insert(db, media);
    });
    index({clip.id});
    const QString text = content(clip.id);
    EXPECT_TRUE(text.startsWith(QStringLiteral("a.mov Sued a.mov "))) << text.toStdString();
    for (const char* word : {"Sonnenuntergang", "Sunset", "dusk", "sunset", "sky", "nature"})
        EXPECT_EQ(text.count(QString::fromLatin1(word)), 1) << word << " in " << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" Sony FX6 S-Log3 2025 2025-03 march maerz march 2025 maerz 2025 spring fruehling spring 2025 "
                                             "fruehling 2025 first line\nsecond 4K hvc1")))
        << text.toStdString();
}

TEST_F(SearchIndexerTest, DateWordsSeasonsAndFolding)
{
    test::TimeZoneScope utc("UTC");
    EXPECT_EQ(SearchIndexer::dateWords(QDateTime(QDate(2026, 8, 14), QTime(12, 0), QTimeZone::utc())),
              QStringList({"2026", "2026-08", "august", "august", "august 2026", "august 2026", "summer", "sommer", "summer 2026", "sommer 2026"}));
    EXPECT_EQ(SearchIndexer::dateWords(QDateTime(QDate(2026, 12, 1), QTime(12, 0), QTimeZone::utc())).mid(6),
              QStringList({"winter", "winter", "winter 2026", "winter 2026"}));
    EXPECT_EQ(SearchIndexer::dateWords(QDateTime(QDate(987, 10, 1), QTime(12, 0), QTimeZone::utc())).mid(0, 2), QStringList({"987", "0987-10"}));

    const std::pair<const char*, const char*> folds[] = {
        {"Öl und Straße", "Oel und Strasse"}, {"café", "café"}, {"", ""}, {"A\u0308rger", "Aerger"},
        {"Æble Œuvre øre Ø", "Aeble Oeuvre oere Oe"}, {"a\u0308\u0301", "a\u0308\u0301"}, {"plain", "plain"},
    };
    for (const auto& [in, out] : folds)
        EXPECT_EQ(SearchIndexer::fold(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST_F(SearchIndexerTest, LibraryRunSkipsDeletedClipsAndLogs)
{
    const Library library = addLibrary(QStringLiteral("L"));
    const Asset live = addClip(library.id, QStringLiteral("live.mov"));
    const Asset gone = addClip(library.id, QStringLiteral("gone.mov"));
    database->writer->writeSync([&](Connection& db) {
        db.execute(QStringLiteral("UPDATE asset SET deleted_at = updated_at, availability = 'missing' WHERE id = ?"), db::args(gone.id));
    });
    log::LogCapture logs;
    database->writer->writeSync([&](Connection& db) { SearchIndexer::reindex(db, library.id); });
    EXPECT_EQ(content(live.id), QStringLiteral("live.mov live.mov"));
    EXPECT_EQ(content(gone.id), QStringLiteral("<none>"));
    EXPECT_TRUE(logs.contains(QStringLiteral("search-index"), QStringLiteral("Reindexed 1 clips")));

    const Library empty = addLibrary(QStringLiteral("E"));
    database->writer->writeSync([&](Connection& db) { SearchIndexer::reindex(db, empty.id); });
    EXPECT_TRUE(logs.contains(QStringLiteral("search-index"), QStringLiteral("Reindexed 0 clips")));

    // An unknown clip is skipped without error.
    EXPECT_NO_THROW(index({QUuid::createUuid()}));
}

TEST(VtdevLibraries, AddListIndexAndLocate)
{
    test::ScratchDataHome home;
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("Day1"));
    const auto added = test::runVtdev({QStringLiteral("add-library"), folder.path(), QStringLiteral("--name"), QStringLiteral("  Trip ")});
    ASSERT_EQ(added.exitCode, 0) << added.err.constData();
    const QString libraryID = QString::fromUtf8(added.out.trimmed());
    ASSERT_TRUE(uuidFromText(libraryID));
    const auto listed = test::runVtdev({QStringLiteral("libraries")});
    EXPECT_TRUE(listed.out.contains("\"name\":\"Trip\"")) << listed.out.constData();
    EXPECT_TRUE(listed.out.contains("\"scanIntervalSeconds\":1800"));

    // A clip row added by hand, until the scanner exists.
    const QUuid clip = QUuid::createUuid();
    {
        AppDatabase database;
        database.writer->writeSync([&](Connection& db) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            db::insert(db, Asset{clip, *uuidFromText(libraryID), MediaKind::video, QStringLiteral("Day1/a.mov"), QStringLiteral("a.mov"), QStringLiteral("f"),
                                 1, now, AssetAvailability::online, now, now, now, now, std::nullopt, SyncState::local});
        });
    }
    EXPECT_EQ(test::runVtdev({QStringLiteral("file-path"), uuidText(clip)}).out.trimmed(), (folder.path() + QStringLiteral("/Day1/a.mov")).toUtf8());
    EXPECT_EQ(test::runVtdev({QStringLiteral("reindex"), libraryID}).exitCode, 0);
    EXPECT_TRUE(test::runVtdev({QStringLiteral("clips"), libraryID}).out.contains(uuidText(clip).toUtf8()));
    EXPECT_EQ(test::runVtdev({QStringLiteral("fold"), QStringLiteral("Öl und Straße")}).out, QByteArray("Oel und Strasse\n"));
    EXPECT_EQ(test::runVtdev({QStringLiteral("add-library"), folder.path() + QStringLiteral("/missing")}).exitCode, 1);
}

} // namespace
} // namespace vt
