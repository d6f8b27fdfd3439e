// An unchanged rescan against the least a rescan must do, in this process: a walk of
// the same tree with opendir/readdir/fstatat, and a rescan of the library through an
// open catalogue, in alternating rounds (medians printed beside the machine's load; the
// machine may be busy). Peak memory is read from child processes, each a rescan of its
// own, against the same program rescanning an empty library. Targets, for 20,000 and
// 100,000 clips:
//   - the rescan takes at most 3x the plain walk;
//   - its peak memory grows by at most 1 KB per clip (over a rescan of an empty
//     library, and between the two sizes).
// One clip in a hundred has a sidecar that was imported already.
// Usage: bench_rescan [ROUNDS [FILE_COUNT...]]
#include "catalogue/AppDatabase.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "catalogue/SidecarStore.h"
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

struct SizeResult {
    int clips = 0;
    double walk = 0;
    double rescan = 0;
    qint64 rescanPeakKB = 0;
};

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

    bool met = true;
    std::vector<SizeResult> results;
    for (const int fileCount : sizes) {
        const QString root = work.filePath(QStringLiteral("Footage%1").arg(fileCount));
        const QString dataHome = work.filePath(QStringLiteral("data%1").arg(fileCount));
        std::printf("Generating %d clips below %s ...\n", fileCount, qPrintable(root));
        std::fflush(stdout);
        const QStringList clips = generate(root, fileCount);
        makeCatalogue(dataHome, root);
        const ChildRun first = runChild({QStringLiteral("--child-scan")}, dataHome);
        addSidecars(dataHome, clips);
        std::printf("  first scan: %lld added in %.2f s\n", static_cast<long long>(first.added), first.seconds);

        std::vector<double> walks, rescans, ratios;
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
        std::printf("  %-52s %8.0f bytes per clip (target <= 1024)\n\n", "peak memory growth over the empty library", perClip);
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
