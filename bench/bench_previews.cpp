// Making the thumbnail and contact sheet of generated clips (ten frames: one at a fifth of
// the clip, nine from 2 % to 98 %), against the ffmpeg command line extracting the same ten
// frames with a fast (input) seek into JPEG files, one ffmpeg run per frame. Prints the
// time per clip of each.
#include "BenchSupport.h"

#include "ingest/ContactSheetBuilder.h"
#include "ingest/ThumbnailStore.h"
#include "ingest/media/FrameGrabber.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

struct Clip {
    QString path;
    double duration = 0;
};

QList<Clip> g_clips;
QString g_outputs;
QString g_catalogueFolder;

void makeClips(const QString& dir)
{
    // Camera-like material: HD and UHD long-GOP H.264 and HEVC with a key frame every
    // second or two, and intra-only ProRes.
    const QStringList kinds{
        "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p %1.mp4",
        "-f lavfi -i testsrc2=size=1920x1080:rate=30000/1001:duration=20 -c:v libx264 -preset ultrafast -g 60 "
        "-pix_fmt yuv420p %1.mov",
        "-f lavfi -i testsrc2=size=3840x2160:rate=25:duration=6 -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le "
        "-tag:v hvc1 -x265-params log-level=error:keyint=50 %1.mov",
        "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=5 -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le %1.mov",
    };
    for (int i = 0; i < 8; ++i) {
        const QString name = QDir(dir).filePath(QStringLiteral("clip%1").arg(i, 2, 10, QLatin1Char('0')));
        QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")};
        args << kinds[i % kinds.size()].arg(name).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!vt::bench::runProgram(QStringLiteral("ffmpeg"), args))
            continue;
        const auto duration = vt::media::FrameGrabber(args.last()).durationSeconds();
        if (duration)
            g_clips.append({args.last(), *duration});
    }
}

// The ten times of one clip: the thumbnail's, then the contact sheet's nine.
QList<double> frameTimes(const Clip& clip)
{
    return QList<double>{vt::ThumbnailStore::thumbnailTime(clip.duration)} + vt::ContactSheetBuilder::requestedTimes(clip.duration);
}

// One ffmpeg run per frame, seeking before it opens the input (the fast seek), giving one
// JPEG at the width the previews use (640 for the thumbnail, 200 for the sheet's frames).
QStringList ffmpegArguments(const Clip& clip, double time, int width, const QString& output)
{
    return {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"),
            QStringLiteral("-ss"), QString::number(time, 'f', 3), QStringLiteral("-i"), clip.path,
            QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"), QStringLiteral("scale=%1:-2").arg(width),
            QStringLiteral("-q:v"), QStringLiteral("5"), output};
}

bool runFfmpeg(const Clip& clip)
{
    const QList<double> times = frameTimes(clip);
    for (qsizetype i = 0; i < times.size(); ++i) {
        const QString output = QDir(g_outputs).filePath(QStringLiteral("frame%1.jpg").arg(i));
        if (!vt::bench::runProgram(QStringLiteral("ffmpeg"), ffmpegArguments(clip, times[i], i == 0 ? 640 : 200, output)))
            return false;
    }
    return true;
}

void BM_Previews(benchmark::State& state)
{
    const vt::ThumbnailStore store(g_catalogueFolder);
    for (auto _ : state) {
        for (const Clip& clip : g_clips) {
            const QUuid id = QUuid::createUuid();
            const auto thumbnail = vt::ThumbnailStore::makeThumbnailNow(clip.path, vt::ThumbnailStore::ingestThumbnailWidth);
            const auto sheet = vt::ContactSheetBuilder::makeContactSheetNow(clip.path);
            if (!thumbnail || !sheet) {
                state.SkipWithError("a preview could not be made");
                return;
            }
            store.writeThumbnail(*thumbnail, id);
            store.writeContactSheet(*sheet, id);
        }
    }
    state.counters["clips"] = double(g_clips.size());
}

void BM_FfmpegFastSeek(benchmark::State& state)
{
    for (auto _ : state) {
        for (const Clip& clip : g_clips) {
            if (!runFfmpeg(clip)) {
                state.SkipWithError("ffmpeg failed");
                return;
            }
        }
    }
    state.counters["clips"] = double(g_clips.size());
}

} // namespace

BENCHMARK(BM_Previews)->Unit(benchmark::kMillisecond)->UseRealTime();
// The work happens in child processes: wall-clock time is what counts.
BENCHMARK(BM_FfmpegFastSeek)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    g_catalogueFolder = vt::bench::catalogueFolderIn(dataHome.path());
    makeClips(dir.path());
    g_outputs = QDir(dir.path()).filePath(QStringLiteral("ffmpeg-frames"));
    QDir().mkpath(g_outputs);
    std::printf("%lld generated clips in %s\n", static_cast<long long>(g_clips.size()), qPrintable(dir.path()));
    if (g_clips.isEmpty())
        return 1;
    std::printf("ffmpeg, ten runs per clip, e.g.: ffmpeg %s\n",
                qPrintable(ffmpegArguments(g_clips.first(), frameTimes(g_clips.first()).first(), 640,
                                           QDir(g_outputs).filePath(QStringLiteral("frame0.jpg")))
                               .join(QLatin1Char(' '))));
    benchmark::Initialize(&argc, argv);
    vt::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto perClip = [&](const std::string& name) { return reporter.times[name] / double(std::max<qsizetype>(1, g_clips.size())); };
    const double ours = perClip("BM_Previews");
    const double ffmpeg = perClip("BM_FfmpegFastSeek");
    if (ours > 0 && ffmpeg > 0)
        std::printf("per clip (thumbnail + contact sheet, 10 frames): ours %.1f ms, ffmpeg fast seek %.1f ms, "
                    "ffmpeg/ours = %.2fx\n",
                    ours, ffmpeg, ffmpeg / ours);
    return 0;
}
