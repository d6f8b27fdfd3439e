// Searching a generated catalogue of 100,000 clips (1% of them soft-deleted)
// as the grid does (match in one read, the newest 500 list items in a second),
// for free words, filters and both. Each query's match is judged against its
// floor: the cheapest single statement we know that returns the same set of
// ids on this catalogue (checked on every run), written out by hand below and
// timed in the same process, run for run beside the match. Targets: the match
// takes at most 2x its floor, and under 50 ms wherever the floor takes under
// 25 ms. Prints both medians, the ratio and the whole search with its fetch;
// exits 1 when a target is missed or a floor returns other ids.
//
//   bench_search [CLIPS] [RUNS]
//   BENCH_ONLY="sunset camera:sony" bench_search 100000 500   (one query, for a profiler)

#include "catalogue/AppDatabase.h"
#include "catalogue/RecordMappings.h"
#include "catalogue/SearchIndexer.h"
#include "platform/DateFormats.h"
#include "tags/SearchQuery.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace vt;

namespace {

const char* const kWords[] = {"beach", "sunset", "forest", "city", "crowd", "drone", "interview", "street", "market", "harbour",
                              "mountain", "river", "snow", "desert", "night", "traffic", "portrait", "kitchen", "office", "concert",
                              "wedding", "football", "bicycle", "train", "airport", "bridge", "castle", "garden", "rain", "fog",
                              "lake", "island", "village", "factory", "school", "museum", "church", "festival", "parade", "boat",
                              "horse", "dog", "cat", "bird", "coffee", "breakfast", "dance", "skate", "surf", "climb"};

struct Camera {
    const char* make;
    const char* model;
};
const Camera kCameras[] = {{"Sony", "ILME-FX6"}, {"Sony", "ILCE-7SM3"}, {"Canon", "EOS C70"}, {"Panasonic", "GH5"}, {"Blackmagic", "Pocket Cinema Camera 6K"}, {"DJI", "Mavic 3"}};
const qint64 kIsos[] = {100, 200, 400, 800, 1600, 3200, 6400, 12800};
const double kApertures[] = {1.4, 2.0, 2.8, 4.0, 5.6, 8.0};
const char* const kProfiles[] = {"S-Log3", "S-Log2", "HLG", "Rec.709", "Canon Log 2", "V-Log"};
const char* const kPlaces[] = {"Berlin", "Zürich", "New York", "Lisbon", "Tokyo", "Cape Town"};
const qint64 kWidths[] = {1280, 1920, 3840, 6144, 7680};

template <typename T, std::size_t N>
const T& pick(const T (&list)[N], std::mt19937& random)
{
    return list[random() % N];
}

using bench::median;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int clips = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
    QTemporaryDir home;
    // BENCH_KEEP=1 keeps the generated catalogue for a look with sqlite3.
    home.setAutoRemove(qEnvironmentVariableIsEmpty("BENCH_KEEP"));
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QLoggingCategory::setFilterRules(QStringLiteral("com.vellumtrove.*=false"));
    AppDatabase database(bench::catalogueFolderIn(home.path()));
    auto pool = database.pool;

    std::mt19937 random(20261212);
    const QUuid libraryID = QUuid::createUuid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    pool->writeSync([&](db::Connection& db) {
        db::insert(db, Library{libraryID, QStringLiteral("Bench"), QByteArray("b"), QStringLiteral("/bench"), std::nullopt, true, 1800,
                               std::nullopt, std::nullopt, now, now, std::nullopt, SyncState::local});
        QList<QUuid> tags;
        for (int t = 0; t < 200; ++t) {
            const QUuid id = QUuid::createUuid();
            const QString word = QString::fromUtf8(kWords[t % 50]);
            db::insert(db, Tag{id, QStringLiteral("%1-%2").arg(word).arg(t), TagKind::subject, t >= 50 ? std::optional(tags[t % 50]) : std::nullopt,
                               std::nullopt, 0, std::nullopt, false, now, now, std::nullopt, SyncState::local});
            db::insert(db, TagLocalization{id, QStringLiteral("en"), t < 50 ? word : QStringLiteral("%1 %2").arg(word).arg(t / 50)});
            tags.append(id);
        }
        for (int i = 0; i < clips; ++i) {
            const QUuid id = QUuid::createUuid();
            const QString path = QStringLiteral("Shoot %1/Card %2/C%3.MP4").arg(i / 5000).arg(i / 500).arg(i, 6, 10, QLatin1Char('0'));
            db::insert(db, Asset{id, libraryID, MediaKind::video, path, path.section(QLatin1Char('/'), -1), QStringLiteral("fp%1").arg(i), 1000 + i,
                                 now, AssetAvailability::online, now.addSecs(-int(random() % 5000000)), now, now, now,
                                 random() % 100 == 0 ? std::optional(now) : std::nullopt, SyncState::local});
            AssetMedia media{};
            media.assetID = id;
            media.width = pick(kWidths, random);
            media.durationSeconds = 1 + random() % 600;
            media.codec = QStringLiteral("avc1");
            db::insert(db, media);
            AssetCapture capture{};
            capture.assetID = id;
            const Camera& camera = pick(kCameras, random);
            capture.cameraMake = QString::fromUtf8(camera.make);
            capture.cameraModel = QString::fromUtf8(camera.model);
            capture.iso = pick(kIsos, random);
            capture.aperture = pick(kApertures, random);
            capture.colorProfile = QString::fromUtf8(pick(kProfiles, random));
            if (random() % 3)
                capture.locationName = QString::fromUtf8(pick(kPlaces, random));
            capture.capturedAt = now.addSecs(-qint64(random() % (1400 * 86400)));
            db::insert(db, capture);
            if (random() % 10 == 0)
                db::insert(db, AssetReview{id, int(random() % 5) + 1, QStringLiteral("%1 by the %2").arg(QString::fromUtf8(pick(kWords, random)), QString::fromUtf8(pick(kWords, random))), now});
            for (int k = int(random() % 3); k > 0; --k)
                db.execute(QStringLiteral("INSERT OR IGNORE INTO asset_tag (asset_id, tag_id, source, created_at) VALUES (?, ?, 'manual', ?)"),
                           db::args(id, tags[int(random() % 200)], now));
        }
        SearchIndexer::reindex(db, libraryID);
    });
    pool->withWriter([](db::Connection& db) { db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); });

    struct Result {
        QString text;
        double searchMs, matchMs, floorMs;
        qsizetype matched, listed;
        bool sameIds;
    };
    const SearchQuery::Calendar calendar = SearchQuery::Calendar::current();
    // The first and last instant of May 2024 in the user's time zone, as the date filter binds them.
    const auto may = SearchQuery::dateRange(u"2024-05", calendar).value();
    const QString mayStart = databaseDateText(may.first), mayEnd = databaseDateText(may.second);
    // The live-clip test of a statement that reads capture or media rows: every
    // such row belongs to a clip, and only the few soft-deleted clips are out.
    const QString live = QStringLiteral(" NOT IN (SELECT id FROM asset WHERE deleted_at IS NOT NULL)");
    // A clip id as the full-text table holds it, for statements that meet it there.
    // (On this freshly indexed catalogue every full-text row also has its clip's
    // rowid, but a floor must hold on any catalogue, so none joins by rowid.)
    const auto idText = [](const char* column) {
        const QString hex = QStringLiteral("hex(%1)").arg(QLatin1String(column));
        return QStringLiteral("substr(%1, 1, 8) || '-' || substr(%1, 9, 4) || '-' || substr(%1, 13, 4) || '-' || substr(%1, 17, 4) || '-' || "
                              "substr(%1, 21)")
            .arg(hex);
    };
    const QString match = QStringLiteral("SELECT asset_uuid FROM asset_search WHERE asset_search MATCH ?");
    struct Query {
        const char* text;
        QString floorSql;
        db::Arguments floorArguments;
    };
    const Query queries[] = {
        {"sunset", match, {QStringLiteral("\"sunset\"*")}},
        {"beach lisbon", match, {QStringLiteral("\"beach\"* AND \"lisbon\"*")}},
        {"interview -drone", match, {QStringLiteral("\"interview\"* NOT \"drone\"*")}},
        {"\"new york\" night", match, {QStringLiteral("\"new york\"* AND \"night\"*")}},
        {"iso:>3200", QStringLiteral("SELECT asset_id FROM asset_capture WHERE iso > ? AND asset_id") + live, db::args(qint64(3200))},
        {"camera:fx6 resolution:4k",
         QStringLiteral("SELECT c.asset_id FROM asset_capture c CROSS JOIN asset_media m ON m.asset_id = c.asset_id "
                        "WHERE (c.camera_model LIKE ? OR c.camera_make LIKE ?) AND m.width >= ? AND c.asset_id")
             + live,
         db::args(QStringLiteral("%fx6%"), QStringLiteral("%fx6%"), qint64(3400))},
        {"date:2024-05",
         QStringLiteral("SELECT a.id FROM asset_capture c CROSS JOIN asset a ON a.id = c.asset_id WHERE c.captured_at BETWEEN ? AND ? "
                        "AND a.deleted_at IS NULL UNION ALL SELECT a.id FROM asset a LEFT JOIN asset_capture c ON c.asset_id = a.id "
                        "WHERE a.first_seen_at BETWEEN ? AND ? AND a.deleted_at IS NULL AND c.captured_at IS NULL"),
         db::args(mayStart, mayEnd, mayStart, mayEnd)},
        {"sunset camera:sony",
         QStringLiteral("SELECT asset_id FROM asset_capture WHERE (camera_model LIKE ? OR camera_make LIKE ?) AND asset_id") + live
             + QStringLiteral(" AND ") + idText("asset_id") + QStringLiteral(" IN (") + match + QStringLiteral(")"),
         db::args(QStringLiteral("%sony%"), QStringLiteral("%sony%"), QStringLiteral("\"sunset\"*"))},
        {"city iso:<800 duration:<30s",
         QStringLiteral("SELECT c.asset_id FROM asset_capture c CROSS JOIN asset_media m ON m.asset_id = c.asset_id WHERE c.iso < ? "
                        "AND m.duration_sec < ? AND c.asset_id")
             + live + QStringLiteral(" AND ") + idText("c.asset_id") + QStringLiteral(" IN (") + match + QStringLiteral(")"),
         db::args(qint64(800), 30.0, QStringLiteral("\"city\"*"))},
        {"-beach",
         QStringLiteral("SELECT id FROM asset WHERE deleted_at IS NULL AND library_id = ? AND ") + idText("id") + QStringLiteral(" NOT IN (")
             + match + QStringLiteral(")"),
         db::args(libraryID, QStringLiteral("\"beach\"*"))},
        {"s", match, {QStringLiteral("\"s\"*")}},
    };
    std::vector<Result> results;
    bool allMet = true;
    // BENCH_ONLY="text" times that one query alone (for a profiler).
    const QByteArray only = qgetenv("BENCH_ONLY");
    for (const Query& q : queries) {
        if (!only.isEmpty() && only != q.text)
            continue;
        const SearchQuery query(QString::fromUtf8(q.text));
        std::vector<double> searchTimes, matchTimes, floorTimes;
        qsizetype matched = 0, listed = 0;
        bool sameIds = true;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            const QSet<QUuid> ids = pool->readSync([&](db::Connection& db) { return query.matchingAssetIDs(db, libraryID, calendar); });
            matchTimes.push_back(timer.nsecsElapsed() / 1e6);
            const auto items = pool->readSync([&](db::Connection& db) { return SearchQuery::fetchListItems(db, 500, libraryID, ids); });
            searchTimes.push_back(timer.nsecsElapsed() / 1e6);
            matched = ids.size();
            listed = items.size();

            // The floor collects its ids into a set, as the match does.
            timer.restart();
            const QSet<QUuid> floorIds = pool->readSync([&](db::Connection& db) {
                QSet<QUuid> set;
                db.forEachUuid(q.floorSql, q.floorArguments, [&](const std::optional<QUuid>& id) {
                    if (id)
                        set.insert(*id);
                });
                return set;
            });
            floorTimes.push_back(timer.nsecsElapsed() / 1e6);
            sameIds = sameIds && floorIds == ids;
        }
        const Result result{QString::fromUtf8(q.text), median(searchTimes), median(matchTimes), median(floorTimes), matched, listed, sameIds};
        allMet = allMet && result.sameIds && result.matchMs <= 2 * result.floorMs && (result.floorMs >= 25 || result.matchMs < 50);
        results.push_back(result);
    }

    if (!home.autoRemove())
        std::printf("catalogue %s\n", qPrintable(pool->path()));
    // The grid's own load of 500 list items without a search, for scale.
    std::vector<double> loadTimes;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        pool->readSync([&](db::Connection& db) { return SearchQuery::fetchListItems(db, 500, libraryID, std::nullopt); });
        loadTimes.push_back(timer.nsecsElapsed() / 1e6);
    }

    std::printf("clips %d, runs %d, medians in ms. match = the query's read (matchingAssetIDs); floor = the cheapest statement\n"
                "returning the same ids; search = match + the fetch of the newest 500 list items in a second read. Targets, on\n"
                "the match: at most 2x the floor, and under 50 ms where the floor is under 25 ms. Grid load of 500 items\n"
                "without a search: %.2f ms\n",
                clips, runs, median(loadTimes));
    std::printf("%-30s %8s %8s %6s %8s %8s %6s  %s\n", "query", "match", "floor", "ratio", "search", "matched", "listed", "verdict");
    for (const Result& r : results) {
        const bool met = r.sameIds && r.matchMs <= 2 * r.floorMs && (r.floorMs >= 25 || r.matchMs < 50);
        std::printf("%-30s %8.2f %8.2f %6.2f %8.2f %8lld %6lld  %s%s\n", qPrintable(r.text), r.matchMs, r.floorMs, r.matchMs / r.floorMs, r.searchMs,
                    static_cast<long long>(r.matched), static_cast<long long>(r.listed), met ? "ok" : "MISSED",
                    r.sameIds ? "" : " (the floor returned other ids)");
    }
    std::printf("targets: %s\n", allMet ? "all met" : "NOT all met");
    return allMet ? 0 : 1;
}
