// The clip browser model following the catalogue, offscreen, over 100,000 clips in the
// real grid. Prints two figures beside their targets:
//  - from a one-clip commit (a rating of a clip on screen) to its tile repainted: the
//    write has returned (committed) when the clock starts, and it stops at the first
//    paint of the grid after the model changed that clip's row (target under 100 ms);
//  - while an ingest writes media and capture rows for the loaded page of 300 clips in
//    its batches, the clips read again per commit beside the clips that commit changed
//    (target: the changed clips only).
//
//   bench_clip_browser_model [CLIPS] [RUNS]

#include "browser/ClipCollectionView.h"
#include "browser/ClipGridView.h"
#include "browser/model/ClipBrowserModel.h"
#include "ingest/MediaIngestService.h"
#include "platform/Coro.h"
#include "support-ui/CatalogueBuilder.h"
#include "ui/IconProvider.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vt;

namespace {

constexpr double repaintTargetMs = 100;

/// Stores probe results through the ingest's own batch write.
class IngestWrites : public MediaIngestService {
public:
    IngestWrites(AppDatabase database, const QString& folder)
        : MediaIngestService(std::move(database), ThumbnailStore(folder), {})
    {
    }
    void store(const QList<QUuid>& clips, int round)
    {
        QList<IngestResult> results;
        for (const QUuid& id : clips) {
            AssetMedia media{};
            media.assetID = id;
            media.durationSeconds = 30.0 + round;
            media.width = 1920;
            media.height = 1080;
            media.codec = QStringLiteral("hevc");
            AssetCapture capture{};
            capture.assetID = id;
            capture.cameraMake = QStringLiteral("Sony");
            results.append({media, capture});
        }
        blockingWait(save(results));
    }
};

/// Notes the first paint of a widget after it is armed.
class PaintWatch : public QObject {
public:
    bool armed = false;
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (armed && event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home, folders;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    const int clips = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 30;
    QLoggingCategory::setFilterRules(QStringLiteral("com.vellumtrove.*=false"));
    IconProvider::installFallbackTheme();

    bench::BrowserCatalogue<test::CatalogueBuilder> made(home.path(), folders.path(), clips);
    AppDatabase& database = made.database;
    test::CatalogueBuilder& catalogue = made.builder;
    std::printf("clip browser model, %d clips, %d runs; catalogue made in %.1f s\n", clips, runs, made.seconds);

    ClipGridView grid({.database = database, .tags = catalogue.tags, .repository = catalogue.repository});
    grid.resize(1200, 800);
    grid.setScope(ClipListScope::allLibraries());
    grid.show();
    ClipBrowserModel* model = grid.model();
    if (!bench::spinUntil([&] { return model->assets().size() == std::min(clips, int(ClipList::pageSize)); }, 120000)) {
        std::fprintf(stderr, "the grid never showed its first page\n");
        return 1;
    }
    ClipCollectionView* view = grid.collectionView();
    PaintWatch watch;
    view->viewport()->installEventFilter(&watch);

    // A rating of a clip on screen, to its tile repainted.
    std::vector<double> repaint;
    const auto visible = view->visibleRows();
    const int first = visible ? visible->first : 0;
    const int last = visible ? visible->second : 0;
    for (int run = 0; run < runs; ++run) {
        const int row = first + run % std::max(1, last - first + 1);
        const QUuid id = model->rows()->id(row);
        // Always a different rating, so that every write changes the record.
        const AssetListItem* current = model->rows()->itemFor(id);
        const qint64 was = current && current->review && current->review->rating ? *current->review->rating : 0;
        const qint64 rating = was % 5 + 1;
        bench::spinUntil([] { return false; }, 20); // the grid at rest
        watch.armed = false;
        watch.painted = false;
        // Armed when the model changes the clip's row, wherever the event loop runs then.
        const QMetaObject::Connection arming =
            QObject::connect(model->rows(), &QAbstractItemModel::dataChanged, [&](const QModelIndex& top, const QModelIndex& bottom) {
                if (top.row() <= row && row <= bottom.row())
                    watch.armed = true;
            });
        // Timed from the start of the repository's rating write, so the figure includes
        // the commit itself: an upper bound of commit to repaint.
        QElapsedTimer timer;
        timer.start();
        blockingWait(catalogue.repository.setRating(rating, {id}));
        const bool arrived = bench::spinUntil([&] { return watch.armed && watch.painted; }, 10000, 1);
        QObject::disconnect(arming);
        const AssetListItem* item = model->rows()->itemFor(id);
        if (!arrived || !item || !item->review || item->review->rating != rating) {
            std::fprintf(stderr, "run %d: the tile never showed its new rating\n", run);
            return 1;
        }
        repaint.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("rating write (commit included) to repainted tile: median %.1f ms, 95th %.1f ms, worst %.1f ms (target < %.0f ms)\n",
                bench::median(repaint), bench::percentile(repaint, 0.95), *std::max_element(repaint.begin(), repaint.end()),
                repaintTargetMs);

    // An ingest writing the loaded page, batch by batch.
    IngestWrites ingest(database, database.folder);
    const QList<QUuid> page = model->rows()->ids().mid(0, ClipList::pageSize);
    const quint64 readBefore = model->rereadCount();
    qsizetype changed = 0;
    int commits = 0;
    qsizetype worstBatch = 0;
    for (qsizetype start = 0; start < page.size(); start += MediaIngestService::batchSize) {
        const QList<QUuid> batch = page.mid(start, MediaIngestService::batchSize);
        const quint64 before = model->rereadCount();
        ingest.store(batch, 1);
        ++commits;
        changed += batch.size();
        // Each batch's rows have their new duration before the next batch is written.
        if (!bench::spinUntil(
                [&] {
                    for (const QUuid& id : batch) {
                        const AssetListItem* item = model->rows()->itemFor(id);
                        if (!item || !item->media || item->media->durationSeconds != 31.0)
                            return false;
                    }
                    return true;
                },
                10000, 1)) {
            std::fprintf(stderr, "a batch never reached the grid\n");
            return 1;
        }
        worstBatch = std::max(worstBatch, qsizetype(model->rereadCount() - before));
    }
    const quint64 read = model->rereadCount() - readBefore;
    std::printf("ingest of a loaded page of %lld clips in %d commits: %.1f clips read again per commit, %.1f changed per commit, "
                "most in one commit %lld (target: the changed clips only)\n",
                static_cast<long long>(page.size()), commits, double(read) / commits, double(changed) / commits,
                static_cast<long long>(worstBatch));
    const bool ok = bench::median(repaint) < repaintTargetMs && read == quint64(changed);
    return ok ? 0 : 1;
}
