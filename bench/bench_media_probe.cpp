// Probing a folder of generated clips with MediaProbe, against running
// `ffprobe -show_format -show_streams` once per clip. Both sides run a process per
// clip (this program started anew to probe one clip, beside ffprobe), in alternating
// rounds; prints the median time per clip of each and their ratio, with the range of
// the rounds. Usage: bench_media_probe [ROUNDS]
#include "ingest/MediaProbe.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Full paths of the clips that makeClips() managed to produce, filled once before any timing.
// perClip() divides by this list's size, so main() stops early when it is empty.
QStringList g_clips;

void makeClips(const QString& dir)
{
    const QString picture = QStringLiteral("-f lavfi -i testsrc2=size=320x180:rate=25:duration=2");
    const QString tone = QStringLiteral("-f lavfi -i sine=sample_rate=48000:duration=2");
    // Each entry must end with the output name, because makeClips() takes the last argument as the
    // clip's path. The entries are split at spaces, so no single option value may contain one.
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
        // The kinds repeat in turn: with four of them, i = 5 gives 5 % 4 = 1, the 10-bit HEVC
        // clip, written as clip05.mov.
        args << kinds[i % kinds.size()].arg(name).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A clip whose encoding fails is left out and the rest still go ahead, so there may be
        // fewer than 16.
        if (vt::bench::runProgram(QStringLiteral("ffmpeg"), args, 120'000))
            g_clips << args.last();
    }
}

// Milliseconds per clip for one pass of `program` over every clip.
double perClip(const QString& program, const QStringList& leading)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString& clip : g_clips)
        if (!vt::bench::runProgram(program, leading + QStringList{clip}, 120'000)) {
            std::fprintf(stderr, "%s failed on %s\n", qPrintable(program), qPrintable(clip));
            // One failure ends the whole benchmark, since a pass that skipped a clip would no
            // longer be comparable with the others.
            std::exit(1);
        }
    // Nanoseconds to milliseconds, then shared among the clips: 800,000,000 ns over 16 clips is 50
    // ms each.
    return double(timer.nsecsElapsed()) / 1e6 / double(g_clips.size());
}

using vt::bench::median;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // The child side of perClip(). It has to come before the clips are made, or each timed child
    // would generate its own set. The exit code is how the parent learns whether a duration was
    // found.
    if (args.value(0) == QLatin1String("--probe"))
        return vt::MediaProbe().probeNow(args.value(1), QUuid()).durationSeconds ? 0 : 1;
    // Text that is not a number converts to 0 and is raised to one round, so the vectors below are
    // never empty when their minimum and maximum are dereferenced.
    const int rounds = args.isEmpty() ? 5 : std::max(1, args.first().toInt());

    QTemporaryDir dir;
    makeClips(dir.path());
    std::printf("%lld generated clips in %s\n", static_cast<long long>(g_clips.size()), qPrintable(dir.path()));
    if (g_clips.isEmpty())
        return 1;

    std::vector<double> ours, theirs, ratios;
    for (int round = 0; round < rounds; ++round) {
        const double a = perClip(QCoreApplication::applicationFilePath(), {QStringLiteral("--probe")});
        const double b = perClip(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                                                             QStringLiteral("-show_streams")});
        ours.push_back(a);
        theirs.push_back(b);
        // Above 1 means MediaProbe was quicker: 20 ms against 50 ms gives 2.5.
        ratios.push_back(b / a);
        std::printf("  round %d: MediaProbe %.3f ms, ffprobe %.3f ms per clip (a process each)\n", round + 1, a, b);
    }
    // The headline ratio divides the two medians, so it can differ from the median of the
    // per-round ratios.
    std::printf("per clip, medians of %d rounds: MediaProbe %.3f ms, ffprobe %.3f ms, ffprobe/MediaProbe = %.2fx "
                "(rounds %.2fx to %.2fx)\n",
                rounds, median(ours), median(theirs), median(theirs) / median(ours), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
