// The grid's clip list on a generated catalogue of 100,000 clips in one
// library: the ordered ids of the library (the live form's read), one page of
// 300 list items read by id, and the time from a one-clip commit to the
// delivery of the live id list. Each is printed beside what it replaces: the
// list that read every row it returned (at a limit that covers the whole
// library), and its first page of 300. Exits 1 when the delivery takes
// 100 ms or more. The machine's load average is printed with the figures, and
// the processor time the process spent on each delivery beside its wall
// time: on a busy machine the wall time is mostly the wait for a processor.
//
//   bench_clip_list [CLIPS] [RUNS]

#include "catalogue/AppDatabase.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "tags/ClipList.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

using namespace vt;

namespace {

using bench::median;
using bench::milliseconds;

Asset clip(const QUuid& libraryID, int index, const QDateTime& added)
{
    const QString path = QStringLiteral("Shoot %1/Card %2/C%3.MP4").arg(index / 5000).arg(index / 500).arg(index, 6, 10, QLatin1Char('0'));
    return Asset{QUuid::createUuid(), libraryID, MediaKind::video, path, path.section(QLatin1Char('/'), -1), QStringLiteral("fp%1").arg(index), 1000 + index,
                 added, AssetAvailability::online, added, added, added, added, std::nullopt, SyncState::local};
}

/// Processor time of every thread of the process, in milliseconds.
double processMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray("unknown");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int clips = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QLoggingCategory::setFilterRules(QStringLiteral("com.vellumtrove.*=false"));
    AppDatabase database(bench::catalogueFolderIn(home.path()));
    auto pool = database.pool;

    std::mt19937 random(20261213);
    const QUuid libraryID = QUuid::createUuid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    pool->writeSync([&](db::Connection& db) {
        db::insert(db, Library{libraryID, QStringLiteral("Bench"), QByteArray("b"), QStringLiteral("/bench"), std::nullopt, true, 1800, std::nullopt,
                               std::nullopt, now, now, std::nullopt, SyncState::local});
        for (int i = 0; i < clips; ++i) {
            // Scans add clips in batches: many share an added_at.
            const Asset asset = clip(libraryID, i, now.addSecs(-qint64(random() % 50000)));
            db::insert(db, asset);
            AssetMedia media{};
            media.assetID = asset.id;
            media.width = 3840;
            media.durationSeconds = 1 + random() % 600;
            media.codec = QStringLiteral("avc1");
            db::insert(db, media);
            AssetCapture capture{};
            capture.assetID = asset.id;
            capture.cameraMake = QStringLiteral("Sony");
            capture.cameraModel = QStringLiteral("ILME-FX6");
            capture.colorProfile = QStringLiteral("S-Log3");
            capture.capturedAt = asset.addedAt;
            db::insert(db, capture);
            if (random() % 10 == 0)
                db::insert(db, AssetReview{asset.id, int(random() % 5) + 1, QStringLiteral("notes"), now});
        }
    });
    pool->withWriter([](db::Connection& db) { db.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); });
    const ClipListScope scope = ClipListScope::library(libraryID);

    // The ordered ids, and the list that read every row.
    std::vector<double> idTimes, fullTimes, pageTimes, firstPageTimes;
    QList<QUuid> ids;
    for (int run = 0; run < runs; ++run) {
        idTimes.push_back(milliseconds([&] { ids = pool->readSync([&](db::Connection& db) { return ClipList::ids(db, scope); }); }));
        const QList<QUuid> page = ClipList::page(ids, run % std::max<qsizetype>(1, ids.size() / ClipList::pageSize));
        pageTimes.push_back(milliseconds([&] { pool->readSync([&](db::Connection& db) { return ClipList::items(db, page); }); }));
        firstPageTimes.push_back(milliseconds([&] { pool->readSync([&](db::Connection& db) { return LibraryRepository::assets(db, libraryID, ClipList::pageSize); }); }));
    }
    for (int run = 0; run < std::min(runs, 5); ++run)
        fullTimes.push_back(milliseconds([&] { pool->readSync([&](db::Connection& db) { return LibraryRepository::assets(db, libraryID, clips); }); }));

    // The live id list: from the commit of a one-clip write to the delivery of the new list.
    std::vector<double> deliveryTimes, deliveryProcessorTimes;
    double processorAtCommit = 0;
    QEventLoop loop;
    qsizetype expected = ids.size();
    QElapsedTimer sinceCommit;
    bool failed = false;
    auto observation = ClipList::observeIDs(
        database, scope,
        [&](const QList<QUuid>& delivered) {
            if (delivered.size() != expected)
                return;
            if (sinceCommit.isValid()) {
                deliveryTimes.push_back(sinceCommit.nsecsElapsed() / 1e6);
                deliveryProcessorTimes.push_back(processMilliseconds() - processorAtCommit);
            }
            loop.quit();
        },
        [&](std::exception_ptr) {
            failed = true;
            loop.quit();
        });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    giveUp.start(10000);
    loop.exec(); // the first result
    std::vector<double> writeTimes;
    for (int run = 0; run < runs && !failed; ++run) {
        ++expected;
        writeTimes.push_back(milliseconds(
            [&] { pool->writeSync([&](db::Connection& db) { db::insert(db, clip(libraryID, clips + run, QDateTime::currentDateTimeUtc())); }); }));
        sinceCommit.start();
        processorAtCommit = processMilliseconds();
        giveUp.start(10000);
        loop.exec();
    }
    if (failed || deliveryTimes.size() != std::size_t(runs)) {
        std::printf("the live id list failed or missed a commit\n");
        return 1;
    }

    const double delivery = median(deliveryTimes);
    const double worst = *std::max_element(deliveryTimes.begin(), deliveryTimes.end());
    std::printf("clips %d in one library, runs %d, medians in ms, load average %s\n", clips, runs, loadAverage().constData());
    std::printf("%-44s %10s %10s\n", "", "ours", "reference");
    std::printf("%-44s %10.2f %10.2f  (every row of the library as list items)\n", "ordered ids of the library", median(idTimes), median(fullTimes));
    std::printf("%-44s %10.2f %10.2f  (the first 300 by limit, joined)\n", "one page of 300 items by id", median(pageTimes), median(firstPageTimes));
    std::printf("%-44s %10.2f %10.2f  (target; worst run %.2f; processor time %.2f, worst %.2f; the write itself %.2f)\n",
                "live id list delivered after a one-clip commit", delivery, 100.0, worst, median(deliveryProcessorTimes),
                *std::max_element(deliveryProcessorTimes.begin(), deliveryProcessorTimes.end()), median(writeTimes));
    return delivery < 100 ? 0 : 1;
}
