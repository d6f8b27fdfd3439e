/*
 * Tests the catalogue database from the outside: what opening it creates, how older catalogues are
 * brought up to date, and how failed opens leave the disk. Most tests build a folder in a scratch
 * data home, open it through AppDatabase or a bare DatabasePool, and then ask SQLite itself about
 * the schema, settings and rows. The upgrade tests split the real list of migrations: a shorter
 * Migrator builds the older catalogue, rows are put in with plain SQL, and the full Migrator runs
 * over the same pool. That order matters, because the rows must be there before the migration
 * under test sees them. The last test goes through the vtdev command instead and looks at its exit
 * code, output and files.
 */
#include "catalogue/AppDatabase.h"

#include "platform/LogCapture.h"
#include "platform/db/DatabaseError.h"
#include "support/ScratchEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <gtest/gtest.h>

namespace vt {
namespace {

using db::Connection;

// The ledger of a fully migrated catalogue, in the order the migrations are registered. A new
// migration must be added at the end here, since several tests compare the whole list. The order
// is not that of the text: sorted as text, "v10_sidecars_behind" would come before
// "v2_capture_metadata".
QStringList allIdentifiers()
{
    return {"v1_foundation", "v2_capture_metadata", "v3_tags", "v4_search_index", "v5_collections",
            "v6_review", "v7_clip_work_time", "v8_sidecar_record", "v9_clip_path_index", "v10_sidecars_behind",
            "v11_work_part_times", "v12_sidecar_intent", "v13_clip_lineage", "v14_identity_time"};
}

QStringList tableColumns(Connection& c, const QString& table)
{
    QStringList result;
    for (const auto& row : c.fetchAll(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table))) {
        // name, declared type, not null, default, primary-key position
        QString line = row.get<QString>(u"name") + QLatin1Char(' ') + row.get<QString>(u"type");
        if (row.get<qint64>(u"notnull"))
            line += QStringLiteral(" NN");
        // The default comes back as SQL text, so a string keeps its quotes, as in "DEFAULT
        // 'local'", while a number has none, as in "DEFAULT 1800". Null means that the column has
        // no default, and then nothing is added.
        if (auto d = row.get<std::optional<QString>>(u"dflt_value"))
            line += QStringLiteral(" DEFAULT ") + *d;
        // Zero means that the column is no part of the primary key. Otherwise this is its place in
        // the key, counted from 1: tag_alias gives PK1, PK2 and PK3 for its three key columns.
        if (auto pk = row.get<qint64>(u"pk"))
            line += QStringLiteral(" PK%1").arg(pk);
        result.append(line);
    }
    return result;
}

// Googletest builds a new fixture for each test, so the tests share no catalogue and can run in
// any order.
class CatalogueDatabase : public ::testing::Test {
protected:
    // makeCatalogueFolder() creates the folder and returns its path, while catalogueFolder() just
    // names it. Tests that need the folder to be absent rely on that difference.
    test::ScratchDataHome home;
};

TEST_F(CatalogueDatabase, FirstOpenCreatesTheFileAndRunsAllMigrations)
{
    // The capture has to exist before the database is opened, because the message looked for below
    // is written during the open.
    log::LogCapture logs;
    AppDatabase database{home.makeCatalogueFolder()};
    const QString path = home.catalogueFolder() + QStringLiteral("/library.sqlite");
    EXPECT_EQ(database.pool->path(), path);
    EXPECT_EQ(database.folder, home.catalogueFolder());
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(logs.contains(QStringLiteral("database"), QStringLiteral("Opening database at ") + path));

    // The journal mode is stored in the database file, but foreign key enforcement is a setting of
    // the connection and is off by default in SQLite. Reading it through the pool shows that a
    // reader has it switched on.
    database.pool->readSync([](Connection& c) {
        EXPECT_EQ(db::Migrator::appliedIdentifiers(c), allIdentifiers());
        EXPECT_EQ(c.fetchValue<QString>(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
        EXPECT_EQ(c.fetchValue<qint64>(QStringLiteral("PRAGMA foreign_keys")), 1);
    });
    // The synchronous level and the busy timeout also belong to a connection, so they are read on
    // the writer itself. The writer and the readers have different timeouts, which is why the
    // reader is asked separately below.
    database.pool->withWriter([](Connection& c) {
        EXPECT_EQ(c.fetchValue<qint64>(QStringLiteral("PRAGMA synchronous")), 1); // NORMAL
        EXPECT_EQ(c.busyTimeout(), 5000);
    });
    database.pool->readSync([](Connection& c) { EXPECT_EQ(c.busyTimeout(), 10000); });
}

// Pins the whole schema after the last migration. The table names, index statements, columns and
// foreign keys are compared as complete lists, so an extra item fails just as a missing one does.
// A migration that changes the schema needs the matching list changed here.
TEST_F(CatalogueDatabase, SchemaHasExactlyTheSpecifiedTablesColumnsAndIndexes)
{
    AppDatabase database{home.makeCatalogueFolder()};
    database.pool->readSync([](Connection& c) {
        QStringList tables;
        // The first filter drops SQLite's own tables. The second drops the helper tables that FTS5
        // keeps beside its virtual table, such as asset_search_data. The name asset_search itself
        // stays in, because the pattern asks for at least one more character after it.
        for (const auto& row : c.fetchAll(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                                         "AND name NOT LIKE 'asset_search_%' ORDER BY name")))
            tables.append(row.at<QString>(0));
        EXPECT_EQ(tables, QStringList({"asset", "asset_capture", "asset_lineage", "asset_marker", "asset_media", "asset_review", "asset_search", "asset_sidecar", "asset_sidecar_intent",
                                       "asset_tag", "asset_work_change", "catalogue_identity", "collection", "library", "migration_ledger", "tag", "tag_alias", "tag_localization", "volume"}));

        QStringList indexes;
        // Indexes that SQLite makes by itself for a primary key or a UNIQUE constraint have no SQL
        // text and are left out. For the others the stored statement is compared word for word, so
        // a changed column order, a lost UNIQUE or a different WHERE clause shows up.
        for (const auto& row : c.fetchAll(QStringLiteral("SELECT name || ' ' || tbl_name || ' ' || sql FROM sqlite_master "
                                                         "WHERE type = 'index' AND sql IS NOT NULL ORDER BY name")))
            indexes.append(row.at<QString>(0));
        // Two of these are partial indexes. The one on library and path makes a path unique among
        // clips with path_taken = 0, so clips that lost their path may repeat it. The one on
        // library and work holds just the clips that are not deleted, still have their path and
        // have a time of last work.
        EXPECT_EQ(indexes, QStringList({
                               R"(idx_marker_asset asset_marker CREATE INDEX "idx_marker_asset" ON "asset_marker"("asset_id", "position_seconds"))",
                               R"(index_asset_capture_on_camera_model asset_capture CREATE INDEX "index_asset_capture_on_camera_model" ON "asset_capture"("camera_model"))",
                               R"(index_asset_capture_on_captured_at asset_capture CREATE INDEX "index_asset_capture_on_captured_at" ON "asset_capture"("captured_at"))",
                               R"(index_asset_capture_on_color_profile asset_capture CREATE INDEX "index_asset_capture_on_color_profile" ON "asset_capture"("color_profile"))",
                               R"(index_asset_capture_on_lens_model asset_capture CREATE INDEX "index_asset_capture_on_lens_model" ON "asset_capture"("lens_model"))",
                               R"(index_asset_on_fingerprint asset CREATE INDEX "index_asset_on_fingerprint" ON "asset"("fingerprint"))",
                               R"(index_asset_on_library_and_availability asset CREATE INDEX "index_asset_on_library_and_availability" ON "asset"("library_id", "availability"))",
                               R"(index_asset_on_library_and_path asset CREATE UNIQUE INDEX "index_asset_on_library_and_path" ON "asset"("library_id", "relative_path") WHERE "path_taken" = 0)",
                               R"(index_asset_on_library_and_work asset CREATE INDEX "index_asset_on_library_and_work" ON "asset"("library_id", "worked_at", "id", "deleted_at", "path_taken") WHERE "deleted_at" IS NULL AND "path_taken" = 0 AND "worked_at" IS NOT NULL)",
                               R"(index_asset_on_updated_at asset CREATE INDEX "index_asset_on_updated_at" ON "asset"("updated_at"))",
                               R"(index_asset_review_on_rating asset_review CREATE INDEX "index_asset_review_on_rating" ON "asset_review"("rating"))",
                               R"(index_asset_sidecar_on_asset_and_work asset_sidecar CREATE INDEX "index_asset_sidecar_on_asset_and_work" ON "asset_sidecar"("asset_id", "worked_at"))",
                               R"(index_asset_tag_on_tag asset_tag CREATE INDEX "index_asset_tag_on_tag" ON "asset_tag"("tag_id"))",
                               R"(index_collection_on_updated_at collection CREATE INDEX "index_collection_on_updated_at" ON "collection"("updated_at"))",
                               R"(index_library_on_updated_at library CREATE INDEX "index_library_on_updated_at" ON "library"("updated_at"))",
                               R"(index_tag_alias_on_alias tag_alias CREATE INDEX "index_tag_alias_on_alias" ON "tag_alias"("alias"))",
                               R"(index_tag_localization_on_name tag_localization CREATE INDEX "index_tag_localization_on_name" ON "tag_localization"("display_name"))",
                               R"(index_tag_on_canonical_key tag CREATE UNIQUE INDEX "index_tag_on_canonical_key" ON "tag"("canonical_key"))",
                               R"(index_tag_on_updated_at tag CREATE INDEX "index_tag_on_updated_at" ON "tag"("updated_at"))",
                               R"(index_tag_on_usage tag CREATE INDEX "index_tag_on_usage" ON "tag"("usage_count", "last_used_at"))",
                               R"(index_volume_on_updated_at volume CREATE INDEX "index_volume_on_updated_at" ON "volume"("updated_at"))",
                               R"(index_volume_on_volume_uuid volume CREATE INDEX "index_volume_on_volume_uuid" ON "volume"("volume_uuid"))",
                           }));

        // SQLite stores the statement as it was written, so line breaks and indentation are
        // compared as well. The tokenizer option is what lets a search ignore accents, and
        // asset_uuid is UNINDEXED, so it can be read back from a match but is not searched.
        EXPECT_EQ(c.fetchValue<QString>(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'asset_search'")),
                  QStringLiteral("CREATE VIRTUAL TABLE asset_search USING fts5(\n    asset_uuid UNINDEXED,\n    content,\n"
                                 "    tokenize = \"unicode61 remove_diacritics 2\"\n)"));
        // Small rows found by their key only: kept in the key's own tree.
        EXPECT_TRUE(c.fetchValue<QString>(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'asset_work_change'"))
                        .value_or(QString())
                        .endsWith(QStringLiteral(" WITHOUT ROWID")));

        // These four columns close most of the synced tables below. In asset they are followed by
        // worked_at and path_taken: the comparison follows the order in the table, and a column
        // added to an existing table goes to its end.
        const QStringList sync = {"created_at DATETIME NN", "updated_at DATETIME NN", "deleted_at DATETIME", "sync_state TEXT NN DEFAULT 'local'"};
        // A table name and the lines that tableColumns must give for it.
        struct Expected {
            const char* table;
            QStringList columns;
        };
        const Expected expected[] = {
            {"volume", QStringList{"id BLOB NN PK1", "volume_uuid TEXT", "display_name TEXT NN", "kind TEXT NN", "last_seen_at DATETIME"} + sync},
            {"library", QStringList{"id BLOB NN PK1", "name TEXT NN", "root_bookmark BLOB NN", "root_path_hint TEXT NN", "volume_id BLOB",
                                    "auto_sync BOOLEAN NN DEFAULT 1", "scan_interval_sec INTEGER NN DEFAULT 1800", "last_scan_at DATETIME",
                                    "color TEXT"}
                            + sync},
            {"asset", QStringList{"id BLOB NN PK1", "library_id BLOB NN", "media_kind TEXT NN DEFAULT 'video'", "relative_path TEXT NN",
                                  "filename TEXT NN", "fingerprint TEXT NN", "file_size INTEGER NN", "file_mtime DATETIME",
                                  "availability TEXT NN DEFAULT 'online'", "added_at DATETIME NN", "first_seen_at DATETIME NN"}
                          + sync + QStringList{"worked_at DATETIME", "path_taken BOOLEAN NN DEFAULT 0"}},
            {"asset_media", QStringList{"asset_id BLOB NN PK1", "duration_sec DOUBLE", "width INTEGER", "height INTEGER", "frame_rate DOUBLE",
                                        "codec TEXT", "bit_rate INTEGER", "is_variable_frame_rate BOOLEAN", "color_primaries TEXT",
                                        "transfer_function TEXT", "ycbcr_matrix TEXT", "bit_depth INTEGER", "audio_channels INTEGER",
                                        "audio_sample_rate DOUBLE"}},
            {"asset_capture", QStringList{"asset_id BLOB NN PK1", "captured_at DATETIME", "timezone_offset INTEGER", "camera_make TEXT",
                                          "camera_model TEXT", "camera_model_normalized TEXT", "camera_serial TEXT", "lens_make TEXT",
                                          "lens_model TEXT", "focal_length_mm DOUBLE", "focal_length_35mm DOUBLE", "aperture DOUBLE",
                                          "iso INTEGER", "shutter_speed TEXT", "exposure_compensation DOUBLE", "white_balance_k INTEGER",
                                          "color_profile TEXT", "color_profile_source TEXT", "color_profile_confidence DOUBLE",
                                          "gps_lat DOUBLE", "gps_lon DOUBLE", "gps_altitude DOUBLE", "location_name TEXT",
                                          "metadata_raw TEXT"}},
            {"tag", QStringList{"id BLOB NN PK1", "canonical_key TEXT NN", "kind TEXT NN DEFAULT 'subject'", "parent_id BLOB", "color TEXT",
                                "usage_count INTEGER NN DEFAULT 0", "last_used_at DATETIME", "is_builtin BOOLEAN NN DEFAULT 0"}
                        + sync},
            {"tag_localization", {"tag_id BLOB NN PK1", "locale TEXT NN PK2", "display_name TEXT NN"}},
            {"tag_alias", {"tag_id BLOB NN PK1", "locale TEXT NN PK2", "alias TEXT NN PK3"}},
            {"asset_tag", {"asset_id BLOB NN PK1", "tag_id BLOB NN PK2", "source TEXT NN DEFAULT 'manual'", "confidence DOUBLE", "created_at DATETIME NN"}},
            {"collection", QStringList{"id BLOB NN PK1", "name TEXT NN", "query TEXT NN", "icon TEXT NN DEFAULT 'star'"} + sync},
            {"asset_review", {"asset_id BLOB NN PK1", "rating INTEGER", "notes TEXT", "updated_at DATETIME NN"}},
            {"asset_marker", {"id BLOB NN PK1", "asset_id BLOB NN", "position_seconds DOUBLE NN", "kind TEXT", "label TEXT", "created_at DATETIME NN"}},
            {"asset_sidecar", {"asset_id BLOB NN PK1", "file_size INTEGER NN", "file_modified_ns INTEGER NN", "file_changed_ns INTEGER NN", "file_inode INTEGER NN", "document BLOB NN", "worked_at DATETIME", "earlier BLOB NN", "recorded_ns INTEGER NN DEFAULT 0"}},
            {"asset_sidecar_intent", {"asset_id BLOB NN PK1", "digest BLOB NN", "worked_at DATETIME"}},
            {"asset_work_change", {"asset_id BLOB NN PK1", "part TEXT NN PK2", "changed_at DATETIME NN"}},
            {"asset_lineage", {"asset_id BLOB NN PK1", "lineage BLOB NN"}},
            {"catalogue_identity", {"id BLOB NN PK1", "counter INTEGER NN", "stamped_at DATETIME"}},
            {"migration_ledger", {"identifier TEXT NN PK1"}},
        };
        // The table name is printed with a failure, since the two lists alone would not say which
        // table differs.
        for (const auto& e : expected)
            EXPECT_EQ(tableColumns(c, QString::fromLatin1(e.table)), e.columns) << e.table;

        // Foreign keys: child table, column, parent, action.
        QStringList keys;
        // The keys are gathered in the order of this list of tables, and the expected list below
        // follows it. A table that gains its first foreign key has to be added here, or the key is
        // not looked at.
        for (const char* table : {"library", "asset", "asset_media", "asset_capture", "tag", "tag_localization", "tag_alias", "asset_tag",
                                  "asset_review", "asset_marker", "asset_sidecar", "asset_sidecar_intent", "asset_work_change", "asset_lineage"}) {
            for (const auto& row : c.fetchAll(QStringLiteral("PRAGMA foreign_key_list(\"%1\")").arg(QLatin1String(table))))
                keys.append(QStringLiteral("%1.%2 -> %3.%4 %5 %6")
                                .arg(QLatin1String(table), row.get<QString>(u"from"), row.get<QString>(u"table"), row.get<QString>(u"to"),
                                     row.get<QString>(u"on_delete"), row.get<QString>(u"on_update")));
        }
        EXPECT_EQ(keys, QStringList({"library.volume_id -> volume.id SET NULL NO ACTION", "asset.library_id -> library.id CASCADE NO ACTION",
                                     "asset_media.asset_id -> asset.id CASCADE NO ACTION", "asset_capture.asset_id -> asset.id CASCADE NO ACTION",
                                     "tag.parent_id -> tag.id SET NULL NO ACTION", "tag_localization.tag_id -> tag.id CASCADE NO ACTION",
                                     "tag_alias.tag_id -> tag.id CASCADE NO ACTION", "asset_tag.tag_id -> tag.id CASCADE NO ACTION",
                                     "asset_tag.asset_id -> asset.id CASCADE NO ACTION", "asset_review.asset_id -> asset.id CASCADE NO ACTION",
                                     "asset_marker.asset_id -> asset.id CASCADE NO ACTION",
                                     "asset_sidecar.asset_id -> asset.id CASCADE NO ACTION",
                                     "asset_sidecar_intent.asset_id -> asset.id CASCADE NO ACTION",
                                     "asset_work_change.asset_id -> asset.id CASCADE NO ACTION", "asset_lineage.asset_id -> asset.id CASCADE NO ACTION"}));
    });
}

// Opening a catalogue that is already up to date must be harmless. If the migrations ran again,
// their CREATE TABLE statements would meet existing tables, and the row put in between the two
// opens shows that the data stays.
TEST_F(CatalogueDatabase, SecondOpenRunsNothingAndKeepsData)
{
    {
        // The inner block closes the first database before the second one opens, so the second
        // reads what was left on disk.
        AppDatabase database{home.makeCatalogueFolder()};
        database.pool->writeSync([](Connection& c) {
            c.execute(QStringLiteral("INSERT INTO collection (id, name, query, created_at, updated_at) VALUES (?, 'a', 'b', '2024-01-01', '2024-01-01')"),
                      {QUuid::createUuid().toRfc4122()});
        });
    }
    // This uses catalogueFolder() because the folder is already there from the first open.
    AppDatabase again{home.catalogueFolder()};
    again.pool->readSync([](Connection& c) {
        EXPECT_EQ(db::Migrator::appliedIdentifiers(c), allIdentifiers());
        EXPECT_EQ(c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM collection")), 1);
    });
}

// Checks that the Migrator goes by the ledger in the file. One Migrator applies the first four
// migrations, then another with the full list runs on the same pool and records which bodies are
// really called.
TEST_F(CatalogueDatabase, LedgerWithFourEntriesRunsExactlyTheLaterOnes)
{
    const QString path = home.makeCatalogueFolder() + QStringLiteral("/library.sqlite");
    // Opening the pool directly runs no migrations, unlike AppDatabase, so the test decides how
    // far the catalogue gets.
    auto pool = db::DatabasePool::open(path);
    const auto real = AppDatabase::migrator();

    // A catalogue migrated by an older build that knew only the first four.
    db::Migrator older;
    // The size grows from 0 to 4 as migrations are registered, so v1 to v4 go in and the rest of
    // the loop adds nothing.
    for (const auto& m : real.migrations())
        if (older.migrations().size() < 4)
            older.registerMigration(m.identifier, m.body);
    older.migrate(*pool);

    QStringList ran;
    db::Migrator recording;
    // The wrapper notes the identifier and then calls the real body, so the catalogue ends up
    // truly migrated and the last check can expect the full ledger. It holds its own copy of the
    // migration, while the list of names is shared by reference with the test.
    for (const auto& m : real.migrations())
        recording.registerMigration(m.identifier, [&ran, m](Connection& c) {
            ran.append(m.identifier);
            m.body(c);
        });
    // The first four are registered here too, but they are already in the ledger. Their bodies are
    // not called, which leaves ten names in the list, from v5 to v14.
    recording.migrate(*pool);
    EXPECT_EQ(ran, QStringList({"v5_collections", "v6_review", "v7_clip_work_time", "v8_sidecar_record", "v9_clip_path_index",
                                "v10_sidecars_behind", "v11_work_part_times", "v12_sidecar_intent", "v13_clip_lineage", "v14_identity_time"}));
    pool->readSync([](Connection& c) { EXPECT_EQ(db::Migrator::appliedIdentifiers(c), allIdentifiers()); });
}

// A catalogue of an older build knows no time of the user's last work, or took
// it over from `updated_at`, which the scanner's own marks (offline, missing,
// moved) moved on. Each clip takes it again from its rows of work: the latest
// review, marker or tag link. A clip without work keeps what was stored (its
// work may all have come off, with the sidecar's removal never written), as
// does a hand-set profile alone, which has no time of its own; a catalogue
// from before the time of last work gives none to a clip without work.
TEST_F(CatalogueDatabase, ClipsOfAnOlderCatalogueTakeTheTimeOfTheirLastWorkFromTheirWork)
{
    // One older build to upgrade from. The named migration is the first one that build lacks, and
    // the name also serves as the file name, so the two rounds work on separate databases in the
    // same folder.
    struct Case {
        const char* name;
        const char* skipped; // the migration the older build did not have yet
    };
    for (const Case& c : {Case{"before the time of last work", "v7_clip_work_time"}, Case{"with it", "v8_sidecar_record"}}) {
        SCOPED_TRACE(c.name);
        const QString path = home.makeCatalogueFolder() + QStringLiteral("/") + QLatin1String(c.skipped) + QStringLiteral(".sqlite");
        auto pool = db::DatabasePool::open(path);
        const db::Migrator real = AppDatabase::migrator();
        db::Migrator older;
        // Registers the migrations that stand before the missing one and stops there. For
        // v7_clip_work_time the older catalogue ends at v6_review and has no worked_at column yet.
        for (const auto& m : real.migrations()) {
            if (m.identifier == QLatin1String(c.skipped))
                break;
            older.registerMigration(m.identifier, m.body);
        }
        // The old schema is built first and filled afterwards, so the migrations up to this point
        // run on empty tables and have no rows to work on.
        older.migrate(*pool);
        pool->writeSync([](Connection& c) {
            c.execute(QStringLiteral("INSERT INTO library (id, name, root_bookmark, root_path_hint, created_at, updated_at) "
                                     "VALUES (x'01', 'L', x'00', '/x', '2024-05-17 10:00:00.000', '2024-05-17 10:00:00.000')"));
            // The number goes into three places, as arg() replaces each %1: clip 02 gets the
            // one-byte id x'02' and the path and file name "02.mov". The last change, 1 June, is
            // later than any work entered below, so a clip that wrongly kept it would stand out.
            for (const char* id : {"02", "03", "04", "05"})
                c.execute(QStringLiteral("INSERT INTO asset (id, library_id, relative_path, filename, fingerprint, file_size, added_at, "
                                         "first_seen_at, created_at, updated_at) VALUES (x'%1', x'01', '%1.mov', '%1.mov', 'f', 1, "
                                         "'2024-05-17 10:00:00.000', '2024-05-17 10:00:00.000', '2024-05-17 10:00:00.000', "
                                         "'2024-06-01 08:30:15.250')")
                              .arg(QLatin1String(id)));
            // Clip 03 has two kinds of work, this review on 18 May and a tag link on 19 May, so
            // the tag link has to win.
            c.execute(QStringLiteral("INSERT INTO asset_review (asset_id, rating, updated_at) VALUES (x'03', 4, '2024-05-18 09:00:00.000')"));
            c.execute(QStringLiteral("INSERT INTO tag (id, canonical_key, created_at, updated_at) VALUES "
                                     "(x'10', 'dog', '2024-05-17 10:00:00.000', '2024-05-17 10:00:00.000')"));
            c.execute(QStringLiteral("INSERT INTO asset_tag (asset_id, tag_id, created_at) VALUES (x'03', x'10', '2024-05-19 07:00:00.000')"));
            // Clip 04 has a marker and nothing else, so its time must become 12:00 on 20 May.
            c.execute(QStringLiteral("INSERT INTO asset_marker (id, asset_id, position_seconds, created_at) VALUES "
                                     "(x'20', x'04', 1.5, '2024-05-20 12:00:00.000')"));
            // Clip 05 has just a profile set by hand. The row has no column for a time, so it
            // cannot supply one. Clip 02 gets no row of work at all.
            c.execute(QStringLiteral("INSERT INTO asset_capture (asset_id, color_profile, color_profile_source) VALUES (x'05', 'S-Log3', 'manual')"));
        });
        // The older catalogue was empty when v7 ran, so the clips added since have no worked_at.
        // This gives them 1 June, the last change, and the upgrade then has to replace that value
        // for clips 03 and 04 with an earlier one.
        if (QLatin1String(c.skipped) == QLatin1String("v8_sidecar_record")) // as the time of last work was first filled in
            pool->writeSync([](Connection& c) { c.execute(QStringLiteral("UPDATE asset SET worked_at = updated_at")); });
        // The full list continues from wherever the older one stopped: from v7 in the first round
        // and from v8 in the second.
        real.migrate(*pool);
        // A clip without work keeps the time of last work it was given: its
        // last change, where the catalogue kept none apart.
        const QString withoutWork = QStringLiteral("02 2024-06-01 08:30:15.250");
        pool->readSync([&withoutWork](Connection& c) {
            QStringList times;
            // The id is shown as hex and a missing time as "none", so that each clip is one line.
            // Joining a null with || would make the whole line null.
            for (const auto& row : c.fetchAll(QStringLiteral("SELECT hex(id) || ' ' || ifnull(worked_at, 'none') FROM asset ORDER BY id")))
                times.append(row.at<QString>(0));
            // Both rounds expect the same result. Clips 02 and 05 have 1 June, clip 03 has the
            // later of its two rows, and clip 04 has the time of its marker.
            EXPECT_EQ(times, QStringList({withoutWork, "03 2024-05-19 07:00:00.000", "04 2024-05-20 12:00:00.000", "05 2024-06-01 08:30:15.250"}));
        });
    }
}

// The latest row of work counts whatever its kind and however many a clip
// has; a profile the camera gave is no work; a hand-set one gives way to any
// row with a time of its own.
TEST_F(CatalogueDatabase, AnUpgradedClipTakesTheLatestOfAllItsRowsOfWork)
{
    const QString path = home.makeCatalogueFolder() + QStringLiteral("/library.sqlite");
    auto pool = db::DatabasePool::open(path);
    const db::Migrator real = AppDatabase::migrator();
    db::Migrator older;
    for (const auto& m : real.migrations()) {
        if (m.identifier == QLatin1String("v8_sidecar_record"))
            break;
        older.registerMigration(m.identifier, m.body);
    }
    older.migrate(*pool);
    // One clip: the rows of work it gets, and the time it should have after the upgrade.
    struct Case {
        const char* name;
        QStringList rows; // statements with ? for the clip's id
        const char* workedAt;
    };
    // In these templates %1 and %2 are filled in when a case is written down, while ? stays open
    // until the row is stored and the clip's id is known.
    const QString review = QStringLiteral("INSERT INTO asset_review (asset_id, rating, updated_at) VALUES (?, 3, '%1')");
    // Each marker gets a random id of its own, so one clip can have several. A review has the
    // clip's id as its primary key, so there can be just one per clip.
    const QString marker = QStringLiteral("INSERT INTO asset_marker (id, asset_id, position_seconds, created_at) VALUES (randomblob(16), ?, 1, '%1')");
    const QString tag = QStringLiteral("INSERT INTO asset_tag (asset_id, tag_id, created_at) VALUES (?, x'%1', '%2')");
    const QString profile = QStringLiteral("INSERT INTO asset_capture (asset_id, color_profile, color_profile_source) VALUES (?, 'S-Log3', '%1')");
    // Each kind of work is the latest at least once. In "a review after its tags" the review of 25
    // May beats tags of 19 and 24 May, and in "a tag after a review and a marker" the tag of 23
    // May beats 18 and 22 May. The cases that end at 1 June have no row with a time and keep what
    // was stored.
    const Case cases[] = {
        {"a profile the camera gave", {profile.arg(QStringLiteral("camera"))}, "2024-06-01 08:30:15.250"},
        {"no rows at all", {}, "2024-06-01 08:30:15.250"},
        {"two markers", {marker.arg(QStringLiteral("2024-05-20 12:00:00.000")), marker.arg(QStringLiteral("2024-05-21 08:00:00.000"))}, "2024-05-21 08:00:00.000"},
        {"a review after its tags",
         {review.arg(QStringLiteral("2024-05-25 10:00:00.000")), tag.arg(QStringLiteral("10"), QStringLiteral("2024-05-19 07:00:00.000")),
          tag.arg(QStringLiteral("11"), QStringLiteral("2024-05-24 07:00:00.000"))},
         "2024-05-25 10:00:00.000"},
        {"a tag after a review and a marker",
         {review.arg(QStringLiteral("2024-05-18 10:00:00.000")), marker.arg(QStringLiteral("2024-05-22 12:00:00.000")),
          tag.arg(QStringLiteral("11"), QStringLiteral("2024-05-23 07:00:00.000"))},
         "2024-05-23 07:00:00.000"},
        {"a hand-set profile and a rating", {profile.arg(QStringLiteral("manual")), review.arg(QStringLiteral("2024-05-18 09:00:00.000"))}, "2024-05-18 09:00:00.000"},
        {"a hand-set profile alone", {profile.arg(QStringLiteral("manual"))}, "2024-06-01 08:30:15.250"},
    };
    // The library and the tags go in before the clips and their rows, because foreign keys are
    // enforced and a row cannot point to a parent that is not there yet.
    pool->writeSync([&](Connection& c) {
        c.execute(QStringLiteral("INSERT INTO library (id, name, root_bookmark, root_path_hint, created_at, updated_at) "
                                 "VALUES (x'01', 'L', x'00', '/x', '2024-05-17 10:00:00.000', '2024-05-17 10:00:00.000')"));
        for (const char* id : {"10", "11"})
            c.execute(QStringLiteral("INSERT INTO tag (id, canonical_key, created_at, updated_at) VALUES "
                                     "(x'%1', 'tag-%1', '2024-05-17 10:00:00.000', '2024-05-17 10:00:00.000')")
                          .arg(QLatin1String(id)));
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            // The id is a single byte made from the place in the list: case 0 gets x'20', case 1
            // gets x'21', and so on. The check after the upgrade builds the same byte to find the
            // clip again.
            const QByteArray id(1, char(0x20 + i));
            // The path is the number of the case, since two clips of one library cannot share a
            // path. Both times are set to 1 June, later than every row of work above, so taking
            // the larger of the stored time and the work would give the wrong answer.
            c.execute(QStringLiteral("INSERT INTO asset (id, library_id, relative_path, filename, fingerprint, file_size, added_at, "
                                     "first_seen_at, created_at, updated_at, worked_at) VALUES (?, x'01', ?, 'c.mov', 'f', 1, "
                                     "'2024-05-17 10:00:00.000', '2024-05-17 10:00:00.000', '2024-05-17 10:00:00.000', "
                                     "'2024-06-01 08:30:15.250', '2024-06-01 08:30:15.250')"),
                      {id, QString::number(i)});
            // The rows of a case follow its clip, as they refer to it by id.
            for (const QString& row : cases[i].rows)
                c.execute(row, {id});
        }
    });
    real.migrate(*pool);
    // Reads the clips back in the order of the cases, and prints the name of the case when one
    // differs.
    pool->readSync([&](Connection& c) {
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(c.fetchValue<QString>(QStringLiteral("SELECT ifnull(worked_at, 'none') FROM asset WHERE id = ?"),
                                            {QByteArray(1, char(0x20 + i))}),
                      QString::fromLatin1(cases[i].workedAt))
                << cases[i].name;
    });
}

// A catalogue of an older build kept one clip per path among all of its clips,
// so a clip whose path another clip took was set aside under "/<id>/<path>".
// Every row stays; such a clip gets its own last path back, marked as taken,
// and one clip per path is kept among the clips that hold theirs.
TEST_F(CatalogueDatabase, ClipsOfAnOlderCatalogueKeepTheirRowsAndTheirOwnPaths)
{
    const QString path = home.makeCatalogueFolder() + QStringLiteral("/library.sqlite");
    auto pool = db::DatabasePool::open(path);
    const db::Migrator real = AppDatabase::migrator();
    db::Migrator older;
    for (const auto& m : real.migrations()) {
        if (m.identifier == QStringLiteral("v9_clip_path_index"))
            break;
        older.registerMigration(m.identifier, m.body);
    }
    older.migrate(*pool);
    const QUuid library = QUuid::createUuid(), gone = QUuid::createUuid(), holder = QUuid::createUuid(), plain = QUuid::createUuid(),
                odd = QUuid::createUuid();
    // A clip as the older catalogue stored it. The path is the raw text in the table, with the
    // "/<id>/" in front where the clip had been set aside.
    struct Stored {
        QUuid id;
        QString path;
        const char* availability;
    };
    // The first clip lost "Day 1/a.mp4" to the second and carries its own id in front. The fourth
    // looks the same but carries the id of the third clip, so its text is an ordinary path that
    // happens to have this form and must stay as it is.
    const Stored stored[] = {
        {gone, QLatin1Char('/') + gone.toString(QUuid::WithoutBraces) + QStringLiteral("/Day 1/a.mp4"), "missing"},
        {holder, QStringLiteral("Day 1/a.mp4"), "online"},
        {plain, QStringLiteral("c.mov"), "online"},
        {odd, QLatin1Char('/') + plain.toString(QUuid::WithoutBraces) + QStringLiteral("/x.mp4"), "missing"}, // not its own id
    };
    const QString now = QStringLiteral("2024-05-17 10:00:00.000");
    const QString insert = QStringLiteral("INSERT INTO asset (id, library_id, relative_path, filename, fingerprint, file_size, availability, "
                                          "added_at, first_seen_at, created_at, updated_at) VALUES (?, ?, ?, 'a.mp4', 'f', 1, ?, ?, ?, ?, ?)");
    // The four stored paths differ as text, so the older rule of one clip per path accepts them
    // all. The clash on "Day 1/a.mp4" first appears when the prefix is taken off.
    pool->writeSync([&](Connection& c) {
        c.execute(QStringLiteral("INSERT INTO library (id, name, root_bookmark, root_path_hint, created_at, updated_at) "
                                 "VALUES (?, 'L', x'00', '/x', ?, ?)"),
                  {library.toRfc4122(), now, now});
        for (const Stored& clip : stored)
            c.execute(insert, {clip.id.toRfc4122(), library.toRfc4122(), clip.path, QString::fromLatin1(clip.availability), now, now, now, now});
    });

    real.migrate(*pool);
    pool->readSync([&](Connection& c) {
        QStringList rows;
        // Sorting by rowid gives the rows in the order they were stored, which lets the expected
        // list follow the array above. The ids are random, so just the fourth clip is marked by
        // name and the others get a dash.
        for (const auto& row : c.fetchAll(QStringLiteral("SELECT id, relative_path, path_taken, availability FROM asset ORDER BY rowid")))
            rows.append(QStringLiteral("%1 %2 %3 %4")
                            .arg(QUuid::fromRfc4122(row.at<QByteArray>(0)) == odd ? QStringLiteral("odd") : QStringLiteral("-"),
                                 row.at<QString>(1), QString::number(row.at<qint64>(2)), row.at<QString>(3)));
        // The first clip has "Day 1/a.mp4" back with path_taken 1, beside the holder of the same
        // path with 0. The fourth keeps its full text with 0. Availability is left as it was
        // throughout.
        EXPECT_EQ(rows, QStringList({QStringLiteral("- Day 1/a.mp4 1 missing"), QStringLiteral("- Day 1/a.mp4 0 online"),
                                     QStringLiteral("- c.mov 0 online"), QStringLiteral("odd ") + stored[3].path + QStringLiteral(" 0 missing")}));
    });
    pool->writeSync([&](Connection& c) {
        // A second clip cannot hold the path; one that lost it can sit beside it.
        const auto another = [&](bool taken) {
            c.execute(QStringLiteral("INSERT INTO asset (id, library_id, relative_path, filename, fingerprint, file_size, added_at, "
                                     "first_seen_at, created_at, updated_at, path_taken) VALUES (?, ?, 'Day 1/a.mp4', 'a.mp4', 'f', 1, ?, ?, ?, ?, ?)"),
                      {QUuid::createUuid().toRfc4122(), library.toRfc4122(), now, now, now, now, taken});
        };
        // With path_taken 0 the clip falls under the partial unique index, where the holder
        // already has this path. With 1 it is outside the index and goes in. A broken constraint
        // undoes just its own statement in SQLite, so the second insert can follow the first.
        EXPECT_THROW(another(false), db::DatabaseError);
        EXPECT_NO_THROW(another(true));
    });
}

// Makes one migration fail in the middle of the list. The old "tag" table stands in the way of
// v3_tags, so v1 and v2 must stay applied, v3 must leave no trace, and nothing after it may run.
TEST_F(CatalogueDatabase, ExistingTableFailsItsMigrationAndKeepsEarlierOnes)
{
    const QString path = home.makeCatalogueFolder() + QStringLiteral("/library.sqlite");
    {
        auto pool = db::DatabasePool::open(path);
        // The pool is opened without migrating, so the file has this table and an empty history.
        // The block then closes it before AppDatabase opens the same file.
        pool->withWriter([](Connection& c) { c.execute(QStringLiteral("CREATE TABLE tag (x)")); });
    }
    EXPECT_THROW(AppDatabase(home.catalogueFolder()), db::DatabaseError);
    // The bare pool is used again for looking, since AppDatabase would try to migrate and fail the
    // same way.
    auto pool = db::DatabasePool::open(path);
    pool->readSync([](Connection& c) {
        EXPECT_EQ(db::Migrator::appliedIdentifiers(c), QStringList({"v1_foundation", "v2_capture_metadata"}));
        // Nothing of the failed migration is left: no tag_localization, and the old tag table is untouched.
        EXPECT_EQ(c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'tag_localization'")), 0);
        // One column means that this is still the table made above, with its single column x, and
        // not the one the migration would have created.
        EXPECT_EQ(c.fetchAll(QStringLiteral("PRAGMA table_info(tag)")).size(), 1);
        // Enforcement is set per connection, so this looks at the reader just opened on the partly
        // migrated file, not at something stored by the failed run.
        EXPECT_EQ(c.fetchValue<qint64>(QStringLiteral("PRAGMA foreign_keys")), 1);
    });
}

// A file that is no database must be refused and left alone. The open may not overwrite it with a
// fresh catalogue, as it could be something the user still needs.
TEST_F(CatalogueDatabase, JunkFileFailsAndStaysByteIdentical)
{
    const QString folder = home.makeCatalogueFolder();
    const QString path = folder + QStringLiteral("/library.sqlite");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes do not start with the header text of an SQLite file, so SQLite rejects them once
    // it reads the file. Closing the file writes them out before the open below.
    file.write(QByteArray(8192, 'j'));
    file.close();
    EXPECT_THROW(AppDatabase{folder}, db::DatabaseError);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(8192, 'j'));
    // No journal, write-ahead log or shared memory file may be left beside it after the failed
    // open.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"library.sqlite"}));
}

// SQLite creates a missing database file but not the folder around it, so both opens here fail.
// First there is no folder at all, then a plain file has its name.
TEST_F(CatalogueDatabase, AMissingFolderOrAFileInItsPlaceFailsAndCreatesNothing)
{
    // Making the folder is the caller's part: a missing one is not made here.
    EXPECT_THROW(AppDatabase(home.catalogueFolder()), db::DatabaseError);
    EXPECT_FALSE(QFileInfo::exists(home.catalogueFolder()));

    QFile blocker(home.catalogueFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(AppDatabase(home.catalogueFolder()), db::DatabaseError);
    // The failed open must not have replaced the file with a folder.
    EXPECT_TRUE(QFileInfo(home.catalogueFolder()).isFile());
}

// The folder passed to AppDatabase is what decides where the catalogue goes. The data home is made
// unusable first, so success can come just from the argument.
TEST_F(CatalogueDatabase, OpensInTheFolderItIsGivenWhateverTheDataHomeSays)
{
    // A data home under a plain file: nothing can be made there, so an open that
    // still looked the folder up in the environment would fail.
    QTemporaryDir scratch;
    // From here on catalogueFolder() names a place under a plain file. The last check uses it to
    // show that nothing was made there.
    home.moveUnderAPlainFile();
    // filePath() just joins the names, so the folder still has to be made before the open.
    const QString folder = scratch.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(folder));

    // Declared after the temporary folder, the database is destroyed first, and its files are
    // closed before the folder is removed.
    AppDatabase database(folder);
    EXPECT_EQ(database.folder, folder);
    EXPECT_EQ(database.pool->path(), folder + QStringLiteral("/library.sqlite"));
    database.pool->readSync([](Connection& c) { EXPECT_EQ(db::Migrator::appliedIdentifiers(c), allIdentifiers()); });
    EXPECT_FALSE(QFileInfo::exists(home.catalogueFolder()));
}

// Leaves out the columns that have defaults, checks what the schema filled in, then breaks two
// unique rules and deletes parents to see what happens to their rows. It runs in one write call,
// and the steps build on each other, so their order matters.
TEST_F(CatalogueDatabase, SchemaDefaultsAndCascades)
{
    AppDatabase database{home.makeCatalogueFolder()};
    database.pool->writeSync([](Connection& c) {
        const QByteArray volume = QUuid::createUuid().toRfc4122(), library = QUuid::createUuid().toRfc4122();
        const QByteArray asset = QUuid::createUuid().toRfc4122(), tag = QUuid::createUuid().toRfc4122(), child = QUuid::createUuid().toRfc4122();
        const QString now = QStringLiteral("2024-01-01 00:00:00.000");
        // Parents go in first: volume, library, clip, then the tags and the rows that link to
        // them. Enforced foreign keys would refuse the reverse order.
        c.execute(QStringLiteral("INSERT INTO volume (id, display_name, kind, created_at, updated_at) VALUES (?, 'V', 'internal', ?, ?)"), {volume, now, now});
        c.execute(QStringLiteral("INSERT INTO library (id, name, root_bookmark, root_path_hint, volume_id, created_at, updated_at) VALUES (?, 'L', x'00', '/x', ?, ?, ?)"),
                  {library, volume, now, now});
        c.execute(QStringLiteral("INSERT INTO asset (id, library_id, relative_path, filename, fingerprint, file_size, added_at, first_seen_at, created_at, updated_at) "
                                 "VALUES (?, ?, 'a.mov', 'a.mov', 'f', 1, ?, ?, ?, ?)"),
                  {asset, library, now, now, now, now});
        c.execute(QStringLiteral("INSERT INTO tag (id, canonical_key, created_at, updated_at) VALUES (?, 'beach', ?, ?)"), {tag, now, now});
        c.execute(QStringLiteral("INSERT INTO tag (id, canonical_key, parent_id, created_at, updated_at) VALUES (?, 'sand', ?, ?, ?)"), {child, tag, now, now});
        c.execute(QStringLiteral("INSERT INTO asset_tag (asset_id, tag_id, created_at) VALUES (?, ?, ?)"), {asset, tag, now});
        c.execute(QStringLiteral("INSERT INTO asset_review (asset_id, rating, updated_at) VALUES (?, 3, ?)"), {asset, now});

        // The three defaults are joined into one text, "video" + "online" + "local". A null among
        // them would make the whole result null and fail the check too.
        EXPECT_EQ(c.fetchOne(QStringLiteral("SELECT media_kind || availability || sync_state FROM asset"))->at<QString>(0), QStringLiteral("videoonlinelocal"));
        // Columns are counted from 0, so index 1 is the scan interval.
        EXPECT_EQ(c.fetchOne(QStringLiteral("SELECT auto_sync, scan_interval_sec FROM library"))->at<qint64>(1), 1800);
        // The digits are the two numeric defaults, usage_count 0 and is_builtin 0, set after the
        // kind "subject".
        EXPECT_EQ(c.fetchOne(QStringLiteral("SELECT kind || usage_count || is_builtin FROM tag WHERE canonical_key = 'beach'"))->at<QString>(0), QStringLiteral("subject00"));
        EXPECT_EQ(c.fetchValue<QString>(QStringLiteral("SELECT source FROM asset_tag")), QStringLiteral("manual"));

        // Same path in the same library fails, in another library it is fine.
        EXPECT_THROW(c.execute(QStringLiteral("INSERT INTO asset (id, library_id, relative_path, filename, fingerprint, file_size, added_at, first_seen_at, created_at, updated_at) "
                                              "VALUES (?, ?, 'a.mov', 'a.mov', 'f', 1, ?, ?, ?, ?)"),
                               {QUuid::createUuid().toRfc4122(), library, now, now, now, now}),
                     db::DatabaseError);
        // The canonical key is unique across the whole table, so a second "beach" fails even with
        // a new id. The refused insert leaves the earlier rows untouched, and the deletions below
        // work on exactly those.
        EXPECT_THROW(c.execute(QStringLiteral("INSERT INTO tag (id, canonical_key, created_at, updated_at) VALUES (?, 'beach', ?, ?)"),
                               {QUuid::createUuid().toRfc4122(), now, now}),
                     db::DatabaseError);

        // The library survives the loss of its volume and just loses the reference, so its clips
        // are still there for the later steps.
        c.execute(QStringLiteral("DELETE FROM volume"));
        EXPECT_EQ(c.fetchValue<QByteArray>(QStringLiteral("SELECT volume_id FROM library")), std::nullopt);
        // This sets off both actions of the tag table at once. The child "sand" stays with an
        // empty parent, and it is then the one tag left, so the query below needs no condition.
        // The link between the clip and "beach" is deleted.
        c.execute(QStringLiteral("DELETE FROM tag WHERE canonical_key = 'beach'"));
        EXPECT_EQ(c.fetchValue<QByteArray>(QStringLiteral("SELECT parent_id FROM tag")), std::nullopt);
        EXPECT_EQ(c.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM asset_tag")), 0);
        // The deletion goes two levels down, from the library to its clip and from the clip to its
        // review. Neither count can be negative, so a sum of 0 means that both tables are empty.
        c.execute(QStringLiteral("DELETE FROM library"));
        EXPECT_EQ(c.fetchValue<qint64>(QStringLiteral("SELECT (SELECT COUNT(*) FROM asset) + (SELECT COUNT(*) FROM asset_review)")), 0);
    });
}

// FTS5 runs the search word through the same tokenizer as the stored text. The row is indexed as
// "cafe", "creme", "a" and "zurich", and "CAFÉ" is folded to "cafe" before it is looked up.
TEST_F(CatalogueDatabase, FullTextFoldsCaseAndDiacritics)
{
    AppDatabase database{home.makeCatalogueFolder()};
    database.pool->writeSync([](Connection& c) {
        c.execute(QStringLiteral("INSERT INTO asset_search (asset_uuid, content) VALUES ('A', 'Café crème à Zürich')"));
        // The words are UTF-8 bytes. Reading them as Latin-1 would turn the two bytes of É into
        // two characters, and the word would not match.
        for (const char* word : {"cafe", "CAFÉ", "zurich", "creme"})
            EXPECT_EQ(c.fetchValue<QString>(QStringLiteral("SELECT asset_uuid FROM asset_search WHERE asset_search MATCH ?"), {QString::fromUtf8(word)}),
                      QStringLiteral("A"))
                << word;
    });
}

// Runs "vtdev init" on a data home with no catalogue, again on the finished one, then on a junk
// file and on a blocked folder. The folder is not made beforehand, unlike in the tests above: the
// command has to create it, while AppDatabase alone would fail.
TEST(VtdevInit, CreatesCatalogueOnceAndFailsCleanly)
{
    test::ScratchDataHome home;
    const QString path = home.catalogueFolder() + QStringLiteral("/library.sqlite");
    // The command prints the path of the database file and nothing else on its output, apart from
    // white space at the ends.
    auto first = test::runVtdev({QStringLiteral("init")});
    ASSERT_EQ(first.exitCode, 0) << first.err.constData();
    EXPECT_EQ(first.out.trimmed(), path.toUtf8());
    // A second run on an existing catalogue also succeeds, and the check below shows that the
    // ledger still has each migration once.
    ASSERT_EQ(test::runVtdev({QStringLiteral("init")}).exitCode, 0);
    {
        // The block closes the pool before the files are deleted, so no open connection is left on
        // them.
        auto pool = db::DatabasePool::open(path);
        pool->readSync([](Connection& c) { EXPECT_EQ(db::Migrator::appliedIdentifiers(c), allIdentifiers()); });
    }

    // The write-ahead log and the shared memory file belong to the old database. They go together
    // with it, so that the junk file is met alone.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    QFile junk(path);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("junk");
    junk.close();
    const auto failed = test::runVtdev({QStringLiteral("init")});
    EXPECT_EQ(failed.exitCode, 1);
    // This is SQLite's own text for a file without a valid header. It must reach the error output
    // of the command, so that the user learns why the run failed.
    EXPECT_TRUE(failed.err.contains("file is not a database")) << failed.err.constData();
    ASSERT_TRUE(junk.open(QIODevice::ReadOnly));
    // As with a direct open, the refused file keeps its four bytes.
    EXPECT_EQ(junk.readAll(), QByteArray("junk"));

    QFile::remove(path);
    // The folder has to go completely before a plain file can take its name. The command can then
    // neither make the folder nor open a database in it, and must report that with exit code 1.
    QDir(home.catalogueFolder()).removeRecursively();
    QFile blocker(home.catalogueFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(test::runVtdev({QStringLiteral("init")}).exitCode, 1);
}

} // namespace
} // namespace vt
