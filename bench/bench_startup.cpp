// Start-up time of the real program: from starting the process to the first
// painted main window, on an empty catalogue and on one of 100,000 clips
// (median of several launches after one warm-up each). Prints both and their
// ratio; exits 1 when the large catalogue takes more than 1.5 times the empty one.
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

// One launch: milliseconds until the program reports its first painted frame.
std::optional<double> launch(const QString& dataHome, const QString& configHome, const QString& platform)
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
    app.start(QStringLiteral(VT_VELLUMTROVE_PATH), {QStringLiteral("--quit-after-first-paint")});
    std::optional<double> painted;
    QByteArray out;
    while (!painted && app.waitForReadyRead(60000)) {
        out += app.readAllStandardOutput();
        if (out.contains("first-paint"))
            painted = clock.nsecsElapsed() / 1e6;
    }
    if (!app.waitForFinished(60000) || app.exitCode() != 0) {
        std::fprintf(stderr, "the program did not end cleanly: %s\n", app.readAllStandardError().constData());
        return std::nullopt;
    }
    return painted;
}

std::optional<double> medianLaunch(const QString& dataHome, const QString& configHome, const QString& platform, int runs)
{
    if (!launch(dataHome, configHome, platform)) // warm-up: migrations, seeding, the page cache
        return std::nullopt;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto time = launch(dataHome, configHome, platform);
        if (!time)
            return std::nullopt;
        times.push_back(*time);
    }
    return bench::median(times);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    const int clips = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const QString platform = qEnvironmentVariable("BENCH_PLATFORM", QStringLiteral("offscreen"));

    QTemporaryDir emptyHome, fullHome, folders, config;
    std::printf("Filling a catalogue with %d clips ...\n", clips);
    {
        QElapsedTimer filling;
        filling.start();
        qputenv("XDG_DATA_HOME", fullHome.path().toUtf8());
        test::CatalogueBuilder catalogue(AppDatabase(bench::catalogueFolderIn(fullHome.path())), folders.path());
        catalogue.addClips(catalogue.addLibrary(QStringLiteral("Archive")), clips);
        std::printf("  %.1f s\n", filling.elapsed() / 1000.0);
    }

    std::printf("Launching the program %d times per catalogue (after one warm-up), platform %s\n", runs, qPrintable(platform));
    const auto empty = medianLaunch(emptyHome.path(), config.path(), platform, runs);
    const auto full = medianLaunch(fullHome.path(), config.path(), platform, runs);
    if (!empty || !full)
        return 1;

    const double ratio = *full / *empty;
    const bool met = ratio <= 1.5;
    std::printf("\nStart to first painted main window (median):\n");
    std::printf("  %-28s %8.1f ms   (reference)\n", "empty catalogue", *empty);
    std::printf("  %-28s %8.1f ms   %.2fx the empty catalogue (target <= 1.5x)\n", qPrintable(QStringLiteral("%1 clips").arg(clips)), *full, ratio);
    std::printf("\ntarget %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
