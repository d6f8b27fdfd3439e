// The main window over a big catalogue, as a user meets it: the time from start to
// a grid painted with clips, the resident memory after scrolling through 5,000 tiles
// beside the memory right after start-up (target: at most 1.5 times; the private part
// is shown too), and the time from submitting a word search to its results painted in
// the grid. Each catalogue is measured in a fresh process of its own (the real
// application object and window, offscreen); a catalogue of 1,000 clips gives the
// reference figures.
//
//   bench_app_day [CLIPS]
//
// With BENCH_KEEP naming a folder, the filled catalogues are kept there and used
// again by the next run with the same CLIPS (filling 100,000 clips takes minutes).
//
// Exits 1 when the memory target is missed. The program's start-up scan is off
// (the clips are made up), everything else runs as shipped.

#include "app/MainWindow.h"
#include "app/VellumtroveApp.h"
#include "support-ui/CatalogueBuilder.h"

#include "BenchSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <optional>

using namespace vt;

namespace {

constexpr int searchedClips = 500;
constexpr int scrolledTiles = 5000;

// Resident memory of this process in MiB: all of it, and its private (anonymous) part.
// The rest is mapped files, mostly the catalogue that each reading connection maps.
struct Resident {
    double total = 0;
    double anonymous = 0;
};

Resident resident()
{
    return {bench::statusKilobytes("VmRSS") / 1024.0, bench::statusKilobytes("RssAnon") / 1024.0};
}

// Counts paints of the grid's viewport while it shows at least one clip.
class GridPaints : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->parent() && watched->parent()->objectName() == QStringLiteral("clipCollection")) {
            const auto* view = static_cast<QAbstractItemView*>(watched->parent());
            if (view->model() && view->model()->rowCount() > 0)
                ++painted;
        }
        return false;
    }
    int painted = 0;
};

// The last clip row whose tile shows in the grid's viewport.
int lastVisibleRow(QAbstractItemView& view)
{
    const QRect area = view.viewport()->rect();
    for (int y = area.bottom(); y > 0; y -= 8) {
        for (int x = area.right() - 4; x > 0; x -= 40) {
            const QModelIndex index = view.indexAt(QPoint(x, y));
            if (index.isValid())
                return index.row();
        }
    }
    return -1;
}

// One measured run in this process over the catalogue XDG_DATA_HOME holds, scrolling
// until tile `tiles` has shown. Prints "startup_ms rss_start rss_scrolled anon_start anon_scrolled search_ms".
int measure(int argc, char** argv, int tiles)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellumtrove"));
    QApplication::setOrganizationName(QStringLiteral("Vellumtrove"));
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    GridPaints paints;
    app.installEventFilter(&paints);

    QElapsedTimer clock;
    clock.start();
    VellumtroveApp vellumtrove;
    MainWindow& window = vellumtrove.mainWindow();
    window.resize(1440, 900);
    window.show();
    if (!bench::spinUntil([&] { return paints.painted > 0; }, 120000)) {
        std::fprintf(stderr, "the grid never painted a clip\n");
        return 1;
    }
    const double startup = clock.nsecsElapsed() / 1e6;

    auto* view = window.findChild<QAbstractItemView*>(QStringLiteral("clipCollection"));
    auto* search = window.findChild<QLineEdit*>(QStringLiteral("searchFieldText"));
    if (!search)
        search = window.findChild<QLineEdit*>(QStringLiteral("searchField"));
    if (!view || !search) {
        std::fprintf(stderr, "no grid or search field in the window\n");
        return 1;
    }
    // Right after start-up: the first page is in and the start-up work has run.
    bench::spinUntil([] { return false; }, 1000, 20);
    const Resident atStart = resident();

    // Scroll a viewport at a time, as a user paging down, until the last tile asked for has shown.
    QScrollBar* bar = view->verticalScrollBar();
    const bool scrolled = bench::spinUntil(
        [&] {
            if (lastVisibleRow(*view) >= tiles - 1)
                return true;
            if (bar->value() < bar->maximum()) {
                bar->setValue(std::min(bar->maximum(), bar->value() + view->viewport()->height()));
                view->viewport()->repaint();
            }
            return false;
        },
        300000);
    if (!scrolled) {
        std::fprintf(stderr, "the grid never showed tile %d (last shown %d of %d)\n", tiles, lastVisibleRow(*view),
                     view->model()->rowCount());
        return 1;
    }
    bench::spinUntil([] { return false; }, 1000, 20);
    const Resident scrolledThrough = resident();

    // A word search, submitted with Return: timed until its results are painted.
    search->setFocus();
    search->setText(QStringLiteral("harbour"));
    const int paintsBefore = paints.painted;
    clock.restart();
    QTest::keyClick(search, Qt::Key_Return);
    const bool found = bench::spinUntil([&] { return view->model()->rowCount() == searchedClips && paints.painted > paintsBefore; }, 60000);
    const double searched = clock.nsecsElapsed() / 1e6;
    if (!found) {
        std::fprintf(stderr, "the search never showed its %d clips (%d shown)\n", searchedClips, view->model()->rowCount());
        return 1;
    }
    std::printf("%.1f %.1f %.1f %.1f %.1f %.1f\n", startup, atStart.total, scrolledThrough.total, atStart.anonymous,
                scrolledThrough.anonymous, searched);
    // Quit as the application does: its work ends before it goes.
    vellumtrove.requestQuit();
    bench::spinUntil([&] { return vellumtrove.hasQuit(); }, 10000);
    return 0;
}

struct Figures {
    double startupMs = 0;
    double rssStart = 0;
    double rssScrolled = 0;
    double anonStart = 0;
    double anonScrolled = 0;
    double searchMs = 0;
};

// Fills a catalogue: `clips` clips of which 500 carry the word "harbour", no start-up scan.
void fill(const QString& dataHome, const QString& folders, int clips)
{
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    AppDatabase database(bench::catalogueFolderIn(dataHome));
    test::CatalogueBuilder catalogue(database, folders);
    const Library archive = catalogue.addLibrary(QStringLiteral("Archive"));
    catalogue.addClips(archive, searchedClips, QStringLiteral("harbour-"));
    catalogue.addClips(archive, clips - searchedClips);
    database.pool->writeSync([](db::Connection& c) { c.execute(QStringLiteral("UPDATE library SET auto_sync = 0")); });
}

std::optional<Figures> run(const QString& self, const QString& dataHome, const QString& configHome, int tiles)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, {QStringLiteral("--measure"), QString::number(tiles)});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> values = child.readAllStandardOutput().trimmed().split('\n').constLast().split(' ');
    if (values.size() != 6)
        return std::nullopt;
    return Figures{values[0].toDouble(), values[1].toDouble(), values[2].toDouble(),
                   values[3].toDouble(), values[4].toDouble(), values[5].toDouble()};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && QByteArray(argv[1]) == "--measure")
        return measure(argc, argv, std::atoi(argv[2]));

    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
    const int clips = argc > 1 ? std::max(std::atoi(argv[1]), scrolledTiles + searchedClips) : 100000;
    const int referenceClips = std::max(1000, searchedClips * 2);
    QTemporaryDir scratch, config;
    const QString kept = qEnvironmentVariable("BENCH_KEEP");
    const QString root = kept.isEmpty() ? scratch.path() : kept;
    const QString smallHome = QStringLiteral("%1/catalogue-%2").arg(root).arg(referenceClips);
    const QString bigHome = QStringLiteral("%1/catalogue-%2").arg(root).arg(clips);
    const QString folders = root + QStringLiteral("/folders");
    // The quick tour would cover the window.
    QDir().mkpath(config.path() + QStringLiteral("/Vellumtrove"));
    QFile settings(config.path() + QStringLiteral("/Vellumtrove/Vellumtrove.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write("[General]\nhasSeenOnboarding=true\n");
    settings.close();

    std::printf("Filling catalogues of %d and %d clips ...\n", referenceClips, clips);
    QElapsedTimer filling;
    filling.start();
    for (const auto& [home, count] : {std::pair(smallHome, referenceClips), std::pair(bigHome, clips)}) {
        if (!QFile::exists(home + QStringLiteral("/Vellumtrove/library.sqlite")))
            fill(home, folders + QStringLiteral("/%1").arg(count), count);
    }
    std::printf("  %.1f s\n", filling.elapsed() / 1000.0);

    const QString self = QCoreApplication::applicationFilePath();
    // The reference catalogue holds fewer than 5,000 clips: its scroll stops at its end.
    const auto small = run(self, smallHome, config.path(), referenceClips);
    const auto big = run(self, bigHome, config.path(), scrolledTiles);
    if (!big) {
        std::fprintf(stderr, "the run over %d clips failed\n", clips);
        return 1;
    }

    // The target is on resident memory. The private part is shown beside it: it starts
    // small (the catalogue's pages are mapped files), so the records of every page loaded
    // while scrolling weigh more in its ratio.
    const double ratio = big->rssScrolled / big->rssStart;
    const double privateRatio = big->anonScrolled / big->anonStart;
    const bool met = ratio <= 1.5;
    std::printf("\n%-44s %13s %13s\n", "", qPrintable(QStringLiteral("%1 clips").arg(clips)), qPrintable(QStringLiteral("%1 clips").arg(referenceClips)));
    auto row = [&](const QString& label, double ours, auto reference, const char* unit) {
        const QString shown = small ? QString::number((*small).*reference, 'f', 1) : QStringLiteral("-");
        std::printf("%-44s %9.1f %-3s %9s %-3s\n", qPrintable(label), ours, unit, qPrintable(shown), unit);
    };
    const QString scrolled = QStringLiteral("after scrolling %1 tiles").arg(scrolledTiles);
    row(QStringLiteral("start to a grid painted with clips"), big->startupMs, &Figures::startupMs, "ms");
    row(QStringLiteral("resident memory right after start-up"), big->rssStart, &Figures::rssStart, "MiB");
    row(QStringLiteral("resident memory ") + scrolled, big->rssScrolled, &Figures::rssScrolled, "MiB");
    row(QStringLiteral("  private part right after start-up"), big->anonStart, &Figures::anonStart, "MiB");
    row(QStringLiteral("  private part ") + scrolled, big->anonScrolled, &Figures::anonScrolled, "MiB");
    row(QStringLiteral("word search, Return to painted results"), big->searchMs, &Figures::searchMs, "ms");
    std::printf("\n(the reference catalogue scrolls to its end, %d tiles)\n", referenceClips);
    std::printf("resident memory after scrolling / after start-up: %.2fx (target <= 1.5x): %s\n", ratio, met ? "met" : "MISSED");
    std::printf("private part after scrolling / after start-up: %.2fx (+%.1f MiB)\n", privateRatio, big->anonScrolled - big->anonStart);
    return met ? 0 : 1;
}
