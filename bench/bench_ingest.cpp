// One ingest job over a library of 96 generated clips (HD H.264 and HEVC, with sound):
// media facts, capture data from every provider, colour decision, thumbnail and contact
// sheet, stored in batches. Each job runs in a process of its own, from an empty
// catalogue and preview cache, once with the default providers and once without the
// metadata tool, in pairs run back to back, in turns first (at least five; the machine may
// be busy).
// Targets: the job with the tool takes at most 1.15x the job without it (the median of the
// pairs' ratios); the job's peak
// memory (VmHWM of its process) stays under 200 MB, at no less than the throughput the job
// without the tool had while every clip was opened once per reader (the reference below).
// With REFERENCE, the path of this benchmark built from an earlier commit, that build's job
// without the tool runs in the same rounds, and its median is the throughput to keep.
//
// Beside the HD set, a set of 4K and 6K HEVC 10-bit clips: the job without the tool prints
// its clips per second with the processor time it used (cores busy on average), and its
// peak memory (target at most 400 MB), beside the peak of ffmpeg decoding one of the 6K
// clips on one thread, the least one decoder of such a clip holds, and the bound on the
// frames the job's decoders hold at once. The thumbnail and contact sheet of one 6K clip
// are made both ways, taking key frames within the tolerance and always decoding forward,
// each printing its peak memory. And probing one 6K
// clip, whose colour only its bitstream declares, holds at most twice the memory ffprobe
// holds on the same clip (both whole processes).
//
// And a long-GOP set as cameras record it: four 3-second 4K and 6K HEVC 10-bit clips with one
// key frame each. The job over it (the whole job, every provider) runs interleaved with a
// floor: the same clips decoded whole, one after another, on one thread, by the FFmpeg
// libraries in a process of its own. Targets: the job takes at most 1.25x the floor's time,
// and its peak memory is at most the floor's.
// Usage: bench_ingest [ROUNDS] [REFERENCE]; bench_ingest exiftool [PAIRS] for the pairs with and
// without the tool alone (five by default); bench_ingest long-gop [ROUNDS] for that set alone.
#include "catalogue/AppDatabase.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "ingest/ExifToolMetadataProvider.h"
#include "ingest/MediaIngestService.h"
#include "ingest/PreviewDecoders.h"
#include "ingest/media/FrameBufferPool.h"
#include "ingest/MediaProbe.h"
#include "ingest/MetadataProviderChain.h"
#include "ingest/ThumbnailStore.h"
#include "platform/Coro.h"
#include "platform/MemoryArenas.h"
#include "platform/SecurityScopedAccess.h"

#include "BenchSupport.h"
#include "support/WholeDecode.h"
#include "ingest/CameraProfileRegistry.h"
#include "ingest/ContactSheetBuilder.h"
#include "ingest/media/FrameBufferPool.h"
#include "ingest/media/FrameGrabber.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using vt::bench::median;
using vt::bench::peakKilobytes;

constexpr int clipCount = 96;
// Pairs of jobs with and without the metadata tool, and the most the one with it may take.
constexpr int defaultPairs = 5;
constexpr double targetToolRatio = 1.15;

// The job without the metadata tool when the probe, the thumbnail and the contact sheet each
// opened the clip and each preview decoded with a decoder of its own (peak 260 to 330 MB):
// medians on the 8-core build machine, shared with other builds, of 9.5 to 11.4 s per job
// at a load near 9, and 24 to 34 s at a load near 15.
constexpr double referenceClipsPerSecond = 96 / 10.6;

QString g_folder;
QList<QString> g_names;

// Distinct recordings made by ffmpeg with `kinds` (each with %1 for its path without
// extension), copied under `count` names into `library` below `dir`; their names to `names`.
bool makeSet(const QString& dir, const QString& library, const QStringList& kinds, int count, QList<QString>& names)
{
    QStringList sources;
    for (int i = 0; i < kinds.size(); ++i) {
        const QString name = QDir(dir).filePath(QStringLiteral("%1-source%2").arg(QFileInfo(library).fileName()).arg(i));
        QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")};
        args << kinds[i].arg(name).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!vt::bench::runProgram(QStringLiteral("ffmpeg"), args, 1'800'000))
            return false;
        sources.append(args.last());
    }
    QDir().mkpath(library);
    for (int i = 0; i < count; ++i) {
        const QString& source = sources.at(i % sources.size());
        const QString name = QStringLiteral("C%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(QFileInfo(source).suffix());
        if (!QFile::copy(source, QDir(library).filePath(name)))
            return false;
        names.append(name);
    }
    return true;
}

// A few distinct recordings, copied under 96 names: the ingest reads every file anew.
bool makeClips(const QString& dir)
{
    const QStringList kinds{
        "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=4 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 "
        "-c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -shortest %1.mp4",
        "-f lavfi -i testsrc2=size=1280x720:rate=30000/1001:duration=6 -c:v libx264 -preset ultrafast -g 60 "
        "-pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709 %1.mov",
        "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=3 -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le "
        "-tag:v hvc1 -x265-params log-level=error:keyint=25 -color_primaries bt2020 -color_trc arib-std-b67 "
        "-colorspace bt2020nc %1.mov",
    };
    g_folder = QDir(dir).filePath(QStringLiteral("library"));
    return makeSet(dir, g_folder, kinds, clipCount, g_names);
}

constexpr int largeClipCount = 12;
QString g_largeFolder;
QString g_probeClip;
QString g_keyedClip;

// 4K and 6K HEVC 10-bit, short (a second or two, one key frame a second): HLG declared in
// the container, and PQ declared only in the bitstream, as many cameras write it.
bool makeLargeClips(const QString& dir)
{
    const QStringList kinds{
        "-f lavfi -i testsrc2=size=3840x2160:rate=25:duration=2 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
        "-c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -tag:v hvc1 -x265-params log-level=error:keyint=25 "
        "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc -c:a aac -shortest %1.mov",
        "-f lavfi -i testsrc2=size=6144x3240:rate=25:duration=1 -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le "
        "-tag:v hvc1 -x265-params log-level=error:keyint=25:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc %1.mp4",
    };
    g_largeFolder = QDir(dir).filePath(QStringLiteral("large"));
    QList<QString> names;
    if (!makeSet(dir, g_largeFolder, kinds, largeClipCount, names))
        return false;
    g_probeClip = QDir(g_largeFolder).filePath(names.at(1));
    // The same 6K picture with a key frame every fifth of a second: every frame the previews
    // ask for has one within its tolerance.
    g_keyedClip = QDir(dir).filePath(QStringLiteral("keyed6k.mp4"));
    return vt::bench::runProgram(
        QStringLiteral("ffmpeg"),
        QStringLiteral("-nostdin -y -v error -f lavfi -i testsrc2=size=6144x3240:rate=25:duration=1 -c:v libx265 -preset "
                       "ultrafast -pix_fmt yuv420p10le -tag:v hvc1 -x265-params log-level=error:keyint=5:min-keyint=5 %1")
            .arg(g_keyedClip)
            .split(QLatin1Char(' ')),
        1'800'000);
}

// The long-GOP set: 4K (colour in the container) and 6K (colour only in the bitstream) HEVC
// 10-bit, three seconds, one key frame for the whole clip; each recording copied twice.
QString makeLongGopClips(const QString& dir)
{
    const QStringList kinds{
        "-f lavfi -i testsrc2=size=3840x2160:rate=25:duration=3 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 "
        "-c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -tag:v hvc1 "
        "-x265-params log-level=error:keyint=1000:min-keyint=1000:scenecut=0 "
        "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc -c:a aac -shortest %1.mov",
        "-f lavfi -i testsrc2=size=6144x3240:rate=25:duration=3 -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le "
        "-tag:v hvc1 -x265-params log-level=error:keyint=1000:min-keyint=1000:scenecut=0:colorprim=bt2020:transfer=smpte2084:"
        "colormatrix=bt2020nc %1.mp4",
    };
    const QString folder = QDir(dir).filePath(QStringLiteral("longgop"));
    QList<QString> names;
    return makeSet(dir, folder, kinds, 4, names) ? folder : QString();
}

// Child: decodes every clip of `folder` whole, one after another, on one thread, and prints
// the seconds it took and the process's peak memory in KB.
int childFullDecode(const QString& folder)
{
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    QElapsedTimer timer;
    timer.start();
    qint64 frames = 0;
    for (const QString& name : names) {
        const qint64 decoded = vt::test::decodeEveryFrame(QDir(folder).filePath(name));
        if (decoded < 0)
            return 1;
        frames += decoded;
    }
    std::printf("%.4f %lld %lld\n", double(timer.nsecsElapsed()) / 1e9, static_cast<long long>(peakKilobytes()),
                static_cast<long long>(frames));
    return frames > 0 ? 0 : 1;
}

// A fresh catalogue holding the library and its clip rows.
vt::Library freshCatalogue(const vt::AppDatabase& database)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    vt::Library library{QUuid::createUuid(), QStringLiteral("Bench"), vt::SecurityScopedAccess::makeBookmark(g_folder), g_folder,
                        std::nullopt, true, 1800, std::nullopt, std::nullopt, now, now, std::nullopt, vt::SyncState::local};
    database.pool->writeSync([&](vt::db::Connection& db) {
        vt::LibraryRepository::addLibrary(db, library, std::nullopt);
        for (int i = 0; i < g_names.size(); ++i) {
            const QString& name = g_names.at(i);
            const QDateTime added = now.addSecs(i);
            vt::db::insert(db, vt::Asset{QUuid::createUuid(), library.id, vt::MediaKind::video, name, name, name,
                                         QFileInfo(QDir(g_folder).filePath(name)).size(), added, vt::AssetAvailability::online,
                                         added, added, added, added, std::nullopt, vt::SyncState::local});
        }
    });
    return library;
}

// Child: one job over the clips of `folder` into the catalogue of $XDG_DATA_HOME.
int childIngest(const QString& folder, bool withTool)
{
    QLoggingCategory::setFilterRules(QStringLiteral("com.vellumtrove.*.info=false\ncom.vellumtrove.*.debug=false"));
    g_folder = folder;
    g_names = QDir(folder).entryList(QDir::Files, QDir::Name);
    const vt::AppDatabase database(vt::bench::catalogueFolderIn(qEnvironmentVariable("XDG_DATA_HOME")));
    const vt::Library library = freshCatalogue(database);
    vt::MetadataProviderList providers;
    for (const auto& provider : vt::MetadataProviderChain::defaultProviders(vt::CameraProfileRegistry::load()))
        if (withTool || provider->identifier() != QLatin1String("exiftool"))
            providers.append(provider);
    // The application's decoders share one frame pool.
    vt::MediaIngestService service(database, vt::ThumbnailStore(database.folder), providers,
                                   std::make_shared<vt::PreviewDecoders>(std::make_shared<vt::media::FrameBufferPool>()));
    QElapsedTimer timer;
    timer.start();
    const qint64 processed = vt::blockingWait(service.ingest(library, false));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    const double cpu = double(self.ru_utime.tv_sec + self.ru_stime.tv_sec) + double(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
    // The metadata tool's processes have all ended and been reaped by now.
    const double childrenCpu = double(children.ru_utime.tv_sec + children.ru_stime.tv_sec)
                               + double(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
    std::printf("%lld %.4f %lld %ld %.4f %.4f\n", static_cast<long long>(processed), seconds, static_cast<long long>(peakKilobytes()),
                children.ru_maxrss, cpu, childrenCpu);
    return processed == g_names.size() ? 0 : 1;
}

// Child: probes one clip and prints its peak memory in KB.
int childProbe(const QString& path)
{
    const vt::AssetMedia media = vt::MediaProbe().probeNow(path, QUuid::createUuid());
    std::printf("%lld %s\n", static_cast<long long>(peakKilobytes()), media.transferFunction ? "colour" : "none");
    return media.width ? 0 : 1;
}

// Child: the thumbnail and the contact sheet of one clip as the ingest makes them, taking
// key frames within the tolerance or always decoding forward; prints the process's peak
// memory, the most frame memory its decoder held, the frame memory the ingest reckons for
// it, in KB, and the bytes of one of its decoded pictures (10-bit 4:2:0, as the set's).
int childPreviews(const QString& path, bool keyFrames)
{
    vt::media::FrameGrabberOptions options;
    options.applyRotation = true;
    options.keyFramesWithinTolerance = keyFrames;
    options.decoderThreads = 4;
    options.pixelsPerThread = 1920LL * 1088LL;
    const auto pool = std::make_shared<vt::media::FrameBufferPool>();
    options.framePool = pool;
    vt::media::FrameGrabber grabber(path, options);
    const QImage thumbnail = vt::ThumbnailStore::thumbnailFrom(grabber, vt::ThumbnailStore::ingestThumbnailWidth);
    const std::optional<QImage> sheet = vt::ContactSheetBuilder::makeContactSheetNow(grabber);
    const QSize size = grabber.displaySize();
    std::printf("%lld %lld %lld %lld\n", static_cast<long long>(peakKilobytes()), static_cast<long long>(pool->peakLiveBytes() / 1024),
                static_cast<long long>(grabber.frameMemory(false) / 1024), qint64(size.width()) * size.height() * 3);
    return !thumbnail.isNull() && sheet ? 0 : 1;
}

// Child: runs ffprobe on one clip (or, with `decode`, ffmpeg decoding it on one thread)
// and prints its peak memory in KB.
int childFfprobe(const QString& path, bool decode)
{
    QProcess ffprobe;
    if (decode)
        ffprobe.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                                 QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-i"), path,
                                                 QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    else
        ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                                                  QStringLiteral("-show_streams"), path});
    if (!ffprobe.waitForFinished(300'000) || ffprobe.exitCode() != 0)
        return 1;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("%ld\n", children.ru_maxrss);
    return 0;
}

QList<QByteArray> fieldsOfChild(const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    if (child.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(arguments.join(QLatin1Char(' '))));
        std::exit(1);
    }
    return child.readAllStandardOutput().trimmed().split(' ');
}

qint64 peakOfChild(const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    if (child.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(arguments.join(QLatin1Char(' '))));
        std::exit(1);
    }
    return child.readAllStandardOutput().trimmed().split(' ').value(0).toLongLong();
}

struct Job {
    double seconds = 0;
    qint64 peakKB = 0;
    qint64 childPeakKB = 0;
    double cpuSeconds = 0;      // of the whole process, start-up included
    double childCpuSeconds = 0; // of the metadata tool's processes
};

Job runJob(const QString& folder, bool withTool, const QString& dataHome, const QString& program = {})
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program.isEmpty() ? QCoreApplication::applicationFilePath() : program,
                {QStringLiteral("--child-ingest"), folder, withTool ? QStringLiteral("with") : QStringLiteral("without")});
    child.waitForFinished(-1);
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || fields.size() < 4 || fields[0].toInt() != QDir(folder).entryList(QDir::Files).size()) {
        std::fprintf(stderr, "the ingest job failed\n");
        std::exit(1);
    }
    return {fields[1].toDouble(), fields[2].toLongLong(), fields[3].toLongLong(), fields.value(4).toDouble(), fields.value(5).toDouble()};
}

// The long-GOP set: the job and the floor in turn, `rounds` times; true when the targets hold.
bool runLongGop(const QString& dir, int rounds)
{
    const QString folder = makeLongGopClips(dir);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "could not generate the long-GOP clips\n");
        std::exit(1);
    }
    std::vector<double> jobs, floors, ratios, jobCores;
    std::vector<qint64> jobPeaks, floorPeaks;
    std::printf("\nLong-GOP set: four 3-second 4K/6K HEVC 10-bit clips, one key frame each (load average %.1f)\n",
                vt::bench::loadAverage());
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir data;
        const Job job = runJob(folder, true, data.path());
        const QList<QByteArray> floor = fieldsOfChild({QStringLiteral("--child-full-decode"), folder});
        jobs.push_back(job.seconds);
        jobCores.push_back(job.cpuSeconds / job.seconds);
        jobPeaks.push_back(job.peakKB);
        floors.push_back(floor.value(0).toDouble());
        floorPeaks.push_back(floor.value(1).toLongLong());
        ratios.push_back(jobs.back() / floors.back());
        std::printf("  round %d: job %.2f s (%.1f cores busy, peak %.1f MB), full decode on one thread %.2f s (peak %.1f MB), "
                    "%.2fx (load %.1f)\n",
                    round + 1, jobs.back(), jobCores.back(), job.peakKB / 1024.0, floors.back(), floorPeaks.back() / 1024.0,
                    ratios.back(), vt::bench::loadAverage());
        std::fflush(stdout);
    }
    const double ratio = median(ratios);
    const double jobPeak = median(jobPeaks) / 1024.0;
    const double floorPeak = median(floorPeaks) / 1024.0;
    std::printf("  %-40s %7.2f s   %.1f cores busy, peak %.1f MB\n", "job over the long-GOP set (median)", median(jobs),
                median(jobCores), jobPeak);
    std::printf("  %-40s %7.2f s   peak %.1f MB\n", "full decode, one thread (median)", median(floors), floorPeak);
    std::printf("  %-40s %7.2fx (target <= 1.25x); peak memory %.2fx the decode's (target <= 1x)\n", "job beside the decode",
                ratio, jobPeak / floorPeak);
    return ratio <= 1.25 && jobPeak <= floorPeak;
}

// The HD set's job with and without the metadata tool, `pairs` times, each pair run back to
// back (and with REFERENCE, that build's job without the tool after them); prints every pair
// and the medians; true when the targets hold.
bool runToolPairs(int pairs, const QString& reference)
{
    const bool toolThere = vt::ExifToolMetadataProvider::isAvailable();
    std::printf("%d generated clips in %s; metadata tool %s\n", clipCount, qPrintable(g_folder),
                toolThere ? "found" : "NOT found (both jobs run without it)");
    const double startLoad = vt::bench::loadAverage();
    std::vector<double> with, without, ratios, referenceJobs, coresWithout, cpuWith, cpuWithout, toolCpu;
    std::vector<qint64> peaks, peaksWithout, toolPeaks;
    for (int round = 0; round < pairs; ++round) {
        QTemporaryDir dataWith, dataWithout;
        // The pair's order alternates, so a load that rises or falls through a pair does not
        // always favour the same job.
        Job a, b;
        if (round % 2 == 0) {
            a = runJob(g_folder, false, dataWithout.path());
            b = runJob(g_folder, true, dataWith.path());
        } else {
            b = runJob(g_folder, true, dataWith.path());
            a = runJob(g_folder, false, dataWithout.path());
        }
        if (!reference.isEmpty()) {
            QTemporaryDir dataReference;
            const Job r = runJob(g_folder, false, dataReference.path(), reference);
            referenceJobs.push_back(r.seconds);
            std::printf("  pair %d: reference build without the tool %.2f s (peak %.1f MB)\n", round + 1, r.seconds,
                        r.peakKB / 1024.0);
        }
        without.push_back(a.seconds);
        coresWithout.push_back(a.cpuSeconds / a.seconds);
        with.push_back(b.seconds);
        ratios.push_back(b.seconds / a.seconds);
        peaksWithout.push_back(a.peakKB);
        peaks.push_back(b.peakKB);
        toolPeaks.push_back(b.childPeakKB);
        cpuWithout.push_back(a.cpuSeconds);
        cpuWith.push_back(b.cpuSeconds);
        toolCpu.push_back(b.childCpuSeconds);
        std::printf("  pair %d: without the tool %.2f s (peak %.1f MB), with it %.2f s (peak %.1f MB), %.2fx (load %.1f)\n",
                    round + 1, a.seconds, a.peakKB / 1024.0, b.seconds, b.peakKB / 1024.0, b.seconds / a.seconds,
                    vt::bench::loadAverage());
        std::fflush(stdout);
    }
    // Each pair runs in the same conditions: the judged figure is the median of the pairs' ratios.
    const double ratio = median(ratios);
    const double peakMB = median(peaks) / 1024.0;
    std::printf("\nmedians of %d pairs (the machine may be shared: single pairs vary; load average %.1f at the start, "
                "%.1f at the end)\n",
                pairs, startLoad, vt::bench::loadAverage());
    std::printf("  %-40s %7.2f s   %5.1f clips/s with %.1f cores busy (before one open per clip: %.1f clips/s on a "
                "quiet machine)\n",
                "job without the metadata tool", median(without), clipCount / median(without), median(coresWithout),
                referenceClipsPerSecond);
    std::printf("  %-40s %7.2f s   %5.1f clips/s\n", "job with the metadata tool", median(with), clipCount / median(with));
    std::printf("  %-40s %7.2fx   median of the %d pairs' ratios (target <= %.2fx); pairs %.2fx to %.2fx, medians' "
                "ratio %.2fx\n",
                "with the tool beside without", ratio, pairs, targetToolRatio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), median(with) / median(without));
    std::printf("  %-40s %7.2f s   of the job's process without the tool, %.2f s with it, %.2f s of the tool's processes\n",
                "processor time (median)", median(cpuWithout), median(cpuWith), median(toolCpu));
    std::printf("  %-40s %7.1f MB (target < 200 MB); %.1f MB without the tool; largest tool process %.1f MB\n",
                "peak memory of the job's process", peakMB, median(peaksWithout) / 1024.0, median(toolPeaks) / 1024.0);
    bool met = ratio <= targetToolRatio && peakMB < 200.0;
    if (!referenceJobs.empty()) {
        const double pace = median(referenceJobs) / median(without);
        std::printf("  %-40s %7.2f s   %5.1f clips/s   this build's job without the tool at %.2fx its throughput "
                    "(target >= 1.00x)\n",
                    "reference build's job without the tool", median(referenceJobs), clipCount / median(referenceJobs), pace);
        met = met && pace >= 1.0;
    }
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    // As the application does: the job's memory is measured as it runs there.
    vt::platform::limitMemoryArenas();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--child-ingest"))
        return childIngest(args.value(1), args.value(2) == QLatin1String("with"));
    if (args.value(0) == QLatin1String("--child-probe"))
        return childProbe(args.value(1));
    if (args.value(0) == QLatin1String("--child-previews"))
        return childPreviews(args.value(1), args.value(2) == QLatin1String("keyframes"));
    if (args.value(0) == QLatin1String("--child-ffprobe"))
        return childFfprobe(args.value(1), false);
    if (args.value(0) == QLatin1String("--child-ffmpeg-decode"))
        return childFfprobe(args.value(1), true);
    if (args.value(0) == QLatin1String("--child-full-decode"))
        return childFullDecode(args.value(1));
    if (args.value(0) == QLatin1String("long-gop")) {
        QTemporaryDir dir;
        const bool met = runLongGop(dir.path(), args.value(1).isEmpty() ? 3 : std::max(1, args.value(1).toInt()));
        std::printf("long-GOP targets %s\n", met ? "met" : "MISSED");
        return met ? 0 : 1;
    }
    if (args.value(0) == QLatin1String("exiftool")) {
        QTemporaryDir dir;
        if (!makeClips(dir.path())) {
            std::fprintf(stderr, "could not generate the clips (is ffmpeg installed?)\n");
            return 1;
        }
        const bool met = runToolPairs(args.value(1).isEmpty() ? defaultPairs : std::max(1, args.value(1).toInt()), {});
        std::printf("metadata tool target %s\n", met ? "met" : "MISSED");
        return met ? 0 : 1;
    }
    const int rounds = args.isEmpty() ? 3 : std::max(1, args.first().toInt());
    const QString reference = args.value(1);
    if (!reference.isEmpty() && !QFileInfo(reference).isExecutable()) {
        std::fprintf(stderr, "%s is not a build of this benchmark\n", qPrintable(reference));
        return 1;
    }

    QTemporaryDir dir;
    if (!makeClips(dir.path())) {
        std::fprintf(stderr, "could not generate the clips (is ffmpeg installed?)\n");
        return 1;
    }
    bool met = runToolPairs(std::max(rounds, defaultPairs), reference);

    if (!makeLargeClips(dir.path())) {
        std::fprintf(stderr, "could not generate the 4K and 6K clips\n");
        return 1;
    }
    const int cores = std::max(1, int(::sysconf(_SC_NPROCESSORS_ONLN)));
    std::vector<double> largeJobs, largeCores;
    std::vector<qint64> largePeaks, probePeaks, ffprobePeaks, decodePeaks;
    // The thumbnail and contact sheet of each 6K clip, taking key frames within the
    // tolerance and always decoding forward: peak of the process and of its frames, in KB.
    struct PreviewPeaks {
        std::vector<qint64> keyPeak, keyFrames, forwardPeak, forwardFrames;
        qint64 reckonedKB = 0;
        qint64 pictureBytes = 0;
    };
    PreviewPeaks sparse, keyed;
    auto measurePreviews = [](const QString& clip, PreviewPeaks& peaks) {
        const QList<QByteArray> key = fieldsOfChild({QStringLiteral("--child-previews"), clip, QStringLiteral("keyframes")});
        const QList<QByteArray> forward = fieldsOfChild({QStringLiteral("--child-previews"), clip, QStringLiteral("forward")});
        peaks.keyPeak.push_back(key.value(0).toLongLong());
        peaks.keyFrames.push_back(key.value(1).toLongLong());
        peaks.forwardPeak.push_back(forward.value(0).toLongLong());
        peaks.forwardFrames.push_back(forward.value(1).toLongLong());
        peaks.reckonedKB = forward.value(2).toLongLong();
        peaks.pictureBytes = forward.value(3).toLongLong();
    };
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir data;
        const Job job = runJob(g_largeFolder, false, data.path());
        largeJobs.push_back(job.seconds);
        largeCores.push_back(job.cpuSeconds / job.seconds);
        largePeaks.push_back(job.peakKB);
        probePeaks.push_back(peakOfChild({QStringLiteral("--child-probe"), g_probeClip}));
        ffprobePeaks.push_back(peakOfChild({QStringLiteral("--child-ffprobe"), g_probeClip}));
        decodePeaks.push_back(peakOfChild({QStringLiteral("--child-ffmpeg-decode"), g_probeClip}));
        measurePreviews(g_probeClip, sparse);
        measurePreviews(g_keyedClip, keyed);
        std::printf("  round %d: %d 4K/6K clips without the tool %.2f s (%.1f cores busy, peak %.1f MB); probe of a 6K clip "
                    "peak %.1f MB, ffprobe %.1f MB (load %.1f)\n",
                    round + 1, largeClipCount, job.seconds, largeCores.back(), job.peakKB / 1024.0, probePeaks.back() / 1024.0,
                    ffprobePeaks.back() / 1024.0, vt::bench::loadAverage());
        std::fflush(stdout);
    }
    const double largePeakMB = median(largePeaks) / 1024.0;
    const double probeRatio = double(median(probePeaks)) / double(median(ffprobePeaks));
    std::printf("\n4K and 6K HEVC 10-bit, medians of %d rounds (load average %.1f; %d cores)\n", rounds, vt::bench::loadAverage(),
                cores);
    std::printf("  %-40s %7.2f s   %5.2f clips/s with %.1f of %d cores busy (processor time over wall time, start-up "
                "included)\n",
                "job without the metadata tool", median(largeJobs), largeClipCount / median(largeJobs), median(largeCores), cores);
    std::printf("  %-40s %7.1f MB (target <= 400 MB); ffmpeg decoding one 6K clip on one thread: %.1f MB\n",
                "peak memory of the job's process", largePeakMB, median(decodePeaks) / 1024.0);
    std::printf("  %-40s %7.1f MB of decoded frames in flight, all runs together (a decoder that alone needs "
                "more goes alone)\n",
                "bound on preview decoders", vt::MediaIngestService::decodedFrameBound / 1048576.0);
    const auto printPreviews = [](const char* what, const PreviewPeaks& peaks) {
        std::printf("  %-40s %7.1f MB taking key frames within the tolerance (frames %.1f MB), %.1f MB always decoding "
                    "forward (frames %.1f MB; reckoned %.1f MB)\n",
                    what, median(peaks.keyPeak) / 1024.0, median(peaks.keyFrames) / 1024.0, median(peaks.forwardPeak) / 1024.0,
                    median(peaks.forwardFrames) / 1024.0, peaks.reckonedKB / 1024.0);
    };
    printPreviews("previews of a 6K clip, key frame a second", sparse);
    printPreviews("the same, key frame every fifth of a second", keyed);
    // The 6K clip's contact sheet decodes forward from its one key frame: the decoder then
    // holds the pictures its stream keeps for reference, and the one it decodes besides.
    if (sparse.pictureBytes > 0)
        std::printf("  %-40s %7.1f pictures of %.1f MB at the peak, each with the decoder's tables beside it (the "
                    "reckoning counts a quarter more)\n",
                    "frames held decoding a 6K clip forward", median(sparse.keyFrames) * 1024.0 / double(sparse.pictureBytes),
                    sparse.pictureBytes / 1048576.0);
    std::printf("  %-40s %7.1f MB beside ffprobe's %.1f MB, %.2fx (target <= 2x)\n", "probe of one 6K clip, peak memory",
                median(probePeaks) / 1024.0, median(ffprobePeaks) / 1024.0, probeRatio);
    met = met && largePeakMB <= 400.0 && probeRatio <= 2.0;
    met = runLongGop(dir.path(), rounds) && met;
    std::printf("ingest targets %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
