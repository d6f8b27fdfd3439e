// Re-indexing a library of 100,000 generated clips, against a plain FTS5
// insert of the same rows, in alternating rounds, each into an empty table
// made from the catalogue's own statement. Prints the median time per
// clip of each, the median and the worst of the rounds' ratios; exits 1 when
// the median ratio is over three.
//
// The verdict is the median because a single round is two timings taken a
// second apart: on a loaded machine the plain insert alone varies threefold
// from round to round (0.6 to 1.8 s at a load of 14 on 8 cores), so the worst
// round's ratio measures the load as much as the re-index. The median of
// paired rounds does not move with it.
//
//   bench_search_index [CLIPS [ROUNDS]]

#include "catalogue/AppDatabase.h"
#include "catalogue/RecordMappings.h"
#include "catalogue/SearchIndexer.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vt;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int clips = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QLoggingCategory::setFilterRules(QStringLiteral("com.vellumtrove.*=false"));
    AppDatabase database(bench::catalogueFolderIn(home.path()));
    auto pool = database.pool;

    const QUuid libraryID = QUuid::createUuid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    pool->writeSync([&](db::Connection& db) {
        db::insert(db, Library{libraryID, QStringLiteral("Bench"), QByteArray("b"), QStringLiteral("/bench"), std::nullopt, true, 1800,
                               std::nullopt, std::nullopt, now, now, std::nullopt, SyncState::local});
        QList<QUuid> tags;
        for (int t = 0; t < 200; ++t) {
            const QUuid id = QUuid::createUuid();
            db::insert(db, Tag{id, QStringLiteral("tag-%1").arg(t), TagKind::subject, t >= 20 ? std::optional(tags[t % 20]) : std::nullopt,
                               std::nullopt, 0, std::nullopt, false, now, now, std::nullopt, SyncState::local});
            db::insert(db, TagLocalization{id, QStringLiteral("en"), QStringLiteral("Tag %1").arg(t)});
            tags.append(id);
        }
        for (int i = 0; i < clips; ++i) {
            const QUuid id = QUuid::createUuid();
            const QString path = QStringLiteral("Shoot %1/Card %2/C%3.MP4").arg(i / 5000).arg(i / 500).arg(i, 6, 10, QLatin1Char('0'));
            db::insert(db, Asset{id, libraryID, MediaKind::video, path, path.section(QLatin1Char('/'), -1), QStringLiteral("fp%1").arg(i), 1000 + i,
                                 now, AssetAvailability::online, now.addSecs(i), now, now, now, std::nullopt, SyncState::local});
            AssetMedia media{};
            media.assetID = id;
            media.width = i % 2 ? 3840 : 1920;
            media.codec = QStringLiteral("avc1");
            db::insert(db, media);
            AssetCapture capture{};
            capture.assetID = id;
            capture.cameraMake = QStringLiteral("Sony");
            capture.cameraModel = QStringLiteral("FX6");
            capture.capturedAt = now.addDays(-(i % 700));
            db::insert(db, capture);
            if (i % 3 == 0)
                db::insert(db, AssetTag{id, tags[i % 200], TagSource::manual, std::nullopt, now});
        }
    });

    // Each side writes into a table just made from the catalogue's own statement
    // for `asset_search`, dropped and made again before every timed write: the
    // same empty index on both sides. (Emptied with DELETE, an FTS5 table keeps
    // the deleted rows' segments, which the next inserts merge with.)
    const QString schema = pool->readSync(
        [](db::Connection& db) { return *db.fetchValue<QString>(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'asset_search'")); });
    const auto emptied = [&](const QString& table) {
        pool->writeSync([&](db::Connection& db) {
            db.execute(QStringLiteral("DROP TABLE IF EXISTS ") + table);
            db.execute(QString(schema).replace(QStringLiteral("TABLE asset_search"), QStringLiteral("TABLE ") + table));
        });
    };

    QElapsedTimer timer;
    timer.start();
    pool->writeSync([&](db::Connection& db) { SearchIndexer::reindex(db, libraryID); });
    const double firstMs = timer.nsecsElapsed() / 1e6;

    // The same rows, as the plain insert of already gathered texts.
    const auto rows = pool->readSync([](db::Connection& db) { return db.fetchAll(QStringLiteral("SELECT asset_uuid, content FROM asset_search")); });
    const auto plainInsert = [&] {
        pool->writeSync([&](db::Connection& db) {
            for (const auto& row : rows)
                db.execute(QStringLiteral("INSERT INTO plain (asset_uuid, content) VALUES (?, ?)"), {row.value(0), row.value(1)});
        });
    };
    // The plain insert's first run is left out too, as the re-index's is.
    emptied(QStringLiteral("plain"));
    plainInsert();

    // Rounds of like against like, alternating: the re-index and the plain insert,
    // each into its emptied table; then the re-index over existing rows.
    const double loadBefore = bench::loadAverage();
    std::vector<double> reindexMs, plainMs, againMs, ratios;
    for (int round = 0; round < rounds; ++round) {
        emptied(QStringLiteral("asset_search"));
        timer.restart();
        pool->writeSync([&](db::Connection& db) { SearchIndexer::reindex(db, libraryID); });
        reindexMs.push_back(timer.nsecsElapsed() / 1e6);

        emptied(QStringLiteral("plain"));
        timer.restart();
        plainInsert();
        plainMs.push_back(timer.nsecsElapsed() / 1e6);
        ratios.push_back(reindexMs.back() / plainMs.back());

        timer.restart();
        pool->writeSync([&](db::Connection& db) { SearchIndexer::reindex(db, libraryID); });
        againMs.push_back(timer.nsecsElapsed() / 1e6);
        std::printf("round %d: reindex %.1f ms, plain insert %.1f ms, ratio %.2f; reindex over existing rows %.1f ms\n", round + 1,
                    reindexMs.back(), plainMs.back(), ratios.back(), againMs.back());
    }
    using bench::median;
    const double worst = *std::max_element(ratios.begin(), ratios.end());
    std::printf("clips %d, medians of %d rounds (first reindex %.1f ms)\n"
                "reindex      %8.1f ms  %6.1f us/clip\nreindex again %7.1f ms  %6.1f us/clip (every row replaced)\n"
                "plain insert %8.1f ms  %6.1f us/clip\nratio %.2f (limit 3.00), worst round %.2f; load %.1f before, %.1f after\n",
                clips, rounds, firstMs, median(reindexMs), median(reindexMs) * 1000 / clips, median(againMs),
                median(againMs) * 1000 / clips, median(plainMs), median(plainMs) * 1000 / clips, median(ratios), worst, loadBefore, bench::loadAverage());
    return median(ratios) <= 3.0 ? 0 : 1;
}
