// One ingest run over a library of 200 generated clips (HD H.264 and HEVC, with sound):
// media facts, capture data from every provider, colour decision, thumbnail and contact
// sheet, stored in batches. Each iteration starts from an empty catalogue and preview
// cache. Prints clips per second and the peak memory of the process (and of the metadata
// tool's child processes).
#include "catalogue/AppDatabase.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "ingest/MediaIngestService.h"
#include "ingest/ThumbnailStore.h"
#include "platform/Coro.h"
#include "platform/SecurityScopedAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr int clipCount = 200;

QString g_folder;
QList<QString> g_names;

bool run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(300'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A few distinct recordings, copied under 200 names: the ingest reads every file anew.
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
        if (!run(QStringLiteral("ffmpeg"), args))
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

// A fresh catalogue holding the library and its 200 clip rows; the preview cache emptied.
vt::Library freshCatalogue(vt::AppDatabase& database)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    vt::Library library{QUuid::createUuid(), QStringLiteral("Bench"), vt::SecurityScopedAccess::makeBookmark(g_folder), g_folder,
                        std::nullopt, true, 1800, std::nullopt, std::nullopt, now, now, std::nullopt, vt::SyncState::local};
    database.writer->writeSync([&](vt::db::Connection& db) {
        db.execute(QStringLiteral("DELETE FROM asset_media"));
        db.execute(QStringLiteral("DELETE FROM asset_capture"));
        db.execute(QStringLiteral("DELETE FROM asset"));
        vt::LibraryRepository::addLibrary(db, library, std::nullopt);
        for (int i = 0; i < g_names.size(); ++i) {
            const QString& name = g_names.at(i);
            const QDateTime added = now.addSecs(i);
            vt::db::insert(db, vt::Asset{QUuid::createUuid(), library.id, vt::MediaKind::video, name, name, name,
                                         QFileInfo(QDir(g_folder).filePath(name)).size(), added, vt::AssetAvailability::online,
                                         added, added, added, added, std::nullopt, vt::SyncState::local});
        }
    });
    QDir(vt::ThumbnailStore::cacheFolder(vt::AppDatabase::catalogueDirectory())).removeRecursively();
    return library;
}

double megabytes(long kilobytes) { return double(kilobytes) / 1024.0; }

void BM_IngestLibrary(benchmark::State& state)
{
    auto database = std::make_shared<vt::AppDatabase>();
    qint64 processed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const vt::Library library = freshCatalogue(*database);
        vt::MediaIngestService service(database, vt::ThumbnailStore());
        state.ResumeTiming();
        processed += vt::blockingWait(service.ingest(library, false));
    }
    if (processed != qint64(state.iterations()) * clipCount)
        state.SkipWithError("not every clip was processed");
    state.counters["clips"] = double(clipCount);
    state.counters["clips_per_second"] = benchmark::Counter(double(processed), benchmark::Counter::kIsRate);
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    state.counters["peak_rss_MB"] = megabytes(self.ru_maxrss);
    state.counters["peak_child_rss_MB"] = megabytes(children.ru_maxrss);
}

void BM_RefreshLibrary(benchmark::State& state)
{
    // A re-read of a library whose previews exist: probe and capture only.
    auto database = std::make_shared<vt::AppDatabase>();
    const vt::Library library = freshCatalogue(*database);
    {
        vt::MediaIngestService first(database, vt::ThumbnailStore());
        vt::blockingWait(first.ingest(library, false));
    }
    qint64 processed = 0;
    for (auto _ : state) {
        vt::MediaIngestService service(database, vt::ThumbnailStore());
        processed += vt::blockingWait(service.ingest(library, true));
    }
    state.counters["clips_per_second"] = benchmark::Counter(double(processed), benchmark::Counter::kIsRate);
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    state.counters["peak_rss_MB"] = megabytes(self.ru_maxrss);
}

} // namespace

BENCHMARK(BM_IngestLibrary)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_RefreshLibrary)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    if (!makeClips(dir.path())) {
        std::fprintf(stderr, "could not generate the clips (is ffmpeg installed?)\n");
        return 1;
    }
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    std::printf("%d generated clips in %s; peak memory before ingest %.1f MB\n", clipCount, qPrintable(g_folder),
                megabytes(before.ru_maxrss));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
