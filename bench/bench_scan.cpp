// Library scan speed on a generated tree of clips (mixed sizes, nested folders, some
// non-media files), against the bare cost of the work a first scan cannot avoid.
// Target: the first scan into a fresh catalogue takes at most 1.25x a floor that walks
// the tree and reads and hashes the same fingerprint slices, in process, on as many
// threads as the scan fingerprints with. The two run interleaved (floor, scan, floor,
// scan, ...), every page cached (the work of a first scan on footage the kernel has
// read, its processor and system-call time), and the load average is printed beside
// them: the machine may be shared. Processor time is printed for each.
// A cold pair (the clips' pages dropped from the page cache before each) is printed too,
// not judged: it measures the disk more than the scan. The unchanged rescan is printed
// beside the plain walk in process (bench_rescan judges whole processes).
// The process runs with the application's allocator settings, as the application does.
// Peak memory (VmHWM) is printed too. Usage: bench_scan [FILE_COUNT] [ROUNDS]
#include "catalogue/AppDatabase.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "platform/Coro.h"
#include "platform/MemoryArenas.h"
#include "platform/SecurityScopedAccess.h"
#include "scanning/ClipFingerprint.h"
#include "scanning/LibraryScanner.h"
#include "scanning/MediaFileRules.h"
#include "scanning/ScanThreads.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QThread>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vt::bench::plainWalk;
using vt::bench::runScan;
using Clock = std::chrono::steady_clock;
constexpr qint64 slice = vt::ClipFingerprint::sampleSize;

double secondsOf(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double bestOf(int rounds, const std::function<void()>& work)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i)
        best = std::min(best, secondsOf(work));
    return best;
}

QByteArray procStatus(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return "?";
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed();
    return "?";
}

// Drops the clips' pages from the page cache (written back first), so that
// the next pass reads them from the disk. False when a file would not go.
bool evictFromPageCache(const QStringList& clips)
{
    ::sync();
    bool all = true;
    for (const QString& path : clips) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
            all = false;
        if (fd >= 0)
            ::close(fd);
    }
    return all;
}

// Writes `size` bytes of random content, or for large files only the three
// regions a fingerprint reads (the rest stays a hole), so 20,000 files stay
// within a few gigabytes.
void writeFile(const QString& path, qint64 size, QRandomGenerator& random, QByteArray& block)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror("open");
        std::exit(1);
    }
    auto put = [&](qint64 offset, qint64 count) {
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        if (::pwrite(fd, block.constData(), size_t(count), off_t(offset)) != count) {
            std::perror("pwrite");
            std::exit(1);
        }
    };
    if (size <= vt::ClipFingerprint::wholeFileLimit) {
        for (qint64 offset = 0; offset < size; offset += slice)
            put(offset, std::min(slice, size - offset));
    } else {
        if (::ftruncate(fd, off_t(size)) != 0) {
            std::perror("ftruncate");
            std::exit(1);
        }
        for (const qint64 offset : {qint64(0), size / 2, size - slice})
            put(offset, slice);
    }
    ::close(fd);
}

struct Tree {
    QString root;
    QStringList clips; // absolute paths, in no particular order
    qint64 bytes = 0;  // logical size of the clips
};

Tree generate(const QString& root, int fileCount)
{
    Tree tree{root, {}, 0};
    QRandomGenerator random(20260814);
    QByteArray block(slice, Qt::Uninitialized);
    QSet<QString> made;
    const QStringList extensions{QStringLiteral("mov"), QStringLiteral("MP4"), QStringLiteral("mxf"), QStringLiteral("MTS"), QStringLiteral("braw")};
    for (int i = 0; i < fileCount; ++i) {
        // Camera XML beside some clips.
        const QString folder = vt::bench::cardFolder(root, i, made);
        const int kind = random.bounded(100);
        qint64 size;
        if (kind < 70)
            size = 1024 + random.bounded(63 * 1024); // small proxies and snippets
        else if (kind < 90)
            size = 64 * 1024 + random.bounded(704 * 1024); // up to the whole-file limit
        else
            size = qint64(2'000'000) + qint64(random.bounded(98'000'000)); // camera originals
        const QString path = QStringLiteral("%1/C%2.%3").arg(folder).arg(i, 5, 10, QLatin1Char('0')).arg(extensions.at(i % extensions.size()));
        writeFile(path, size, random, block);
        tree.clips.append(path);
        tree.bytes += size;
        if (i % 10 == 0) {
            QFile xml(QStringLiteral("%1/C%2M01.XML").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
            xml.open(QIODevice::WriteOnly);
            xml.write("<NonRealTimeMeta/>");
        }
    }
    return tree;
}

// Processor time of this process so far (every thread, user and system), in seconds.
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The clips below `folder` as a plain walk finds them: names from the listing, no stat,
// hidden entries skipped, files kept by their extension.
void collectClips(const std::string& folder, std::vector<std::string>& clips)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> subfolders;
    while (const dirent* item = ::readdir(dir)) {
        if (item->d_name[0] == '.')
            continue;
        std::string path = folder + '/' + item->d_name;
        if (item->d_type == DT_DIR) {
            subfolders.push_back(std::move(path));
        } else if (item->d_type == DT_REG) {
            const char* dot = std::strrchr(item->d_name, '.');
            if (dot && vt::MediaFileRules::mediaExtensions().contains(QString::fromLatin1(dot + 1).toLower()))
                clips.push_back(std::move(path));
        }
    }
    ::closedir(dir);
    for (const std::string& sub : subfolders)
        collectClips(sub, clips);
}

// The least a first scan must do: walk the tree, then on `threads` threads open each
// clip, learn its size, read the fingerprint's slices (the whole file up to three
// slices) into a buffer the thread keeps, close it and hash the size and the slices
// with the fingerprint's SHA-256. Returns the clips read.
qint64 floorPass(const QString& root, int threads)
{
    std::vector<std::string> clips;
    collectClips(QFile::encodeName(root).toStdString(), clips);
    std::atomic<size_t> next{0};
    auto work = [&] {
        std::vector<char> buffer(sizeof(qint64) + static_cast<size_t>(vt::ClipFingerprint::wholeFileLimit));
        for (size_t i = next++; i < clips.size(); i = next++) {
            const int fd = ::open(clips[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat info {};
            ::fstat(fd, &info);
            const qint64 size = info.st_size;
            const qint64 sizeLittleEndian = qToLittleEndian(size);
            std::memcpy(buffer.data(), &sizeLittleEndian, sizeof size);
            qint64 filled = sizeof size;
            auto take = [&](qint64 offset) {
                const ssize_t got = ::pread(fd, buffer.data() + filled, size_t(slice), off_t(offset));
                if (got > 0)
                    filled += got;
            };
            if (size <= vt::ClipFingerprint::wholeFileLimit) {
                for (qint64 offset = 0; offset < size; offset += slice)
                    take(offset);
            } else {
                take(0);
                take(size / 2);
                take(size - slice);
            }
            ::close(fd);
            vt::ClipFingerprint::sha256(QByteArrayView(buffer.data(), filled));
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back(work);
    for (std::thread& worker : workers)
        worker.join();
    return qint64(clips.size());
}

void printSummary(const char* label, const vt::ScanSummary& s)
{
    std::printf("  %-10s added %lld, relocated %lld, updated %lld, missing %lld, unreadable %lld, unchanged %lld\n", label,
                static_cast<long long>(s.added), static_cast<long long>(s.relocated), static_cast<long long>(s.updated),
                static_cast<long long>(s.markedMissing), static_cast<long long>(s.unreadable), static_cast<long long>(s.unchanged));
}

} // namespace

int main(int argc, char** argv)
{
    // As the application does: the scan is measured with its allocator settings.
    vt::platform::limitMemoryArenas();
    QCoreApplication app(argc, argv);
    vt::ScanThreads scanThreads;
    QLoggingCategory::setFilterRules(QStringLiteral("com.vellumtrove.*.info=false\ncom.vellumtrove.*.debug=false"));
    const int fileCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath(QStringLiteral("data"))));
    const QString root = work.filePath(QStringLiteral("Footage"));

    std::printf("Generating %d clips below %s ...\n", fileCount, qPrintable(root));
    Tree tree;
    const double generating = secondsOf([&] { tree = generate(root, fileCount); });
    std::printf("  %.1f s, %.1f GB of clips (logical size)\n", generating, double(tree.bytes) / 1e9);
    const QByteArray baselineMemory = procStatus("VmHWM:");

    // The scan fingerprints on one thread per core; the floor reads on as many.
    const int threads = std::max(1, QThread::idealThreadCount());
    qint64 walked = 0;
    const double walk = bestOf(3, [&] { walked = plainWalk(QFile::encodeName(root)); });

    vt::Library library{QUuid::createUuid(), QStringLiteral("Footage"), vt::SecurityScopedAccess::makeBookmark(root), root,
                        std::nullopt, true, 1800, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc(),
                        QDateTime::currentDateTimeUtc(), std::nullopt, vt::SyncState::local};
    // A fresh catalogue of its own for each first scan.
    const auto freshCatalogue = [&](const QString& name) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath(name)));
        vt::AppDatabase database(vt::bench::catalogueFolderIn(work.filePath(name)));
        database.pool->writeSync([&](vt::db::Connection& db) { vt::LibraryRepository::addLibrary(db, library, std::nullopt); });
        return database;
    };
    struct Timed {
        double seconds = 0;
        double cpu = 0;
    };
    const auto timed = [](const std::function<void()>& step) {
        const double cpuBefore = processorSeconds();
        const double seconds = secondsOf(step);
        return Timed{seconds, processorSeconds() - cpuBefore};
    };

    // Cold: the floor, then the first scan, each after the clips left the page cache.
    const bool evicted = evictFromPageCache(tree.clips);
    const Timed coldFloor = timed([&] { floorPass(root, threads); });
    std::optional<vt::AppDatabase> coldDatabase = freshCatalogue(QStringLiteral("cold"));
    evictFromPageCache(tree.clips);
    vt::ScanSummary coldFirst;
    const Timed coldScan = timed([&] { coldFirst = vt::blockingWait(runScan(vt::LibraryScanner::create(*coldDatabase, scanThreads), library)); });
    coldDatabase.reset();
    const QByteArray afterCold = procStatus("VmHWM:");

    // Warm, interleaved: every page is cached by now.
    floorPass(root, threads);
    std::vector<double> floors, scans, ratios;
    vt::ScanSummary first;
    bool firstCorrect = true;
    std::optional<vt::AppDatabase> lastDatabase;
    std::printf("\nFirst scan beside the floor, %d threads each, interleaved (load average %.1f):\n", threads,
                vt::bench::loadAverage());
    for (int round = 0; round < rounds; ++round) {
        qint64 read = 0;
        const Timed floor = timed([&] { read = floorPass(root, threads); });
        auto database = freshCatalogue(QStringLiteral("warm%1").arg(round));
        const Timed scan = timed([&] { first = vt::blockingWait(runScan(vt::LibraryScanner::create(database, scanThreads), library)); });
        firstCorrect = firstCorrect && first.added == fileCount && read == fileCount;
        floors.push_back(floor.seconds);
        scans.push_back(scan.seconds);
        ratios.push_back(scan.seconds / floor.seconds);
        lastDatabase = database;
        std::printf("  round %d: floor %.3f s (processor %.1f s), first scan %.3f s (processor %.1f s), %.2fx (load %.1f)\n",
                    round + 1, floor.seconds, floor.cpu, scan.seconds, scan.cpu, ratios.back(), vt::bench::loadAverage());
        std::fflush(stdout);
    }
    // The last round's catalogue, for the rescans.
    const vt::AppDatabase database = *lastDatabase;
    vt::ScanSummary again;
    const double rescan = secondsOf([&] { again = vt::blockingWait(runScan(vt::LibraryScanner::create(database, scanThreads), library)); });
    const double rescanBest = std::min(rescan, bestOf(2, [&] { vt::blockingWait(runScan(vt::LibraryScanner::create(database, scanThreads), library)); }));

    const double ratio = vt::bench::median(ratios);
    std::printf("\nResults for %d clips (%lld entries walked), %d threads\n", fileCount, static_cast<long long>(walked), threads);
    printSummary("cold first", coldFirst);
    printSummary("warm first", first);
    printSummary("rescan", again);
    std::printf("  cold, read from the disk%s (not judged):\n", evicted ? "" : " (the page cache could NOT be dropped for every clip)");
    std::printf("  %-44s %8.3f s (processor %.1f s)\n", "walk, read and hash the slices (floor)", coldFloor.seconds, coldFloor.cpu);
    std::printf("  %-44s %8.3f s (processor %.1f s)   %.2fx the floor\n", "first scan into a fresh catalogue", coldScan.seconds,
                coldScan.cpu, coldScan.seconds / coldFloor.seconds);
    std::printf("  warm, every page cached, medians of %d interleaved rounds:\n", rounds);
    std::printf("  %-44s %8.3f s\n", "walk, read and hash the slices (floor)", vt::bench::median(floors));
    std::printf("  %-44s %8.3f s   %.2fx the floor (median of the rounds' ratios; target <= 1.25x)\n",
                "first scan into a fresh catalogue", vt::bench::median(scans), ratio);
    std::printf("  %-44s %8.3f s\n", "plain walk with a stat per entry", walk);
    std::printf("  %-44s %8.3f s   %.2fx the plain walk (in process; bench_rescan judges whole processes); best of three %.3f s (%.2fx)\n", "unchanged rescan", rescan,
                rescan / walk, rescanBest, rescanBest / walk);
    std::printf("  peak memory (VmHWM): %s after generating, %s after the cold first scan, %s at the end\n", baselineMemory.constData(),
                afterCold.constData(), procStatus("VmHWM:").constData());

    const bool firstOk = ratio <= 1.25;
    std::printf("\nfirst scan target %s (load average %.1f)\n", firstOk ? "met" : "MISSED", vt::bench::loadAverage());
    const bool correct = coldFirst.added == fileCount && firstCorrect && again.unchanged == fileCount;
    if (!correct)
        std::printf("unexpected summaries\n");
    return correct ? 0 : 1;
}
