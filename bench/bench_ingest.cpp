// One ingest job over a library of 96 generated clips (HD H.264 and HEVC, with sound):
// media facts, capture data from every provider, colour decision, thumbnail and contact
// sheet, stored in batches. Each job runs in a process of its own, from an empty
// catalogue and preview cache, once with the default providers and once without the
// metadata tool, in alternating rounds (medians printed; the machine may be busy).
// Targets: the job with the tool takes at most 1.25x the job without it; the job's peak
// memory (VmHWM of its process) stays under 200 MB, at no less than the throughput the job
// without the tool had while every clip was opened once per reader (the reference below).
// With REFERENCE, the path of this benchmark built from an earlier commit, that build's job
// without the tool runs in the same rounds, and its median is the throughput to keep.
// Usage: bench_ingest [ROUNDS] [REFERENCE]
#include "catalogue/AppDatabase.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "ingest/ExifToolMetadataProvider.h"
#include "ingest/MediaIngestService.h"
#include "ingest/MetadataProviderChain.h"
#include "ingest/ThumbnailStore.h"
#include "platform/Coro.h"
#include "platform/MemoryArenas.h"
#include "platform/SecurityScopedAccess.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int clipCount = 96;

// The job without the metadata tool when the probe, the thumbnail and the contact sheet each
// opened the clip and each preview decoded with a decoder of its own (peak 260 to 330 MB):
// medians on the 8-core build machine, shared with other builds, of 9.5 to 11.4 s per job
// at a load near 9, and 24 to 34 s at a load near 15.
constexpr double referenceClipsPerSecond = 96 / 10.6;

QString g_folder;
QList<QString> g_names;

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
    QStringList sources;
    for (int i = 0; i < kinds.size(); ++i) {
        const QString name = QDir(dir).filePath(QStringLiteral("source%1").arg(i));
        QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")};
        args << kinds[i].arg(name).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!vt::bench::runProgram(QStringLiteral("ffmpeg"), args))
            return false;
        sources.append(args.last());
    }
    g_folder = QDir(dir).filePath(QStringLiteral("library"));
    QDir().mkpath(g_folder);
    for (int i = 0; i < clipCount; ++i) {
        const QString& source = sources.at(i % sources.size());
        const QString name = QStringLiteral("C%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(QFileInfo(source).suffix());
        if (!QFile::copy(source, QDir(g_folder).filePath(name)))
            return false;
        g_names.append(name);
    }
    return true;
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

using vt::bench::median;
using vt::bench::peakKilobytes;

// Child: one job over the clips of `folder` into the catalogue of $XDG_DATA_HOME.
int childIngest(const QString& folder, bool withTool)
{
    QLoggingCategory::setFilterRules(QStringLiteral("com.vellumtrove.*.info=false\ncom.vellumtrove.*.debug=false"));
    g_folder = folder;
    g_names = QDir(folder).entryList(QDir::Files, QDir::Name);
    const vt::AppDatabase database(vt::bench::catalogueFolderIn(qEnvironmentVariable("XDG_DATA_HOME")));
    const vt::Library library = freshCatalogue(database);
    vt::MetadataProviderList providers;
    for (const auto& provider : vt::MetadataProviderChain::defaultProviders())
        if (withTool || provider->identifier() != QLatin1String("exiftool"))
            providers.append(provider);
    vt::MediaIngestService service(database, vt::ThumbnailStore(database.folder), providers);
    QElapsedTimer timer;
    timer.start();
    const qint64 processed = vt::blockingWait(service.ingest(library, false));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("%lld %.4f %lld %ld\n", static_cast<long long>(processed), seconds, static_cast<long long>(peakKilobytes()),
                children.ru_maxrss);
    return processed == g_names.size() ? 0 : 1;
}

struct Job {
    double seconds = 0;
    qint64 peakKB = 0;
    qint64 childPeakKB = 0;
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
    if (child.exitCode() != 0 || fields.size() != 4 || fields[0].toInt() != clipCount) {
        std::fprintf(stderr, "the ingest job failed\n");
        std::exit(1);
    }
    return {fields[1].toDouble(), fields[2].toLongLong(), fields[3].toLongLong()};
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
    const bool toolThere = vt::ExifToolMetadataProvider::isAvailable();
    std::printf("%d generated clips in %s; metadata tool %s\n", clipCount, qPrintable(g_folder),
                toolThere ? "found" : "NOT found (both jobs run without it)");

    const double startLoad = vt::bench::loadAverage();
    std::vector<double> with, without, ratios, referenceJobs;
    std::vector<qint64> peaks, peaksWithout, toolPeaks;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dataWith, dataWithout;
        const Job a = runJob(g_folder, false, dataWithout.path());
        const Job b = runJob(g_folder, true, dataWith.path());
        if (!reference.isEmpty()) {
            QTemporaryDir dataReference;
            const Job r = runJob(g_folder, false, dataReference.path(), reference);
            referenceJobs.push_back(r.seconds);
            std::printf("  round %d: reference build without the tool %.2f s (peak %.1f MB)\n", round + 1, r.seconds,
                        r.peakKB / 1024.0);
        }
        without.push_back(a.seconds);
        with.push_back(b.seconds);
        ratios.push_back(b.seconds / a.seconds);
        peaksWithout.push_back(a.peakKB);
        peaks.push_back(b.peakKB);
        toolPeaks.push_back(b.childPeakKB);
        std::printf("  round %d: without the tool %.2f s (peak %.1f MB), with it %.2f s (peak %.1f MB), %.2fx\n", round + 1,
                    a.seconds, a.peakKB / 1024.0, b.seconds, b.peakKB / 1024.0, b.seconds / a.seconds);
        std::fflush(stdout);
    }
    const double ratio = median(with) / median(without);
    const double peakMB = median(peaks) / 1024.0;
    std::printf("\nmedians of %d rounds (the machine may be shared: single rounds vary; load average %.1f at the start, "
                "%.1f at the end)\n",
                rounds, startLoad, vt::bench::loadAverage());
    std::printf("  %-40s %7.2f s   %5.1f clips/s (before one open per clip: %.1f clips/s on a quiet machine)\n",
                "job without the metadata tool", median(without), clipCount / median(without), referenceClipsPerSecond);
    std::printf("  %-40s %7.2f s   %5.1f clips/s   %.2fx the job without it (target <= 1.25x); rounds %.2fx to %.2fx\n",
                "job with the metadata tool", median(with), clipCount / median(with), ratio,
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  %-40s %7.1f MB (target < 200 MB); %.1f MB without the tool; largest tool process %.1f MB\n",
                "peak memory of the job's process", peakMB, median(peaksWithout) / 1024.0, median(toolPeaks) / 1024.0);
    bool met = ratio <= 1.25 && peakMB < 200.0;
    if (!referenceJobs.empty()) {
        const double pace = median(referenceJobs) / median(without);
        std::printf("  %-40s %7.2f s   %5.1f clips/s   this build's job without the tool at %.2fx its throughput "
                    "(target >= 1.00x)\n",
                    "reference build's job without the tool", median(referenceJobs), clipCount / median(referenceJobs), pace);
        met = met && pace >= 1.0;
    }
    std::printf("ingest targets %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
