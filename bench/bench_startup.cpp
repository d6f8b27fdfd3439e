// Start-up time of the real program, from starting the process (median of several
// launches after one warm-up each):
//  - to the first frame whose grid shows tiles painted with real clips, on catalogues
//    of 1,000 and of CLIPS clips; prints both and their ratio, and exits 1 when the
//    large catalogue takes more than 3 times the small one;
//  - for reference, to the first painted main window (whatever it shows), on an empty
//    catalogue and on the large one.
//
//   bench_startup [CLIPS] [RUNS]
//
// The program runs on the offscreen platform unless BENCH_PLATFORM names
// another (for example xcb under xvfb-run).

#include "support-ui/CatalogueBuilder.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace vt;

namespace {

constexpr int smallCatalogue = 1000;
constexpr double targetRatio = 3.0;

struct Launch {
    double firstPaint = 0; // ms to the first painted window
    double firstTiles = 0; // ms to the first frame with tiles; 0 when not asked for
};

// One launch: milliseconds until the program reports its first painted frame and,
// with `tiles`, its first frame with tiles (it quits after the last one asked for).
std::optional<Launch> launch(const QString& dataHome, const QString& configHome, const QString& platform, bool tiles)
{
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=false"));
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    app.start(QStringLiteral(VT_VELLUMTROVE_PATH),
              {tiles ? QStringLiteral("--quit-after-first-tiles") : QStringLiteral("--quit-after-first-paint")});
    std::optional<double> painted, tiled;
    QByteArray out;
    while (!(painted && (tiled || !tiles)) && app.waitForReadyRead(60000)) {
        out += app.readAllStandardOutput();
        const double now = clock.nsecsElapsed() / 1e6;
        if (!painted && out.contains("first-paint"))
            painted = now;
        if (!tiled && out.contains("first-tiles"))
            tiled = now;
    }
    if (!app.waitForFinished(60000) || app.exitCode() != 0) {
        std::fprintf(stderr, "the program did not end cleanly: %s\n", app.readAllStandardError().constData());
        return std::nullopt;
    }
    if (!painted || (tiles && !tiled)) {
        std::fprintf(stderr, "the program ended before it reported its frames\n");
        return std::nullopt;
    }
    return Launch{*painted, tiled.value_or(0)};
}

std::optional<Launch> medianLaunch(const QString& dataHome, const QString& configHome, const QString& platform, int runs, bool tiles)
{
    if (!launch(dataHome, configHome, platform, tiles)) // warm-up: migrations, seeding, the page cache
        return std::nullopt;
    std::vector<double> paints, tileFrames;
    for (int i = 0; i < runs; ++i) {
        const auto times = launch(dataHome, configHome, platform, tiles);
        if (!times)
            return std::nullopt;
        paints.push_back(times->firstPaint);
        tileFrames.push_back(times->firstTiles);
    }
    return Launch{bench::median(paints), bench::median(tileFrames)};
}

void fill(const QString& home, const QString& folders, int clips)
{
    qputenv("XDG_DATA_HOME", home.toUtf8());
    test::CatalogueBuilder catalogue(AppDatabase(bench::catalogueFolderIn(home)), folders);
    catalogue.addClips(catalogue.addLibrary(QStringLiteral("Archive")), clips);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    const int clips = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const QString platform = qEnvironmentVariable("BENCH_PLATFORM", QStringLiteral("offscreen"));

    QTemporaryDir emptyHome, smallHome, fullHome, smallFolders, fullFolders, config;
    std::printf("Filling catalogues of %d and %d clips ...\n", smallCatalogue, clips);
    {
        QElapsedTimer filling;
        filling.start();
        fill(smallHome.path(), smallFolders.path(), smallCatalogue);
        fill(fullHome.path(), fullFolders.path(), clips);
        std::printf("  %.1f s\n", filling.elapsed() / 1000.0);
    }

    std::printf("Launching the program %d times per catalogue (after one warm-up), platform %s\n", runs, qPrintable(platform));
    const auto empty = medianLaunch(emptyHome.path(), config.path(), platform, runs, false);
    const auto small = medianLaunch(smallHome.path(), config.path(), platform, runs, true);
    const auto full = medianLaunch(fullHome.path(), config.path(), platform, runs, true);
    if (!empty || !small || !full)
        return 1;

    const QString fullName = QStringLiteral("%1 clips").arg(clips);
    const double ratio = full->firstTiles / small->firstTiles;
    const bool met = ratio <= targetRatio;
    std::printf("\nStart to the first frame with tiles (median):\n");
    std::printf("  %-28s %8.1f ms   (reference)\n", qPrintable(QStringLiteral("%1 clips").arg(smallCatalogue)), small->firstTiles);
    std::printf("  %-28s %8.1f ms   %.2fx the %d clips (target <= %.0fx)\n", qPrintable(fullName), full->firstTiles, ratio,
                smallCatalogue, targetRatio);
    std::printf("\nStart to the first painted main window (median, reference):\n");
    std::printf("  %-28s %8.1f ms\n", "empty catalogue", empty->firstPaint);
    std::printf("  %-28s %8.1f ms   %.2fx the empty catalogue\n", qPrintable(fullName), full->firstPaint,
                full->firstPaint / empty->firstPaint);
    std::printf("\ntarget %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
