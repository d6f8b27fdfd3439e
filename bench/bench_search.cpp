// Searching a generated catalogue of 100,000 clips as the grid does (match in
// one read, the newest 500 list items in a second), for free words, filters
// and both. Prints the median time of each query's match beside a bare FTS5
// MATCH of the same words (each a prefix phrase, all in one statement); for a
// query of filters only, beside the bare filter statement; and the whole
// search with its fetch. Exits 1 when a match takes more than three times its
// bare statement or 50 ms or more.
//
//   bench_search [CLIPS] [RUNS]
//   BENCH_ONLY="sunset camera:sony" bench_search 100000 500   (one query, for a profiler)

#include "catalogue/AppDatabase.h"
#include "catalogue/RecordMappings.h"
#include "catalogue/SearchIndexer.h"
#include "tags/SearchQuery.h"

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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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
    AppDatabase database;
    auto pool = database.writer;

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
                                 now, AssetAvailability::online, now.addSecs(-int(random() % 5000000)), now, now, now, std::nullopt, SyncState::local});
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
        double searchMs, matchMs, bareMs;
        qsizetype matched, listed;
        const char* bareKind;
    };
    const char* const queries[] = {"sunset", "beach lisbon", "interview -drone", "\"new york\" night", "iso:>3200", "camera:fx6 resolution:4k",
                                   "date:2024-05", "sunset camera:sony", "city iso:<800 duration:<30s", "-beach", "s"};
    std::vector<Result> results;
    bool allMet = true;
    const SearchQuery::Calendar calendar = SearchQuery::Calendar::current();
    // BENCH_ONLY="text" times that one query alone (for a profiler).
    const QByteArray only = qgetenv("BENCH_ONLY");
    for (const char* text : queries) {
        if (!only.isEmpty() && only != text)
            continue;
        const SearchQuery query(QString::fromUtf8(text));
        // The bare statement: the words as prefix phrases ANDed in one MATCH, or the filters' own statement.
        QString bareSql;
        db::Arguments bareArguments;
        const char* bareKind = "MATCH";
        if (!query.terms.isEmpty()) {
            QStringList phrases;
            for (const QString& term : query.terms)
                phrases.append(SearchQuery::ftsPattern(term));
            bareSql = QStringLiteral("SELECT asset_uuid FROM asset_search WHERE asset_search MATCH ?");
            bareArguments = {phrases.join(QStringLiteral(" AND "))};
        } else if (!query.filters.isEmpty() && query.excludedTerms.isEmpty()) {
            QList<SearchQuery::Clause> clauses;
            for (const auto& filter : query.filters)
                if (auto clause = SearchQuery::clause(filter, calendar)) {
                    clauses.append(*clause);
                    bareArguments.append(clause->arguments);
                }
            bareSql = SearchQuery::filterStatement(clauses);
            bareKind = "filter";
        } else {
            bareSql = QStringLiteral("SELECT asset_uuid FROM asset_search WHERE asset_search MATCH ?");
            bareArguments = {SearchQuery::ftsPattern(query.excludedTerms.value(0))};
            bareKind = "MATCH-";
        }
        std::vector<double> searchTimes, matchTimes, bareTimes;
        qsizetype matched = 0, listed = 0;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            const QSet<QUuid> ids = pool->readSync([&](db::Connection& db) { return query.matchingAssetIDs(db, libraryID, calendar); });
            matchTimes.push_back(timer.nsecsElapsed() / 1e6);
            const auto items = pool->readSync([&](db::Connection& db) { return SearchQuery::fetchListItems(db, 500, libraryID, ids); });
            searchTimes.push_back(timer.nsecsElapsed() / 1e6);
            matched = ids.size();
            listed = items.size();

            timer.restart();
            qsizetype rows = 0;
            pool->readSync([&](db::Connection& db) { db.forEachRow(bareSql, bareArguments, [&](const db::Row& row) { rows += !db::isNull(row.value(0)); }); });
            bareTimes.push_back(timer.nsecsElapsed() / 1e6);
        }
        const Result result{QString::fromUtf8(text), median(searchTimes), median(matchTimes), median(bareTimes), matched, listed, bareKind};
        allMet = allMet && result.matchMs < 50 && result.matchMs <= 3 * result.bareMs;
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

    std::printf("clips %d, runs %d, medians in ms. match = the query's read (matchingAssetIDs); search = match + the fetch of\n"
                "the newest 500 list items in a second read. The targets (under 50 ms, within 3x the bare statement) are\n"
                "checked on the match; the whole search is shown beside it. Grid load of 500 items without a search: %.2f ms\n",
                clips, runs, median(loadTimes));
    std::printf("%-30s %8s %8s %8s %6s %8s %6s  %s\n", "query", "match", "bare", "ratio", "search", "matched", "listed", "verdict");
    for (const Result& r : results) {
        const bool met = r.matchMs < 50 && r.matchMs <= 3 * r.bareMs;
        std::printf("%-30s %8.2f %8.2f %8.2f %6.1f %8lld %6lld  %s (bare %s)\n", qPrintable(r.text), r.matchMs, r.bareMs, r.matchMs / r.bareMs,
                    r.searchMs, static_cast<long long>(r.matched), static_cast<long long>(r.listed), met ? "ok" : "MISSED", r.bareKind);
    }
    std::printf("targets: under 50 ms and within 3x the bare statement: %s\n", allMet ? "all met" : "NOT all met");
    return allMet ? 0 : 1;
}
