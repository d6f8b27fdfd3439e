// Library scan speed on a generated tree of 20,000 clips (mixed sizes, nested
// folders, some non-media files), against the bare cost of the work a scan
// cannot avoid. Targets:
//   - the first scan into a fresh catalogue takes at most 1.5x a minimal loop
//     that reads the same fingerprint slices and hashes them;
//   - (the unchanged rescan is judged whole process against whole process by
//     bench_rescan; here it is printed beside the plain walk in process).
// Peak memory (VmHWM) is printed too. Usage: bench_scan [FILE_COUNT]
//
// The minimal loop hashes the slices with the fingerprint's own SHA-256.
// A first scan meets footage the machine has not read yet, so the first-scan
// target is judged cold: the clips' pages are dropped from the page cache
// (posix_fadvise) before the slice reading and before the scan, and both read
// from the disk. The same pair is also timed warm, every page cached, which
// shows the scan's CPU and system-call work alone (the walk and the catalogue
// writes then dominate); that ratio is printed, not judged. The rescan reads
// no clip content and is timed warm.
#include "catalogue/AppDatabase.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "platform/Coro.h"
#include "platform/SecurityScopedAccess.h"
#include "scanning/ClipFingerprint.h"
#include "scanning/LibraryScanner.h"
#include "scanning/MediaFileRules.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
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

// How the minimal loop hashes what it reads: not at all, with Qt's SHA-256,
// or with the fingerprint's own.
enum class Hashing {
    none,
    qt,
    scanner
};

// The least a first scan must do per clip: open it, learn its size, read the
// fingerprint's slices (the whole file up to three slices) and close it.
void readSlices(const QStringList& clips, Hashing hashing)
{
    std::vector<char> buffer(static_cast<size_t>(vt::ClipFingerprint::wholeFileLimit));
    for (const QString& path : clips) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        ::fstat(fd, &info);
        const qint64 size = info.st_size;
        qint64 filled = 0;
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
        const QByteArrayView content(buffer.data(), filled);
        if (hashing == Hashing::qt)
            QCryptographicHash::hash(content, QCryptographicHash::Sha256);
        else if (hashing == Hashing::scanner)
            vt::ClipFingerprint::sha256(content);
    }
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
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.vellumtrove.*.info=false\ncom.vellumtrove.*.debug=false"));
    const int fileCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;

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

    // Baselines, best of three, after one warm-up pass.
    readSlices(tree.clips, Hashing::none);
    const double sliceRead = bestOf(3, [&] { readSlices(tree.clips, Hashing::none); });
    const double sliceReadHashed = bestOf(3, [&] { readSlices(tree.clips, Hashing::qt); });
    const double sliceReadScannerHashed = bestOf(3, [&] { readSlices(tree.clips, Hashing::scanner); });

    // Hashing alone, in memory, on one thread (a small buffer hashed over and
    // over, so that the peak memory printed below stays the scan's).
    const QByteArray sample(4 << 20, 'v');
    constexpr int sampleRounds = 16;
    const double qtHashing = bestOf(2, [&] {
        QCryptographicHash digest(QCryptographicHash::Sha256);
        for (int i = 0; i < sampleRounds; ++i)
            digest.addData(sample);
        digest.result();
    });
    const double scannerHashing = bestOf(2, [&] {
        for (int i = 0; i < sampleRounds; ++i)
            vt::ClipFingerprint::sha256(sample);
    });
    qint64 walked = 0;
    const double walk = bestOf(3, [&] { walked = plainWalk(QFile::encodeName(root)); });

    vt::Library library{QUuid::createUuid(), QStringLiteral("Footage"), vt::SecurityScopedAccess::makeBookmark(root), root,
                        std::nullopt, true, 1800, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc(),
                        QDateTime::currentDateTimeUtc(), std::nullopt, vt::SyncState::local};
    // A fresh catalogue of its own for each first scan.
    const auto freshCatalogue = [&](const char* name) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath(QString::fromLatin1(name))));
        vt::AppDatabase database(vt::bench::catalogueFolderIn(work.filePath(QString::fromLatin1(name))));
        database.pool->writeSync([&](vt::db::Connection& db) { vt::LibraryRepository::addLibrary(db, library, std::nullopt); });
        return database;
    };

    // Cold: the slices, then the first scan, each after the clips left the page cache.
    const bool evicted = evictFromPageCache(tree.clips);
    const double coldSliceRead = secondsOf([&] { readSlices(tree.clips, Hashing::scanner); });
    std::optional<vt::AppDatabase> coldDatabase = freshCatalogue("cold");
    evictFromPageCache(tree.clips);
    vt::ScanSummary coldFirst;
    const double coldScan = secondsOf([&] { coldFirst = vt::blockingWait(runScan(vt::LibraryScanner::create(*coldDatabase), library)); });
    coldDatabase.reset();
    const QByteArray afterCold = procStatus("VmHWM:");

    // Warm: every slice is cached by now.
    auto database = freshCatalogue("warm");
    vt::ScanSummary first;
    const double firstScan = secondsOf([&] { first = vt::blockingWait(runScan(vt::LibraryScanner::create(database), library)); });
    vt::ScanSummary again;
    const double rescan = secondsOf([&] { again = vt::blockingWait(runScan(vt::LibraryScanner::create(database), library)); });
    const double rescanBest = std::min(rescan, bestOf(2, [&] { vt::blockingWait(runScan(vt::LibraryScanner::create(database), library)); }));

    std::printf("\nResults for %d clips (%lld entries walked)\n", fileCount, static_cast<long long>(walked));
    printSummary("cold first", coldFirst);
    printSummary("warm first", first);
    printSummary("rescan", again);
    std::printf("  cold, read from the disk%s:\n", evicted ? "" : " (the page cache could NOT be dropped for every clip)");
    std::printf("  %-44s %8.3f s\n", "read and hash the slices (minimal loop)", coldSliceRead);
    std::printf("  %-44s %8.3f s   %.2fx the minimal loop (target <= 1.5x)\n", "first scan into a fresh catalogue", coldScan,
                coldScan / coldSliceRead);
    std::printf("  warm, every page cached (CPU work only):\n");
    std::printf("  %-44s %8.3f s\n", "read the fingerprint slices (minimal loop)", sliceRead);
    std::printf("  %-44s %8.3f s\n", "read and hash the slices with Qt's SHA-256", sliceReadHashed);
    std::printf("  %-44s %8.3f s\n", "read and hash them as the scanner does", sliceReadScannerHashed);
    std::printf("  %-44s %8.0f MB/s Qt's, %.0f MB/s the scanner's\n", "SHA-256 in memory, one thread", double(sample.size()) * sampleRounds / 1e6 / qtHashing,
                double(sample.size()) * sampleRounds / 1e6 / scannerHashing);
    std::printf("  %-44s %8.3f s   %.2fx the slice reading, %.2fx reading and hashing as the scanner does\n", "first scan into a fresh catalogue",
                firstScan, firstScan / sliceRead, firstScan / sliceReadScannerHashed);
    std::printf("  %-44s %8.3f s\n", "plain walk with a stat per entry", walk);
    std::printf("  %-44s %8.3f s   %.2fx the plain walk (in process; bench_rescan judges whole processes); best of three %.3f s (%.2fx)\n", "unchanged rescan", rescan,
                rescan / walk, rescanBest, rescanBest / walk);
    std::printf("  peak memory (VmHWM): %s after generating, %s after the cold first scan, %s at the end\n", baselineMemory.constData(),
                afterCold.constData(), procStatus("VmHWM:").constData());

    const bool firstOk = evicted && coldScan <= 1.5 * coldSliceRead;
    std::printf("\nfirst scan target %s\n", firstOk ? "met" : "MISSED");
    const bool correct = coldFirst.added == fileCount && first.added == fileCount && again.unchanged == fileCount;
    if (!correct)
        std::printf("unexpected summaries\n");
    return correct ? 0 : 1;
}
