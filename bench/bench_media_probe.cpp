// Probing a folder of generated clips with MediaProbe, against running
// `ffprobe -show_format -show_streams` once per clip. Prints the time per clip of each.
#include "ingest/MediaProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QStringList g_clips;
double g_oursPerClip = 0;
double g_ffprobePerClip = 0;

bool run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(120'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void makeClips(const QString& dir)
{
    const QString picture = QStringLiteral("-f lavfi -i testsrc2=size=320x180:rate=25:duration=2");
    const QString tone = QStringLiteral("-f lavfi -i sine=sample_rate=48000:duration=2");
    const QStringList kinds{
        picture + " " + tone + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest %1.mp4",
        picture + " -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -tag:v hvc1 -x265-params log-level=error "
                  "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc %1.mov",
        picture + " " + tone + " -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -c:a pcm_s24le -shortest %1.mov",
        picture + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -movflags use_metadata_tags "
                  "-metadata com.apple.quicktime.make=Apple %1.mov",
    };
    for (int i = 0; i < 16; ++i) {
        const QString name = QDir(dir).filePath(QStringLiteral("clip%1").arg(i, 2, 10, QLatin1Char('0')));
        QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")};
        args << kinds[i % kinds.size()].arg(name).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (run(QStringLiteral("ffmpeg"), args))
            g_clips << args.last();
    }
}

void BM_MediaProbe(benchmark::State& state)
{
    const vt::MediaProbe probe;
    for (auto _ : state)
        for (const QString& clip : g_clips)
            benchmark::DoNotOptimize(probe.probeNow(clip, QUuid()));
    state.counters["clips"] = g_clips.size();
}

void BM_Ffprobe(benchmark::State& state)
{
    for (auto _ : state)
        for (const QString& clip : g_clips)
            run(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                                            QStringLiteral("-show_streams"), clip});
    state.counters["clips"] = g_clips.size();
}

// Collects the per-clip times to compare them after the run.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const double perClip = run.GetAdjustedRealTime() / std::max<qsizetype>(1, g_clips.size());
            // Adjusted times are in the run's time unit; both benchmarks use milliseconds.
            if (run.benchmark_name().rfind("BM_MediaProbe", 0) == 0)
                g_oursPerClip = perClip;
            else if (run.benchmark_name().rfind("BM_Ffprobe", 0) == 0)
                g_ffprobePerClip = perClip;
        }
    }
};

} // namespace

BENCHMARK(BM_MediaProbe)->Unit(benchmark::kMillisecond)->UseRealTime();
// The work happens in child processes: wall-clock time is what counts.
BENCHMARK(BM_Ffprobe)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    makeClips(dir.path());
    std::printf("%lld generated clips in %s\n", static_cast<long long>(g_clips.size()), qPrintable(dir.path()));
    if (g_clips.isEmpty())
        return 1;
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (g_oursPerClip > 0 && g_ffprobePerClip > 0)
        std::printf("per clip: MediaProbe %.3f ms, ffprobe %.3f ms, ffprobe/MediaProbe = %.1fx\n", g_oursPerClip,
                    g_ffprobePerClip, g_ffprobePerClip / g_oursPerClip);
    return 0;
}
