// Opening a catalogue of the schema before the sidecar records (it ends at
// "v7_clip_work_time") brings it up to date during start-up, with nothing on
// screen yet. Here a catalogue of that schema with 200,000 clips, some of
// them worked on (a fifth rated, a tenth tagged, a twentieth with markers, one
// in a hundred with a hand-set profile), is opened by this version, in rounds,
// each on a fresh copy; beside it, the same catalogue opened again once
// upgraded. Prints each round and the medians; target: the upgrade opens
// within 2 s more than the upgraded catalogue. Exits 1 when the median is over.
//
//   bench_upgrade [CLIPS [ROUNDS]]

#include "catalogue/AppDatabase.h"
#include "platform/db/DatabasePool.h"
#include "platform/db/Migrator.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace vt;

namespace {

/// Makes the catalogue of the older schema in `folder`: the migrations up to
/// the time of last work, then the clips and their work, written as that
/// version left them (each clip's time of last work taken from `updated_at`).
void makeOlderCatalogue(const QString& folder, int clips)
{
    const std::shared_ptr<db::DatabasePool> pool = db::DatabasePool::open(folder + QLatin1Char('/') + QLatin1String(AppDatabase::fileName));
    const db::Migrator current = AppDatabase::migrator();
    db::Migrator older;
    for (const db::Migrator::Migration& migration : current.migrations()) {
        if (migration.identifier == QLatin1String("v8_sidecar_record"))
            break;
        older.registerMigration(migration.identifier, migration.body);
    }
    older.migrate(*pool);
    pool->writeSync([&](db::Connection& db) {
        const QString day = QStringLiteral("'2024-03-01 09:00:00'");
        db.executeScript(QStringLiteral(
                             "INSERT INTO library (id, name, root_bookmark, root_path_hint, created_at, updated_at) "
                             "VALUES (randomblob(16), 'Footage', x'00', '/footage', {day}, {day});"
                             "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 300) "
                             "INSERT INTO tag (id, canonical_key, created_at, updated_at) SELECT randomblob(16), 'tag-' || i, {day}, {day} FROM n;")
                             .replace(QStringLiteral("{day}"), day));
        db.execute(QStringLiteral(
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO asset (id, library_id, relative_path, filename, fingerprint, file_size, file_mtime, added_at, "
                       "first_seen_at, created_at, updated_at, worked_at) "
                       "SELECT randomblob(16), (SELECT id FROM library), printf('Shoot %d/Card %d/C%07d.MP4', i / 5000, i / 500, i), "
                       "printf('C%07d.MP4', i), lower(hex(randomblob(16))), 1000000 + i, {day}, {day}, {day}, {day}, "
                       "strftime('%Y-%m-%d %H:%M:%f', {day}, '+' || (i % 90000) || ' seconds'), "
                       "strftime('%Y-%m-%d %H:%M:%f', {day}, '+' || (i % 90000) || ' seconds') FROM n")
                       .replace(QStringLiteral("{day}"), day),
                   db::args(clips));
        db.executeScript(QStringLiteral(
                             "INSERT INTO asset_media (asset_id, duration_sec, width, height, frame_rate, codec, bit_rate) "
                             "SELECT id, 12.5, 3840, 2160, 25.0, 'h264', 100000000 FROM asset;"
                             "INSERT INTO asset_capture (asset_id, captured_at, camera_make, camera_model, color_profile, color_profile_source) "
                             "SELECT id, {day}, 'Sony', 'FX3', 'S-Log3', CASE WHEN rowid % 100 = 0 THEN 'manual' ELSE 'camera' END FROM asset;"
                             "INSERT INTO asset_search (asset_uuid, content) SELECT lower(hex(id)), filename || ' ' || relative_path FROM asset;"
                             "INSERT INTO asset_review (asset_id, rating, notes, updated_at) "
                             "SELECT id, 1 + rowid % 5, CASE WHEN rowid % 15 = 0 THEN 'take ' || rowid END, "
                             "strftime('%Y-%m-%d %H:%M:%f', {day}, '+3 days', '+' || rowid || ' seconds') FROM asset WHERE rowid % 5 = 0;"
                             "INSERT INTO asset_tag (asset_id, tag_id, created_at) "
                             "SELECT a.id, t.id, strftime('%Y-%m-%d %H:%M:%f', {day}, '+4 days', '+' || a.rowid || ' seconds') "
                             "FROM asset AS a JOIN tag AS t ON t.rowid IN (1 + a.rowid % 300, 1 + (a.rowid + 7) % 300) WHERE a.rowid % 10 = 0;"
                             "INSERT INTO asset_marker (id, asset_id, position_seconds, created_at) "
                             "SELECT randomblob(16), id, 1.5, strftime('%Y-%m-%d %H:%M:%f', {day}, '+5 days', '+' || rowid || ' seconds') "
                             "FROM asset WHERE rowid % 20 = 0;"
                             "INSERT INTO asset_marker (id, asset_id, position_seconds, created_at) "
                             "SELECT randomblob(16), id, 4.0, strftime('%Y-%m-%d %H:%M:%f', {day}, '+5 days', '+' || rowid || ' seconds') "
                             "FROM asset WHERE rowid % 20 = 0;")
                             .replace(QStringLiteral("{day}"), day));
    });
    pool->withWriter([](db::Connection& db) { db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); });
    pool->waitForIdle();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int clips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QLoggingCategory::setFilterRules(QStringLiteral("com.vellumtrove.*=false"));
    QTemporaryDir scratch;
    const QString older = scratch.filePath(QStringLiteral("older"));
    QDir().mkpath(older);
    const double made = bench::milliseconds([&] { makeOlderCatalogue(older, clips); });
    const QString olderFile = older + QLatin1Char('/') + QLatin1String(AppDatabase::fileName);
    std::printf("older catalogue of %d clips made in %.1f s (%.0f MB)\n", clips, made / 1e3, double(QFile(olderFile).size()) / 1e6);

    constexpr double allowedMs = 2000;
    std::vector<double> upgrades, opens, extras;
    for (int round = 1; round <= rounds; ++round) {
        const QString folder = scratch.filePath(QStringLiteral("round-%1").arg(round));
        QDir().mkpath(folder);
        QFile::copy(olderFile, folder + QLatin1Char('/') + QLatin1String(AppDatabase::fileName));
        std::optional<AppDatabase> database;
        const double upgrade = bench::milliseconds([&] { database.emplace(folder); });
        database->pool->waitForIdle();
        database.reset(); // the last connection's close moves the upgrade's pages into the file
        const double open = bench::milliseconds([&] { database.emplace(folder); });
        database->pool->waitForIdle();
        database.reset();
        QDir(folder).removeRecursively();
        std::printf("round %d: upgrade %.0f ms, upgraded catalogue %.0f ms, %.0f ms more\n", round, upgrade, open, upgrade - open);
        upgrades.push_back(upgrade);
        opens.push_back(open);
        extras.push_back(upgrade - open);
    }
    const double extra = bench::median(extras);
    std::printf("clips %d, medians of %d rounds: upgrade %.0f ms, upgraded catalogue %.0f ms, %.0f ms more "
                "(target at most %.0f ms more): %s\n",
                clips, rounds, bench::median(upgrades), bench::median(opens), extra, allowedMs, extra <= allowedMs ? "met" : "MISSED");
    return extra <= allowedMs ? 0 : 1;
}
