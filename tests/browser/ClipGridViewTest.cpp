/*
 * Drives ClipGridView in a shown window over a catalogue database, through the widgets a user
 * touches and the signals an owner listens to. A test fills the catalogue with the inherited
 * fixture, builds a grid, often with makeGrid, and then waits for a visible result, because reads
 * finish on the event loop and not inside the call that starts them. Widgets are found by object
 * name, so those names are part of what is checked. Signal spies record what the owner was told,
 * and the last recorded call is compared with what is on screen. Where timing itself matters, a
 * clock or animation driver moved by hand takes the place of real time.
 */
#include "browser/ClipCollectionView.h"
#include "browser/ClipGridView.h"
#include "browser/SaveCollectionSheet.h"
#include "browser/SearchFieldView.h"
#include "browser/model/ClipBrowserModel.h"
#include "catalogue/LibraryRepository.h"
#include "support-ui/FakeClock.h"
#include "support-ui/HandDrivenAnimations.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "ui/EdgeTransition.h"
#include "ui/EmptyStateView.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "scanning/LibraryAvailability.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QDir>

#include <functional>
#include <QGraphicsOpacityEffect>
#include <QSlider>
#include <QToolButton>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

// The grid over a real catalogue: what a scope shows page by page, what a submitted
// search shows in its place, and what the owner is told.
class ClipGridViewTest : public test::UiCatalogueFixture {
protected:
    // Runs before the test body, so the fallback icons are in place before a grid is built.
    ClipGridViewTest() { IconProvider::installFallbackTheme(); }

    // Adds a catalogue record only, with writeFile off. Successive calls get rising added times
    // (1, 2, 3 and so on), so a later clip counts as newer, which the check on the first listed
    // clip after a late addition depends on.
    Asset add(const Library& library, const QString& relativePath)
    {
        test::CatalogueBuilder::Clip clip{};
        clip.relativePath = relativePath;
        clip.addedSeconds = ++m_added;
        clip.writeFile = false;
        return catalogue.addClip(library, clip);
    }

    // Sizes the grid and sets its scope before showing it, then waits for the window to be
    // exposed. The clips may still be loading on return, so callers wait for a subtitle or a count
    // before they check content. The exposure check is an EXPECT because gtest's ASSERT macros
    // can't be used in a function that returns a value. Without tags the grid gets only the
    // database and the repository.
    std::unique_ptr<ClipGridView> makeGrid(const ClipListScope& scope = ClipListScope::allLibraries(),
                                           std::optional<TagRepository> tags = std::nullopt)
    {
        auto grid = std::make_unique<ClipGridView>(ClipGridView::Services{.database = database, .tags = tags, .repository = catalogue.repository});
        grid->resize(1000, 700);
        grid->setScope(scope);
        grid->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
        return grid;
    }

    // The name has to belong to a QLabel somewhere below the grid; findChild searches the whole
    // subtree, not just direct children.
    static QString text(ClipGridView& grid, const char* name)
    {
        return grid.findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    // isVisible is true only when the widget and its ancestors are shown, so a page that the stack
    // has switched away from reads as false. It says nothing useful before the grid itself is on
    // screen.
    static bool shown(ClipGridView& grid, const char* name)
    {
        return grid.findChild<QWidget*>(QString::fromLatin1(name))->isVisible();
    }
    static QLineEdit* field(ClipGridView& grid) { return grid.findChild<QLineEdit*>(QStringLiteral("searchFieldText")); }
    // Replaces the whole text in one step, then presses Return as a user would. A search with
    // words is read afterwards, so callers wait for isShowingSearch or for the subtitle to change.
    static void submit(ClipGridView& grid, const QString& searchText)
    {
        field(grid)->setText(searchText);
        QTest::keyClick(field(grid), Qt::Key_Return);
    }
    // Events are processed between checks, which lets reads, signals and paints arrive. It returns
    // as soon as the condition holds and gives up after five seconds.
    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }
    // Drops the order, so a comparison through this says which clips are listed and not how they
    // are sorted.
    static QSet<QUuid> idsOf(const QList<AssetListItem>& items)
    {
        QSet<QUuid> ids;
        for (const AssetListItem& item : items)
            ids.insert(item.asset.id);
        return ids;
    }

private:
    // Starts at zero for each test, since gtest builds a new fixture object every time.
    int m_added = 0;
};

TEST_F(ClipGridViewTest, AllLibrariesShowsItsClipsAndAnEmptyCatalogueSaysSo)
{
    {
        // The empty grid lives in its own block, so it is destroyed before the first library is
        // added and the later grid starts over a filled catalogue.
        auto empty = makeGrid();
        ASSERT_TRUE(waitFor([&] { return shown(*empty, "noClipsView"); }));
        EXPECT_EQ(text(*empty, "headerTitle"), QStringLiteral("All Libraries"));
        EXPECT_EQ(text(*empty, "headerSubtitle"), QString());
        EXPECT_TRUE(shown(*empty, "noClipsView"));
        auto* noClips = empty->findChild<EmptyStateView*>(QStringLiteral("noClipsView"));
        EXPECT_EQ(noClips->title(), QStringLiteral("No clips yet"));
        EXPECT_TRUE(noClips->description().startsWith(QStringLiteral("Create a library and point it at a folder.")));
    }

    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    const Library city = catalogue.addLibrary(QStringLiteral("City"));
    for (int i = 0; i < 7; ++i)
        add(coast, QStringLiteral("coast-%1.mov").arg(i));
    for (int i = 0; i < 5; ++i)
        add(city, QStringLiteral("city-%1.mov").arg(i));
    auto grid = makeGrid();
    QSignalSpy reported(grid.get(), &ClipGridView::assetsChanged);
    // Seven Coast clips and five City clips make the twelve.
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerSubtitle") == QStringLiteral("12 clips"); }));
    EXPECT_TRUE(shown(*grid, "clipCollection"));
    EXPECT_FALSE(shown(*grid, "noClipsView"));
    EXPECT_EQ(grid->collectionView()->clips().rowCount(), 12);
    ASSERT_FALSE(reported.isEmpty());
    // The signal carries the whole list and not just what changed, so the last call is what the
    // owner now holds.
    EXPECT_EQ(reported.last().at(0).value<QList<AssetListItem>>().size(), 12);

    // A library's title is the fixed word; its count only its own clips.
    grid->setScope(ClipListScope::library(city.id));
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerSubtitle") == QStringLiteral("5 clips"); }));
    EXPECT_EQ(text(*grid, "headerTitle"), QStringLiteral("Library"));

    // A clip added later joins the list and the owner hears of it.
    add(city, QStringLiteral("city-new.mov"));
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerSubtitle") == QStringLiteral("6 clips"); }));
    // The new clip is the thirteenth added and so has the highest added time; finding it first
    // shows that the list runs from newest to oldest.
    EXPECT_EQ(reported.last().at(0).value<QList<AssetListItem>>().first().asset.relativePath, QStringLiteral("city-new.mov"));
    test::keepScreenshot(*grid, QStringLiteral("clip-grid-library.png"));
}

// A brief flash of the empty page would be gone by the time the clips are painted, so the final
// state can't reveal it. The test therefore records the sequence of pages and searches that.
TEST_F(ClipGridViewTest, AGridOverClipsShowsItsLoadingStateAndNeverTheEmptyOne)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    for (int i = 0; i < 40; ++i)
        add(coast, QStringLiteral("coast-%1.mov").arg(i));
    const ClipListScope scopes[] = {ClipListScope::allLibraries(), ClipListScope::library(coast.id)};
    for (const ClipListScope& scope : scopes) {
        SCOPED_TRACE(int(scope.kind));
        // Every page the grid area shows, from construction until tiles with clips are painted.
        ClipGridView grid(ClipGridView::Services{.database = database, .repository = catalogue.repository});
        auto* area = qobject_cast<QStackedWidget*>(grid.gridArea());
        ASSERT_TRUE(area);
        // Seeded with the page current at construction, because currentChanged reports only later
        // switches. The recording has to be connected before setScope and show, which is why
        // makeGrid isn't used here.
        QStringList pages{area->currentWidget()->objectName()};
        QObject::connect(area, &QStackedWidget::currentChanged, &grid, [&] { pages.append(area->currentWidget()->objectName()); });
        QSignalSpy tiles(grid.collectionView(), &ClipCollectionView::tilesPainted);
        grid.resize(1000, 700);
        grid.setScope(scope);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        EXPECT_EQ(pages.first(), QStringLiteral("clipsLoadingView"));
        // Painted tiles mark the end of loading; the page history is complete up to that moment.
        ASSERT_TRUE(waitFor([&] { return !tiles.isEmpty(); }));
        EXPECT_FALSE(pages.contains(QStringLiteral("noClipsView"))) << pages.join(QLatin1Char(' ')).toStdString();
        // The collection view sits inside a page of the stack, so it is its parent that must be
        // current.
        EXPECT_EQ(area->currentWidget(), grid.collectionView()->parentWidget());
        EXPECT_EQ(text(grid, "headerSubtitle"), QStringLiteral("40 clips"));
    }
}

// A page is 300 clips, and a full one can't tell whether more follow. With 300 clips the limit
// grows to 600, the read returns 300 of 600, and that short page ends it. With 299 the first page
// is already short, so the limit stays at 300.
TEST_F(ClipGridViewTest, AFullLastPageAsksForExactlyOneMoreAndAShortOneNever)
{
    const struct {
        int clips;
        int pageLimit;
    } cases[] = {{300, 600}, {299, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clips);
        // A library of its own for each case, with the grid scoped to it, keeps the counts apart:
        // by the second case the catalogue holds 599 clips in all.
        const Library library = catalogue.addLibrary(QStringLiteral("Library %1").arg(c.clips));
        catalogue.addClips(library, c.clips);
        auto grid = makeGrid(ClipListScope::library(library.id));
        const QString count = QStringLiteral("%1 clips").arg(c.clips);
        ASSERT_TRUE(waitFor([&] { return text(*grid, "headerSubtitle") == count; }));

        // Scrolling to the end reaches the last tiles: the collection view asks for more.
        QSignalSpy asked(grid->collectionView(), &ClipCollectionView::needMore);
        QScrollBar* bar = grid->collectionView()->verticalScrollBar();
        bar->setValue(bar->maximum());
        ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }));
        ASSERT_TRUE(waitFor([&] { return !grid->isLoadingMore(); }));
        EXPECT_EQ(grid->pageLimit(), c.pageLimit);
        // The footer goes once its transitions have run.
        EXPECT_TRUE(waitFor([&] { return !shown(*grid, "loadingFooter"); }));

        // Asking again finds nothing more: the last page was not full.
        for (int i = 0; i < 3; ++i)
            grid->loadMore();
        // Waiting until the model is idle gives a wrongly started read time to finish, so that its
        // effect would show in the checks below.
        ASSERT_TRUE(waitFor([&] { return !grid->model()->isReading(); }));
        EXPECT_EQ(grid->pageLimit(), c.pageLimit);
        EXPECT_EQ(text(*grid, "headerSubtitle"), count);
        EXPECT_EQ(grid->collectionView()->clips().rowCount(), c.clips);
    }
}

// 450 clips are one full page of 300 and a second of 150, so the two stages can be told apart by
// row count.
TEST_F(ClipGridViewTest, TheSecondPageLoadsBehindTheFirstWithTheFooterMeanwhile)
{
    const Library library = catalogue.addLibrary(QStringLiteral("Big"));
    catalogue.addClips(library, 450);
    auto grid = makeGrid(ClipListScope::library(library.id));
    ASSERT_TRUE(waitFor([&] { return grid->assets().size() == 300; }));
    EXPECT_EQ(grid->collectionView()->clips().rowCount(), 300);
    // The subtitle counts the library's clips, as the sidebar does, not the page loaded.
    EXPECT_EQ(text(*grid, "headerSubtitle"), QStringLiteral("450 clips"));

    // Called directly and not through scrolling. No wait follows before the next two checks, so
    // the loading flag and the footer have to be set within the call itself.
    grid->loadMore();
    EXPECT_TRUE(grid->isLoadingMore());
    EXPECT_TRUE(shown(*grid, "loadingFooter"));
    ASSERT_TRUE(waitFor([&] { return grid->collectionView()->clips().rowCount() == 450 && !grid->isLoadingMore(); }));
    // The footer stays for the length of its transition, then leaves.
    EXPECT_TRUE(waitFor([&] { return !shown(*grid, "loadingFooter"); }));
    // The last row must give a record and not merely be counted.
    EXPECT_TRUE(grid->collectionView()->clips().item(449));
    EXPECT_EQ(text(*grid, "headerSubtitle"), QStringLiteral("450 clips"));

    // Another scope starts again at one page.
    grid->setScope(ClipListScope::allLibraries());
    // Checked before any wait: the limit falls back to one page as part of setScope, not when the
    // new list arrives.
    EXPECT_EQ(grid->pageLimit(), 300);
    // Title and rows are awaited together, because the rows of the earlier scope could still be
    // there when the title has already changed.
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerTitle") == QStringLiteral("All Libraries")
                                     && grid->collectionView()->clips().rowCount() == 300; }));
    // The only library holds every clip, so the wider scope counts the same 450.
    EXPECT_EQ(text(*grid, "headerSubtitle"), QStringLiteral("450 clips"));
}

// Neither write adds, removes or reorders a clip. What is checked is that records are refreshed in
// place while the selection and the scroll position stay as they were.
TEST_F(ClipGridViewTest, AChangedRecordReachesItsTileAndTheOwnerWithoutNavigating)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    const Asset wave = add(coast, QStringLiteral("wave.mov"));
    const Asset cliff = add(coast, QStringLiteral("cliff.mov"));
    auto grid = makeGrid();
    ASSERT_TRUE(waitFor([&] { return grid->assets().size() == 2; }));
    // Selected before the spies are made, so the selection spy stays empty unless the record
    // changes themselves disturb the selection.
    grid->setSelectedIDs({cliff.id});
    QScrollBar* bar = grid->collectionView()->verticalScrollBar();
    const int scrolled = bar->value();
    QSignalSpy reported(grid.get(), &ClipGridView::assetsChanged);
    QSignalSpy changed(grid.get(), &ClipGridView::recordsChanged);
    QSignalSpy selected(grid.get(), &ClipGridView::selectedIDsChanged);

    // A rating and an availability written elsewhere, both while the same ids are shown.
    blockingWait(catalogue.repository.setRating(4, {wave.id}));
    // The second change goes in as plain SQL through the pool, so it reaches the grid without a
    // repository call.
    database.pool->writeSync([&](db::Connection& c) {
        c.execute(QStringLiteral("UPDATE asset SET availability = 'offline' WHERE id = ?"), db::args(cliff.id));
    });
    const ClipListModel& clips = grid->collectionView()->clips();
    // Both records are looked up afresh at every poll, so no pointer is held across an update. The
    // review is tested before its rating because a clip may have none.
    ASSERT_TRUE(waitFor([&] {
        const AssetListItem* rated = clips.itemFor(wave.id);
        const AssetListItem* offline = clips.itemFor(cliff.id);
        return rated && rated->review && rated->review->rating == 4 && offline && offline->asset.availability == AssetAvailability::offline;
    }));
    // The owner holds the new records too: the list it last got shows both.
    ASSERT_TRUE(waitFor([&] {
        if (reported.isEmpty())
            return false;
        bool rated = false, offline = false;
        for (const AssetListItem& item : reported.last().at(0).value<QList<AssetListItem>>()) {
            rated |= item.id() == wave.id && item.review && item.review->rating == 4;
            offline |= item.id() == cliff.id && item.asset.availability == AssetAvailability::offline;
        }
        return rated && offline;
    }));
    // The two writes may be announced in one signal or in several, so the ids from all calls are
    // united before comparing. Equality also rules out ids that were not changed.
    QSet<QUuid> told;
    for (const auto& call : changed)
        told.unite(call.at(0).value<QSet<QUuid>>());
    EXPECT_EQ(told, (QSet<QUuid>{wave.id, cliff.id}));
    EXPECT_EQ(grid->collectionView()->selectedIDs(), QSet<QUuid>{cliff.id});
    EXPECT_TRUE(selected.isEmpty()) << "a changed record is not a changed selection";
    EXPECT_EQ(bar->value(), scrolled);
}

TEST_F(ClipGridViewTest, TheLoadingFooterOfAQuickPageStaysForItsTransitions)
{
    // 300 clips: the second page asked for holds the same 300 and is read in a moment.
    const Library library = catalogue.addLibrary(QStringLiteral("Exactly a page"));
    catalogue.addClips(library, 300);
    // Made before the grid, so the footer's transitions run under it from the start, and it
    // outlives the grid. From here animation time moves only through advanceBy.
    test::HandDrivenAnimations animations;
    auto grid = makeGrid(ClipListScope::library(library.id));
    ASSERT_TRUE(waitFor([&] { return grid->assets().size() == 300; }));
    auto* footer = grid->findChild<QWidget*>(QStringLiteral("loadingFooter"));
    // A missing or disabled effect means the footer is drawn in full, so that counts as 1.0. A
    // value below 1.0 therefore proves that a fade is in progress.
    const auto opacity = [&] {
        auto* fade = qobject_cast<QGraphicsOpacityEffect*>(footer->graphicsEffect());
        return fade && fade->isEnabled() ? fade->opacity() : 1.0;
    };
    EXPECT_FALSE(footer->isVisible());

    QSignalSpy asked(grid->collectionView(), &ClipCollectionView::needMore);
    QScrollBar* bar = grid->collectionView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }));
    // The read is over here while no animation time has passed, which separates the end of loading
    // from the end of the footer.
    ASSERT_TRUE(waitFor([&] { return !grid->isLoadingMore(); }));
    EXPECT_EQ(grid->pageLimit(), 600);
    EXPECT_TRUE(footer->isVisible()) << "the page is in, but the footer has not finished coming";
    EXPECT_LT(opacity(), 1.0);

    // Half-way in: fading in and still lower than itself, rising from the bottom edge.
    animations.advanceBy(std::chrono::milliseconds(EdgeTransition::durationMs / 2));
    EXPECT_TRUE(footer->isVisible());
    EXPECT_GT(opacity(), 0.0);
    EXPECT_LT(opacity(), 1.0);
    EXPECT_LT(footer->height(), footer->sizeHint().height());
    // Fully in, then the way out, after which it is gone.
    animations.advanceBy(std::chrono::milliseconds(EdgeTransition::durationMs / 2 + 20));
    // The two steps add up to one duration plus 20 ms, just past the end of the way in. As loading
    // ended long ago, the footer then turns straight to leaving, but is still visible.
    EXPECT_TRUE(footer->isVisible()) << "on its way out";
    // A whole further duration with 50 ms to spare completes the way out.
    animations.advanceBy(std::chrono::milliseconds(EdgeTransition::durationMs + 50));
    EXPECT_FALSE(footer->isVisible());
    EXPECT_EQ(grid->collectionView()->clips().rowCount(), 300);
}

TEST_F(ClipGridViewTest, SearchesShowTheirResultsInPlaceOfTheBaseList)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    const Library city = catalogue.addLibrary(QStringLiteral("City"));
    const Asset wave = add(coast, QStringLiteral("wave-long.mov"));
    const Asset cliff = add(coast, QStringLiteral("cliff.mov"));
    const Asset wave2 = add(city, QStringLiteral("wave-fountain.mov"));
    auto grid = makeGrid();
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerSubtitle") == QStringLiteral("3 clips"); }));
    QSignalSpy reported(grid.get(), &ClipGridView::assetsChanged);
    QSignalSpy selected(grid.get(), &ClipGridView::selectedIDsChanged);
    // Two clips are selected and only one of them contains the word searched for, so the search
    // has something to keep and something to drop.
    grid->setSelectedIDs({wave.id, cliff.id});

    // A search with matches narrows the selection to the clips it found.
    submit(*grid, QStringLiteral("wave"));
    // The wording tells the two lists apart: results are "found", the base list counts "clips".
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerSubtitle") == QStringLiteral("2 found"); }));
    EXPECT_EQ(idsOf(grid->displayedAssets()), (QSet<QUuid>{wave.id, wave2.id}));
    EXPECT_EQ(idsOf(reported.last().at(0).value<QList<AssetListItem>>()), (QSet<QUuid>{wave.id, wave2.id}));
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(selected.last().at(0).value<QSet<QUuid>>(), QSet<QUuid>{wave.id});

    // Results are a snapshot, and the owner keeps getting what is on screen.
    add(coast, QStringLiteral("wave-new.mov"));
    // assets() is the base list, which goes on following the catalogue behind the results, while
    // displayedAssets() is what is on screen. So the first grows to 4 here and the subtitle stays
    // at 2 found.
    ASSERT_TRUE(waitFor([&] { return grid->assets().size() == 4 && !grid->model()->isReading(); })) << "the base list to follow";
    EXPECT_EQ(text(*grid, "headerSubtitle"), QStringLiteral("2 found"));
    EXPECT_EQ(reported.last().at(0).value<QList<AssetListItem>>().size(), 2);

    // No matches: the no-results view, "0 found" and nothing selected.
    submit(*grid, QStringLiteral("zzzz"));
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerSubtitle") == QStringLiteral("0 found"); }));
    EXPECT_TRUE(shown(*grid, "noResultsView"));
    EXPECT_EQ(grid->findChild<EmptyStateView*>(QStringLiteral("noResultsView"))->title(), QStringLiteral("No Results"));
    EXPECT_EQ(selected.last().at(0).value<QSet<QUuid>>(), QSet<QUuid>());
    EXPECT_TRUE(reported.last().at(0).value<QList<AssetListItem>>().isEmpty());

    // Blank text brings the base list back, at once, and reports it.
    submit(*grid, QStringLiteral(" \t "));
    // No wait comes before these checks. The base list was kept up to date behind the results, so
    // it can be shown without a new read, and its four clips include the one added during the
    // search.
    EXPECT_FALSE(grid->isShowingSearch());
    EXPECT_EQ(text(*grid, "headerSubtitle"), QStringLiteral("4 clips"));
    EXPECT_TRUE(shown(*grid, "clipCollection"));
    EXPECT_EQ(reported.last().at(0).value<QList<AssetListItem>>().size(), 4);
    EXPECT_EQ(grid->collectionView()->clips().rowCount(), 4);
}

// Only a library scope limits a search. The tag case shows it: the tag holds the Coast clip alone,
// yet the search under it finds the City clip as well.
TEST_F(ClipGridViewTest, ASearchCoversTheSelectedLibraryOnlyAndEveryLibraryOtherwise)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    const Library city = catalogue.addLibrary(QStringLiteral("City"));
    const Asset coastWave = add(coast, QStringLiteral("wave-a.mov"));
    const Asset cityWave = add(city, QStringLiteral("wave-b.mov"));
    const Tag tag = catalogue.addTag(QStringLiteral("Sunset"));
    catalogue.tagClips(tag, {coastWave});

    const struct {
        ClipListScope scope;
        QSet<QUuid> found;
    } cases[] = {
        {ClipListScope::library(coast.id), {coastWave.id}},
        {ClipListScope::library(city.id), {cityWave.id}},
        {ClipListScope::tag(tag.id), {coastWave.id, cityWave.id}},
        {ClipListScope::allLibraries(), {coastWave.id, cityWave.id}},
    };
    for (const auto& c : cases) {
        auto grid = makeGrid(c.scope, catalogue.tags);
        // Lets events run briefly so that the scope's own loading gets under way before the search
        // is submitted.
        QTest::qWait(50);
        submit(*grid, QStringLiteral("wave"));
        // Waits on the flag and not on the subtitle, because the number found differs between
        // cases.
        ASSERT_TRUE(waitFor([&] { return grid->isShowingSearch(); }));
        EXPECT_EQ(idsOf(grid->displayedAssets()), c.found);
    }
}

TEST_F(ClipGridViewTest, TitlesOfTagsAndCollectionsAndWhatTheyFallBackTo)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    const Asset wave = add(coast, QStringLiteral("wave.mov"));
    add(coast, QStringLiteral("cliff.mov"));
    add(coast, QStringLiteral("harbour.mov"));
    const Tag tag = catalogue.addTag(QStringLiteral("Sunset"));
    catalogue.tagClips(tag, {wave});
    const SmartCollection waves = catalogue.addCollection(QStringLiteral("Waves <b>"), QStringLiteral("wave"));

    auto grid = makeGrid(ClipListScope::tag(tag.id), catalogue.tags);
    // The expected title goes through the same PlainText::name as a real name would, so the test
    // doesn't spell out what that function does to it.
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerTitle") == PlainText::name(QStringLiteral("Sunset")); }));
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerSubtitle") == QStringLiteral("1 clip"); }));

    // A fresh random id belongs to no tag, so the title falls back to the fixed word.
    grid->setScope(ClipListScope::tag(QUuid::createUuid()));
    ASSERT_TRUE(waitFor([&] { return !grid->model()->isReading(); }));
    EXPECT_EQ(text(*grid, "headerTitle"), QStringLiteral("Tag"));

    // A collection puts its query in the field and shows what it finds; its name is plain text.
    grid->setScope(ClipListScope::collection(waves.id));
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerTitle") == PlainText::name(QStringLiteral("Waves <b>")); }));
    // The collection's name contains a bold tag on purpose. A QLabel left to detect the format
    // could render it as markup; the plain format shows the characters as they are.
    EXPECT_EQ(grid->findChild<QLabel*>(QStringLiteral("headerTitle"))->textFormat(), Qt::PlainText);
    EXPECT_EQ(grid->searchText(), QStringLiteral("wave"));
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerSubtitle") == QStringLiteral("1 found"); }));

    // A tag keeps a search on screen; a collection that is gone shows every clip.
    grid->setScope(ClipListScope::tag(tag.id));
    ASSERT_TRUE(waitFor([&] { return !grid->model()->isReading(); }));
    // The results on screen came from the collection scope before; moving to a tag leaves them up,
    // whereas the unknown collection below clears them.
    EXPECT_TRUE(grid->isShowingSearch());
    grid->setScope(ClipListScope::collection(QUuid::createUuid()));
    ASSERT_TRUE(waitFor([&] { return !grid->isShowingSearch(); }));
    EXPECT_EQ(text(*grid, "headerTitle"), QStringLiteral("Collection"));
    EXPECT_EQ(grid->searchText(), QString());
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerSubtitle") == QStringLiteral("3 clips"); }));
}

TEST_F(ClipGridViewTest, OnlyTheLatestSearchOfTheCurrentScopeIsShown)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    catalogue.addClips(coast, 400, QStringLiteral("beach-"));
    const Asset wave = add(coast, QStringLiteral("wave.mov"));
    auto grid = makeGrid();
    ASSERT_TRUE(waitFor([&] { return grid->assets().size() == 300; }));
    QSignalSpy reported(grid.get(), &ClipGridView::assetsChanged);

    // The earlier search reads 400 clips, the later one a single clip: only the later shows.
    submit(*grid, QStringLiteral("beach"));
    // Submitted without waiting for the first, so both searches can be under way together and the
    // larger one may end last.
    submit(*grid, QStringLiteral("wave"));
    ASSERT_TRUE(waitFor([&] { return grid->isShowingSearch(); }));
    // Without this wait the test could pass before the earlier search had a chance to overwrite
    // the newer result.
    ASSERT_TRUE(waitFor([&] { return !grid->model()->isReading(); })) << "the earlier search to end";
    EXPECT_EQ(idsOf(grid->displayedAssets()), QSet<QUuid>{wave.id});
    // The spy was attached after the base list was in, so a report with more than one clip could
    // only be the wrong list reaching the owner.
    for (const auto& report : reported)
        EXPECT_LE(report.at(0).value<QList<AssetListItem>>().size(), 1);

    // A search still running when the scope changes is dropped.
    const Tag tag = catalogue.addTag(QStringLiteral("Sunset"));
    // A tag scope keeps the results on screen, so the next search starts with older ones still
    // shown; the scope change that follows has to clear those and drop the running search too.
    grid->setScope(ClipListScope::tag(tag.id));
    EXPECT_TRUE(grid->isShowingSearch());
    submit(*grid, QStringLiteral("beach"));
    grid->setScope(ClipListScope::allLibraries());
    ASSERT_TRUE(waitFor([&] { return !grid->model()->isReading(); })) << "the dropped search to end";
    EXPECT_FALSE(grid->isShowingSearch());
    EXPECT_EQ(grid->searchText(), QString());
}

// Clearing has to depend on whether results are shown and not on the field's text, which is
// already empty when the library is selected.
TEST_F(ClipGridViewTest, SelectingALibraryClearsShownResultsEvenWithAnEmptyField)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    add(coast, QStringLiteral("wave.mov"));
    add(coast, QStringLiteral("cliff.mov"));
    auto grid = makeGrid();
    submit(*grid, QStringLiteral("wave"));
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerSubtitle") == QStringLiteral("1 found"); }));
    // The field emptied without submitting (as Escape does).
    grid->setSearchText({});
    QSignalSpy reported(grid.get(), &ClipGridView::assetsChanged);
    grid->setScope(ClipListScope::library(coast.id));
    // Holds straight after setScope, before the library's clips have been read.
    EXPECT_FALSE(grid->isShowingSearch());
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerSubtitle") == QStringLiteral("2 clips"); }));
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.last().at(0).value<QList<AssetListItem>>().size(), 2);
}

// A failed search says why in place of the results: a search it refuses in its
// own words, a catalogue that cannot be read in one plain sentence (SQLite's
// words go to the log only).
TEST_F(ClipGridViewTest, AFailedSearchSaysSo)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    add(coast, QStringLiteral("wave.mov"));
    // The words run from w0 to w79, enough for the search to be refused because of its text alone.
    QStringList words;
    for (int i = 0; i < 80; ++i)
        words << QStringLiteral("w%1").arg(i);
    struct Case {
        const char* name;
        QString search;
        // Left empty when the search text is itself the cause of the failure and the catalogue
        // should stay whole.
        std::function<void()> breakCatalogue;
        QString description; ///< contained in what the view says
        QString logged;      ///< contained in the log line
    };
    // The order matters: the second case drops the search table for good, so the case that needs a
    // whole catalogue has to run first.
    const Case cases[] = {
        {"refused", words.join(u' '), {}, QStringLiteral("80 words"), QStringLiteral("80 words")},
        {"catalogue unreadable", QStringLiteral("wave"),
         [&] { database.pool->writeSync([](db::Connection& c) { c.execute(QStringLiteral("DROP TABLE asset_search")); }); },
         QStringLiteral("Vellumtrove can't read its catalogue right now."), QStringLiteral("no such table: asset_search")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built before the catalogue is broken, so the grid opens normally and the missing table
        // is met by the search.
        auto grid = makeGrid();
        if (c.breakCatalogue)
            c.breakCatalogue();
        // Started after the table is dropped and before the search is submitted, so the captured
        // lines begin with the search.
        log::LogCapture capture;
        submit(*grid, c.search);
        // A failure also counts as a shown search. It uses the same noResultsView as a search
        // without matches, with another title and description.
        ASSERT_TRUE(waitFor([&] { return grid->isShowingSearch(); }));
        EXPECT_EQ(text(*grid, "headerSubtitle"), QStringLiteral("Search failed"));
        auto* noResults = grid->findChild<EmptyStateView*>(QStringLiteral("noResultsView"));
        EXPECT_TRUE(noResults->isVisible());
        EXPECT_EQ(noResults->title(), QStringLiteral("Search Failed"));
        EXPECT_TRUE(noResults->description().contains(c.description)) << noResults->description().toStdString();
        // The table's name appears in the database error, so finding it here would mean that the
        // raw error had reached the user.
        EXPECT_FALSE(noResults->description().contains(QStringLiteral("asset_search")));
        EXPECT_TRUE(capture.messages(QStringLiteral("app")).join(u'\n').contains(c.logged));
        if (!c.breakCatalogue)
            test::keepScreenshot(*grid, QStringLiteral("clip-grid-search-failed.png"));
    }
}

TEST_F(ClipGridViewTest, TheBannerShowsOverALibraryThatCannotBeChangedOnly)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    const Library city = catalogue.addLibrary(QStringLiteral("City"));
    add(coast, QStringLiteral("wave.mov"));
    LibraryAvailability availability(catalogue.repository, nullptr);
    // The first refresh sees Coast's folder in its place, and the rename comes after it. The
    // missing folder is therefore noticed only by a later refresh, the one the grid starts.
    blockingWait(availability.refresh());
    ASSERT_TRUE(QDir().rename(folders.filePath(coast.name), folders.filePath(QStringLiteral("away"))));

    ClipGridView grid({.database = database, .availability = &availability});
    grid.resize(900, 600);
    grid.setScope(ClipListScope::library(coast.id));
    grid.show();
    // The grid refreshes availability when it is made; the banner follows.
    ASSERT_TRUE(waitFor([&] { return shown(grid, "libraryStatusBanner"); }));
    EXPECT_EQ(grid.bannerReason(), *availability.bannerMessage(coast.id));
    EXPECT_TRUE(grid.bannerReason().contains(QStringLiteral("isn't connected")));
    test::keepScreenshot(grid, QStringLiteral("clip-grid-banner.png"));

    const ClipListScope others[] = {ClipListScope::library(city.id), ClipListScope::tag(QUuid::createUuid()),
                                    ClipListScope::allLibraries()};
    // Returns to Coast after each other scope, so the banner is seen both leaving and coming back
    // every time. Neither step waits: the availability is known by now and the banner follows
    // within setScope.
    for (const ClipListScope& scope : others) {
        grid.setScope(scope);
        EXPECT_FALSE(shown(grid, "libraryStatusBanner"));
        EXPECT_EQ(grid.bannerReason(), QString());
        grid.setScope(ClipListScope::library(coast.id));
        EXPECT_TRUE(shown(grid, "libraryStatusBanner"));
    }
}

TEST_F(ClipGridViewTest, TheSaveStarShowsOnlyWhileASearchWithWordsIsShownAndSavesItsText)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    add(coast, QStringLiteral("wave.mov"));
    auto grid = makeGrid();
    auto* star = grid->findChild<QToolButton*>(QStringLiteral("searchFieldSave"));
    ASSERT_TRUE(star);
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerSubtitle") == QStringLiteral("1 clip"); }));
    EXPECT_FALSE(star->isVisible());

    // Typed but not submitted: nothing shown to save yet.
    grid->setSearchText(QStringLiteral("zzzz"));
    EXPECT_FALSE(star->isVisible());
    // A search without results can still be saved, with its text as typed.
    submit(*grid, QStringLiteral(" zzzz "));
    ASSERT_TRUE(waitFor([&] { return grid->isShowingSearch(); }));
    EXPECT_TRUE(star->isVisible());
    QTest::mouseClick(star, Qt::LeftButton);
    // A QPointer becomes null when the sheet is destroyed, which is how the wait further down
    // knows that it has closed.
    QPointer<SaveCollectionSheet> sheet = grid->saveSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // The blanks on both sides survive: the query is the text as submitted, not a trimmed copy.
    EXPECT_EQ(sheet->query(), QStringLiteral(" zzzz "));
    // A second press while the sheet is open opens no second one.
    QTest::mouseClick(star, Qt::LeftButton);
    EXPECT_EQ(grid->saveSheet(), sheet.data());

    auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("nameField"));
    name->setText(QStringLiteral("Nothing yet"));
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !sheet; }));
    const QList<SmartCollection> saved = blockingWait(
        database.pool->read([](db::Connection& db) { return LibraryRepository::liveCollections(db); }));
    // An ASSERT, because the next lines index the first element.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].name, QStringLiteral("Nothing yet"));
    EXPECT_EQ(saved[0].query, QStringLiteral(" zzzz "));

    // Blank text hides it even while the results stay; clearing the search too.
    grid->setSearchText(QStringLiteral(" \t"));
    // The star needs both a shown search and text that isn't blank. The results of the earlier
    // search are still up, so typing words again brings the star back without submitting, and only
    // the library scope, which clears the search, hides it for good.
    EXPECT_FALSE(star->isVisible());
    grid->setSearchText(QStringLiteral("zzzz"));
    EXPECT_TRUE(star->isVisible());
    grid->setScope(ClipListScope::library(coast.id));
    EXPECT_FALSE(star->isVisible());
}

// The search here is shown and has words, which is otherwise enough for the star; only the missing
// repository keeps it hidden.
TEST_F(ClipGridViewTest, WithoutARepositoryTheFieldOffersNoSave)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    add(coast, QStringLiteral("wave.mov"));
    ClipGridView grid({.database = database});
    grid.setScope(ClipListScope::allLibraries());
    grid.show();
    submit(grid, QStringLiteral("wave"));
    ASSERT_TRUE(waitFor([&] { return grid.isShowingSearch(); }));
    EXPECT_FALSE(grid.findChild<QToolButton*>(QStringLiteral("searchFieldSave"))->isVisible());
}

TEST_F(ClipGridViewTest, KeysForTheSearchFieldNeverMoveTheGrid)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    const Asset first = add(coast, QStringLiteral("a.mov"));
    for (int i = 0; i < 5; ++i)
        add(coast, QStringLiteral("clip-%1.mov").arg(i));
    auto grid = makeGrid();
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerSubtitle") == QStringLiteral("6 clips"); }));
    ClipCollectionView* clips = grid->collectionView();
    QSignalSpy selected(grid.get(), &ClipGridView::selectedIDsChanged);
    // Set while the spy is already listening. As the spy must be empty at the end, this also shows
    // that a selection made by the owner is not reported back to it.
    grid->setSelectedIDs({first.id});
    const QModelIndex current = clips->currentIndex();

    // A widget has keyboard focus only in an active window, so the focus check at the end depends
    // on this.
    grid->activateWindow();
    field(*grid)->setFocus();
    field(*grid)->setText(QStringLiteral("clip"));
    // Escape comes twice so that the second press meets the field as the first left it, and a last
    // Down follows in that state.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Escape, Qt::Key_Escape, Qt::Key_Down}) {
        SCOPED_TRACE(key);
        QTest::keyClick(field(*grid), key);
        EXPECT_EQ(clips->currentIndex(), current);
        EXPECT_EQ(clips->selectedIDs(), QSet<QUuid>{first.id});
    }
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_TRUE(field(*grid)->hasFocus());

    // The same key in the grid itself does move it.
    clips->setFocus();
    // Shows that Down has somewhere to go from the current tile, so the stillness above was not
    // just a grid that couldn't move.
    QTest::keyClick(clips, Qt::Key_Down);
    EXPECT_NE(clips->currentIndex(), current);
}

TEST_F(ClipGridViewTest, TagSuggestionsCoverTheGridInsteadOfPushingItDown)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    for (int i = 0; i < 8; ++i)
        add(coast, QStringLiteral("clip-%1.mov").arg(i));
    for (const QString& name : {QStringLiteral("Sunset"), QStringLiteral("Sunrise"), QStringLiteral("Sun flare")})
        catalogue.addTag(name);
    // Declared before the grid, which holds a pointer to it, so that it is destroyed after the
    // grid.
    test::FakeClock clock;
    ClipGridView grid({database, catalogue.tags, nullptr, nullptr, catalogue.repository, nullptr, &clock});
    grid.resize(1000, 700);
    grid.setScope(ClipListScope::allLibraries());
    grid.show();
    ASSERT_TRUE(waitFor([&] { return text(grid, "headerSubtitle") == QStringLiteral("8 clips"); }));
    auto* search = grid.searchField();
    QWidget* area = grid.gridArea();
    // The widgets compared have different parents, so their positions only mean the same thing in
    // global coordinates.
    const auto globalRect = [](const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); };
    // Layouts done: a row that changed its height moves the rows below only once its column lays out again.
    const auto settle = [] {
        // One layout pass can post a request for the next, so a few rounds are run before
        // positions are measured.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    };

    grid.activateWindow();
    field(grid)->setFocus();
    // Typed key by key and not set in one step, as the lookup is tied to a pause in typing.
    QTest::keyClicks(field(grid), QStringLiteral("sun"));
    settle();
    // Measured with the text in the field but the clock not yet moved, so the list isn't open and
    // any later difference is due to the list alone.
    const QRect areaBefore = globalRect(area);
    const QRect rowBefore = globalRect(grid.searchRow());
    EXPECT_TRUE(rowBefore.contains(globalRect(search)));
    // The lookup runs once the typing has paused.
    clock.advance(SearchFieldView::suggestionDelay);
    ASSERT_TRUE(waitFor([&] { return search->isDropdownVisible(); }));
    settle();
    EXPECT_EQ(globalRect(area), areaBefore);
    EXPECT_EQ(globalRect(grid.searchRow()), rowBefore);
    const QRect list = globalRect(search->suggestionList());
    EXPECT_TRUE(list.intersects(areaBefore)) << "the list should lie over the grid";
    // The list is part of the field widget, which grows past its row when the list opens, while
    // the row and the grid area keep their places.
    EXPECT_TRUE(globalRect(search).contains(list));
    // Nothing below shows through the list: over the first (dark) tile it keeps its light fill.
    const QRect firstTile = grid.collectionView()->tileRect(0).toRect().translated(globalRect(grid.collectionView()->viewport()).topLeft());
    const QRect covered = list.intersected(firstTile);
    ASSERT_FALSE(covered.isEmpty());
    const QImage shot = grid.grab().toImage();
    // The probe lies 60 units in from the left and 2 above the bottom of the covered part. It is
    // turned into grid coordinates and then scaled, because the image is in device pixels: at a
    // ratio of 2, the point (100, 200) is pixel (200, 400).
    const QPoint probe = grid.mapFromGlobal(QPoint(covered.left() + 60, covered.bottom() - 2)) * shot.devicePixelRatio();
    // Lightness runs from 0 to 255, so a dark tile showing through would fall below this bound.
    EXPECT_GT(QColor(shot.pixel(probe)).lightness(), 150);
    test::keepScreenshot(grid, QStringLiteral("clip-grid-suggestions.png"));

    // Escape closes the list; the field is its own height again, inside its row.
    QTest::keyClick(field(grid), Qt::Key_Escape);
    // Moves past the delay once more, so that a lookup still pending has its chance to run before
    // the list is checked.
    clock.advance(SearchFieldView::suggestionDelay);
    ASSERT_TRUE(waitFor([&] { return !search->isDropdownVisible(); }));
    settle();
    EXPECT_TRUE(globalRect(grid.searchRow()).contains(globalRect(search)));
    // QRect::bottom() is the last row inside the rectangle, hence the added one. A row with top 50
    // and height 40 has its bottom at 89, and the area must start at 90.
    EXPECT_EQ(globalRect(area).top(), globalRect(grid.searchRow()).bottom() + 1);
}

TEST_F(ClipGridViewTest, TheToolbarCentresTheBrandAndItsSliderSizesTheTiles)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    for (int i = 0; i < 12; ++i)
        add(coast, QStringLiteral("clip-%1.mov").arg(i));
    auto grid = makeGrid();
    ASSERT_TRUE(waitFor([&] { return text(*grid, "headerSubtitle") == QStringLiteral("12 clips"); }));
    auto* slider = grid->findChild<QSlider*>(QStringLiteral("thumbnailSizeSlider"));
    EXPECT_EQ(slider->minimum(), 140);
    EXPECT_EQ(slider->maximum(), 360);
    EXPECT_EQ(slider->value(), 220);
    EXPECT_EQ(slider->width(), 110);
    EXPECT_EQ(slider->accessibleName(), QStringLiteral("Thumbnail Size"));
    EXPECT_EQ(slider->toolTip(), PlainText::toolTip(QStringLiteral("Thumbnail size")));

    const QWidget* brand = grid->findChild<QWidget*>(QStringLiteral("brandMark"));
    // Measured against the whole grid and not the space left between its neighbours. At the width
    // of 1000 that makeGrid asks for, the brand's centre may lie from 494 to 506.
    EXPECT_NEAR(brand->mapTo(grid.get(), brand->rect().center()).x(), grid->width() / 2, 6);

    // Taken at the starting size of 220 for comparison. Gaps aside, a width of 1000 fits at most 4
    // such tiles, 2 of 360 and 7 of 140, so both changes have room to alter the number of columns.
    const int columns = grid->collectionView()->tileGeometry().columns;
    slider->setValue(360);
    // Read straight after setValue, so the slider has to reach the tiles without waiting for the
    // event loop.
    EXPECT_EQ(grid->collectionView()->itemWidth(), 360);
    EXPECT_LT(grid->collectionView()->tileGeometry().columns, columns);
    slider->setValue(140);
    EXPECT_EQ(grid->collectionView()->itemWidth(), 140);
    EXPECT_GT(grid->collectionView()->tileGeometry().columns, columns);

    // The activity control takes its place beside the slider.
    auto* activity = new QWidget;
    activity->setObjectName(QStringLiteral("fakeActivity"));
    // The widget is created without a parent. Handing it over places it under the slot, and as a
    // Qt child it is then deleted together with the grid.
    grid->setActivityControl(activity);
    EXPECT_EQ(activity->parentWidget()->objectName(), QStringLiteral("activitySlot"));
    test::keepScreenshot(*grid, QStringLiteral("clip-grid-toolbar.png"));
}

} // namespace
} // namespace vt
