// The clip grid at scale, offscreen: 100,000 clip ids loaded into the grid's model with
// their records in pages of 300, then the visible tiles repainted while the grid scrolls
// from top to bottom, a quarter page a frame and then a page a frame (all new tiles),
// with every thumbnail held in memory. Prints the model update for a one-clip prepend at 1,000 and at 100,000
// rows (it must not grow with the row count), and the median and worst frame beside the
// 16 ms of a 60 Hz display. Exits 1 when the worst frame takes 16 ms or more.
//
//   bench_clip_grid [CLIPS] [RUNS] [icon]
//
// "icon" lays the grid out in the list view's icon mode instead, for comparison.

#include "browser/ClipCollectionView.h"
#include "support-ui/FakeThumbnailCatalog.h"
#include "support/ScratchEnvironment.h"
#include "ui/IconProvider.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace vt;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double processCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

template <typename F>
double milliseconds(F&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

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

// The time of the model update for one clip added at the top of `count` clips, and of the
// update together with the layout and repaint that follow it.
std::pair<double, double> prependTime(int count, int runs, bool iconMode)
{
    ClipCollectionView view(nullptr);
    setUp(view, iconMode);
    QList<QUuid> ids;
    ids.reserve(count + runs);
    for (int i = 0; i < count; ++i)
        ids.append(QUuid::createUuid());
    view.setIDs(ids);
    QApplication::processEvents();
    std::vector<double> updates;
    std::vector<double> shown;
    for (int run = 0; run < runs; ++run) {
        ids.prepend(QUuid::createUuid());
        QElapsedTimer timer;
        timer.start();
        view.setIDs(ids);
        updates.push_back(timer.nsecsElapsed() / 1e6);
        QApplication::processEvents(); // the layout and paint that follow
        shown.push_back(timer.nsecsElapsed() / 1e6);
    }
    return {median(updates), median(shown)};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    IconProvider::installFallbackTheme();
    const int clips = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
    const bool iconMode = argc > 3 && QByteArray(argv[3]) == "icon";
    test::ScratchDataHome home;

    std::printf("clip grid, %d clips, %s\n", clips, iconMode ? "icon mode" : "rows of uniform tiles");
    const auto [small, smallShown] = prependTime(1000, runs, iconMode);
    const auto [large, largeShown] = prependTime(clips, runs, iconMode);
    std::printf("one-clip prepend, model update: %.3f ms at 1,000 rows, %.3f ms at %d rows (reference: the same at both)\n",
                small, large, clips);
    std::printf("  with the layout and repaint that follow: %.3f ms at 1,000 rows, %.3f ms at %d rows\n", smallShown,
                largeShown, clips);

    // Every clip with a record and a still held in memory.
    test::FakeThumbnailCatalog thumbnails;
    QList<AssetListItem> records;
    records.reserve(clips);
    for (int i = 0; i < clips; ++i)
        records.append(record(i));
    QImage still(320, 180, QImage::Format_RGB32);
    still.fill(QColor(70, 90, 120));
    for (const AssetListItem& item : records)
        thumbnails.stills.insert(item.id(), still);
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
    double worst = 0;
    // A quarter page a frame (a brisk scroll: most tiles were on show in the frame before),
    // then a page a frame (every tile new); every frame repaints all the visible tiles.
    for (const auto& [name, step] : {std::pair{"a quarter page", page / 4}, std::pair{"a page", page}}) {
        std::vector<double> frames;
        std::vector<double> cpu;
        for (int position = 0;; position += step) {
            const double cpuBefore = processCpuMilliseconds();
            frames.push_back(milliseconds([&] {
                bar->setValue(position);
                view.viewport()->repaint();
            }));
            cpu.push_back(processCpuMilliseconds() - cpuBefore);
            if (position >= bar->maximum())
                break;
        }
        std::sort(frames.begin(), frames.end());
        std::sort(cpu.begin(), cpu.end());
        worst = std::max(worst, frames.back());
        const auto over = std::count_if(frames.begin(), frames.end(), [](double f) { return f >= 16; });
        std::printf("%zu frames of %s top to bottom: median %.2f ms, 99th percentile %.2f ms, worst %.2f ms, "
                    "%lld at 16 ms or more (reference: under 16 ms)\n",
                    frames.size(), name, median(frames), frames[frames.size() * 99 / 100], frames.back(),
                    static_cast<long long>(over));
        // The processor time the frames took, all threads together: what a busy machine's
        // waits for a processor do not inflate.
        std::printf("  processor time per frame: median %.2f ms, 99th percentile %.2f ms, worst %.2f ms\n", median(cpu),
                    cpu[cpu.size() * 99 / 100], cpu.back());
        bar->setValue(0);
        view.viewport()->repaint();
    }
    return worst < 16 ? 0 : 1;
}
