// The clip grid at scale, offscreen: 100,000 clip ids loaded into the grid's model with
// their records in pages of 300, then the visible tiles repainted while the grid scrolls
// from top to bottom, a quarter page a frame and then a page a frame (all new tiles),
// with every clip's still (as large as the ingest makes them) held in memory and the
// events of the window handled between frames, as its event loop does. Prints the model
// update on the main thread for a one-clip prepend at 1,000 and at 100,000 rows (it must
// not grow with the row count) beside the comparison of the two lists that the grid makes
// off the main thread, and for each kind of scroll the spread of the frame times (median, 95th and
// 99th percentiles, worst) beside the 16 ms of a 60 Hz display, with the processor time
// the main thread took, how many tiles were painted before their picture was made, and
// the slowest frames with what they painted, how often the main thread was preempted and
// how often it waited: on a shared machine a frame can wait for a processor, and these
// tell such waits from work. Exits 1 when the median frame or the 99th percentile takes
// 16 ms or more (the worst single frame follows the machine's load).
//
//   bench_clip_grid [CLIPS] [RUNS] [PASSES] [icon] [idle=MS]
//
// RUNS is the number of prepends timed; PASSES the number of scrolls from top to bottom
// (3 at first). "icon" lays the grid out in the list view's icon mode instead, for comparison.
// "idle=MS" lets the event loop idle that long between frames, as a window's does while it
// waits for the display's next frame; without it the frames follow each other at once. On
// a machine whose processors are all taken, a main thread that never sleeps is made to
// wait longer for a processor, so the back-to-back figures there mix the machine's load
// into the worst frames; idle=4 tells the two apart.

#include "browser/ClipCollectionView.h"
#include "ingest/ThumbnailStore.h"
#include "support-ui/FakeThumbnailCatalog.h"
#include "support/ScratchEnvironment.h"
#include "ui/IconProvider.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <sys/resource.h>

using namespace vt;
using bench::median;
using bench::milliseconds;
using bench::percentile;

namespace {

constexpr double frameBudgetMs = 16;
/// The width of the stills the ingest makes.
constexpr int stillWidth = ThumbnailStore::ingestThumbnailWidth;

/// The processor time of the calling thread so far, how often it was preempted, how
/// often it gave the processor up to wait (a lock, the disk), and its page faults.
struct ThreadClock {
    double cpuMs = 0;
    long preempted = 0;
    long waited = 0;
    long faults = 0;

    static ThreadClock now()
    {
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return {cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6, usage.ru_nivcsw, usage.ru_nvcsw, usage.ru_minflt + usage.ru_majflt};
    }
};

/// One timed frame: the scroll to `position` and the repaint of the tiles on show.
struct Frame {
    int pass = 0;
    int position = 0;
    int firstRow = -1;
    int lastRow = -1;
    int newTiles = 0;     ///< tiles that were not on show in the frame before
    int waitingTiles = 0; ///< tiles painted with the placeholder, their picture still being made
    double scrollMs = 0;  ///< moving the scroll bar (the view's own work on a scroll)
    double paintMs = 0;   ///< painting the visible tiles
    double cpuMs = 0;     ///< the main thread's processor time for both
    long preempted = 0;   ///< times the main thread was made to wait for a processor
    long waited = 0;      ///< times it waited of its own accord
    long faults = 0;      ///< page faults it took

    double wallMs() const { return scrollMs + paintMs; }
};

AssetListItem record(int index)
{
    AssetListItem item;
    item.asset.id = QUuid::createUuid();
    item.asset.filename = QStringLiteral("A%1_C%2.MP4").arg(index / 500, 3, 10, QLatin1Char('0')).arg(index % 500, 3, 10, QLatin1Char('0'));
    item.asset.relativePath = QStringLiteral("Card %1/").arg(index / 500) + item.asset.filename;
    item.asset.fingerprint = QStringLiteral("fp%1").arg(index);
    item.asset.availability = index % 97 == 0 ? AssetAvailability::offline : AssetAvailability::online;
    item.media = AssetMedia{};
    item.media->assetID = item.asset.id;
    item.media->durationSeconds = 5 + index % 4000;
    item.media->width = index % 3 ? 3840 : 1920;
    item.media->height = index % 3 ? 2160 : 1080;
    if (index % 4 == 0) {
        item.review = AssetReview{};
        item.review->assetID = item.asset.id;
        item.review->rating = 1 + index % 5;
    }
    if (index % 5 == 0) {
        item.capture = AssetCapture{};
        item.capture->assetID = item.asset.id;
        item.capture->colorProfile = QStringLiteral("S-Log3");
        item.capture->colorProfileSource = ColorProfileSource::detected;
    }
    return item;
}

void setUp(ClipCollectionView& view, bool iconMode)
{
    if (iconMode) {
        view.setViewMode(QListView::IconMode);
        view.setMovement(QListView::Static);
    }
    view.resize(1280, 800);
    view.show();
    QApplication::processEvents();
}

// The times of one clip added at the top of `count` clips, medians of `runs`.
struct PrependTimes {
    double compare = 0; ///< comparing the new ids with those shown (off the main thread in the grid)
    double update = 0;  ///< the model update on the main thread, with that comparison given
    double shown = 0;   ///< the update together with the layout and repaint that follow it
};

PrependTimes prependTime(int count, int runs, bool iconMode)
{
    ClipCollectionView view(nullptr);
    setUp(view, iconMode);
    QList<QUuid> ids;
    ids.reserve(count + runs);
    for (int i = 0; i < count; ++i)
        ids.append(QUuid::createUuid());
    view.setIDs(ids);
    QApplication::processEvents();
    std::vector<double> compares;
    std::vector<double> updates;
    std::vector<double> shown;
    for (int run = 0; run < runs; ++run) {
        const QList<QUuid> onShow = view.clips().ids();
        ids.prepend(QUuid::createUuid());
        // As the grid does it: the lists are compared beside the read of the first page.
        ClipListModel::Difference change;
        compares.push_back(milliseconds([&] { change = ClipListModel::difference(onShow, ids); }));
        QElapsedTimer timer;
        timer.start();
        view.setIDs(ids, onShow, change);
        updates.push_back(timer.nsecsElapsed() / 1e6);
        QApplication::processEvents(); // the layout and paint that follow
        shown.push_back(timer.nsecsElapsed() / 1e6);
    }
    return {median(compares), median(updates), median(shown)};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    IconProvider::installFallbackTheme();
    const int clips = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
    const int passes = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);
    bool iconMode = false;
    int idleMs = 0;
    for (int at = 4; at < argc; ++at) {
        const QByteArray arg(argv[at]);
        if (arg == "icon")
            iconMode = true;
        else if (arg.startsWith("idle="))
            idleMs = std::max(0, arg.mid(5).toInt());
    }
    test::ScratchDataHome home;

    std::printf("clip grid, %d clips, %s, %s\n", clips, iconMode ? "icon mode" : "rows of uniform tiles",
                idleMs > 0 ? qPrintable(QStringLiteral("the event loop idle %1 ms between frames").arg(idleMs))
                           : "frames back to back");
    const PrependTimes small = prependTime(1000, runs, iconMode);
    const PrependTimes large = prependTime(clips, runs, iconMode);
    std::printf("one-clip prepend, model update on the main thread: %.4f ms at 1,000 rows, %.4f ms at %d rows "
                "(reference: the same at both)\n",
                small.update, large.update, clips);
    std::printf("  comparing the new ids with those shown, off the main thread beside the page read: %.4f ms at "
                "1,000 rows, %.4f ms at %d rows\n",
                small.compare, large.compare, clips);
    std::printf("  the update with the layout and repaint that follow: %.3f ms at 1,000 rows, %.3f ms at %d rows\n",
                small.shown, large.shown, clips);

    // Every clip with a record and a still of its own held in memory, as large as the
    // ingest makes them. The stills share a few pixel buffers (100,000 of them would not
    // fit in memory) but are separate images, so nothing made from one serves another.
    test::FakeThumbnailCatalog thumbnails;
    QList<AssetListItem> records;
    records.reserve(clips);
    for (int i = 0; i < clips; ++i)
        records.append(record(i));
    std::vector<QImage> pictures;
    for (int shade = 0; shade < 4; ++shade) {
        QImage frame(stillWidth, stillWidth * 9 / 16, QImage::Format_RGB32);
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                frame.setPixel(x, y, qRgb((x + shade * 60) % 256, (y * 2 + shade * 40) % 256, (x ^ y) % 256));
        pictures.push_back(frame);
    }
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QImage& frame = pictures[std::size_t(i % 4)];
        thumbnails.stills.insert(records[i].id(),
                                 QImage(frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine(), frame.format()));
    }
    QList<QUuid> ids;
    ids.reserve(clips);
    for (const AssetListItem& item : records)
        ids.append(item.id());

    ClipCollectionView view(&thumbnails);
    setUp(view, iconMode);
    int pages = 0;
    const double load = milliseconds([&] {
        view.setIDs(ids);
        for (qsizetype at = 0; at < records.size(); at += 300, ++pages)
            view.updateItems(records.mid(at, 300));
        QApplication::processEvents();
    });
    std::printf("loading %d ids and %d pages of records: %.1f ms\n", clips, pages, load);

    // The first screen once before timing: the fonts and the icon theme load on first use.
    view.viewport()->repaint();
    QScrollBar* bar = view.verticalScrollBar();
    const int page = std::max(1, view.viewport()->height());
    bool missed = false;
    // A quarter page a frame (a brisk scroll: most tiles were on show in the frame before),
    // then a page a frame (every tile new); every frame repaints all the visible tiles.
    for (const auto& [name, step] : {std::pair{"a quarter page", page / 4}, std::pair{"a page", page}}) {
        std::vector<Frame> frames;
        for (int pass = 0; pass < passes; ++pass) {
            bar->setValue(0);
            view.viewport()->repaint();
            auto shown = view.visibleRows();
            for (int position = 0;; position += step) {
                Frame frame;
                frame.pass = pass + 1;
                frame.position = position;
                const ThreadClock before = ThreadClock::now();
                QElapsedTimer timer;
                timer.start();
                bar->setValue(position);
                frame.scrollMs = timer.nsecsElapsed() / 1e6;
                // As the event loop of a window does between frames: the pictures made
                // meanwhile are taken in, then the visible tiles are painted.
                QApplication::processEvents();
                view.viewport()->repaint();
                frame.paintMs = timer.nsecsElapsed() / 1e6 - frame.scrollMs;
                const ThreadClock after = ThreadClock::now();
                frame.cpuMs = after.cpuMs - before.cpuMs;
                frame.preempted = after.preempted - before.preempted;
                frame.waited = after.waited - before.waited;
                frame.faults = after.faults - before.faults;
                if (const auto rows = view.visibleRows()) {
                    frame.firstRow = rows->first;
                    frame.lastRow = rows->second;
                    for (int row = rows->first; row <= rows->second; ++row) {
                        frame.newTiles += !shown || row < shown->first || row > shown->second;
                        frame.waitingTiles += !view.hasTilePicture(row);
                    }
                    shown = rows;
                }
                frames.push_back(frame);
                if (idleMs > 0) {
                    QEventLoop idle;
                    QTimer::singleShot(idleMs, &idle, &QEventLoop::quit);
                    idle.exec();
                }
                if (position >= bar->maximum())
                    break;
            }
        }
        std::vector<double> wall;
        std::vector<double> cpu;
        long long tiles = 0;
        long long waiting = 0;
        for (const Frame& frame : frames) {
            wall.push_back(frame.wallMs());
            cpu.push_back(frame.cpuMs);
            tiles += frame.lastRow - frame.firstRow + 1;
            waiting += frame.waitingTiles;
        }
        const double p50 = median(wall);
        const double p99 = percentile(wall, 0.99);
        const auto over = std::count_if(wall.begin(), wall.end(), [](double ms) { return ms >= frameBudgetMs; });
        missed = missed || p50 >= frameBudgetMs || p99 >= frameBudgetMs;
        std::printf("%zu frames of %s top to bottom (%d passes): median %.2f ms, 95th %.2f ms, 99th %.2f ms, worst %.2f ms, "
                    "%lld at 16 ms or more (reference: under %.0f ms)\n",
                    frames.size(), name, passes, p50, percentile(wall, 0.95), p99, percentile(wall, 1.0),
                    static_cast<long long>(over), frameBudgetMs);
        std::printf("  main thread's processor time per frame: median %.2f ms, 95th %.2f ms, 99th %.2f ms, worst %.2f ms\n",
                    median(cpu), percentile(cpu, 0.95), percentile(cpu, 0.99), percentile(cpu, 1.0));
        std::printf("  tiles painted before their picture was made: %lld of %lld\n", waiting, tiles);
        // The slowest frames with what they did: a frame whose processor time is far below
        // its wall time was waiting for a processor, not working.
        std::vector<Frame> slowest = frames;
        std::sort(slowest.begin(), slowest.end(), [](const Frame& a, const Frame& b) { return a.wallMs() > b.wallMs(); });
        slowest.resize(std::min<std::size_t>(slowest.size(), 5));
        for (const Frame& frame : slowest)
            std::printf("  slow frame: pass %d at %d px, rows %d-%d (%d new, %d waiting): scroll %.2f ms + paint %.2f ms, "
                        "processor %.2f ms, preempted %ld times, waited %ld times, %ld page faults\n",
                        frame.pass, frame.position, frame.firstRow, frame.lastRow, frame.newTiles, frame.waitingTiles, frame.scrollMs,
                        frame.paintMs, frame.cpuMs, frame.preempted, frame.waited, frame.faults);
    }
    return missed ? 1 : 0;
}
