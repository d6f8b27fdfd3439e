// The root view with its real sidebar column: choosing a row selects what the
// browser shows, and the sidebar follows the root view's own choices.
#include "RootViewFixture.h"
#include "app/ClipGridPane.h"
#include "browser/LibraryRow.h"
#include "browser/SidebarModel.h"
#include "browser/SidebarView.h"
#include "support/StatementTrace.h"

#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

using RootViewSidebarTest = test::RootViewFixture;

// Counts the statements behind the first screen instead of timing it. The catalogue is filled
// through the fixture's database, then opened a second time with a trace attached, so the filling
// does not show up in the recorded SQL.
TEST_F(RootViewSidebarTest, TheFirstScreenReadsEachWholeCatalogueFactAtMostOnce)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    catalogue.addClips(coast, 40, QStringLiteral("coast-"), 2);
    // The launch scan's own reads and writes are not the first screen's.
    database.pool->writeSync([](db::Connection& db) { db.execute(QStringLiteral("UPDATE library SET auto_sync = 0")); });

    // Every statement the window's catalogue runs, from any of its threads.
    const test::StatementTrace trace;
    // Declared after `trace`, whose configuration it is opened with, and so also closed before it.
    // The window must be built on this database: statements run through `database` are not
    // recorded.
    const AppDatabase traced(database.folder, trace.configuration());
    environment = test::environmentOver(traced);
    RootView::Options options;
    StartupTask::Steps steps = StartupTask::Steps::forEnvironment(*environment, nullptr);
    steps.hasSeenOnboarding = [] { return true; };
    steps.startWatching = []() -> QCoro::Task<void> { co_return; };
    options.startupSteps = steps;
    view = std::make_unique<RootView>(*environment, bus, dialogs, std::move(options));
    // Both spies are connected before show(), since a signal sent while the window first appears
    // would otherwise be missed and the wait below would run out.
    QSignalSpy started(view.get(), &RootView::startupFinished);
    QSignalSpy tiles(view->grid(), &ClipGridPane::tilesPainted);
    view->resize(1200, 800);
    view->show();

    auto* sidebar = view->sidebar()->findChild<SidebarView*>();
    ASSERT_TRUE(sidebar);
    // -1 stands for a row that is not there yet, which keeps it apart from a library counted as 0
    // clips.
    const auto libraryCount = [&] {
        const LibraryRow* row = sidebar->model()->libraryRow(sidebar->model()->indexOf(LibrarySelection::library(coast.id)));
        return row ? row->count() : -1;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !started.isEmpty() && !tiles.isEmpty(); }, 10000));
    // Paint and start-up may end before the sidebar has its numbers, so these are waited for too.
    // Otherwise a late count could run after the statements are gathered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->model()->totalCount() == 40 && libraryCount() == 40; }, 5000));
    // Reads woken by the start-up's writes have had their turn.
    for (int round = 0; round < 3; ++round) {
        traced.pool->waitForIdle();
        QCoreApplication::processEvents();
    }

    // `most` is an upper limit, and 0 forbids the statement. Matching is by exact text: the
    // unquoted `SELECT id, added_at, rowid` and the quoted form below it are counted apart. Two
    // runs holding `GROUP BY library_id` give 2 > 1 and fail.
    const struct {
        const char* fact;
        const char* statement;
        int most;
    } facts[] = {
        {"clips per library", "GROUP BY library_id", 1},
        {"the grid's count", "SELECT COUNT(*) FROM asset", 1},
        {"the first page's ids", "ORDER BY added_at DESC", 1},
        {"the first page's ids with the grid's count, in one pass", "SELECT id, added_at, rowid FROM asset", 1},
        {"every clip's id", "SELECT \"id\", \"added_at\", rowid FROM \"asset\"", 0},
        {"fingerprints grouped over every clip", "GROUP BY fingerprint", 0},
    };
    const QStringList statements = trace.statements();
    for (const auto& fact : facts) {
        const auto runs = std::count_if(statements.cbegin(), statements.cend(),
                                        [&](const QString& sql) { return sql.contains(QLatin1String(fact.statement)); });
        EXPECT_LE(runs, fact.most) << fact.fact;
    }
    // The duplicate marks were asked of the clips on screen.
    EXPECT_TRUE(std::any_of(statements.cbegin(), statements.cend(),
                            [](const QString& sql) { return sql.contains(QLatin1String("SELECT DISTINCT a.fingerprint")); }));
}

TEST_F(RootViewSidebarTest, TheSidebarChoosesWhatTheBrowserShowsAndFollowsTheRootView)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    RootView& root = makeView();
    auto* sidebar = root.sidebar()->findChild<SidebarView*>();
    ASSERT_TRUE(sidebar);
    const LibrarySelection shown = LibrarySelection::library(coast.id);
    // The rows are loaded in the background. Without this wait the index could be invalid and the
    // click below would land on no row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->model()->indexOf(shown).isValid(); }, 5000));

    const QModelIndex row = sidebar->model()->indexOf(shown);
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // list itself.
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, sidebar->list()->visualRect(row).center());
    EXPECT_EQ(root.selection(), LibrarySelection::library(coast.id));

    // A tag id that no catalogue entry has: the sidebar must take over the selection even without
    // a row for it.
    const LibrarySelection tag = LibrarySelection::tag(QUuid::createUuid());
    root.setSelection(tag);
    EXPECT_EQ(sidebar->selection(), tag);
    root.setSelection(LibrarySelection::library(coast.id));

    // Removing the shown library (confirmed) brings the browser back to all clips.
    dialogs.alertAnswers = {0};
    sidebar->removeLibrary(coast);
    // The removal runs on after the call returns, so the fall back to all clips and the loss of
    // the row are each waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return root.selection() == LibrarySelection::all(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sidebar->model()->indexOf(shown).isValid(); }, 5000));
}

} // namespace
} // namespace vt
