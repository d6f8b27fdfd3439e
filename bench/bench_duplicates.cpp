// Opening the duplicates sheet over a catalogue with many sets of copies
// (2,000 by default): the time from showing the sheet to its first painted
// list, beside the catalogue read alone (the floor); then scrolling through
// the whole list half a screen at a time: the mean and slowest step, and the
// total, in which every card is painted once (about what a sheet that built
// every card up front would add to its open time).
//
//   bench_duplicates [SETS]

#include "browser/DuplicateList.h"
#include "browser/DuplicatesView.h"
#include "platform/Coro.h"
#include "support-ui/CatalogueBuilder.h"
#include "support-ui/FakeDialogs.h"
#include "support/ScratchEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace vt;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    const int sets = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

    test::ScratchDataHome home;
    QTemporaryDir folders;
    AppDatabase database(home.makeCatalogueFolder());
    test::CatalogueBuilder catalogue(database, folders.path());
    const Library library = catalogue.addLibrary(QStringLiteral("Footage"));
    catalogue.addClips(library, 2 * sets, QStringLiteral("copy-"), 2);

    // The floor: the finder's read on its own, once the catalogue is in the page cache.
    blockingWait(DuplicateFinder(database).findGroups());
    QElapsedTimer clock;
    clock.start();
    const qsizetype found = blockingWait(DuplicateFinder(database).findGroups()).size();
    const double readMs = clock.nsecsElapsed() / 1e6;

    test::FakeDialogs dialogs;
    DuplicatesView view(catalogue.repository, DuplicateFinder(database), nullptr, dialogs);
    clock.restart();
    view.show();
    if (!QTest::qWaitFor([&] { return view.phase() != DuplicatesView::Phase::loading; }, 60000)) {
        std::fprintf(stderr, "the sheet did not finish loading\n");
        return 1;
    }
    view.repaint();
    const double openMs = clock.nsecsElapsed() / 1e6;
    const qsizetype built = view.listArea()->visibleCards().size();

    clock.restart();
    QScrollBar* bar = view.listArea()->verticalScrollBar();
    const int step = std::max(1, view.listArea()->viewport()->height() / 2);
    double slowest = 0;
    int steps = 0;
    for (int value = step; value <= bar->maximum() + step; value += step) {
        QElapsedTimer stepClock;
        stepClock.start();
        bar->setValue(std::min(value, bar->maximum()));
        view.repaint();
        slowest = std::max(slowest, stepClock.nsecsElapsed() / 1e6);
        ++steps;
    }
    const double scrollMs = clock.nsecsElapsed() / 1e6;

    std::printf("duplicate sets:                        %lld (found %lld)\n", qlonglong(sets), qlonglong(found));
    std::printf("open to first painted list:            %.1f ms\n", openMs);
    std::printf("  reference: the catalogue read alone  %.1f ms\n", readMs);
    std::printf("cards painted when open:               %lld of %lld\n", qlonglong(built), qlonglong(found));
    std::printf("scroll through the list:               %d steps, mean %.2f ms, slowest %.2f ms\n", steps,
                steps ? scrollMs / steps : 0.0, slowest);
    std::printf("  every card painted on the way:       %.1f ms in all\n", scrollMs);
    return 0;
}
