// An unchanged rescan against the least a rescan must do, in this process: a walk of
// the same tree with opendir/readdir/fstatat, and a rescan of the library through an
// open catalogue, in alternating rounds (medians printed beside the machine's load; the
// machine may be busy). Peak memory is read from child processes, each a rescan of its
// own, against the same program rescanning an empty library. Targets, for 20,000 and
// 100,000 clips:
//   - the rescan takes at most 3x the plain walk;
//   - its peak memory grows by at most 1 KB per clip (over a rescan of an empty
//     library, and between the two sizes).
// One clip in a hundred has a sidecar that was imported already. The clips lie in one
// folder of the library, which is then renamed back and forth: each rescan after a rename
// finds every clip at a new path (read, matched by its content, and placed once the walk
// has ended), timed beside an unchanged rescan of the same clips (no target).
// Work on every clip: an unchanged rescan of 20,000 clips that all hold work (each
// rated here, so each has a sidecar and its record in the catalogue) beside the same
// library with none, in alternating rounds (the median of the rounds' ratios); target
// at most 1.1x.
// Usage: bench_rescan [ROUNDS [FILE_COUNT...]]
#include "catalogue/AppDatabase.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarWriter.h"
#include "platform/Coro.h"
#include "platform/SecurityScopedAccess.h"
#include "scanning/LibraryScanner.h"
#include "scanning/ScanThreads.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vt::bench::median;
using vt::bench::peakKilobytes;
using vt::bench::plainWalk;
using vt::bench::runScan;

// Child: scans the one library of the catalogue in $XDG_DATA_HOME.
int childScan()
{
    QLoggingCategory::setFilterRules(QStringLiteral("com.vellumtrove.*.info=false\ncom.vellumtrove.*.debug=false"));
    const vt::AppDatabase database(vt::bench::catalogueFolderIn(qEnvironmentVariable("XDG_DATA_HOME")));
    vt::ScanThreads threads;
    const vt::Library library = database.pool->readSync(
        [](vt::db::Connection& db) { return vt::db::fetchAll<vt::Library>(db, QStringLiteral("WHERE deleted_at IS NULL")).first(); });
    const vt::ScanSummary summary = vt::blockingWait(runScan(vt::LibraryScanner::create(database, threads), library));
    std::printf("%lld %lld %lld\n", static_cast<long long>(summary.added), static_cast<long long>(summary.unchanged),
                static_cast<long long>(peakKilobytes()));
    return 0;
}

struct ChildRun {
    double seconds = 0;
    qint64 added = 0;
    qint64 counted = 0; // unchanged clips
    qint64 peakKB = 0;
};

ChildRun runChild(const QStringList& arguments, const QString& dataHome)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    ChildRun run;
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || fields.size() != 3) {
        std::fprintf(stderr, "child %s failed\n", qPrintable(arguments.join(QLatin1Char(' '))));
        std::exit(1);
    }
    run.added = fields[0].toLongLong();
    run.counted = fields[1].toLongLong();
    run.peakKB = fields[2].toLongLong();
    return run;
}

// Small clips in the layout of camera cards: a rescan reads no content, so
// their size does not matter.
QStringList generate(const QString& root, int fileCount)
{
    QRandomGenerator random(20261212);
    QByteArray block(4096, Qt::Uninitialized);
    QSet<QString> made;
    QStringList clips;
    QDir().mkpath(root);
    const QStringList extensions{QStringLiteral("mov"), QStringLiteral("MP4"), QStringLiteral("mxf"), QStringLiteral("MTS")};
    for (int i = 0; i < fileCount; ++i) {
        const QString folder = vt::bench::cardFolder(root, i, made);
        const QString path = QStringLiteral("%1/C%2.%3").arg(folder).arg(i, 6, 10, QLatin1Char('0')).arg(extensions.at(i % extensions.size()));
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(block.left(1024 + random.bounded(3072))) < 0) {
            std::perror("write");
            std::exit(1);
        }
        clips.append(path);
        if (i % 10 == 0) {
            QFile xml(QStringLiteral("%1/C%2M01.XML").arg(folder).arg(i, 6, 10, QLatin1Char('0')));
            xml.open(QIODevice::WriteOnly);
            xml.write("<NonRealTimeMeta/>");
        }
    }
    return clips;
}

// A catalogue in `dataHome` with one library at `root`.
void makeCatalogue(const QString& dataHome, const QString& root)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    const vt::AppDatabase database(vt::bench::catalogueFolderIn(dataHome));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const vt::Library library{QUuid::createUuid(), QStringLiteral("Footage"), vt::SecurityScopedAccess::makeBookmark(root), root,
                              std::nullopt, true, 1800, std::nullopt, std::nullopt, now, now, std::nullopt, vt::SyncState::local};
    database.pool->writeSync([&](vt::db::Connection& db) { vt::LibraryRepository::addLibrary(db, library, std::nullopt); });
}

// Sidecars beside one clip in a hundred, older than the clips' rows (imported already).
void addSidecars(const QString& dataHome, const QStringList& clips)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    const vt::AppDatabase database(vt::bench::catalogueFolderIn(dataHome));
    const QList<vt::Asset> assets = database.pool->readSync(
        [](vt::db::Connection& db) { return vt::db::fetchAll<vt::Asset>(db, QStringLiteral("WHERE deleted_at IS NULL")); });
    QHash<QString, vt::Asset> byName;
    for (const vt::Asset& asset : assets)
        byName.insert(asset.filename, asset);
    const vt::SidecarStore store;
    for (qsizetype i = 0; i < clips.size(); i += 100) {
        const vt::Asset asset = byName.value(QFileInfo(clips[i]).fileName());
        vt::SidecarDocument document;
        document.updatedAt = QDateTime(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc());
        document.fingerprint = asset.fingerprint;
        document.filename = asset.filename;
        document.rating = 3;
        store.write(document, clips[i]);
        const QByteArray sidecar = QFile::encodeName(vt::SidecarStore::sidecarPath(clips[i]));
        const struct timespec old[2] = {{1577836800, 0}, {1577836800, 0}};
        ::utimensat(AT_FDCWD, sidecar.constData(), old, 0);
    }
}

// Work on every clip ------------------------------------------------------------------

// One rescan: its counts, the sidecars it read in full and those it found behind.
struct WorkedScan {
    vt::ScanSummary summary;
    qint64 sidecarsRead = 0;
    qsizetype sidecarsBehind = 0;
    double seconds = 0;
};

// A library of `fileCount` generated clips below `root`, catalogued in `dataHome`;
// with `worked`, every clip is then rated, which writes its sidecar and records it.
struct WorkLibrary {
    vt::AppDatabase database;
    vt::Library library;
};

WorkLibrary makeWorkLibrary(const QString& root, const QString& dataHome, int fileCount, bool worked, vt::ScanThreads& threads)
{
    generate(root, fileCount);
    makeCatalogue(dataHome, root);
    WorkLibrary made{vt::AppDatabase(vt::bench::catalogueFolderIn(dataHome)), {}};
    made.library = made.database.pool->readSync(
        [](vt::db::Connection& db) { return vt::db::fetchAll<vt::Library>(db, QStringLiteral("WHERE deleted_at IS NULL")).first(); });
    const vt::ScanSummary first = vt::blockingWait(runScan(vt::LibraryScanner::create(made.database, threads), made.library));
    if (first.added != fileCount) {
        std::printf("the first scan catalogued %lld of %d clips\n", static_cast<long long>(first.added), fileCount);
        std::exit(1);
    }
    if (!worked)
        return made;
    const QList<QUuid> ids = made.database.pool->readSync([](vt::db::Connection& db) {
        QList<QUuid> all;
        for (const vt::Asset& asset : vt::db::fetchAll<vt::Asset>(db, QStringLiteral("WHERE deleted_at IS NULL")))
            all.append(asset.id);
        return all;
    });
    const vt::LibraryRepository edits(made.database, std::make_shared<vt::SidecarWriter>());
    QElapsedTimer rating;
    rating.start();
    const vt::SidecarOutcome outcome = vt::blockingWait(edits.setRating(3, ids));
    if (!outcome.succeeded()) {
        std::printf("rating the clips failed: %s\n", qUtf8Printable(vt::describe(outcome.failure)));
        std::exit(1);
    }
    const qint64 records = made.database.pool->readSync(
        [](vt::db::Connection& db) { return db.fetchValue<qint64>(QStringLiteral("SELECT count(*) FROM asset_sidecar")).value_or(0); });
    std::printf("  rated %lld clips (sidecars written and recorded: %lld) in %.1f s\n", static_cast<long long>(ids.size()),
                static_cast<long long>(records), double(rating.elapsed()) / 1e3);
    if (records != fileCount) {
        std::printf("not every clip has a sidecar record\n");
        std::exit(1);
    }
    return made;
}

// The unchanged rescan of a library whose clips all hold work against the same
// library (the same tree, in a folder of its own) where none does, in alternating
// rounds, each with a scanner of its own on an open catalogue. A rescan of the worked
// library that reads or writes a sidecar is no unchanged rescan and ends the run.
// Returns whether the target (at most 1.1x) is met.
bool rescanWithWorkOnEveryClip(const QString& workFolder, int fileCount, int rounds)
{
    std::printf("Work on every clip: %d clips, each rated, beside the same library with none\n", fileCount);
    std::fflush(stdout);
    vt::ScanThreads threads;
    const QString plainRoot = workFolder + QStringLiteral("/NoWork%1").arg(fileCount);
    const QString workedRoot = workFolder + QStringLiteral("/Worked%1").arg(fileCount);
    const WorkLibrary plain = makeWorkLibrary(plainRoot, workFolder + QStringLiteral("/nowork-data%1").arg(fileCount), fileCount, false, threads);
    const WorkLibrary worked = makeWorkLibrary(workedRoot, workFolder + QStringLiteral("/worked-data%1").arg(fileCount), fileCount, true, threads);

    const auto rescan = [&](const WorkLibrary& side) {
        WorkedScan result;
        vt::LibraryScanner::Options options;
        options.onSidecarRead = [&result](const vt::Asset&) { ++result.sidecarsRead; };
        const std::shared_ptr<vt::LibraryScanner> scanner = vt::LibraryScanner::create(side.database, threads, options);
        QElapsedTimer timer;
        timer.start();
        result.summary = vt::blockingWait(runScan(scanner, side.library));
        result.seconds = double(timer.nsecsElapsed()) / 1e9;
        result.sidecarsBehind = scanner->sidecarsBehind().size();
        if (result.summary.unchanged != fileCount || result.summary.added != 0) {
            std::printf("unexpected rescan summary\n");
            std::exit(1);
        }
        return result;
    };
    // Once each before timing: both find the tree and the catalogue in the page cache.
    rescan(plain);
    rescan(worked);
    std::vector<double> plainTimes, workedTimes, ratios;
    for (int round = 0; round < rounds; ++round) {
        // Alternating which goes first, so that neither always meets the other's leftovers.
        WorkedScan none, all;
        if (round % 2 == 0) {
            none = rescan(plain);
            all = rescan(worked);
        } else {
            all = rescan(worked);
            none = rescan(plain);
        }
        if (all.sidecarsRead != 0 || all.sidecarsBehind != 0) {
            std::printf("an unchanged rescan read %lld sidecars and found %lld behind\n", static_cast<long long>(all.sidecarsRead),
                        static_cast<long long>(all.sidecarsBehind));
            std::exit(1);
        }
        plainTimes.push_back(none.seconds);
        workedTimes.push_back(all.seconds);
        ratios.push_back(all.seconds / none.seconds);
        std::printf("  round %d: no work %.3f s, work on every clip %.3f s, %.2fx (load %.1f)\n", round + 1, none.seconds, all.seconds,
                    all.seconds / none.seconds, vt::bench::loadAverage());
        std::fflush(stdout);
    }
    // The ratio is the median of the rounds' own: each round's two rescans met the
    // same load.
    const double ratio = median(ratios);
    std::printf("\n%d clips, medians of %d rounds (load %.1f)\n", fileCount, rounds, vt::bench::loadAverage());
    std::printf("  %-52s %8.3f s\n", "unchanged rescan, no clip holds work", median(plainTimes));
    std::printf("  %-52s %8.3f s   %.2fx (target <= 1.1x); rounds %.2fx to %.2fx\n\n", "unchanged rescan, every clip holds work",
                median(workedTimes), ratio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    return ratio <= 1.1;
}

struct SizeResult {
    int clips = 0;
    double walk = 0;
    double rescan = 0;
    qint64 rescanPeakKB = 0;
};

// The one folder below the root that holds every clip, under the name it has in
// even rounds of renames and under the other one.
const QString shootFolder = QStringLiteral("Shoot");
const QString renamedShootFolder = QStringLiteral("Shoot (renamed)");

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--child-scan"))
        return childScan();

    QLoggingCategory::setFilterRules(QStringLiteral("com.vellumtrove.*.info=false\ncom.vellumtrove.*.debug=false"));
    const int rounds = args.isEmpty() ? 5 : std::max(1, args.first().toInt());
    std::vector<int> sizes;
    for (qsizetype i = 1; i < args.size(); ++i)
        sizes.push_back(std::max(1, args[i].toInt()));
    if (sizes.empty())
        sizes = {20000, 100000};

    QTemporaryDir work;
    if (!work.isValid())
        return 1;

    // The floor of memory: the same program rescanning an empty library.
    const QString emptyRoot = work.filePath(QStringLiteral("Empty"));
    QDir().mkpath(emptyRoot);
    const QString emptyData = work.filePath(QStringLiteral("empty-data"));
    makeCatalogue(emptyData, emptyRoot);
    std::vector<qint64> emptyPeaks;
    for (int round = 0; round < rounds; ++round)
        emptyPeaks.push_back(runChild({QStringLiteral("--child-scan")}, emptyData).peakKB);
    const qint64 emptyPeakKB = median(emptyPeaks);

    bool met = rescanWithWorkOnEveryClip(work.path(), 20000, rounds);
    std::vector<SizeResult> results;
    for (const int fileCount : sizes) {
        const QString root = work.filePath(QStringLiteral("Footage%1").arg(fileCount));
        const QString dataHome = work.filePath(QStringLiteral("data%1").arg(fileCount));
        std::printf("Generating %d clips below %s ...\n", fileCount, qPrintable(root));
        std::fflush(stdout);
        const QStringList clips = generate(root + QLatin1Char('/') + shootFolder, fileCount);
        makeCatalogue(dataHome, root);
        const ChildRun first = runChild({QStringLiteral("--child-scan")}, dataHome);
        addSidecars(dataHome, clips);
        std::printf("  first scan: %lld added in %.2f s\n", static_cast<long long>(first.added), first.seconds);

        std::vector<double> walks, rescans, ratios;
        double renameSeconds = 0;
        double unchangedBesideRename = 0;
        std::vector<qint64> rescanPeaks;
        {
            qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
            const vt::AppDatabase database(vt::bench::catalogueFolderIn(dataHome));
            const vt::Library library = database.pool->readSync([](vt::db::Connection& db) {
                return vt::db::fetchAll<vt::Library>(db, QStringLiteral("WHERE deleted_at IS NULL")).first();
            });
            const QByteArray nativeRoot = QFile::encodeName(root);
            vt::ScanThreads threads;
            // Once each before timing: both find the tree and the catalogue in the page cache.
            plainWalk(nativeRoot);
            vt::blockingWait(runScan(vt::LibraryScanner::create(database, threads), library));
            for (int round = 0; round < rounds; ++round) {
                qint64 entries = 0;
                const double walk = vt::bench::milliseconds([&] { entries = plainWalk(nativeRoot); }) / 1000.0;
                vt::ScanSummary summary;
                const double rescan = vt::bench::milliseconds([&] {
                                          summary = vt::blockingWait(runScan(vt::LibraryScanner::create(database, threads), library));
                                      })
                                      / 1000.0;
                walks.push_back(walk);
                rescans.push_back(rescan);
                ratios.push_back(rescan / walk);
                std::printf("  round %d: walk %.3f s (%lld entries), rescan %.3f s (%lld unchanged), %.2fx (load %.1f)\n", round + 1,
                            walk, static_cast<long long>(entries), rescan, static_cast<long long>(summary.unchanged), rescan / walk,
                            vt::bench::loadAverage());
                std::fflush(stdout);
                if (summary.unchanged != fileCount || summary.added != 0) {
                    std::printf("unexpected rescan summary\n");
                    return 1;
                }
            }

            // The folder of every clip renamed, and rescanned, then rescanned unchanged.
            std::vector<double> renamed, unchangedAfter;
            for (int round = 0; round < rounds; ++round) {
                const QString from = round % 2 == 0 ? shootFolder : renamedShootFolder;
                const QString to = round % 2 == 0 ? renamedShootFolder : shootFolder;
                if (!QDir(root).rename(from, to)) {
                    std::printf("could not rename %s\n", qPrintable(from));
                    return 1;
                }
                vt::ScanSummary moved, unchanged;
                const double rename = vt::bench::milliseconds([&] {
                                          moved = vt::blockingWait(runScan(vt::LibraryScanner::create(database, threads), library));
                                      })
                                      / 1000.0;
                const double rescan = vt::bench::milliseconds([&] {
                                          unchanged = vt::blockingWait(runScan(vt::LibraryScanner::create(database, threads), library));
                                      })
                                      / 1000.0;
                renamed.push_back(rename);
                unchangedAfter.push_back(rescan);
                std::printf("  rename round %d: rescan after the rename %.3f s (%lld relocated), unchanged rescan %.3f s (load %.1f)\n",
                            round + 1, rename, static_cast<long long>(moved.relocated), rescan, vt::bench::loadAverage());
                std::fflush(stdout);
                if (moved.relocated != fileCount || moved.added != 0 || moved.markedMissing != 0 || unchanged.unchanged != fileCount) {
                    std::printf("unexpected rescan summary after the rename\n");
                    return 1;
                }
            }
            renameSeconds = median(renamed);
            unchangedBesideRename = median(unchangedAfter);
        }
        for (int round = 0; round < rounds; ++round)
            rescanPeaks.push_back(runChild({QStringLiteral("--child-scan")}, dataHome).peakKB);
        SizeResult result{fileCount, median(walks), median(rescans), median(rescanPeaks)};
        const double ratio = result.rescan / result.walk;
        const double perClip = double(result.rescanPeakKB - emptyPeakKB) * 1024.0 / fileCount;
        std::printf("\n%d clips, medians of %d rounds (the machine is shared: single rounds vary; load %.1f)\n", fileCount, rounds,
                    vt::bench::loadAverage());
        std::printf("  %-52s %8.3f s\n", "plain walk, opendir/readdir/fstatat (this process)", result.walk);
        std::printf("  %-52s %8.3f s   %.2fx the walk (target <= 3x); rounds %.2fx to %.2fx\n", "unchanged rescan (this process)",
                    result.rescan, ratio, *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
        std::printf("  %-52s %8lld KB beside an empty library's rescan %lld KB\n", "rescan peak memory (VmHWM of a rescan process)",
                    static_cast<long long>(result.rescanPeakKB), static_cast<long long>(emptyPeakKB));
        std::printf("  %-52s %8.0f bytes per clip (target <= 1024)\n", "peak memory growth over the empty library", perClip);
        std::printf("  %-52s %8.3f s   %.2fx an unchanged rescan of them, %.3f s (no target)\n\n",
                    "rescan after a rename of the clips' folder", renameSeconds, renameSeconds / unchangedBesideRename,
                    unchangedBesideRename);
        met = met && ratio <= 3.0 && perClip <= 1024.0;
        results.push_back(result);
    }
    if (results.size() >= 2) {
        const SizeResult& small = results.front();
        const SizeResult& large = results.back();
        const double slope = double(large.rescanPeakKB - small.rescanPeakKB) * 1024.0 / double(large.clips - small.clips);
        std::printf("peak memory growth from %d to %d clips: %.0f bytes per clip (target <= 1024)\n", small.clips, large.clips, slope);
        met = met && slope <= 1024.0;
    }
    std::printf("rescan targets %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
