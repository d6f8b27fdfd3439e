// The sidebar over a real catalogue in a scratch folder: its rows follow the
// catalogue by themselves, library rows show their job or availability, and
// the context menus scan, remove and delete.
#include "browser/LibraryRow.h"
#include "browser/ScanProgressBadge.h"
#include "browser/SidebarModel.h"
#include "browser/SidebarView.h"

#include "catalogue/RecordMappings.h"
#include "ingest/MediaCacheManager.h"
#include "ingest/ThumbnailStore.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "platform/SecurityScopedAccess.h"
#include "scanning/ClipFingerprint.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/LibraryScanner.h"
#include "scanning/ScanThreads.h"
#include "scanning/ScanCoordinator.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "support/FakeScanRun.h"
#include "support/LocaleScope.h"
#include "ui/Appearance.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/TagPalette.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <semaphore>
#include <unistd.h>

namespace vt {
namespace {

using Kind = SidebarModel::RowKind;
using Phase = ScanProgress::Phase;

const QString notConnected = QStringLiteral("This library isn't connected. You can browse and search, but changes are disabled until it's back.");
const QString readOnlyText = QStringLiteral("This location is read-only, so Vellumtrove can't save changes next to your clips.");

/// A coordinator's scan run over the real scanner the test built.
struct ScannerRun : ScanCoordinator::ScanRun {
    // Shared so that the test can still query the scanner after the coordinator has dropped this
    // run.
    std::shared_ptr<LibraryScanner> scanner;
    QCoro::AsyncGenerator<ScanProgress> progress(const Library& library) override { return scanner->scan(library); }
    void cancel() override { scanner->cancel(); }
};

// Gives each test a sidebar over a scratch catalogue, with scans that are either fed by hand
// through a channel or play a fixed list of phases. holdScans and nextPhases are copied into a
// scan when it is made, so a test must set them before it calls scanNow().
class SidebarViewTest : public test::UiCatalogueFixture {
protected:
    // Outlives the scanners of the coordinator below.
    ScanThreads scanThreads;

    SidebarViewTest()
    {
        IconProvider::installFallbackTheme();
        // The expected rows contain grouped numbers such as "1,234", which depend on the locale.
        // The default is shared by the whole process, so the destructor puts the earlier one back.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Called for each scan the coordinator starts. The coordinator gets ownership; the fixture
        // keeps a plain pointer so that the test can reach the scan's channel.
        workers.makeScan = [this] {
            auto scan = std::make_unique<test::FakeScanRun>();
            scan->holdBeforeEnd = holdScans;
            scan->phases = nextPhases;
            fakeScans.append(scan.get());
            return scan;
        };
    }
    ~SidebarViewTest() override { QLocale::setDefault(previousLocale); }

    /// A coordinator whose scans the test drives; finished jobs linger for a minute.
    ScanCoordinator& coordinator()
    {
        // Built on first use, which leaves a test time to replace workers.makeScan, as the one
        // with the real scanner does.
        if (!scans) {
            scans = std::make_unique<ScanCoordinator>(database, catalogue.repository, ScanCoordinator::Ingest::none, workers);
            // Far longer than the five-second waits below, so a finished badge cannot vanish by
            // itself during a check; the tests take it away with cancel().
            scans->linger = std::chrono::minutes(1);
        }
        return *scans;
    }

    // Each argument left out stays null, so a test without scans or availability shows a sidebar
    // that has neither.
    SidebarView::Services services(ScanCoordinator* coordinator = nullptr, LibraryAvailability* availability = nullptr,
                                   MediaCacheManager* mediaCache = nullptr)
    {
        return {catalogue.repository, catalogue.tags, coordinator, availability, mediaCache, &dialogs};
    }

    // The view is shown because a hidden one does not follow the catalogue. The height leaves room
    // for the long tag lists, whose rows must lie inside the viewport to be clicked.
    std::unique_ptr<SidebarView> showSidebar(SidebarView::Services services)
    {
        auto view = std::make_unique<SidebarView>(std::move(services));
        view->resize(260, 900);
        view->show();
        return view;
    }

    /// Each row as one line: "[Header]", or the title and what stands at the
    /// trailing edge: "* " for a spinner, the count, "(symbol)".
    static QStringList rows(const SidebarView& view)
    {
        QStringList lines;
        const SidebarModel& model = *view.model();
        for (int i = 0; i < model.rowCount(); ++i) {
            const QModelIndex index = model.index(i);
            const QString title = index.data().toString();
            if (model.kind(index) == Kind::header) {
                lines.append(QLatin1Char('[') + title + QLatin1Char(']'));
                continue;
            }
            // A row titled "Card" with a spinner and the text "1,234" becomes "Card * 1,234"; with
            // only the symbol "lock" it becomes "Card (lock)". Parts that are empty add nothing,
            // not even a space.
            QString line = title;
            if (index.data(SidebarModel::SpinnerRole).toBool())
                line += QStringLiteral(" *");
            if (const QString text = index.data(SidebarModel::TrailingTextRole).toString(); !text.isEmpty())
                line += QLatin1Char(' ') + text;
            if (const QString symbol = index.data(SidebarModel::TrailingSymbolRole).toString(); !symbol.isEmpty())
                line += QStringLiteral(" (") + symbol + QLatin1Char(')');
            lines.append(line);
        }
        return lines;
    }

    // Compares the whole list, order included, and succeeds at the first match. It therefore
    // proves that a state was reached, not that it lasts; tests that need the latter call
    // letWorkEnd() and compare rows() directly.
    static ::testing::AssertionResult showsRows(const SidebarView& view, const QStringList& expected, int timeout = 5000)
    {
        if (QTest::qWaitFor([&] { return rows(view) == expected; }, timeout))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "rows: " << rows(view).join(QStringLiteral(" | ")).toStdString()
                                             << "\nexpected: " << expected.join(QStringLiteral(" | ")).toStdString();
    }

    // Compares the bare title without count or symbol, and headers match too. The first match
    // wins, so it cannot tell two libraries of the same name apart; an unknown title gives an
    // invalid index.
    static QModelIndex rowTitled(const SidebarView& view, const QString& title)
    {
        const SidebarModel& model = *view.model();
        for (int i = 0; i < model.rowCount(); ++i) {
            if (model.index(i).data().toString() == title)
                return model.index(i);
        }
        return {};
    }

    static void click(SidebarView& view, const QModelIndex& index)
    {
        ASSERT_TRUE(index.isValid());
        // The event goes to the viewport because that is the widget in which an item view receives
        // the mouse, and visualRect() is in its coordinates.
        QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, view.list()->visualRect(index).center());
    }

    /// The n-th scan the coordinator started, once its stream is open.
    test::FakeScanRun& startedScan(int n = 0)
    {
        // The size is tested first, so at(n) is never reached for a scan that has not started.
        // This is an EXPECT because the fatal form can only be used in functions that return void.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fakeScans.size() > n && fakeScans.at(n)->channel; }, 5000));
        return *fakeScans.at(n);
    }

    /// The texts of a row's context menu, "-" for a divider.
    static QStringList menuItems(SidebarView& view, const QModelIndex& index)
    {
        // The menu has no parent, so the pointer here is its owner. An empty list stands for a row
        // that offers no menu.
        std::unique_ptr<QMenu> menu(view.makeContextMenu(index, nullptr));
        QStringList items;
        if (!menu)
            return items;
        for (const QAction* action : menu->actions())
            items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return items;
    }

    // Triggers the action directly without opening the menu, which would need its own event
    // handling. A missing item is a test failure, not a silent no-op.
    static void chooseFromMenu(SidebarView& view, const QModelIndex& index, const QString& item)
    {
        std::unique_ptr<QMenu> menu(view.makeContextMenu(index, nullptr));
        ASSERT_TRUE(menu);
        for (QAction* action : menu->actions()) {
            if (action->text() == item) {
                action->trigger();
                return;
            }
        }
        FAIL() << "no menu item " << item.toStdString();
    }

    // Default-constructed before the constructor's body runs, so it holds the locale that was in
    // force before the fixture changed it.
    QLocale previousLocale;
    test::FakeDialogs dialogs;
    ScanCoordinator::Workers workers;
    QList<Phase> nextPhases;
    // While true, a scan's stream stays open after its phases, so the test decides when the job
    // ends. Set to false, the scan plays nextPhases and finishes by itself.
    bool holdScans = true;
    // Pointers in starting order, not owned. Entries are not taken out when a scan ends, so
    // startedScan(n) counts from the first scan of the test, and a pointer is good only while the
    // coordinator keeps that run.
    QList<test::FakeScanRun*> fakeScans;
    // Declared last and so destroyed first, while the workers, the dialogs and the scan threads
    // still exist.
    std::unique_ptr<ScanCoordinator> scans;
};

TEST_F(SidebarViewTest, AFreshCatalogueShowsOnlyAllLibrariesAndNewLibrary)
{
    auto view = showSidebar(services());
    QSignalSpy creating(view.get(), &SidebarView::createLibraryRequested);
    letWorkEnd(); // the first results have arrived
    EXPECT_TRUE(view->isObserving());
    // A count of zero is written out, while the collection and tag sections have no header as long
    // as they are empty.
    EXPECT_EQ(rows(*view), (QStringList{QStringLiteral("[Libraries]"), QStringLiteral("All Libraries 0")}));
    EXPECT_EQ(view->selection(), LibrarySelection::all());
    EXPECT_EQ(view->list()->selectionModel()->selectedIndexes(), QModelIndexList{rowTitled(*view, QStringLiteral("All Libraries"))});
    EXPECT_EQ(view->newLibraryButton()->text(), QStringLiteral("New Library"));
    EXPECT_EQ(IconProvider::symbolOf(view->newLibraryButton()), QStringLiteral("plus"));
    QTest::mouseClick(view->newLibraryButton(), Qt::LeftButton);
    EXPECT_EQ(creating.count(), 1);
}

TEST_F(SidebarViewTest, CountsFollowTheCatalogueAndLibrariesListInNameOrder)
{
    const Library beta = catalogue.addLibrary(QStringLiteral("beta"));
    const Library alpha = catalogue.addLibrary(QStringLiteral("Alpha"));
    const Library gamma = catalogue.addLibrary(QStringLiteral("Gamma"));
    auto view = showSidebar(services());
    // Byte order: capitals before small letters.
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 0", "Alpha 0", "Gamma 0", "beta 0"}));
    // Kept to compare after the rename below: the same pointer means the row object was updated in
    // place and not replaced.
    const LibraryRow* alphaRow = view->model()->libraryRow(rowTitled(*view, QStringLiteral("Alpha")));

    // Clips written behind the sidebar's back, in every availability.
    catalogue.addClips(alpha, 1234);
    // Clips that are offline or missing still count: 1,234 in Alpha and these two in Gamma make
    // 1,236 in all.
    for (const AssetAvailability availability : {AssetAvailability::offline, AssetAvailability::missing}) {
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = availability == AssetAvailability::offline ? QStringLiteral("away.mov") : QStringLiteral("lost.mov");
        clip.availability = availability;
        catalogue.addClip(gamma, clip);
    }
    EXPECT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 1,236", "Alpha 1,234", "Gamma 2", "beta 0"}));

    // A new record of the same library changes its row without a new count.
    database.pool->writeSync([&](db::Connection& db) {
        db.execute(QStringLiteral("UPDATE library SET name = 'Alpha Cam', root_path_hint = '/media/a' WHERE id = ?"), db::args(alpha.id));
    });
    EXPECT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 1,236", "Alpha Cam 1,234", "Gamma 2", "beta 0"}));
    EXPECT_EQ(view->model()->libraryRow(rowTitled(*view, QStringLiteral("Alpha Cam"))), alphaRow);
    EXPECT_EQ(rowTitled(*view, QStringLiteral("Alpha Cam")).data(Qt::ToolTipRole).toString(), PlainText::toolTip(QStringLiteral("/media/a")));

    // Rows are told apart by id, not by name; a removed library's clips no longer count.
    catalogue.addLibrary(QStringLiteral("beta_"));
    database.pool->writeSync([&](db::Connection& db) {
        db.execute(QStringLiteral("UPDATE library SET name = 'beta' WHERE name = 'beta_'"));
    });
    // Takes Gamma's two clips out of the total, 1,236 back to 1,234, and leaves two rows with the
    // same title.
    blockingWait(catalogue.repository.removeLibrary(gamma.id));
    EXPECT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 1,234", "Alpha Cam 1,234", "beta 0", "beta 0"}));

    // Off screen the sidebar stops following; back on screen it catches up.
    view->hide();
    EXPECT_FALSE(view->isObserving());
    catalogue.addClips(beta, 2, QStringLiteral("b-"));
    // Gives an update time to arrive if the hidden sidebar were still listening; without this the
    // unchanged total would prove nothing.
    letWorkEnd();
    EXPECT_EQ(rows(*view).at(1), QStringLiteral("All Libraries 1,234"));
    view->show();
    // The two "beta" rows tie on name; either may come first.
    EXPECT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 1,236", "Alpha Cam 1,234", "beta 2", "beta 0"}, 2000)
                || showsRows(*view, {"[Libraries]", "All Libraries 1,236", "Alpha Cam 1,234", "beta 0", "beta 2"}, 100));
}

TEST(SidebarModelTest, TheShowAllButtonCountsTheTagsWithoutGroupingSeparators)
{
    // The last two rows would read "1,234" and "20.000" if the number were grouped for the locale.
    // 13 is the smallest number of tags that brings up the button.
    const struct {
        QLocale locale;
        int tags;
        const char* title;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 13, "Show all 13 tags"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 1234, "Show all 1234 tags"},
        {QLocale(QLocale::German, QLocale::Germany), 20000, "Show all 20000 tags"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        test::LocaleScope locale(c.locale);
        QList<TagSuggestion> used;
        for (int i = 0; i < c.tags; ++i) {
            TagSuggestion tag;
            tag.id = QUuid::createUuid();
            tag.canonicalKey = QStringLiteral("tag-%1").arg(i);
            tag.displayName = QStringLiteral("Tag %1").arg(i);
            tag.usageCount = 1;
            used.append(tag);
        }
        // Needs no catalogue: the tags are handed straight to the model, which makes thousands of
        // them cheap.
        SidebarModel model(nullptr, nullptr);
        model.setUsedTags(used);
        // The button stands below the tags, so it is the last row.
        const QModelIndex button = model.index(model.rowCount() - 1);
        ASSERT_EQ(model.kind(button), SidebarModel::RowKind::tagsButton);
        EXPECT_EQ(button.data(Qt::DisplayRole).toString(), QString::fromUtf8(c.title));
        EXPECT_EQ(button.data(Qt::AccessibleTextRole).toString(), QString::fromUtf8(c.title));
    }
}

TEST_F(SidebarViewTest, TagsShowTwelveThenAButtonForAllOrFewer)
{
    const Library library = catalogue.addLibrary(QStringLiteral("Card"));
    const QList<Asset> clips = catalogue.addClips(library, 2);
    // "Zebra" is used most and comes first; the rest tie and go by name.
    const Tag zebra = catalogue.addTag(QStringLiteral("Zebra"));
    catalogue.tagClips(zebra, clips);
    QList<Tag> tags{zebra};
    // Eleven tags, A to K, which with "Zebra" make exactly the twelve that fit without a button.
    // Each is on one clip and "Zebra" on both, which puts it first.
    for (char letter = 'A'; letter < 'A' + 11; ++letter) {
        tags.append(catalogue.addTag(QStringLiteral("Tag %1").arg(QLatin1Char(letter))));
        catalogue.tagClips(tags.last(), {clips.first()});
    }
    auto view = showSidebar(services());

    QStringList twelve{"[Libraries]", "All Libraries 2", "Card 2", "[Tags]", "Zebra 2"};
    for (char letter = 'A'; letter < 'A' + 11; ++letter)
        twelve.append(QStringLiteral("Tag %1 1").arg(QLatin1Char(letter)));
    ASSERT_TRUE(showsRows(*view, twelve)) << "exactly 12 tags: all of them and no button";

    // Sorts behind "Tag K", so it is the thirteenth tag and the one that stays hidden.
    const Tag last = catalogue.addTag(QStringLiteral("Tag L"));
    catalogue.tagClips(last, {clips.first()});
    ASSERT_TRUE(showsRows(*view, twelve + QStringList{"Show all 13 tags"})) << "13 tags: the first 12 and the button";
    // Not being selectable is what keeps a press on the button from changing what the browser
    // shows.
    EXPECT_FALSE(view->model()->flags(rowTitled(*view, QStringLiteral("Show all 13 tags"))).testFlag(Qt::ItemIsSelectable));

    QSignalSpy chosen(view.get(), &SidebarView::selectionChosen);
    click(*view, rowTitled(*view, QStringLiteral("Show all 13 tags")));
    const QStringList all = twelve + QStringList{"Tag L 1", "Show fewer"};
    // Compared without waiting: the click alone rearranges rows whose tags the model already has.
    EXPECT_EQ(rows(*view), all);
    EXPECT_EQ(chosen.count(), 0) << "the button selects nothing";
    EXPECT_EQ(view->selection(), LibrarySelection::all());

    // Back to 12 in use: no button, but all stay shown when a 13th comes back.
    blockingWait(catalogue.tags.removeTag(last.id, {clips.first().id}));
    ASSERT_TRUE(showsRows(*view, twelve));
    // The choice to show all is remembered even while there is no button on screen to undo it.
    EXPECT_TRUE(view->model()->showAllTags());
    catalogue.tagClips(last, {clips.first()});
    ASSERT_TRUE(showsRows(*view, all));
    click(*view, rowTitled(*view, QStringLiteral("Show fewer")));
    EXPECT_EQ(rows(*view), twelve + QStringList{"Show all 13 tags"});

    // The keyboard presses the button too, before the window's Play / Pause shortcut on
    // Space (as the main menu has it) takes the key; on another row, Space is the window's.
    auto* play = new QAction(view.get());
    play->setShortcut(QKeySequence(Qt::Key_Space));
    view->addAction(play);
    QSignalSpy played(play, &QAction::triggered);
    view->activateWindow();
    // Window shortcuts fire only in the active window, so without this the played count could stay
    // at zero for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->list()->setCurrentIndex(rowTitled(*view, QStringLiteral("Show all 13 tags")));
    QTest::keyClick(view->list(), Qt::Key_Space);
    EXPECT_EQ(rows(*view), all);
    EXPECT_EQ(view->selection(), LibrarySelection::all());
    // Zero here shows that the list claimed the key. The same key on "Zebra" below does reach the
    // action, which proves that the shortcut works at all.
    EXPECT_EQ(played.count(), 0);
    view->list()->setCurrentIndex(rowTitled(*view, QStringLiteral("Zebra")));
    QTest::keyClick(view->list(), Qt::Key_Space);
    EXPECT_EQ(played.count(), 1);

    // A dot's colour comes from the tag's key.
    EXPECT_EQ(rowTitled(*view, QStringLiteral("Zebra")).data(SidebarModel::TagColorRole).value<QColor>(), tagColor(zebra.canonicalKey));
}

TEST_F(SidebarViewTest, ChoosingARowReportsItsSelection)
{
    const Library alpha = catalogue.addLibrary(QStringLiteral("Alpha"));
    const QList<Asset> clips = catalogue.addClips(alpha, 1);
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    catalogue.tagClips(beach, clips);
    const SmartCollection sunsets = catalogue.addCollection(QStringLiteral("Sunsets"), QStringLiteral("sunset"));
    auto view = showSidebar(services());
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 1", "Alpha 1", "[Collections]", "Sunsets", "[Tags]", "Beach 1"}));
    EXPECT_EQ(rowTitled(*view, QStringLiteral("Sunsets")).data(SidebarModel::SymbolRole).toString(), QStringLiteral("star"));

    QSignalSpy chosen(view.get(), &SidebarView::selectionChosen);
    // "All Libraries" comes last because it is selected from the start, and choosing it first
    // would not be a change.
    const struct {
        QString row;
        LibrarySelection selection;
    } cases[] = {
        {QStringLiteral("Alpha"), LibrarySelection::library(alpha.id)},
        {QStringLiteral("Sunsets"), LibrarySelection::collection(sunsets.id)},
        {QStringLiteral("Beach"), LibrarySelection::tag(beach.id)},
        {QStringLiteral("All Libraries"), LibrarySelection::all()},
    };
    for (const auto& c : cases) {
        click(*view, rowTitled(*view, c.row));
        ASSERT_FALSE(chosen.isEmpty()) << c.row.toStdString();
        // Taking the entry out lets the emptiness check of the next round, and the one after the
        // header click, see new signals only.
        EXPECT_EQ(chosen.takeLast().first().value<LibrarySelection>(), c.selection) << c.row.toStdString();
        EXPECT_EQ(view->selection(), c.selection);
    }

    // A header is not a choice: the selection stays where it was.
    click(*view, rowTitled(*view, QStringLiteral("Collections")));
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(view->list()->selectionModel()->selectedIndexes(), QModelIndexList{rowTitled(*view, QStringLiteral("All Libraries"))});

    // The keyboard walks past the headers.
    click(*view, rowTitled(*view, QStringLiteral("All Libraries")));
    view->list()->setFocus();
    // Each press moves one row, and a header uses up a press without changing the selection. So a
    // value repeats whenever a header is passed, also on the way up: the first Up goes from
    // "Beach" to the "Tags" header and the second reaches "Sunsets".
    const struct {
        int key;
        LibrarySelection selection;
    } keys[] = {
        {Qt::Key_Down, LibrarySelection::library(alpha.id)},
        {Qt::Key_Down, LibrarySelection::library(alpha.id)}, // onto the "Collections" header
        {Qt::Key_Down, LibrarySelection::collection(sunsets.id)},
        {Qt::Key_Down, LibrarySelection::collection(sunsets.id)}, // onto the "Tags" header
        {Qt::Key_Down, LibrarySelection::tag(beach.id)},
        {Qt::Key_Up, LibrarySelection::tag(beach.id)},
        {Qt::Key_Up, LibrarySelection::collection(sunsets.id)},
    };
    for (size_t i = 0; i < std::size(keys); ++i) {
        QTest::keyClick(view->list(), Qt::Key(keys[i].key));
        EXPECT_EQ(view->selection(), keys[i].selection) << "key " << i;
    }
    chosen.clear();

    // A tag that leaves the list stays selected, with no row highlighted.
    view->setSelection(LibrarySelection::tag(beach.id));
    EXPECT_TRUE(chosen.isEmpty()) << "the root view's own choice is not reported back";
    // Takes the tag off its only clip. A tag without uses leaves the sidebar, and its section
    // header goes with it.
    blockingWait(catalogue.tags.removeTag(beach.id, {clips.first().id}));
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 1", "Alpha 1", "[Collections]", "Sunsets"}));
    // The selection is kept as an id and not as a row, so it outlives the row that showed it.
    EXPECT_EQ(view->selection(), LibrarySelection::tag(beach.id));
    EXPECT_TRUE(view->list()->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(SidebarViewTest, ScanBadgesFollowTheJobAndAFailedScanStaysFailed)
{
    // Takes the locale as an argument, so the German grouping is checked without changing the
    // default that the other checks rely on.
    EXPECT_EQ(ScanProgressBadge::forPhase(ScanProgress::Enumerating{1234}, QLocale(QLocale::German)).text, QStringLiteral("1.234"));

    const Library card = catalogue.addLibrary(QStringLiteral("Card"));
    catalogue.addClips(card, 2);
    auto view = showSidebar(services(&coordinator()));
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 2", "Card 2"}));
    // A plain index names a position. It can be reused through the phases below because "Card"
    // stays the third row, after the header and "All Libraries".
    const QModelIndex row = rowTitled(*view, QStringLiteral("Card"));
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), PlainText::toolTip(card.rootPathHint));
    EXPECT_EQ(menuItems(*view, row), (QStringList{"Scan Now", "-", "Remove Library"}));

    chooseFromMenu(*view, row, QStringLiteral("Scan Now"));
    test::FakeScanRun& scan = startedScan();
    const QColor orange = Appearance::color(Appearance::Hue::orange);
    // The number found so far is grouped and comes with a spinner, while the two fractions are
    // plain digits in caption style without one. An empty colour means that the row sets none.
    const struct {
        Phase phase;
        const char* row;
        bool caption;
        QColor symbolColor;
    } cases[] = {
        {ScanProgress::Preparing{}, "Card *", false, {}},
        {ScanProgress::Enumerating{1234}, "Card * 1,234", false, {}},
        {ScanProgress::Reconciling{1234, 5678}, "Card 1234/5678", true, {}},
        {ScanProgress::Ingesting{5, 9}, "Card 5/9", true, {}},
        {ScanProgress::Failed{QStringLiteral("Could not reopen this folder: gone")}, "Card (exclamationmark.triangle.fill)", false, orange},
    };
    for (const auto& c : cases) {
        scan.channel->push(ScanProgress{card.id, c.phase});
        // Waits for each phase to show before the next is pushed, so none of them can be overtaken
        // unseen.
        ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 2", c.row}));
        EXPECT_EQ(row.data(SidebarModel::CaptionRole).toBool(), c.caption) << c.row;
        EXPECT_EQ(row.data(SidebarModel::TrailingColorRole).value<QColor>(), c.symbolColor) << c.row;
        EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), PlainText::toolTip(card.rootPathHint)) << c.row;
    }
    // The job ends after its failure: the row keeps the triangle, never a checkmark.
    scan.channel->finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator().isRunning(card.id); }, 5000));
    // Lets late updates arrive first, so that a checkmark replacing the triangle would be caught.
    letWorkEnd();
    EXPECT_EQ(rows(*view).last(), QStringLiteral("Card (exclamationmark.triangle.fill)"));

    // A scan that ends well shows the green checkmark; its entry going away brings back the count.
    const Library deck = catalogue.addLibrary(QStringLiteral("Deck"));
    // Both settings must change before scanNow(), which makes the scan. This one runs to its end
    // without the test feeding it.
    holdScans = false;
    nextPhases = {ScanProgress::Preparing{}, ScanProgress::Finished{}};
    view->scanNow(deck);
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 2", "Card (exclamationmark.triangle.fill)",
                                  "Deck (checkmark.circle.fill)"}));
    EXPECT_EQ(rowTitled(*view, QStringLiteral("Deck")).data(SidebarModel::TrailingColorRole).value<QColor>(),
              Appearance::color(Appearance::Hue::green));
    // The job has already ended; here cancel() removes the entry that still lingers, and the row
    // returns to its count.
    coordinator().cancel(deck.id);
    EXPECT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 2", "Card (exclamationmark.triangle.fill)", "Deck 0"}));
}

TEST_F(SidebarViewTest, LibrariesThatCannotBeChangedShowWhyInsteadOfTheirCount)
{
    const Library card = catalogue.addLibrary(QStringLiteral("Card"));
    catalogue.addClips(card, 3);
    LibraryAvailability availability(catalogue.repository, nullptr);
    // The folders are looked at when refresh() runs, so it is called after each change to them and
    // awaited before the rows are checked.
    blockingWait(availability.refresh());
    auto view = showSidebar(services(&coordinator(), &availability));
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 3", "Card 3"}));
    const QModelIndex row = rowTitled(*view, QStringLiteral("Card"));
    EXPECT_FALSE(row.data(SidebarModel::SecondaryRole).toBool());

    // The drive goes: an orange symbol, the dimmed name, the reason as tooltip.
    const QString stash = folders.filePath(QStringLiteral("away"));
    // Renaming the folder makes its path vanish just as an unplugged drive would, yet keeps it
    // intact so that it can come back later.
    ASSERT_TRUE(QDir().rename(card.rootPathHint, stash));
    blockingWait(availability.refresh());
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 3", "Card (bolt.horizontal.circle)"}));
    EXPECT_TRUE(row.data(SidebarModel::SecondaryRole).toBool());
    EXPECT_EQ(row.data(SidebarModel::TrailingColorRole).value<QColor>(), Appearance::color(Appearance::Hue::orange));
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), PlainText::toolTip(notConnected));
    EXPECT_EQ(menuItems(*view, row), (QStringList{"Scan Now", "-", "Remove Library"})) << "never disabled";

    // A job shows over the symbol; the row stays dimmed with the reason.
    view->scanNow(card);
    // Index 0 is right because this is the first scan of the test.
    startedScan().channel->push(ScanProgress{card.id, ScanProgress::Reconciling{1, 4}});
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 3", "Card 1/4"}));
    EXPECT_TRUE(row.data(SidebarModel::SecondaryRole).toBool());
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), PlainText::toolTip(notConnected));
    // The fake scan is still held open, so it has to be cancelled before another one of the same
    // library can start.
    coordinator().cancel(card.id);

    // A scan that ends without reaching the folder: while its entry lingers, the
    // row shows a warning, never a checkmark; then the reason again.
    holdScans = false;
    // The false marks a scan that ended without reaching its folder. It still reports Finished and
    // not Failed, so the row has to look at this flag to choose its symbol.
    nextPhases = {ScanProgress::Preparing{}, ScanProgress::Finished{{}, false}};
    view->scanNow(card);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator().isRunning(card.id); }, 5000));
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 3", "Card (exclamationmark.triangle.fill)"}));
    // Without this check the warning could come from somewhere other than the finished job.
    EXPECT_TRUE(coordinator().progress().contains(card.id)) << "seen while the finished entry lingers";
    coordinator().cancel(card.id);
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 3", "Card (bolt.horizontal.circle)"}));

    // The drive comes back: the count and the folder again.
    ASSERT_TRUE(QDir().rename(stash, card.rootPathHint));
    blockingWait(availability.refresh());
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 3", "Card 3"}));
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), PlainText::toolTip(card.rootPathHint));

    // A read-only folder: a lock.
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a read-only folder needs root";
    const QString mountPoint = folders.filePath(QStringLiteral("ro"));
    QDir().mkpath(mountPoint);
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("ro,size=64k"), QStringLiteral("tmpfs"), mountPoint})
        != 0)
        GTEST_SKIP() << "cannot mount a read-only tmpfs here";
    // Points the library at the mounted folder by replacing its bookmark, since its own scratch
    // folder is writable.
    database.pool->writeSync([&](db::Connection& db) {
        db.execute(QStringLiteral("UPDATE library SET root_bookmark = ? WHERE id = ?"),
                   db::args(SecurityScopedAccess::makeBookmark(mountPoint), card.id));
    });
    blockingWait(availability.refresh());
    // Done as soon as the refresh has looked at the folder, and before the checks, so the mount
    // does not outlast them. The row shows the result of that refresh and does not need the folder
    // any more.
    QProcess::execute(QStringLiteral("umount"), {mountPoint});
    EXPECT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 3", "Card (lock)"}));
    EXPECT_EQ(rowTitled(*view, QStringLiteral("Card")).data(Qt::ToolTipRole).toString(), PlainText::toolTip(readOnlyText));
}

// The badge of a running or just-ended job stands at the row's end whether or not the
// library is blocked; a scan that could not reach the folder ends with a warning like a
// failed one, never the green checkmark. Once the entry goes, the count or the reason.
TEST_F(SidebarViewTest, AJobsBadgeShowsWhetherOrNotTheLibraryIsBlocked)
{
    const Library card = catalogue.addLibrary(QStringLiteral("Card"));
    catalogue.addClips(card, 3);
    LibraryAvailability availability(catalogue.repository, nullptr);
    blockingWait(availability.refresh());
    auto view = showSidebar(services(&coordinator(), &availability));
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 3", "Card 3"}));
    const QString stash = folders.filePath(QStringLiteral("away"));
    const QColor green = Appearance::color(Appearance::Hue::green);
    const QColor orange = Appearance::color(Appearance::Hue::orange);

    // A finished scan earns the checkmark whether or not it changed anything; only one that did
    // not reach its folder gets the warning that a failed one gets.
    const struct {
        const char* name;
        QList<Phase> phases;
        bool running; // the scan's stream stays open
        const char* badge;
        QColor color;
    } cases[] = {
        {"running", {ScanProgress::Preparing{}, ScanProgress::Reconciling{1, 4}}, true, "Card 1/4", {}},
        {"finished", {ScanProgress::Preparing{}, ScanProgress::Finished{ScanSummary{2, 0, 0, 0, 0, 1}}}, false, "Card (checkmark.circle.fill)", green},
        {"finished, nothing added", {ScanProgress::Preparing{}, ScanProgress::Finished{}}, false, "Card (checkmark.circle.fill)", green},
        {"failed", {ScanProgress::Preparing{}, ScanProgress::Failed{QStringLiteral("Could not reopen this folder: gone")}}, false, "Card (exclamationmark.triangle.fill)", orange},
        {"folder not reached", {ScanProgress::Preparing{}, ScanProgress::Finished{{}, false}}, false, "Card (exclamationmark.triangle.fill)", orange},
    };
    // The open round must come first: the folder is moved away at the start of the blocked round
    // and stays away through all its cases.
    for (const bool blocked : {false, true}) {
        if (blocked) {
            ASSERT_TRUE(QDir().rename(card.rootPathHint, stash));
            blockingWait(availability.refresh());
        }
        // What the row falls back to once a job's entry is gone: the reason when blocked, the
        // count otherwise.
        const char* idle = blocked ? "Card (bolt.horizontal.circle)" : "Card 3";
        ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 3", idle}));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (blocked ? ", blocked" : ""));
            // A held scan stays at its last phase, "1/4", for as long as the check needs; the
            // other cases must end by themselves.
            holdScans = c.running;
            nextPhases = c.phases;
            view->scanNow(card);
            // Waiting for the end would time out in the running case, whose stream nobody closes.
            if (!c.running) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator().isRunning(card.id); }, 5000));
            }
            EXPECT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 3", c.badge}));
            const QModelIndex row = rowTitled(*view, QStringLiteral("Card"));
            EXPECT_EQ(row.data(SidebarModel::TrailingColorRole).value<QColor>(), c.color);
            // The dimming follows the availability alone, so it must be the same for every badge
            // in a round.
            EXPECT_EQ(row.data(SidebarModel::SecondaryRole).toBool(), blocked);
            EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), PlainText::toolTip(blocked ? notConnected : card.rootPathHint));
            // Stops a running job or clears a finished one, whichever the case left behind, so the
            // next case starts from the idle row.
            coordinator().cancel(card.id);
            EXPECT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 3", idle}));
            // All ten scans are of the same library, so what the last one left pending must be
            // over before the next begins.
            letWorkEnd();
        }
    }
    ASSERT_TRUE(QDir().rename(stash, card.rootPathHint));
}

TEST_F(SidebarViewTest, RemoveLibraryAsksFirstStopsItsScanAndShowsAllClips)
{
    const Library card = catalogue.addLibrary(QStringLiteral("Card"));
    const Library other = catalogue.addLibrary(QStringLiteral("Other"));
    const QList<Asset> old = catalogue.addClips(card, 1);
    catalogue.addClips(other, 1);
    // A file that the catalogue does not know yet gives the scan something to fingerprint. Its
    // content does not matter.
    QFile clip(card.rootPathHint + QStringLiteral("/new.mov"));
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.write("not really a movie");
    clip.close();

    // The old clip has a preview in the cache.
    ThumbnailStore store(database.folder);
    MediaCacheManager mediaCache(store);
    const QString thumbnail = ThumbnailStore::filePath(store.rootDirectory(), old.first().id);
    QDir().mkpath(QFileInfo(thumbnail).path());
    // Opening for writing creates the file; an empty one is enough to see whether the removal
    // deletes it.
    QFile(thumbnail).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::exists(thumbnail));

    // A real scan that holds while it reads the new file.
    std::binary_semaphore release(0);
    // Atomic because the scan's thread sets it while the test's thread polls it.
    std::atomic_bool reading{false};
    LibraryScanner::Options options;
    options.fingerprint = [&](const QString& path) {
        reading = true;
        release.acquire();
        return ClipFingerprint::compute(path);
    };
    const std::shared_ptr<LibraryScanner> scanner = LibraryScanner::create(database, scanThreads, options);
    // Must come before the first call to coordinator(), which is built with these workers.
    workers.makeScan = [scanner] {
        auto run = std::make_unique<ScannerRun>();
        run->scanner = scanner;
        return run;
    };
    auto view = showSidebar(services(&coordinator(), nullptr, &mediaCache));
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 2", "Card 1", "Other 1"}));
    // Showing the library that is about to go is what makes the removal change the selection.
    view->setSelection(LibrarySelection::library(card.id));
    QSignalSpy chosen(view.get(), &SidebarView::selectionChosen);
    view->scanNow(card);
    // From here on the scan is known to be in the middle of a file, the hardest moment at which to
    // stop it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reading.load(); }, 5000));

    // Declined: nothing happens.
    dialogs.alertAnswers = {1};
    chooseFromMenu(*view, rowTitled(*view, QStringLiteral("Card")), QStringLiteral("Remove Library"));
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_TRUE(dialogs.alerts.first().title.contains(QStringLiteral("“\u2068Card\u2069”")));
    EXPECT_EQ(dialogs.alerts.first().buttons, (QStringList{"Remove Library", "Cancel"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isWorking(); }, 10000)) << "the answer has been acted on";
    // A declined removal must not have touched the scan, so stopping it has to wait for the
    // answer.
    EXPECT_TRUE(coordinator().isRunning(card.id));
    // The header, "All Libraries" and both libraries.
    EXPECT_EQ(rows(*view).size(), 4);

    // Confirmed: the job stops at once, then the library goes and the browser shows all clips.
    dialogs.alertAnswers = {0};
    chooseFromMenu(*view, rowTitled(*view, QStringLiteral("Card")), QStringLiteral("Remove Library"));
    // Checked with no wait in between: the job must be off the coordinator's books by the time the
    // menu action returns, although its thread is still held in the fingerprint.
    EXPECT_FALSE(coordinator().isRunning(card.id));
    EXPECT_FALSE(coordinator().progress().contains(card.id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chosen.isEmpty(); }, 5000));
    EXPECT_EQ(chosen.takeFirst().first().value<LibrarySelection>(), LibrarySelection::all());
    EXPECT_EQ(view->selection(), LibrarySelection::all());
    EXPECT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 1", "Other 1"}));
    EXPECT_FALSE(QFile::exists(thumbnail));

    // The scan that was reading goes on to its end and writes nothing for the removed library.
    release.release();
    EXPECT_TRUE(blockingWait(scanner->liveAssets(card.id)).isEmpty());
    // Reads the table as well, so the result does not rest on the scanner's own answer.
    const qint64 live = database.pool->readSync([&](db::Connection& db) {
        return db::fetchCount<Asset>(db, QStringLiteral("library_id = ? AND deleted_at IS NULL"), db::args(card.id));
    });
    EXPECT_EQ(live, 0);
    letWorkEnd();
    EXPECT_EQ(rows(*view), (QStringList{"[Libraries]", "All Libraries 1", "Other 1"}));

    // Removing a library that is not shown leaves the selection alone.
    view->setSelection(LibrarySelection::collection(QUuid::createUuid()));
    dialogs.alertAnswers = {0};
    view->removeLibrary(other);
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 0"}));
    letWorkEnd();
    EXPECT_TRUE(chosen.isEmpty());
}

// A removal that fails keeps the library, says why, and then leaves it like one that
// worked when it is shown; another library's failed removal leaves the selection alone.
TEST_F(SidebarViewTest, AFailedRemovalStillLeavesTheLibraryItShows)
{
    const Library card = catalogue.addLibrary(QStringLiteral("Card"));
    const Library other = catalogue.addLibrary(QStringLiteral("Other"));
    catalogue.addClips(card, 1);
    auto view = showSidebar(services());
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 1", "Card 1", "Other 0"}));
    // Removing a library updates its row, and this trigger aborts that write. It is created after
    // the test's libraries because it stays in place to the end.
    database.pool->writeSync([](db::Connection& db) {
        db.execute(QStringLiteral("CREATE TRIGGER refuse_library BEFORE UPDATE ON library BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"));
    });
    QSignalSpy chosen(view.get(), &SidebarView::selectionChosen);
    QList<qsizetype> alertsWhenChosen;
    // Notes how many alerts were up when the selection changed, which makes the order of the two
    // visible.
    QObject::connect(view.get(), &SidebarView::selectionChosen, [&] { alertsWhenChosen.append(dialogs.alerts.size()); });

    const struct {
        const char* name;
        LibrarySelection shown;
        // No value means that no signal may come and the selection must stay.
        std::optional<LibrarySelection> chosen;
    } cases[] = {
        {"the library shown", LibrarySelection::library(card.id), LibrarySelection::all()},
        {"another library shown", LibrarySelection::library(other.id), std::nullopt},
    };
    // Both rounds remove the same library, which works because the failure of the first leaves it
    // in the catalogue.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->setSelection(c.shown);
        chosen.clear();
        alertsWhenChosen.clear();
        dialogs.alerts.clear();
        dialogs.alertAnswers = {0};
        {
            log::LogCapture logs;
            view->removeLibrary(card);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isWorking(); }, 10000));
        }
        // The confirmation and then the failure.
        ASSERT_EQ(dialogs.alerts.size(), 2);
        EXPECT_EQ(dialogs.alerts.last().title, QStringLiteral("“\u2068Card\u2069” couldn't be removed"));
        if (c.chosen) {
            ASSERT_EQ(chosen.size(), 1);
            EXPECT_EQ(chosen.first().first().value<LibrarySelection>(), *c.chosen);
            EXPECT_EQ(alertsWhenChosen, QList<qsizetype>{2}) << "after the alert that says why";
            EXPECT_EQ(view->selection(), *c.chosen);
        } else {
            EXPECT_TRUE(chosen.isEmpty());
            EXPECT_EQ(view->selection(), c.shown);
        }
        EXPECT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 1", "Card 1", "Other 0"})) << "the library stays";
    }
}

TEST_F(SidebarViewTest, DeleteCollectionLeavesItFirstWhenItIsShown)
{
    const SmartCollection sunsets = catalogue.addCollection(QStringLiteral("Sunsets"), QStringLiteral("sunset"));
    // Sorts before "Sunsets" although it was added later, so the expected rows also check the
    // order by name.
    const SmartCollection beaches = catalogue.addCollection(QStringLiteral("Beaches"), QStringLiteral("beach"), QStringLiteral("tag"));
    auto view = showSidebar(services());
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 0", "[Collections]", "Beaches", "Sunsets"}));
    EXPECT_EQ(menuItems(*view, rowTitled(*view, QStringLiteral("Sunsets"))), QStringList{"Delete Collection"});
    EXPECT_TRUE(menuItems(*view, rowTitled(*view, QStringLiteral("All Libraries"))).isEmpty());

    view->setSelection(LibrarySelection::collection(sunsets.id));
    QSignalSpy chosen(view.get(), &SidebarView::selectionChosen);
    // The selection has to move before the row goes, or the browser would still be showing a
    // collection that no longer exists.
    chooseFromMenu(*view, rowTitled(*view, QStringLiteral("Sunsets")), QStringLiteral("Delete Collection"));
    ASSERT_EQ(chosen.count(), 1) << "at once, before the deletion is written";
    EXPECT_EQ(chosen.takeFirst().first().value<LibrarySelection>(), LibrarySelection::all());
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 0", "[Collections]", "Beaches"}));

    chooseFromMenu(*view, rowTitled(*view, QStringLiteral("Beaches")), QStringLiteral("Delete Collection"));
    EXPECT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 0"}));
    // By now "All Libraries" is selected, so deleting a collection that is not shown has nothing
    // to report.
    EXPECT_TRUE(chosen.isEmpty());
    Q_UNUSED(beaches);
}

TEST_F(SidebarViewTest, AListWhoseReadFailsTriesAgainWhileTheOthersGoOn)
{
    catalogue.addCollection(QStringLiteral("Sunsets"), QStringLiteral("sunset"));
    // With its table under another name a list's query fails, and renaming it back repairs it
    // without touching a row.
    auto rename = [&](const char* from, const char* to) {
        database.pool->writeSync([&](db::Connection& db) {
            db.execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QLatin1String(from), QLatin1String(to)));
        });
    };
    // Done before the sidebar exists, so the very first read of the collections fails.
    rename("collection", "collection_away");
    auto view = showSidebar(services());
    // Added while the collections cannot be read, to show that libraries and counts keep arriving
    // meanwhile.
    const Library card = catalogue.addLibrary(QStringLiteral("Card"));
    catalogue.addClips(card, 2);
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 2", "Card 2"}));

    rename("collection_away", "collection");
    // No collection is written after the table is back, so the row can only come from a new
    // attempt at reading.
    EXPECT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 2", "Card 2", "[Collections]", "Sunsets"}));
}

TEST_F(SidebarViewTest, NamesAndFoldersShowAsPlainText)
{
    // An unclosed tag and a bare ampersand: read as rich text, the name would lose characters or
    // turn bold.
    const Library library = catalogue.addLibrary(QStringLiteral("<b>Bold & Co"));
    const QList<Asset> clips = catalogue.addClips(library, 1);
    const Tag tag = catalogue.addTag(QStringLiteral("<i>tilted</i>"));
    catalogue.tagClips(tag, clips);
    catalogue.addCollection(QStringLiteral("<img src=x> & more"), QStringLiteral("x"));
    auto view = showSidebar(services());
    ASSERT_TRUE(showsRows(*view, {"[Libraries]", "All Libraries 1", "<b>Bold & Co 1", "[Collections]", "<img src=x> & more",
                                  "[Tags]", "<i>tilted</i> 1"}));
    const QString tooltip = rowTitled(*view, QStringLiteral("<b>Bold & Co")).data(Qt::ToolTipRole).toString();
    EXPECT_EQ(tooltip, PlainText::toolTip(library.rootPathHint));
    EXPECT_FALSE(tooltip.contains(QStringLiteral("<b>")));
    // The folder's path contains the library's name. Qt shows a tooltip that looks like markup as
    // rich text, so the brackets have to be escaped for the path to appear as it is.
    EXPECT_TRUE(tooltip.contains(QStringLiteral("&lt;b&gt;Bold")));
}

// The sidebar with all three sections, a scanning library and one on a drive
// that is gone, saved for a person to look at (VT_SCREENSHOT_DIR, xvfb-run).
TEST_F(SidebarViewTest, Screenshot)
{
    const Library studio = catalogue.addLibrary(QStringLiteral("Studio Archive"));
    const Library card = catalogue.addLibrary(QStringLiteral("A001 Card"));
    const Library drive = catalogue.addLibrary(QStringLiteral("Field Drive"));
    const Library bcam = catalogue.addLibrary(QStringLiteral("B-Cam Day 2"));
    const Library audio = catalogue.addLibrary(QStringLiteral("Drone Cards"));
    const QList<Asset> clips = catalogue.addClips(studio, 1234);
    catalogue.addClips(drive, 12);
    // Thirteen names, one more than the list shows at first, so the button appears in the picture.
    for (const char* name : {"Sunset", "Beach", "Drone", "Interview", "City", "Night", "Forest", "Snow", "Crowd", "Portrait", "Rain", "Mountain",
                             "Harbour"}) {
        const Tag tag = catalogue.addTag(QString::fromLatin1(name));
        // Spreads the counts by the length of the name: "City" goes on 3 + 4 = 7 clips and
        // "Interview" on 3 + 9 = 12.
        catalogue.tagClips(tag, clips.mid(0, 3 + int(qstrlen(name))));
    }
    catalogue.addCollection(QStringLiteral("Golden hour drone shots"), QStringLiteral("drone sunset"));
    catalogue.addCollection(QStringLiteral("Interviews 4K"), QStringLiteral("interview resolution:4k"), QStringLiteral("star.fill"));
    LibraryAvailability availability(catalogue.repository, nullptr);
    // Has to happen before the refresh, which then finds the folder gone.
    ASSERT_TRUE(QDir(drive.rootPathHint).removeRecursively());
    blockingWait(availability.refresh());

    auto view = showSidebar(services(&coordinator(), &availability));
    view->resize(260, 700);
    view->scanNow(card);
    // The number given to startedScan() follows the order of the scanNow() calls: 0, 1 and 2. It
    // also waits for each stream to open before anything is pushed.
    startedScan().channel->push(ScanProgress{card.id, ScanProgress::Reconciling{1234, 5678}});
    view->scanNow(bcam);
    startedScan(1).channel->push(ScanProgress{bcam.id, ScanProgress::Enumerating{2345}});
    view->scanNow(audio);
    startedScan(2).channel->push(ScanProgress{audio.id, ScanProgress::Failed{QStringLiteral("Could not reopen this folder")}});
    view->setSelection(LibrarySelection::library(studio.id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(*view).contains(QStringLiteral("Show all 13 tags")); }, 5000));
    // Scans, counts and collections arrive independently, so the rows are looked up one by one
    // until all are there together.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList now = rows(*view);
            return now.contains(QStringLiteral("A001 Card 1234/5678")) && now.contains(QStringLiteral("Studio Archive 1,234"))
                   && now.contains(QStringLiteral("B-Cam Day 2 * 2,345"))
                   && now.contains(QStringLiteral("Drone Cards (exclamationmark.triangle.fill)"))
                   && now.contains(QStringLiteral("Interviews 4K"));
        },
        5000));
    const QStringList shown = rows(*view);
    // The total is 1,234 + 12 = 1,246, and the libraries stand in name order, not in the order
    // they were added.
    EXPECT_EQ(shown.mid(0, 10),
              (QStringList{"[Libraries]", "All Libraries 1,246", "A001 Card 1234/5678", "B-Cam Day 2 * 2,345",
                           "Drone Cards (exclamationmark.triangle.fill)", "Field Drive (bolt.horizontal.circle)", "Studio Archive 1,234",
                           "[Collections]", "Golden hour drone shots", "Interviews 4K"}));
    EXPECT_EQ(shown.at(10), QStringLiteral("[Tags]"));
    // Ten rows and the "[Tags]" header, then twelve tags and the button: 24.
    EXPECT_EQ(shown.size(), 11 + 12 + 1);
    // Gives the window a moment to paint the final rows before the picture is taken.
    QTest::qWait(50);
    test::keepScreenshot(*view, QStringLiteral("sidebar.png"));
    // The streams of all three are still held open, even that of the failed one, so the jobs are
    // ended here and not left to the teardown.
    for (const Library& scanned : {card, bcam, audio})
        coordinator().cancel(scanned.id);
}

} // namespace
} // namespace vt
