/*
 * Drives the duplicates sheet from the outside: each test puts clips into a test catalogue, opens
 * the sheet on it and reads back what the list's model, layout and painting show. Clips that share
 * a fingerprint form a set, so the fingerprint strings decide what a test sees. The sheet reads in
 * the background, so clips must be added before it opens, and results are awaited with timeouts.
 * Fake dialogs record reveals and alerts instead of reaching the desktop, and a fake thumbnail
 * catalogue counts requests. Where nothing is expected to happen, pending work is run to its end
 * before the counts are compared.
 */
#include "browser/DuplicatesView.h"

#include "browser/DuplicateList.h"
#include "catalogue/RecordMappings.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/FakeThumbnailCatalog.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "platform/FollowUpWork.h"
#include "platform/LogCapture.h"
#include "support/StoredPathCases.h"
#include "ui/Appearance.h"
#include "ui/EmptyStateView.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolTip>

#include <memory>

namespace vt {
namespace {

// Holds two libraries and the fakes that every sheet is built with. The helpers are static where
// they need only the sheet, and address a copy by its set's row and its place within that set.
class DuplicatesViewTest : public test::UiCatalogueFixture {
protected:
    DuplicatesViewTest()
        : alpha(catalogue.addLibrary(QStringLiteral("Alpha")))
        , beta(catalogue.addLibrary(QStringLiteral("Beta")))
    {
        // Has to come before a test builds its sheet, so that icons are looked up in the fallback
        // theme from the start.
        IconProvider::installFallbackTheme();
    }

    // Only the fingerprint ties copies together; the name, size and library may differ. Among
    // copies of a set the one with the larger `addedSeconds` is expected first, so tests that
    // address copies by number give each a different value.
    Asset addCopy(const Library& library, const QString& path, const QString& fingerprint, qint64 size,
                  AssetAvailability availability = AssetAvailability::online, int addedSeconds = 0)
    {
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = path;
        clip.fileSize = size;
        clip.fingerprint = fingerprint;
        clip.availability = availability;
        clip.addedSeconds = addedSeconds;
        return catalogue.addClip(library, clip);
    }

    // 2 x 100 MB in one library, 3 x 40 MB over two, 2 x 10 MB in the other.
    void addThreeSets()
    {
        // Keeping one copy of each set frees 100 + 2 x 40 + 10 = 190 MB. Only this set gives its
        // copies different `addedSeconds`, so only here is the order of copies checked. The last
        // clip, alone with its fingerprint, must appear in no set.
        addCopy(alpha, QStringLiteral("Day 1/A001.mov"), QStringLiteral("big"), 100'000'000, AssetAvailability::online, 2);
        addCopy(alpha, QStringLiteral("Backup/A001.mov"), QStringLiteral("big"), 100'000'000, AssetAvailability::online, 1);
        addCopy(alpha, QStringLiteral("B002.mov"), QStringLiteral("middle"), 40'000'000);
        addCopy(beta, QStringLiteral("B002.mov"), QStringLiteral("middle"), 40'000'000);
        addCopy(beta, QStringLiteral("Old/B002 copy.mov"), QStringLiteral("middle"), 40'000'000);
        addCopy(beta, QStringLiteral("C003.mov"), QStringLiteral("small"), 10'000'000);
        addCopy(beta, QStringLiteral("Renamed.mov"), QStringLiteral("small"), 10'000'000);
        addCopy(alpha, QStringLiteral("Unique.mov"), QStringLiteral("single"), 5'000'000);
    }

    // Returns once the read has ended, whether it loaded or failed, so a test that cares which
    // must check the phase itself. The wait is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<DuplicatesView> openSheet()
    {
        auto view = std::make_unique<DuplicatesView>(catalogue.repository, DuplicateFinder(database), &thumbnails, dialogs);
        view->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->phase() != DuplicatesView::Phase::loading; }, 10000));
        return view;
    }

    static QString text(const QWidget* parent, const char* name)
    {
        const auto* label = parent->findChild<QLabel*>(QString::fromLatin1(name));
        // A label that does not exist and one hidden itself both read as empty. isHidden() is used
        // rather than !isVisible(), so a label whose parent alone is hidden still gives its text.
        return label && !label->isHidden() ? label->text() : QString();
    }

    // What set `row` of the list reads in `role`.
    static QString setText(const DuplicatesView& view, int row, int role)
    {
        // A row or role without data reads as an empty string rather than failing here, so a wrong
        // row shows up in the caller's comparison.
        return view.listArea()->groups().index(row, 0).data(role).toString();
    }

    // What each copy of set `row` reads in `role`, in the list's order.
    static QStringList copyTexts(const DuplicatesView& view, int row, int role)
    {
        // The model is a tree of two levels: sets are the top rows and a set's copies are its
        // children, so the copy count is the rowCount() of the set's index.
        const DuplicateGroupModel& sets = view.listArea()->groups();
        QStringList found;
        for (int copy = 0; copy < sets.rowCount(sets.index(row, 0)); ++copy)
            found.append(sets.copyIndex(row, copy).data(role).toString());
        return found;
    }

    // The set and copy whose path is `relativePath`; {-1, -1} for none.
    static std::pair<int, int> findCopy(const DuplicatesView& view, const QString& relativePath)
    {
        // Stops at the first match in list order. Two copies with the same relative path in
        // different libraries could not be told apart, so callers need a path that is used once.
        const DuplicateGroupModel& sets = view.listArea()->groups();
        for (int row = 0; row < sets.rowCount(); ++row)
            for (int copy = 0; copy < sets.rowCount(sets.index(row, 0)); ++copy)
                if (sets.copyIndex(row, copy).data(DuplicateGroupModel::RelativePathRole).toString() == relativePath)
                    return {row, copy};
        return {-1, -1};
    }

    static bool revealEnabled(const DuplicatesView& view, int row, int copy)
    {
        // Reads the model's flag, not the outcome of a click: it can be true for a copy whose
        // reveal is refused later.
        return view.listArea()->groups().copyIndex(row, copy).data(DuplicateGroupModel::RevealableRole).toBool();
    }

    // The copy's name and path as painted in their room.
    static QString shownFileName(const DuplicatesView& view, int row, int copy)
    {
        // The text depends on the width of the row, so it is asked for with the row's current
        // rectangle. It can be shorter than the model's name when that does not fit.
        DuplicateList* list = view.listArea();
        const QModelIndex index = list->groups().copyIndex(row, copy);
        return list->cards().shownFileName(list->rowRect(index), index);
    }

    static QString shownPath(const DuplicatesView& view, int row, int copy)
    {
        DuplicateList* list = view.listArea();
        const QModelIndex index = list->groups().copyIndex(row, copy);
        return list->cards().shownPath(list->rowRect(index), index);
    }

    static void clickReveal(const DuplicatesView& view, int row, int copy)
    {
        DuplicateList* list = view.listArea();
        // The scroll must come before the layout is read: the button's rectangle is in viewport
        // coordinates and moves with the scroll position, and a click outside the viewport would
        // not reach the row.
        list->scrollTo(list->groups().copyIndex(row, copy));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->copyLayout(row, copy).reveal.center());
    }

    // The tooltip the list shows for a pointer resting at `point` of its viewport.
    static QString toolTipAt(const DuplicatesView& view, const QPoint& point)
    {
        DuplicateList* list = view.listArea();
        // A tip fades out a moment after it is hidden; the last one must be gone first.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        // The event carries the same spot twice, in viewport and in screen coordinates. It is sent
        // directly, not posted, so the tip has been set or left out by the time the next line
        // looks.
        QHelpEvent help(QEvent::ToolTip, point, list->viewport()->mapToGlobal(point));
        QApplication::sendEvent(list->viewport(), &help);
        const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return shown;
    }

    // The copy's file as the file manager is asked to show it.
    static QString fileOf(const Library& library, const QString& relativePath)
    {
        // Joined as plain text, with no lookup on disk, so it is the exact string a reveal is
        // expected to record.
        return library.rootPathHint + QLatin1Char('/') + relativePath;
    }

    static QWidget* currentContent(const DuplicatesView& view)
    {
        // Finds the first stacked widget in the sheet; its current page is the list, the empty
        // state or the failure state, depending on how the read ended.
        return view.findChild<QStackedWidget*>()->currentWidget();
    }

    // The fakes outlive the sheets, because a sheet is a local of the test body and goes before
    // the fixture's members do.
    test::FakeDialogs dialogs;
    test::FakeThumbnailCatalog thumbnails;
    Library alpha;
    Library beta;
};

// Takes one loaded sheet through everything it shows: the summary first, then each set's texts in
// the model, then each copy's place and still on screen.
TEST_F(DuplicatesViewTest, SummaryAndCardsFollowTheFindersOrder)
{
    addThreeSets();
    auto view = openSheet();
    ASSERT_EQ(view->phase(), DuplicatesView::Phase::loaded);

    EXPECT_EQ(view->windowTitle(), QStringLiteral("Duplicates"));
    EXPECT_EQ(view->size(), QSize(DuplicatesView::sheetWidth, DuplicatesView::sheetHeight));
    EXPECT_EQ(text(view.get(), "summarySetCount"), QStringLiteral("3 sets of duplicates"));
    EXPECT_EQ(text(view.get(), "summaryReclaimable"), QStringLiteral("· up to 190 MB reclaimable"));
    // The label rounds to a readable size, so the exact byte count is checked as well.
    EXPECT_EQ(view->reclaimableBytes(), 190'000'000);
    EXPECT_EQ(currentContent(*view), view->listArea());

    DuplicateList* list = view->listArea();
    ASSERT_EQ(list->groups().rowCount(), 3);
    // All three cards are at least partly in sight before any scrolling.
    ASSERT_EQ(list->visibleCards(), (QList<int>{0, 1, 2}));
    struct Expected {
        const char* copies;
        const char* each;
        bool acrossLibraries;
        QStringList libraries;
        QStringList paths;
    };
    // Copies in the last two sets have equal `addedSeconds`, so their order is not pinned and
    // their path lists stay empty, which skips that check.
    const Expected expected[] = {
        {"2 copies", "· 100 MB each", false, {"Alpha", "Alpha"}, {"Day 1/A001.mov", "Backup/A001.mov"}},
        {"3 copies", "· 40 MB each", true, {"Alpha", "Beta", "Beta"}, {}},
        {"2 copies", "· 10 MB each", false, {"Beta", "Beta"}, {}},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(setText(*view, i, Qt::DisplayRole), QString::fromUtf8(expected[i].copies));
        EXPECT_EQ(setText(*view, i, DuplicateGroupModel::EachSizeRole), QString::fromUtf8(expected[i].each));
        EXPECT_EQ(list->groups().index(i, 0).data(DuplicateGroupModel::SpansLibrariesRole).toBool(), expected[i].acrossLibraries);
        QStringList libraries = copyTexts(*view, i, DuplicateGroupModel::LibraryNameRole);
        // Sorted because the order of copies is only fixed for the first set; this compares which
        // libraries hold copies, and how many each.
        libraries.sort();
        EXPECT_EQ(libraries, expected[i].libraries);
        if (!expected[i].paths.isEmpty()) {
            EXPECT_EQ(copyTexts(*view, i, DuplicateGroupModel::RelativePathRole), expected[i].paths);
        }
        // Every row's thumbnail sits inside its row, in its card, at the thumbnail's size,
        // and shows the clip's still without scrubbing: hovering it reads no contact sheet.
        for (int copy = 0; copy < list->groups().group(i).clips.size(); ++copy) {
            list->scrollTo(list->groups().copyIndex(i, copy));
            // Read again for each copy, after the scroll, since an earlier layout would hold the
            // rectangles of the previous scroll position.
            const DuplicateCardDelegate::CopyLayout layout = list->copyLayout(i, copy);
            EXPECT_EQ(layout.thumbnail.size(), QSize(96, 54));
            EXPECT_TRUE(layout.row.contains(layout.thumbnail));
            EXPECT_TRUE(list->cardRect(i).contains(layout.row));
            QTest::mouseMove(list->viewport(), layout.thumbnail.center());
            const QUuid id = list->groups().group(i).clips.at(copy).id();
            // Stills are asked for as rows are painted, which needs the event loop that this wait
            // runs. The count must be exactly one, so neither hovering nor repainting after a
            // scroll may ask again for the same clip.
            EXPECT_TRUE(QTest::qWaitFor([&] { return thumbnails.imageRequests(id) == 1; }, 5000));
            EXPECT_EQ(thumbnails.sheetRequests(id), 0);
        }
    }
    // Cards never overlap and keep their gap.
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(list->cardRect(i).top(), list->cardRect(i - 1).bottom() + 1 + 14);
}

TEST_F(DuplicatesViewTest, RowsWarnAboutFilesThatAreNotOnlineAndRevealOnlyOnlineOnes)
{
    // Falling `addedSeconds` of 3, 2 and 1 fix the order of the rows, which the loop below relies
    // on when it uses one number for both the case and the copy.
    const Asset online = addCopy(alpha, QStringLiteral("Day 1/Here.mov"), QStringLiteral("shared"), 1000, AssetAvailability::online, 3);
    addCopy(beta, QStringLiteral("Away.mov"), QStringLiteral("shared"), 1000, AssetAvailability::offline, 2);
    addCopy(beta, QStringLiteral("Gone.mov"), QStringLiteral("shared"), 1000, AssetAvailability::missing, 1);
    auto view = openSheet();
    ASSERT_EQ(view->listArea()->groups().rowCount(), 1);

    struct Case {
        const char* fileName;
        std::optional<QString> warning;
        bool revealEnabled;
    };
    const Case cases[] = {
        {"Here.mov", std::nullopt, true},
        {"Away.mov", QStringLiteral("Drive not connected"), false},
        {"Gone.mov", QStringLiteral("File no longer there"), false},
    };
    DuplicateList* list = view->listArea();
    ASSERT_EQ(list->groups().rowCount(list->groups().index(0, 0)), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].fileName);
        EXPECT_EQ(copyTexts(*view, 0, Qt::DisplayRole).value(i), QString::fromUtf8(cases[i].fileName));
        // Painted names carry invisible direction marks around them, so the painted text is
        // compared with PlainText::name() and the model's text with the bare name.
        EXPECT_EQ(shownFileName(*view, 0, i), PlainText::name(QString::fromUtf8(cases[i].fileName)));
        const QString warning = copyTexts(*view, 0, DuplicateGroupModel::WarningRole).value(i);
        // The model has no separate value for "no warning" and gives an empty string, which is
        // turned into nullopt here to compare with what the sheet's own function returns.
        EXPECT_EQ(warning.isEmpty() ? std::nullopt : std::optional(warning), cases[i].warning);
        // A row without a warning must also reserve no room for one: its warning rectangle is
        // empty exactly when there is no text.
        EXPECT_EQ(list->copyLayout(0, i).warning.isEmpty(), !cases[i].warning);
        EXPECT_EQ(DuplicatesView::availabilityWarning(i == 0   ? AssetAvailability::online
                                                      : i == 1 ? AssetAvailability::offline
                                                               : AssetAvailability::missing),
                  cases[i].warning);
        EXPECT_EQ(revealEnabled(*view, 0, i), cases[i].revealEnabled);
        EXPECT_EQ(IconProvider::symbolOf(list), QStringLiteral("magnifyingglass"));
        // The tip is expected on all three rows, so a button that cannot be used still says what
        // it is for.
        EXPECT_EQ(toolTipAt(*view, list->copyLayout(0, i).reveal.center()), QStringLiteral("Show in File Manager"));
        // Clicked on every row on purpose. Clicks on the offline and the missing copy must start
        // nothing, which the single entry expected after the loop proves.
        clickReveal(*view, 0, i);
    }

    // Only the online file is shown, at its library's folder plus its path.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isRevealing(); }, 5000));
    EXPECT_EQ(dialogs.revealed, QStringList{alpha.rootPathHint + QStringLiteral("/") + online.relativePath});
}

// Reveal shows a copy's file only inside its library; a stored path that leaves
// it is refused and logged, never shown.
TEST_F(DuplicatesViewTest, RevealNeverShowsAFileOutsideTheCopysLibrary)
{
    const QString root = alpha.rootPathHint;
    // The file is created beside the library's folder, so a stored path that climbs out of the
    // library leads to something that exists. A refusal then comes from the path leaving the
    // library and not from a file that cannot be found.
    QFile outside(QFileInfo(root).path() + QLatin1Char('/') + QString::fromUtf8(test::outsideFileName));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    int number = 0;
    for (const test::StoredPathCase& c : test::storedPathCases) {
        // A clip alone is no duplicate and would not be listed, so each stored path gets its own
        // fingerprint and an ordinary partner in the other library.
        const QString fingerprint = QStringLiteral("set-%1").arg(++number);
        addCopy(alpha, c.stored(), fingerprint, 1000, AssetAvailability::online, 2);
        addCopy(beta, QStringLiteral("Other %1.mov").arg(number), fingerprint, 1000, AssetAvailability::online, 1);
    }
    auto view = openSheet();
    for (const test::StoredPathCase& c : test::storedPathCases) {
        SCOPED_TRACE(c.name);
        const auto [row, copy] = findCopy(*view, c.stored());
        ASSERT_NE(row, -1);
        // Even a path that leads outside is offered for reveal, because the row's flag does not
        // judge the path. The check under test happens after the click.
        ASSERT_TRUE(revealEnabled(*view, row, copy));
        // The record of reveals grows over all the cases, so each case compares with the count it
        // started from.
        const qsizetype before = dialogs.revealed.size();
        // Starts before the click, so that the message logged for a refusal falls inside the
        // capture.
        log::LogCapture capture;
        clickReveal(*view, row, copy);
        // A case with an expected path must end in one more reveal of exactly that file; a case
        // without one must be refused.
        if (const std::optional<QString> expected = c.expected(root)) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.revealed.size() == before + 1; }, 5000));
            EXPECT_EQ(dialogs.revealed.last(), *expected);
        } else {
            // The log is searched for the last part of the stored path, so "a/b.mov" is looked up
            // as "b.mov". The wrapper is needed because a fatal failure inside the helper would
            // only leave the helper, and the loop would carry on.
            ASSERT_NO_FATAL_FAILURE(dialogs.expectRevealRefusedOutsideLibrary(capture, c.stored().section(QLatin1Char('/'), -1), before));
        }
    }
}

TEST_F(DuplicatesViewTest, RevealThatNothingOnTheDesktopAnswersSaysSoInAnAlert)
{
    addCopy(alpha, QStringLiteral("One.mov"), QStringLiteral("shared"), 1000);
    addCopy(beta, QStringLiteral("Two.mov"), QStringLiteral("shared"), 1000);
    auto view = openSheet();
    // Set after the sheet is open but before the click, as only the reveal asks the desktop.
    dialogs.desktopAnswers = false; // no file manager, no program for folders
    clickReveal(*view, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.alerts.isEmpty(); }, 5000));
    // The fake records the request even when nothing answers it, so one attempt is counted
    // together with the alert.
    EXPECT_EQ(dialogs.revealed.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].title, QStringLiteral("Vellumtrove can't show this clip"));
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("No file manager answered, and no program could open the folder that holds it."));
}

TEST_F(DuplicatesViewTest, RevealDoesNothingWhenTheLibrarysFolderCannotBeWorkedOut)
{
    addCopy(alpha, QStringLiteral("One.mov"), QStringLiteral("shared"), 1000);
    addCopy(alpha, QStringLiteral("Two.mov"), QStringLiteral("shared"), 1000);
    auto view = openSheet();
    // The bookmark is spoiled after the sheet has read its sets, so the row still counts as online
    // and its button stays enabled. The failure can then only come up when the click has to work
    // out the library's folder.
    database.pool->writeSync([&](db::Connection& c) {
        c.execute(QStringLiteral("UPDATE library SET root_bookmark = ? WHERE id = ?"), db::args(QByteArray("not a bookmark"), alpha.id));
    });

    ASSERT_TRUE(revealEnabled(*view, 0, 0));
    clickReveal(*view, 0, 0);
    // There is no result to wait for, so all started work is run to its end first; checking at
    // once would pass even if a reveal were still on its way.
    letWorkEnd();
    EXPECT_TRUE(dialogs.revealed.isEmpty());
    // The click stays silent too: no alarm sound marks that nothing happened.
    EXPECT_EQ(dialogs.beeps, 0);
}

TEST_F(DuplicatesViewTest, NoDuplicatesShowsItsOwnStateWithoutASummary)
{
    // Two clips with different fingerprints, of equal size and in different libraries: size alone
    // must not make them a set.
    addCopy(alpha, QStringLiteral("One.mov"), QStringLiteral("one"), 1000);
    addCopy(beta, QStringLiteral("Two.mov"), QStringLiteral("two"), 1000);
    auto view = openSheet();

    ASSERT_EQ(view->phase(), DuplicatesView::Phase::loaded);
    // Loaded without finding anything gives an empty list, whereas a failed read gives no list at
    // all. The two lead to different pages.
    EXPECT_TRUE(view->groups()->isEmpty());
    auto* empty = view->findChild<EmptyStateView*>(QStringLiteral("noDuplicatesView"));
    ASSERT_EQ(currentContent(*view), empty);
    EXPECT_EQ(empty->title(), QStringLiteral("No duplicates"));
    EXPECT_EQ(empty->symbol(), QStringLiteral("checkmark.circle"));
    EXPECT_EQ(empty->description(), QStringLiteral("Every clip in your libraries is unique. Vellumtrove compares content, not "
                                                   "filenames, so renamed copies are caught too."));
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("duplicatesSummary"))->isHidden());
}

TEST_F(DuplicatesViewTest, EmptyFilesSpellZeroAndFreeNothing)
{
    // Both files have the same name, size and fingerprint, so they form a set like any other. One
    // spare copy of 0 bytes frees 0 bytes, and the summary then leaves out its second label
    // instead of promising nothing.
    addCopy(alpha, QStringLiteral("Empty.mov"), QStringLiteral("empty"), 0);
    addCopy(beta, QStringLiteral("Empty.mov"), QStringLiteral("empty"), 0);
    auto view = openSheet();

    EXPECT_EQ(text(view.get(), "summarySetCount"), QStringLiteral("1 set of duplicates"));
    EXPECT_TRUE(text(view.get(), "summaryReclaimable").isEmpty());
    EXPECT_EQ(view->reclaimableBytes(), 0);
    ASSERT_EQ(view->listArea()->groups().rowCount(), 1);
    EXPECT_EQ(setText(*view, 0, DuplicateGroupModel::EachSizeRole), QStringLiteral("· Zero bytes each"));
}

TEST_F(DuplicatesViewTest, ReclaimableTotalHoldsAtTheLargestSizeInsteadOfWrapping)
{
    // Builds a set in memory with only the sizes filled in, which is all that the total needs, so
    // sizes no disk could hold can be tried without a catalogue.
    const auto setOf = [](qint64 size, int copies) {
        DuplicateGroup group{QStringLiteral("f%1").arg(size), {}};
        for (int i = 0; i < copies; ++i) {
            DuplicateClip clip;
            clip.item.asset.fileSize = size;
            group.clips.append(clip);
        }
        return group;
    };
    // One copy of each set is kept: 1 x 100 + 2 x 40 + 0 x 7 = 180. A set of one frees nothing.
    EXPECT_EQ(DuplicatesView::reclaimableBytes({setOf(100, 2), setOf(40, 3), setOf(7, 1)}), 180);
    // Half the maximum, rounded down, times two spare copies is the maximum minus 1, which still
    // fits. The 10 bytes of the second set push the sum over, so this reaches the limit in the
    // addition across sets and not in the multiplication.
    EXPECT_EQ(DuplicatesView::reclaimableBytes({setOf(std::numeric_limits<qint64>::max() / 2, 3), setOf(10, 2)}),
              std::numeric_limits<qint64>::max());
}

TEST_F(DuplicatesViewTest, AFailedReadSaysSoAndDoneStillCloses)
{
    addThreeSets();
    // With its table renamed, the finder's query cannot run. This must follow the adding of clips,
    // which needs the table, and precede the opening of the sheet, which starts the read.
    database.pool->writeSync([](db::Connection& c) { c.execute(QStringLiteral("ALTER TABLE asset RENAME TO asset_elsewhere")); });
    auto view = openSheet();

    ASSERT_EQ(view->phase(), DuplicatesView::Phase::failed);
    // No value at all, as opposed to an empty list, so that a failure can't be taken for "No
    // duplicates".
    EXPECT_FALSE(view->groups());
    EXPECT_FALSE(view->failure().isEmpty());
    auto* failed = view->findChild<EmptyStateView*>(QStringLiteral("duplicatesFailedView"));
    ASSERT_EQ(currentContent(*view), failed);
    EXPECT_EQ(failed->title(), QStringLiteral("Couldn't look for duplicates"));
    // The page shows the same failure text that the sheet reports, so the reason reaches the user.
    EXPECT_EQ(failed->description(), view->failure());
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("duplicatesSummary"))->isHidden());

    // The failure page must not trap the user: the button works without any loaded sets.
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("doneButton")), Qt::LeftButton);
    EXPECT_FALSE(view->isVisible());
}

TEST_F(DuplicatesViewTest, ASheetClosedWhileReadingDropsTheSets)
{
    addThreeSets();
    for (int round = 0; round < 3; ++round) {
        // Built by hand because openSheet() waits for the read to end, while here the sheet has to
        // go while its read may still be running. Three rounds give that overlap several chances.
        auto view = std::make_unique<DuplicatesView>(catalogue.repository, DuplicateFinder(database), &thumbnails, dialogs);
        view->show();
        view.reset();
    }
    // The reads end after their sheets are gone; nothing lands anywhere.
    ASSERT_TRUE(FollowUpWork::waitForAll(QDeadlineTimer(10000))) << "the reads of the closed sheets to end";
    // A fresh sheet afterwards still finds all three sets, so the abandoned reads left the
    // catalogue usable.
    auto view = openSheet();
    EXPECT_EQ(view->groups()->size(), 3);
}

TEST_F(DuplicatesViewTest, ReturnClosesTheSheet)
{
    auto view = openSheet();
    // The key goes to the sheet itself with no clips in the catalogue, so closing does not depend
    // on a list being shown. The result must be Accepted, which tells it from leaving with Escape.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->result(), QDialog::Accepted);
}

// Return and Enter close the sheet as "Done" does wherever the focus is, also on the
// copy just revealed and after the alert that no file manager answered: a row's
// button takes Space alone, and Space still presses the button that has the focus.
TEST_F(DuplicatesViewTest, ReturnClosesTheSheetAfterARevealWhereverTheFocusIs)
{
    // Two copies are enough: the reveals below act on the second one, so a key that fell back to
    // the first row would not go unnoticed as the same spot.
    addCopy(alpha, QStringLiteral("Day 1/A001.mov"), QStringLiteral("big"), 1000, AssetAvailability::online, 2);
    addCopy(alpha, QStringLiteral("Backup/A001.mov"), QStringLiteral("big"), 1000, AssetAvailability::online, 1);
    enum class Reveal {
        none,
        click,
        space
    };
    struct Case {
        const char* name;
        Reveal reveal;
        bool desktopAnswers;
        const char* focus; ///< the object that has the focus when the key is pressed; none: where the reveal left it
        Qt::Key key;
    };
    // The cases pair how a copy was revealed with whether the desktop answered, since an alert in
    // between could leave the focus elsewhere. The last two reveal nothing and set the focus by
    // hand.
    const Case cases[] = {
        {"Return after a click on the reveal button", Reveal::click, true, nullptr, Qt::Key_Return},
        {"Enter after a click on the reveal button", Reveal::click, true, nullptr, Qt::Key_Enter},
        {"Return after the alert that nothing showed the file", Reveal::click, false, nullptr, Qt::Key_Return},
        {"Return after Space on the copy", Reveal::space, true, nullptr, Qt::Key_Return},
        {"Return after Space and its alert", Reveal::space, false, nullptr, Qt::Key_Return},
        {"Return on the list without a reveal", Reveal::none, true, "duplicateList", Qt::Key_Return},
        {"Space on the focused Done button", Reveal::none, true, "doneButton", Qt::Key_Space},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fakes live for the whole test while each case opens a new sheet, so they are reset
        // here; the checks below count from zero.
        dialogs.desktopAnswers = c.desktopAnswers;
        dialogs.revealed.clear();
        dialogs.alerts.clear();
        auto view = openSheet();
        view->activateWindow();
        // Qt reports a focus widget only for an active window, so without this wait the focus
        // checks could see null.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        DuplicateList* list = view->listArea();
        ASSERT_NE(list, nullptr);
        if (c.reveal == Reveal::click) {
            clickReveal(*view, 0, 1);
        } else if (c.reveal == Reveal::space) {
            // Space acts on the list's current row, so both the focus and the current copy have to
            // be set before the key is sent.
            list->setFocus(Qt::TabFocusReason);
            list->setCurrentIndex(list->groups().copyIndex(0, 1));
            QTest::keyClick(list, Qt::Key_Space);
        }
        if (c.reveal != Reveal::none) {
            // Both conditions are needed: the request is recorded before the list has finished
            // with the reveal, and a key pressed in between would test another state.
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.revealed.size() == 1 && !list->isRevealing(); }, 5000));
            EXPECT_EQ(dialogs.alerts.size(), c.desktopAnswers ? 0 : 1);
            EXPECT_EQ(QApplication::focusWidget(), list) << "the reveal leaves the focus on the list";
        }
        if (c.focus)
            view->findChild<QWidget*>(QString::fromLatin1(c.focus))->setFocus(Qt::TabFocusReason);
        // Asked for only now, so the key goes where a real key press would go, including wherever
        // the reveal left the focus.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // Qt::Key_Enter is the key on the number pad and comes with the keypad modifier on a real
        // keyboard; Key_Return comes without.
        QTest::keyClick(focused, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_FALSE(view->isVisible()) << "the key left the sheet open";
        EXPECT_EQ(view->result(), QDialog::Accepted);
        // A second reveal set off by the key would run in the background, so it is given time to
        // show up before the counts are compared.
        letWorkEnd();
        EXPECT_EQ(dialogs.revealed.size(), c.reveal == Reveal::none ? 0 : 1) << "the key revealed the copy again";
        EXPECT_EQ(dialogs.alerts.size(), c.desktopAnswers ? 0 : 1);
    }
}

TEST_F(DuplicatesViewTest, LongNamesAndPathsAreCutInTheMiddle)
{
    // The name has 128 characters, far more than fit a row. Its start and its end differ from the
    // filling, so both can be recognised after the cut.
    const QString longName = QString(120, QLatin1Char('a')) + QStringLiteral("_END.mov");
    // The call chain binds before the plus signs, so six folders of 30 letters stand between
    // "Start/" and the name: 6 + 6 x 31 + 128 = 320 characters.
    const QString longPath = QStringLiteral("Start/") + QString(30, QLatin1Char('b')).append(QLatin1Char('/')).repeated(6) + longName;
    addCopy(alpha, longPath, QStringLiteral("long"), 1000);
    addCopy(alpha, QStringLiteral("Short.mov"), QStringLiteral("long"), 1000);
    auto view = openSheet();

    DuplicateList* list = view->listArea();
    const QStringList names = copyTexts(*view, 0, Qt::DisplayRole);
    ASSERT_EQ(names.size(), 2);
    ASSERT_EQ(copyTexts(*view, 0, DuplicateGroupModel::RelativePathRole).size(), 2);
    // Both clips have equal `addedSeconds`, so the long one may come first or second and has to be
    // looked up. With exactly two copies, 1 - longCopy is the other.
    const int longCopy = int(names.indexOf(longName));
    ASSERT_NE(longCopy, -1);
    EXPECT_EQ(names[longCopy], longName);
    const QString shownName = shownFileName(*view, 0, longCopy);
    EXPECT_NE(shownName, PlainText::name(longName));
    // The text starts and ends with the direction isolates U+2068 and U+2069, inside which the
    // first letters and the extension survive. Finding both ends while the whole differs shows
    // that the cut is in the middle, and that it removed neither mark.
    EXPECT_TRUE(shownName.startsWith(QStringLiteral("\u2068aaa")));
    EXPECT_TRUE(shownName.endsWith(QStringLiteral("_END.mov\u2069")));
    EXPECT_TRUE(shownPath(*view, 0, longCopy).startsWith(QStringLiteral("\u2068Start/")));
    EXPECT_TRUE(shownPath(*view, 0, longCopy).endsWith(QStringLiteral("_END.mov\u2069")));
    EXPECT_EQ(shownFileName(*view, 0, 1 - longCopy), PlainText::name(QStringLiteral("Short.mov")));
    // Cut short, the whole name and path show on hover; a name shown whole has no tip.
    const DuplicateCardDelegate::CopyLayout layout = list->copyLayout(0, longCopy);
    EXPECT_EQ(toolTipAt(*view, layout.name.center()), PlainText::toolTip(longName));
    EXPECT_EQ(toolTipAt(*view, layout.path.center()), PlainText::toolTip(longPath));
    EXPECT_EQ(toolTipAt(*view, list->copyLayout(0, 1 - longCopy).name.center()), QString());
    // Each stays on one line, inside its row.
    EXPECT_LE(list->viewport()->mapTo(view.get(), QPoint(layout.name.right() + 1, 0)).x(), DuplicatesView::sheetWidth);
    // The name must end before the button begins, or a click on the button would land on text.
    EXPECT_LT(layout.name.right(), layout.reveal.left());
}

// The pixels of `image` that differ from `background`, and how many rows they span.
struct Ink {
    int pixels = 0;
    int rows = 0;
};

// A pixel counts as ink when its largest difference in one colour channel is at least 24, so a
// difference of 20 in red alone is ignored and one of 30 counts. `rows` is a span and includes
// blank rows between: ink in rows 5 and 14 gives 10. An image without ink gives 0 for both.
Ink inkOf(const QImage& image, const QColor& background)
{
    Ink ink;
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::max({std::abs(pixel.red() - background.red()), std::abs(pixel.green() - background.green()),
                          std::abs(pixel.blue() - background.blue())})
                < 24)
                continue;
            ++ink.pixels;
            first = first < 0 ? y : first;
            last = y;
        }
    ink.rows = first < 0 ? 0 : last - first + 1;
    return ink;
}

// A copy's name, library and path each show whole in their line, underscores and
// descenders too, whatever fonts the system lays them out with: names are isolated for
// direction, and a font holding the isolates may make their line taller than the
// font's own.
TEST_F(DuplicatesViewTest, NamesLibrariesAndPathsShowWholeInTheirLines)
{
    // These names hold underscores and letters such as g, j, p, q and y, which reach lowest in a
    // line and are the first to be cut when it is too low.
    addCopy(alpha, QStringLiteral("Day 1/A002_pier.mov"), QStringLiteral("pier"), 1000, AssetAvailability::online, 2);
    addCopy(beta, QStringLiteral("gjpqy_/Quay gypsy_jetty.mov"), QStringLiteral("pier"), 1000, AssetAvailability::missing, 1);
    auto view = openSheet();
    DuplicateList* list = view->listArea();
    ASSERT_NE(list, nullptr);
    // Built from the application's font, to give the fonts with which each line is painted again
    // for comparison.
    const DuplicateCardDelegate::Metrics metrics(QApplication::font());
    // Rectangles from the layout are used below as pixel positions in this image, which holds when
    // one unit of the viewport is one pixel.
    const QImage sheet = list->viewport()->grab().toImage();
    for (int copy = 0; copy < 2; ++copy) {
        const DuplicateCardDelegate::CopyLayout layout = list->copyLayout(0, copy);
        const QString library = PlainText::name(copy == 0 ? alpha.name : beta.name);
        // The row's own fill, left of its thumbnail.
        const QColor background = sheet.pixelColor(layout.row.left() + 4, layout.row.center().y());
        // One line of text with all that is needed to paint it a second time: its font, colour and
        // the text as shown, already shortened if it had to be.
        struct Line {
            const char* what;
            QRect rect;
            QFont font;
            QColor color;
            QString text;
        };
        const QPalette& palette = list->palette();
        // The library's rectangle also covers what stands before its text, so it is narrowed on
        // the left by smallLine + 5; with a smallLine of 13 the comparison starts 18 pixels in.
        // Otherwise that part would count as ink the second painting lacks.
        const Line lines[] = {
            {"name", layout.name, metrics.calloutMedium, palette.color(QPalette::WindowText), shownFileName(*view, 0, copy)},
            {"library", layout.library.adjusted(metrics.smallLine + 5, 0, 0, 0), metrics.caption, Appearance::secondary(palette), library},
            {"path", layout.path, metrics.caption2, Appearance::tertiary(palette), shownPath(*view, 0, copy)},
        };
        for (const Line& line : lines) {
            SCOPED_TRACE(QStringLiteral("%1 %2 of copy %3").arg(QString::fromLatin1(line.what), line.text).arg(copy).toStdString());
            const QFontMetrics font(line.font);
            // Measured in a rectangle far wider and taller than needed, so the result is the
            // natural height of the text and is not limited by the line.
            EXPECT_GE(line.rect.height(), font.boundingRect(QRect(0, 0, 100000, 1000), Qt::AlignLeft | Qt::TextSingleLine, line.text).height())
                << "the line is lower than the text laid out in its font";
            // The same text with room to spare above and below.
            QImage room(line.rect.width(), 4 * line.rect.height(), QImage::Format_RGB32);
            room.fill(background);
            QPainter painter(&room);
            painter.setFont(line.font);
            painter.setPen(line.color);
            painter.drawText(room.rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line.text);
            painter.end();
            const Ink whole = inkOf(room, background);
            const Ink shown = inkOf(sheet.copy(line.rect), background);
            // Without this, text painted in the background's colour would give zero rows on both
            // sides and the comparison would pass.
            ASSERT_GT(whole.rows, 0);
            // Ink lost at the top or bottom shortens the span, even if only a few pixels are gone,
            // which the pixel count alone would let through.
            EXPECT_EQ(shown.rows, whole.rows) << "the line cuts the text's top or bottom";
            // A tenth may be lost between the two paintings: 200 pixels of ink need at least 180
            // in the sheet. The product comes before the division, so integer arithmetic does not
            // turn the fraction into zero.
            EXPECT_GE(shown.pixels, whole.pixels * 9 / 10);
        }
    }
    test::keepScreenshot(*view, QStringLiteral("duplicates-sheet-names.png"));
}

TEST_F(DuplicatesViewTest, ThousandsOfSetsPaintOnlyTheCardsOnScreen)
{
    // A thousand clips with two to a fingerprint make the 500 sets expected below.
    catalogue.addClips(alpha, 1000, QStringLiteral("copy-"), 2);
    auto view = openSheet();
    ASSERT_EQ(view->groups()->size(), 500);
    // The count is written in the form of the current locale, so the expected text is built the
    // same way.
    EXPECT_EQ(text(view.get(), "summarySetCount"), QStringLiteral("%1 sets of duplicates").arg(QLocale().toString(500)));

    DuplicateList* list = view->listArea();
    const QList<int> built = list->visibleCards();
    // The exact number of cards depends on fonts and height, so only bounds are checked: several
    // are in sight, and far fewer than 500.
    EXPECT_GT(built.size(), 2);
    EXPECT_LT(built.size(), 40);
    // Rows of the list and entries of groups() follow the same order, which lets the ends of both
    // be compared by fingerprint.
    EXPECT_EQ(setText(*view, built.constFirst(), DuplicateGroupModel::FingerprintRole), view->groups()->constFirst().fingerprint);
    // Only the copies painted ask for their stills.
    const QUuid firstCopy = view->groups()->constFirst().clips.constFirst().id();
    const QUuid lastCopy = view->groups()->constLast().clips.constFirst().id();
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnails.imageRequests(firstCopy) == 1; }, 5000));
    // Checked after the wait above, when painting has surely taken place, so a zero here means
    // that the row out of sight was left out.
    EXPECT_EQ(thumbnails.imageRequests(lastCopy), 0);

    // Scrolled to the end, the last set is there and the first ones are gone.
    QScrollBar* bar = view->listArea()->verticalScrollBar();
    // The scroll range has to cover all sets, although only a few are painted.
    EXPECT_GT(bar->maximum(), 100 * 100);
    bar->setValue(bar->maximum());
    const QList<int> atEnd = list->visibleCards();
    EXPECT_LT(atEnd.size(), 40);
    EXPECT_EQ(setText(*view, atEnd.constLast(), DuplicateGroupModel::FingerprintRole), view->groups()->constLast().fingerprint);
    EXPECT_NE(setText(*view, atEnd.constFirst(), DuplicateGroupModel::FingerprintRole), view->groups()->constFirst().fingerprint);
    const QRect last = list->cardRect(atEnd.constLast());
    // After the last card 16 pixels remain at the full scroll position. In a viewport 600 high the
    // card's bottom() is 583, and 583 + 1 + 16 = 600. A wrong total height would cut the card or
    // leave a larger gap.
    EXPECT_EQ(last.bottom() + 1 + 16, list->viewport()->height());
    EXPECT_TRUE(QTest::qWaitFor([&] { return thumbnails.imageRequests(lastCopy) == 1; }, 5000));
}

// Every set and copy is an item of the list's accessibility tree: a copy's name says
// which file it is and that it can be revealed, or why it cannot.
TEST_F(DuplicatesViewTest, EveryCopyIsInTheAccessibilityTreeWithItsName)
{
    // `addedSeconds` fixes the order within both sets, because the expected items are compared one
    // by one in tree order.
    addCopy(alpha, QStringLiteral("Day 1/Here.mov"), QStringLiteral("shared"), 1000, AssetAvailability::online, 3);
    addCopy(beta, QStringLiteral("Away.mov"), QStringLiteral("shared"), 1000, AssetAvailability::offline, 2);
    addCopy(beta, QStringLiteral("Gone.mov"), QStringLiteral("shared"), 1000, AssetAvailability::missing, 1);
    addCopy(alpha, QStringLiteral("A/Twin.mov"), QStringLiteral("twins"), 500, AssetAvailability::online, 2);
    addCopy(alpha, QStringLiteral("B/Twin.mov"), QStringLiteral("twins"), 500, AssetAvailability::online, 1);
    auto view = openSheet();
    DuplicateList* list = view->listArea();
    ASSERT_NE(list, nullptr);

    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->text(QAccessible::Name), QStringLiteral("Sets of duplicates"));
    QStringList names;
    QStringList descriptions;
    for (int i = 0; i < tree->childCount(); ++i) {
        QAccessibleInterface* item = tree->child(i);
        // The accessibility tree of an item view can hold its headers among its children; they are
        // no sets or copies, so they are skipped along with null children.
        if (item && item->role() != QAccessible::ColumnHeader && item->role() != QAccessible::RowHeader) {
            names.append(item->text(QAccessible::Name));
            descriptions.append(item->text(QAccessible::Description));
        }
    }
    struct Item {
        const char* name;
        const char* description;
    };
    // A set is followed by its copies. Only online copies are named with "Reveal" and mention
    // Space; the others give their warning in the name and just the path as description. The twins
    // share file name and library, so only the path in the description tells them apart.
    const Item expected[] = {
        {"3 copies · 1 KB each, Across libraries", ""},
        {"Reveal Here.mov in Alpha", "Day 1/Here.mov. Space shows it in the File Manager."},
        {"Away.mov in Beta, Drive not connected", "Away.mov"},
        {"Gone.mov in Beta, File no longer there", "Gone.mov"},
        {"2 copies · 500 bytes each", ""},
        {"Reveal Twin.mov in Alpha", "A/Twin.mov. Space shows it in the File Manager."},
        {"Reveal Twin.mov in Alpha", "B/Twin.mov. Space shows it in the File Manager."},
    };
    // Must stop the test on a mismatch, as the loop below indexes `expected` by the number of
    // names found. The message lists the names to show what is extra or absent.
    ASSERT_EQ(names.size(), std::size(expected)) << names.join(QLatin1Char('|')).toStdString();
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(names[i], QString::fromUtf8(expected[i].name));
        EXPECT_EQ(descriptions[i], QString::fromUtf8(expected[i].description));
    }
}

// With the keyboard alone: Tab reaches the list, the arrows choose a copy, and Space
// reveals that copy (never closing the sheet); the menu key offers "Show in File
// Manager" for it. A copy that is not online reveals nothing.
TEST_F(DuplicatesViewTest, AChosenCopyIsRevealedWithTheKeyboardAlone)
{
    // Counting sets and copies alike from the top, the rows are: 0 the first set, 1 Day 1/A001, 2
    // Backup/A001, 3 the second set, 4 B002, 5 Away/B002, 6 Old/B002 copy. The numbers of arrow
    // presses below are these rows.
    addCopy(alpha, QStringLiteral("Day 1/A001.mov"), QStringLiteral("big"), 100'000'000, AssetAvailability::online, 2);
    addCopy(alpha, QStringLiteral("Backup/A001.mov"), QStringLiteral("big"), 100'000'000, AssetAvailability::online, 1);
    addCopy(alpha, QStringLiteral("B002.mov"), QStringLiteral("middle"), 40'000'000, AssetAvailability::online, 3);
    addCopy(beta, QStringLiteral("Away/B002.mov"), QStringLiteral("middle"), 40'000'000, AssetAvailability::offline, 2);
    addCopy(beta, QStringLiteral("Old/B002 copy.mov"), QStringLiteral("middle"), 40'000'000, AssetAvailability::online, 1);
    auto view = openSheet();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    DuplicateList* list = view->listArea();
    auto* done = view->findChild<QPushButton*>(QStringLiteral("doneButton"));
    // Gives Tab a known starting point; the next stop after the button must be the list.
    done->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list) << "Tab does not reach the list";
    // The first stop is the first set; each arrow moves one row, sets and copies alike.
    EXPECT_EQ(list->currentIndex(), list->groups().index(0, 0));

    struct Case {
        const char* name;
        int downs; ///< arrow presses from the first row
        Qt::Key key;
        std::optional<QString> revealed;
    };
    const Case cases[] = {
        {"Space on the second copy", 2, Qt::Key_Space, fileOf(alpha, QStringLiteral("Backup/A001.mov"))},
        {"Space on the first copy", 1, Qt::Key_Space, fileOf(alpha, QStringLiteral("Day 1/A001.mov"))},
        {"Space on the last copy of the next set", 6, Qt::Key_Space, fileOf(beta, QStringLiteral("Old/B002 copy.mov"))},
        {"Space on an offline copy", 5, Qt::Key_Space, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Home returns to row 0, so `downs` counts from the top whatever row the previous case
        // ended on.
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < c.downs; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        // Guards the counting: should a press land on a set, Space would have no copy to reveal
        // and the case would test nothing.
        ASSERT_TRUE(DuplicateGroupModel::isCopy(list->currentIndex()));
        const qsizetype before = dialogs.revealed.size();
        QTest::keyClick(list, c.key);
        if (c.revealed) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.revealed.size() == before + 1; }, 5000));
            EXPECT_EQ(dialogs.revealed.last(), *c.revealed);
        } else {
            // The offline copy must leave the record unchanged, and that can only be told once no
            // work is pending.
            letWorkEnd();
            EXPECT_EQ(dialogs.revealed.size(), before);
        }
        EXPECT_TRUE(view->isVisible()) << "the key closed the sheet";
        EXPECT_EQ(QApplication::focusWidget(), list);
    }

    // The copy the keys act on is marked while the list has the focus, and only then.
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Down);
    // Taken while the list has the focus and the first copy is current, to compare with a grab
    // after the focus has moved away.
    const QPixmap marked = test::keepScreenshot(*view, QStringLiteral("duplicates-sheet-keyboard.png"));
    done->setFocus(Qt::TabFocusReason);
    EXPECT_NE(view->grab().toImage(), marked.toImage()) << "the current copy is not marked";
    list->setFocus(Qt::TabFocusReason);
    // Coming back by Tab keeps the copy chosen before; the current row is not reset to the first
    // set.
    EXPECT_EQ(list->currentIndex(), list->groups().copyIndex(0, 0));

    // The menu key opens the current copy's menu; its one item reveals that copy, or is
    // disabled for a copy that is not online.
    struct MenuCase {
        int downs;
        bool enabled;
    };
    // Row 6 is the online copy in the second set and row 5 the offline one, in the numbering used
    // above.
    for (const MenuCase& c : {MenuCase{6, true}, MenuCase{5, false}}) {
        SCOPED_TRACE(c.downs);
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < c.downs; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Menu);
        // The key press has to return while the menu stays open, since the test itself goes on to
        // read and operate the menu.
        ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, 5000));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_EQ(menu->objectName(), QStringLiteral("copyMenu"));
        ASSERT_EQ(menu->actions().size(), 1);
        QAction* action = menu->actions().constFirst();
        EXPECT_EQ(action->text(), QStringLiteral("Show in File Manager"));
        EXPECT_EQ(action->isEnabled(), c.enabled);
        const qsizetype before = dialogs.revealed.size();
        if (c.enabled) {
            // No arrow is pressed first, so the item must already be the active one when the menu
            // opens from the keyboard.
            QTest::keyClick(menu, Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.revealed.size() == before + 1; }, 5000));
            EXPECT_EQ(dialogs.revealed.last(), fileOf(beta, QStringLiteral("Old/B002 copy.mov")));
        } else {
            // Escape goes to the menu and must dismiss it alone; the sheet is still needed for the
            // checks that follow.
            QTest::keyClick(menu, Qt::Key_Escape);
            letWorkEnd();
            EXPECT_EQ(dialogs.revealed.size(), before);
        }
        // The next round looks for the active popup, so this menu has to be gone or it would be
        // found again.
        ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 5000));
    }

    // Right-clicking a copy opens the same menu for that copy and makes it the current one.
    const QRect row = list->copyLayout(0, 0).row;
    // Sent straight to the viewport with both local and screen position, as a real right-click
    // would arrive.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, row.center(), list->viewport()->mapToGlobal(row.center()));
    QApplication::sendEvent(list->viewport(), &rightClick);
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, 5000));
    // The last menu case left the offline copy in the other set current, so this shows that the
    // click itself moved the current row.
    EXPECT_EQ(list->currentIndex(), list->groups().copyIndex(0, 0));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    const qsizetype before = dialogs.revealed.size();
    // Triggering an action from code does not close its menu, so it is closed explicitly.
    menu->actions().constFirst()->trigger();
    menu->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.revealed.size() == before + 1; }, 5000));
    EXPECT_EQ(dialogs.revealed.last(), fileOf(alpha, QStringLiteral("Day 1/A001.mov")));

    // Escape still closes the sheet from the list.
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
    // Rejected here, where Return and "Done" give Accepted. The menu has to be closed by now, or
    // it would take the key.
    EXPECT_EQ(view->result(), QDialog::Rejected);
}

TEST_F(DuplicatesViewTest, Screenshot)
{
    addThreeSets();
    // A fourth set over both libraries, with one copy offline, puts a warning into the picture and
    // makes the content taller than the sheet.
    addCopy(beta, QStringLiteral("Offline/D004.mov"), QStringLiteral("tiny"), 2'000'000, AssetAvailability::offline);
    addCopy(alpha, QStringLiteral("D004.mov"), QStringLiteral("tiny"), 2'000'000);
    // A still per set, in the set's own colour.
    const QList<Asset> clips = database.pool->readSync([](db::Connection& c) { return db::fetchAll<Asset>(c); });
    for (const Asset& clip : clips) {
        QImage still(320, 180, QImage::Format_RGB32);
        // The hue comes from the fingerprint, so copies of one set share a colour. The hash is
        // unsigned, and its remainder stays between 0 and 359, which fromHsv() accepts. The stills
        // must be in place before the sheet opens and starts asking for them.
        still.fill(QColor::fromHsv(int(qHash(clip.fingerprint) % 360), 110, 200));
        thumbnails.stills.insert(clip.id, still);
    }
    auto view = openSheet();
    ASSERT_EQ(view->phase(), DuplicatesView::Phase::loaded);
    // The unique clip is in the catalogue too and must not raise the count to five.
    ASSERT_EQ(view->groups()->size(), 4);
    // Every row shown holds its own clip's still before the picture is taken.
    DuplicateList* list = view->listArea();
    // The copies whose rows are in sight.
    const auto copiesShown = [&] {
        QList<QUuid> shown;
        for (int row : list->visibleCards())
            for (int copy = 0; copy < list->groups().group(row).clips.size(); ++copy)
                if (list->rowRect(list->groups().copyIndex(row, copy)).intersects(list->viewport()->rect()))
                    shown.append(list->groups().group(row).clips.at(copy).id());
        return shown;
    };
    // Works out the rows in sight anew on each call, so it fits any scroll position. With no row
    // in sight it would be true at once, which is why the number of copies shown is checked
    // separately.
    const auto stillsShown = [&] {
        for (const QUuid& id : copiesShown())
            if (list->stillOf(id).isNull())
                return false;
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(stillsShown, 10000));
    ASSERT_GT(copiesShown().size(), 4);
    // Having some still is not enough: each row must hold the one stored for its own clip, so
    // mixed-up answers are caught.
    for (const QUuid& id : copiesShown())
        EXPECT_EQ(list->stillOf(id), thumbnails.stills.value(id));
    const QPixmap top = test::keepScreenshot(*view, QStringLiteral("duplicates-sheet.png"));
    EXPECT_GT(test::colourCount(top), 8) << "the sheet was grabbed blank";

    QScrollBar* scroll = view->listArea()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "four sets should not fit the sheet";
    // Brings rows into view that have not been painted yet, so their stills must be awaited again
    // before the second picture.
    scroll->setValue(scroll->maximum());
    ASSERT_FALSE(list->visibleCards().isEmpty());
    EXPECT_EQ(setText(*view, list->visibleCards().constLast(), DuplicateGroupModel::FingerprintRole), view->groups()->constLast().fingerprint);
    ASSERT_TRUE(QTest::qWaitFor(stillsShown, 10000));
    const QPixmap end = test::keepScreenshot(*view, QStringLiteral("duplicates-sheet-end.png"));
    // The two pictures are compared whole, so a scroll bar that moved its value without moving the
    // content is not what this alone can rule out; the fingerprint check above covers the last
    // set.
    EXPECT_NE(end.toImage(), top.toImage()) << "scrolling to the end changed nothing";
}

} // namespace
} // namespace vt
