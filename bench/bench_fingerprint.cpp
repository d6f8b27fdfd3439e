// Fingerprinting speed: many 10 MB clips (three 256 KiB slices each) and
// small clips hashed whole, beside the bare cost of reading the same bytes
// and of hashing them. Targets:
//   - at most 786,432 content bytes read per file ("read_per_file", from /proc/self/io);
//   - a 10 MB clip costs at most 1.25x reading its slices plus hashing them
//     in memory ("vs_floor" <= 1.25; the run reports an error otherwise).
#include "scanning/ClipFingerprint.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace {

constexpr qint64 slice = vt::ClipFingerprint::sampleSize;
constexpr qint64 clipSize = 10'000'000;
constexpr int clipCount = 128;

// Sparse 10 MB files: only the three sliced regions hold data, so the set
// costs about 100 MB of disk while reading like full clips.
struct ClipSet {
    QTemporaryDir dir;
    std::vector<QString> large;
    std::vector<QString> small;

    ClipSet()
    {
        QByteArray block(slice, Qt::Uninitialized);
        for (int i = 0; i < clipCount; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            const QString path = dir.filePath(QStringLiteral("A%1.mov").arg(i, 4, 10, QLatin1Char('0')));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.resize(clipSize);
            for (const qint64 offset : {qint64(0), clipSize / 2, clipSize - slice}) {
                file.seek(offset);
                file.write(block);
            }
            large.push_back(path);

            const QString smallPath = dir.filePath(QStringLiteral("S%1.mp4").arg(i, 4, 10, QLatin1Char('0')));
            QFile smallFile(smallPath);
            smallFile.open(QIODevice::WriteOnly);
            smallFile.write(block.left(500'000 - slice));
            smallFile.write(block);
            small.push_back(smallPath);
        }
    }
};

ClipSet& clips()
{
    static ClipSet set;
    return set;
}

qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

void fingerprintAll(benchmark::State& state, const std::vector<QString>& files)
{
    qint64 files_done = 0;
    qint64 readBefore = bytesReadSoFar();
    for (auto _ : state) {
        for (const QString& path : files)
            benchmark::DoNotOptimize(vt::ClipFingerprint::compute(path));
        files_done += qint64(files.size());
    }
    const qint64 read = bytesReadSoFar() - readBefore;
    state.SetItemsProcessed(files_done);
    state.counters["read_per_file"] = double(read) / double(files_done);
    if (read > files_done * vt::ClipFingerprint::wholeFileLimit + files_done * 4096)
        state.SkipWithError("read more than three slices per file");
}

void BM_FingerprintLargeClips(benchmark::State& state)
{
    fingerprintAll(state, clips().large);
}

void BM_FingerprintSmallClips(benchmark::State& state)
{
    fingerprintAll(state, clips().small);
}

// The floor: open, read the three slices, hash them with the fingerprint's own
// SHA-256, close; nothing else.
double sliceFloorSecondsPerFile()
{
    std::vector<char> buffer(slice * 3);
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500) || rounds < 2) {
        for (const QString& path : clips().large) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            ssize_t got = 0;
            got += ::pread(fd, buffer.data(), slice, 0);
            got += ::pread(fd, buffer.data() + slice, slice, clipSize / 2);
            got += ::pread(fd, buffer.data() + 2 * slice, slice, clipSize - slice);
            ::close(fd);
            // Hashed as the fingerprint hashes, so the ratio measures reading and bookkeeping.
            benchmark::DoNotOptimize(vt::ClipFingerprint::sha256(QByteArrayView(buffer.data(), got)));
        }
        ++rounds;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / (double(rounds) * double(clips().large.size()));
}

void BM_FingerprintAgainstFloor(benchmark::State& state)
{
    const double floor = sliceFloorSecondsPerFile();
    double spent = 0;
    qint64 files_done = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QString& path : clips().large)
            benchmark::DoNotOptimize(vt::ClipFingerprint::compute(path));
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        files_done += qint64(clips().large.size());
    }
    const double ratio = (spent / double(files_done)) / floor;
    state.counters["floor_us_per_file"] = floor * 1e6;
    state.counters["vs_floor"] = ratio;
    if (ratio > 1.25)
        state.SkipWithError("fingerprinting costs more than 1.25x reading and hashing the slices");
}

// Hashing alone, in memory: the fingerprint's SHA-256 against Qt's.
void BM_Sha256ThreeSlices(benchmark::State& state)
{
    const QByteArray data(3 * slice, 'v');
    for (auto _ : state)
        benchmark::DoNotOptimize(vt::ClipFingerprint::sha256(data));
    state.SetBytesProcessed(qint64(state.iterations()) * data.size());
}

void BM_Sha256ThreeSlicesQt(benchmark::State& state)
{
    const QByteArray data(3 * slice, 'v');
    for (auto _ : state)
        benchmark::DoNotOptimize(QCryptographicHash::hash(data, QCryptographicHash::Sha256));
    state.SetBytesProcessed(qint64(state.iterations()) * data.size());
}

} // namespace

BENCHMARK(BM_Sha256ThreeSlices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sha256ThreeSlicesQt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FingerprintLargeClips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FingerprintSmallClips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FingerprintAgainstFloor)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
