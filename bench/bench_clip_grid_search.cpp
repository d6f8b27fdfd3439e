// A word search in the clip grid over a catalogue of 100,000 clips, offscreen: the
// time from submitting the word in the search field (Return) to the grid showing
// its results (the list replaced, laid out and its visible tiles painted), beside
// the search alone (the grid's own search, read as the grid reads it: off the main
// thread on the same pool, its result back on the main thread; also printed: the
// same search read on the main thread, with no thread hop). Each run searches
// another word, so every run replaces the list on screen: 2,000 clips match each
// word and the newest 500 are shown. Both sides wait as an application waits, asleep
// in the event loop until something arrives: a busy wait on the main thread would
// take processor time from the pane's own reading thread on a loaded machine, which
// the reference's wait does not. Prints the medians and the ratio of the pane to the
// search read as the grid reads it; exits 1 when the pane adds more than 50 % to the
// search.
//
//   bench_clip_grid_search [CLIPS] [RUNS]
//   BENCH_DETAIL=1 bench_clip_grid_search 30000 10   (every run's figures)

#include "BenchSupport.h"
#include "browser/ClipCollectionView.h"
#include "browser/ClipGridView.h"
#include "browser/SearchFieldView.h"
#include "platform/Coro.h"
#include "support-ui/CatalogueBuilder.h"
#include "tags/ClipSearch.h"
#include "ui/IconProvider.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vt;
using bench::median;

namespace {

const char* const kWords[] = {"sunset", "harbour", "forest", "crowd", "drone"};
constexpr int kMatchesPerWord = 2000;

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home, folders;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    const int clips = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 25;
    QLoggingCategory::setFilterRules(QStringLiteral("com.vellumtrove.*=false"));
    IconProvider::installFallbackTheme();

    const int words = int(std::size(kWords));
    QStringList wordList;
    for (const char* word : kWords)
        wordList.append(QString::fromLatin1(word));
    // Every word must find a full screen of results.
    const int allClips = std::max(clips, words * kMatchesPerWord);
    bench::BrowserCatalogue<test::CatalogueBuilder> made(home.path(), folders.path(), allClips, wordList, kMatchesPerWord);
    AppDatabase& database = made.database;
    test::CatalogueBuilder& catalogue = made.builder;
    std::printf("clip grid search, %d clips (%d per word), %d runs; catalogue made in %.1f s\n", allClips, kMatchesPerWord, runs,
                made.seconds);

    ClipGridView grid({.database = database, .tags = catalogue.tags, .repository = catalogue.repository});
    grid.resize(1200, 800);
    grid.setScope(ClipListScope::allLibraries());
    grid.show();
    if (!bench::spinUntil([&] { return grid.assets().size() == ClipList::pageSize; }, 60000)) {
        std::fprintf(stderr, "the grid never showed its first page\n");
        return 1;
    }
    auto* field = grid.findChild<QLineEdit*>(QStringLiteral("searchFieldText"));
    ClipCollectionView* collection = grid.collectionView();
    const int shown = std::min(kMatchesPerWord, 500);

    // The search alone: the grid's own search for the word, read on the main thread,
    // then read as the grid reads it (off the main thread, the result back on it).
    struct Alone {
        double directMs = 0, readMs = 0;
        QList<AssetListItem> found;
    };
    const auto searchAlone = [&](const QString& word) {
        Alone alone;
        QElapsedTimer timer;
        timer.start();
        const QList<AssetListItem> direct =
            database.pool->readSync([&](db::Connection& db) { return ClipSearch::results(db, word, std::nullopt); });
        alone.directMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        auto read = database.pool->read([word](db::Connection& db) { return ClipSearch::results(db, word, std::nullopt); });
        alone.found = blockingWait(std::move(read));
        alone.readMs = timer.nsecsElapsed() / 1e6;
        if (direct.size() != alone.found.size())
            alone.found.clear();
        return alone;
    };
    // The pane: typed into the field, the field's tag lookup done, submitted, shown.
    double reportedMs = 0;
    QElapsedTimer paneTimer;
    QObject::connect(&grid, &ClipGridView::assetsChanged, &grid, [&] { reportedMs = paneTimer.nsecsElapsed() / 1e6; });
    const auto searchInPane = [&](const QString& word) -> double {
        field->setText(word);
        QTest::qWait(int(SearchFieldView::suggestionDelay.count()) + 80);
        paneTimer.start();
        QTest::keyClick(field, Qt::Key_Return);
        const bool showing = bench::waitUntil(
            [&] {
                return grid.isShowingSearch() && grid.displayedAssets().size() == shown
                       && grid.displayedAssets().first().asset.relativePath.startsWith(word);
            },
            30000);
        collection->viewport()->repaint();
        return showing ? paneTimer.nsecsElapsed() / 1e6 : -1;
    };

    std::vector<double> pane, alone, direct;
    for (int run = 0; run < runs + 1; ++run) {
        const QString word = QString::fromLatin1(kWords[run % words]);
        // Every other run searches in the pane first, so neither side always finds the
        // reading connections' caches warmed by the other.
        double paneMs = 0;
        if (run % 2)
            paneMs = searchInPane(word);
        const Alone reference = searchAlone(word);
        if (run % 2 == 0)
            paneMs = searchInPane(word);
        if (reference.found.size() != shown) {
            std::fprintf(stderr, "\"%s\" found %lld clips, not %d\n", qPrintable(word), qlonglong(reference.found.size()), shown);
            return 1;
        }
        if (paneMs < 0) {
            std::fprintf(stderr, "the grid never showed the results of \"%s\"\n", qPrintable(word));
            return 1;
        }
        if (qEnvironmentVariableIsSet("BENCH_DETAIL"))
            std::printf("  %s: on the main thread %.2f, read %.2f; pane: reported %.2f, on screen %.2f ms\n", qPrintable(word),
                        reference.directMs, reference.readMs, reportedMs, paneMs);
        if (run == 0)
            continue; // the first run warms the caches
        direct.push_back(reference.directMs);
        alone.push_back(reference.readMs);
        pane.push_back(paneMs);
    }

    const double searchMedian = median(alone), paneMedian = median(pane);
    const double ratio = paneMedian / searchMedian;
    std::printf("search alone (reference), read as the grid reads it: median %.2f ms\n", searchMedian);
    std::printf("  the same search read on the main thread: median %.2f ms\n", median(direct));
    std::printf("submit to results on screen: median %.2f ms, worst %.2f ms\n", paneMedian, *std::max_element(pane.begin(), pane.end()));
    std::printf("ratio %.2f (target: at most 1.50, the pane adding at most 50 %%)\n", ratio);
    return ratio <= 1.5 ? 0 : 1;
}
