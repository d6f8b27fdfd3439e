/*
 * Tests a small control that sums up library scans, and the popover it opens with one row for each
 * listed library. Scripted workers report chosen phases to a real ScanCoordinator; the view
 * combines that progress with the libraries in the catalogue, and the tests read icon, badge,
 * tooltip and rows. A scan can be held at its last phase, to look at running work, or run to its
 * end. Progress reaches the coordinator first and the view later, so tests wait for the
 * coordinator in scan() and for the view in waitForEntries(). Stopping, focus, deleted libraries
 * and unsaved review edits are covered too.
 */
#include "browser/ScanActivityView.h"

#include "platform/Coro.h"
#include "scanning/ScanCoordinator.h"
#include "support-ui/ScriptedScans.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "ui/BusyIndicator.h"
#include "ui/Appearance.h"
#include "ui/IconProvider.h"
#include "ui/OneLineLabel.h"
#include "ui/PendingReviewEdits.h"
#include "ui/PlainText.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <string_view>

namespace vt {
namespace {

using Phase = ScanProgress::Phase;

// Members are destroyed in reverse order, so the coordinator goes before the scripted scans that
// supplied its workers, and both go before the catalogue and database of the base class.
class ScanActivityViewTest : public test::UiCatalogueFixture {
protected:
    ScanActivityViewTest()
    {
        IconProvider::installFallbackTheme();
        coordinator = std::make_unique<ScanCoordinator>(database, catalogue.repository, ScanCoordinator::Ingest::none, scans.workers());
        // An ended scan stays listed only for the linger time. An hour outlasts a test, so
        // finished rows do not vanish between two checks; the test about missed turns shortens it.
        coordinator->linger = std::chrono::hours(1);
        alpha = catalogue.addLibrary(QStringLiteral("Alpha"));
        beta = catalogue.addLibrary(QStringLiteral("Beta"));
        gamma = catalogue.addLibrary(QStringLiteral("Gamma"));
    }
    ~ScanActivityViewTest() override
    {
        // The view goes first because it was given a plain pointer to the coordinator. Then
        // running jobs are cancelled and held workers let go, in that order, and the short wait
        // lets their last events arrive while the coordinator still exists.
        view.reset();
        for (const QUuid& id : coordinator->runningLibraries())
            coordinator->cancel(id);
        scans.release();
        QTest::qWait(20);
    }

    // Replaces any earlier view. `with` may be null, for a control that has no coordinator to
    // follow.
    ScanActivityView& show(ScanCoordinator* with)
    {
        view = std::make_unique<ScanActivityView>(catalogue.repository, with);
        view->show();
        return *view;
    }
    ScanActivityView& show() { return show(coordinator.get()); }

    // Starts a scan of `library` that reports `phases`; held at the last one, or run to its end.
    void scan(const Library& library, QList<Phase> phases, bool hold = true)
    {
        // Both settings must be in place before the scan starts, since the worker plays what it
        // finds there.
        scans.hold = hold;
        scans.phasesFor.insert(library.id, std::move(phases));
        coordinator->scan(library);
        if (hold)
            ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->progress().value(library.id).phase == scans.phasesFor.value(library.id).constLast(); }, 5000));
        else
            ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator->isRunning(library.id) && coordinator->progress().contains(library.id); }, 5000));
    }
    // Waits until the view lists exactly `count` entries.
    void waitForEntries(int count)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return view && view->state().entries.size() == count; }, 5000)) << view->state().entries.size();
    }

    // Gives the symbol even while the label is hidden behind the spinner; use iconShown() to learn
    // whether the user sees it.
    QString symbol() const { return IconProvider::symbolOf(view->findChild<QLabel*>(QStringLiteral("scanActivityIcon"))); }
    bool spinning() const { return view->findChild<BusyIndicator*>(QStringLiteral("scanActivitySpinner"))->isVisible(); }
    bool iconShown() const { return view->findChild<QLabel*>(QStringLiteral("scanActivityIcon"))->isVisible(); }
    // Gives an empty string for a hidden badge, so a test need not tell a hidden label from an
    // empty one.
    QString badge() const
    {
        auto* label = view->findChild<QLabel*>(QStringLiteral("scanActivityBadge"));
        return label->isVisible() ? label->text() : QString();
    }
    QList<QWidget*> rows() const
    {
        QList<QWidget*> shown;
        // Rows inside a hidden popover do not count as visible, so the list is empty while it is
        // closed. Rows that have been hidden but not yet deleted are left out too.
        for (QWidget* row : view->detail()->findChildren<QWidget*>(QStringLiteral("scanActivityRow")))
            if (row->isVisible())
                shown.append(row);
        // findChildren does not follow the layout, so the rows are sorted by their position on
        // screen. That makes rows()[0] the top one.
        std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return shown;
    }
    static QString rowText(QWidget* row, const char* name) { return row->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    // Null when the row has no such button, which some tests expect of an ended job. A row that
    // was running before may keep a hidden one instead, so tests on reused rows also check
    // visibility.
    static QPushButton* stop(QWidget* row) { return row->findChild<QPushButton*>(QStringLiteral("scanActivityStop")); }
    static QProgressBar* bar(QWidget* row) { return row->findChild<QProgressBar*>(QStringLiteral("scanActivityBar")); }
    void click() { QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(view->width() / 2, view->height() / 2)); }
    // Shows the control once it lists `entries` and opens its popover.
    void openDetail(int entries)
    {
        show();
        // The wait has to come before the click, because a click opens nothing while nothing is
        // listed.
        waitForEntries(entries);
        click();
    }

    test::ScriptedScans scans;
    std::unique_ptr<ScanCoordinator> coordinator;
    std::unique_ptr<ScanActivityView> view;
    Library alpha, beta, gamma;
};

// The name is cut in the middle, so both its start and its end stay readable; 150 wide letters
// make sure it cannot fit.
TEST_F(ScanActivityViewTest, ALongLibraryNameEndsInAnEllipsisInsideItsRow)
{
    const QString longName = QStringLiteral("Footage from the ") + QString(150, QLatin1Char('W')) + QStringLiteral(" shoot");
    const Library wide = catalogue.addLibrary(longName);
    show();
    scan(wide, {ScanProgress::Preparing{}, ScanProgress::Reconciling{1, 4}});
    waitForEntries(1);
    click();
    ASSERT_TRUE(view->isShowingDetail());
    const QList<QWidget*> shown = rows();
    ASSERT_EQ(shown.size(), 1);
    auto* name = shown[0]->findChild<OneLineLabel*>(QStringLiteral("scanActivityLibrary"));
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->isElided());
    EXPECT_TRUE(name->text().contains(QChar(0x2026))) << "an ellipsis shows where the name was cut";
    // U+2069 closes a Unicode directional isolate. It must survive the cut, or the direction of
    // the name could affect the text after it.
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("shoot\u2069"))) << "the end of the name stays";
    // geometry() is relative to the parent widget, so this comparison needs the label and the
    // button to share one parent.
    EXPECT_LE(name->geometry().right(), stop(shown[0])->geometry().left()) << "the Stop button keeps its place";
    EXPECT_EQ(name->toolTip(), PlainText::toolTip(PlainText::name(longName)));
    view->setShowingDetail(false);
}

TEST_F(ScanActivityViewTest, NothingTrackedShowsThePlainCheckAndClicksOpenNothing)
{
    // The cast gives both list elements the same type, without which the loop's list could not be
    // deduced. The null case shows that the view works with no coordinator at all.
    for (ScanCoordinator* with : {coordinator.get(), static_cast<ScanCoordinator*>(nullptr)}) {
        show(with);
        letWorkEnd(); // the libraries have been read
        EXPECT_TRUE(view->state().entries.isEmpty());
        EXPECT_FALSE(spinning());
        EXPECT_TRUE(iconShown());
        EXPECT_EQ(symbol(), QStringLiteral("checkmark.circle"));
        EXPECT_EQ(badge(), QString());
        EXPECT_EQ(view->toolTip(), PlainText::toolTip(QStringLiteral("Nothing running — all libraries are up to date")));
        click();
        EXPECT_FALSE(view->isShowingDetail());
    }
    // The control and its popover are named for assistive technology.
    auto* popover = view->findChild<QWidget*>(QStringLiteral("scanActivityPopover"));
    ASSERT_TRUE(popover);
    for (QWidget* widget : {static_cast<QWidget*>(view.get()), popover})
        EXPECT_EQ(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name), QStringLiteral("Background Activity"));
}

// A review edit that waits for the catalogue (here refused by a read-only catalogue) is not
// work done: the control never shows its check while one waits, whatever is selected, and
// shows it again once the edit is saved. Its warning opens what it warns about: a click shows
// the popover, whose line says what waits, with no library tracked.
TEST_F(ScanActivityViewTest, AReviewEditThatWaitsForTheCatalogueHidesTheCheck)
{
    const Asset clip = catalogue.addClip(alpha, QStringLiteral("a.mov"));
    PendingReviewEdits edits(catalogue.repository);
    show();
    view->followReviewEdits(&edits);
    letWorkEnd();
    EXPECT_EQ(symbol(), QStringLiteral("checkmark.circle"));
    // `query_only` belongs to one SQLite connection, so it is set on the writer: its writes are
    // refused while reads go on and the view can still load libraries.
    const auto setReadOnly = [this](bool readOnly) {
        database.pool->withWriter([readOnly](db::Connection& c) {
            c.execute(readOnly ? QStringLiteral("PRAGMA query_only = ON") : QStringLiteral("PRAGMA query_only = OFF"));
        });
    };
    setReadOnly(true);
    edits.saveRating(clip.id, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edits.hasWaiting(); }, 5000));
    // The outlined triangle stands for edits that wait; a failed scan shows the filled one. The
    // two must stay distinct.
    ASSERT_TRUE(QTest::qWaitFor([&] { return symbol() == QStringLiteral("exclamationmark.triangle"); }, 5000)) << qPrintable(symbol());
    EXPECT_EQ(view->toolTip(), PlainText::toolTip(QStringLiteral("Not saved yet: the catalogue is busy")));
    click();
    ASSERT_TRUE(view->isShowingDetail()) << "the warning opens nothing";
    auto* line = view->detail()->findChild<QLabel*>(QStringLiteral("scanActivityWaitingEdits"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), QStringLiteral("Not saved yet: the catalogue is busy. Vellumtrove saves 1 change as soon as the catalogue "
                                           "takes changes again."));
    EXPECT_FALSE(line->accessibleName().isEmpty());
    // The popover opens with no row in it: the waiting line alone is reason enough to open.
    EXPECT_TRUE(rows().isEmpty());
    test::keepScreenshot(*view->detail(), QStringLiteral("activity-edits-wait.png"));
    view->setShowingDetail(false);
    // Its tries change nothing of that.
    edits.writeNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.isWriting(); }, 5000));
    EXPECT_EQ(symbol(), QStringLiteral("exclamationmark.triangle"));
    // Writing has to be allowed again before the next try, or that one would fail as well.
    setReadOnly(false);
    edits.writeNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.hasWaiting(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return symbol() == QStringLiteral("checkmark.circle"); }, 5000));
    click();
    EXPECT_FALSE(view->isShowingDetail()) << "nothing to open once it is saved";
    // Lets outstanding work end while `edits`, a local of this test, still exists.
    letWorkEnd();
}

TEST_F(ScanActivityViewTest, OneRunningLibraryShowsItsCountStatusBarAndStop)
{
    struct Case {
        Phase phase;
        QString badge;
        QString status;
        // The bar runs from 0 to 1000, so 120 of 400 gives 120 * 1000 / 400 = 300, and 5 of 8
        // gives 625. With 0 of 0 there is no share to work out, so the bar is indeterminate, as it
        // is in phases without a total.
        std::optional<int> barValue; ///< of 1000; none for an indeterminate bar
    };
    const Case cases[] = {
        {ScanProgress::Preparing{}, QString(), QStringLiteral("Preparing…"), std::nullopt},
        {ScanProgress::Enumerating{1520}, QStringLiteral("1520"), QStringLiteral("Searching — 1520 files found"), std::nullopt},
        {ScanProgress::Reconciling{120, 400}, QStringLiteral("120/400"), QStringLiteral("Cataloguing 120 of 400"), 300},
        {ScanProgress::Reconciling{0, 0}, QStringLiteral("0/0"), QStringLiteral("Cataloguing 0 of 0"), std::nullopt},
        {ScanProgress::Ingesting{5, 8}, QStringLiteral("5/8"), QStringLiteral("Reading metadata — 5 of 8"), 625},
    };
    show();
    // Counts that change while the user watches keep their width digit for digit.
    EXPECT_TRUE(Appearance::hasMonospacedDigits(view->findChild<QLabel*>(QStringLiteral("scanActivityBadge"))));
    for (const Case& c : cases) {
        SCOPED_TRACE(ScanProgress::statusText(c.phase).toStdString());
        scan(alpha, {ScanProgress::Preparing{}, c.phase});
        waitForEntries(1);
        EXPECT_TRUE(spinning());
        EXPECT_FALSE(iconShown());
        EXPECT_EQ(badge(), c.badge);
        EXPECT_EQ(view->toolTip(), PlainText::toolTip(c.status));

        click();
        ASSERT_TRUE(view->isShowingDetail());
        EXPECT_EQ(view->detail()->windowTitle(), QStringLiteral("Background Activity"));
        const QList<QWidget*> shown = rows();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(rowText(shown[0], "scanActivityLibrary"), PlainText::name(QStringLiteral("Alpha")));
        EXPECT_EQ(rowText(shown[0], "scanActivityStatus"), c.status);
        ASSERT_NE(stop(shown[0]), nullptr);
        ASSERT_NE(bar(shown[0]), nullptr);
        if (c.barValue) {
            EXPECT_EQ(bar(shown[0])->maximum(), 1000);
            EXPECT_EQ(bar(shown[0])->value(), *c.barValue);
        } else {
            // A QProgressBar whose minimum and maximum are both 0 shows a busy state and no share.
            EXPECT_EQ(bar(shown[0])->maximum(), 0) << "indeterminate";
        }
        // Each case cleans up for the next: the job is cancelled, the held worker let go, and the
        // empty list awaited, so the next waitForEntries(1) cannot be met by the old entry.
        view->setShowingDetail(false);
        coordinator->cancel(alpha.id);
        scans.release();
        waitForEntries(0);
    }
}

// The scans start as Gamma, Beta, Alpha, so rows in name order cannot come from the order of
// starting. Three entries are listed, but the badge and tooltip count only the two that run.
TEST_F(ScanActivityViewTest, TwoRunningAndOneFinishedAreListedInNameOrder)
{
    scan(gamma, {ScanProgress::Preparing{}, ScanProgress::Finished{ScanSummary{3, 0, 0, 0, 0, 3}}}, /*hold=*/false);
    scan(beta, {ScanProgress::Enumerating{10}});
    scan(alpha, {ScanProgress::Reconciling{1, 2}});
    show();
    waitForEntries(3);
    EXPECT_TRUE(spinning());
    EXPECT_EQ(badge(), QStringLiteral("2 libraries"));
    EXPECT_EQ(view->toolTip(), PlainText::toolTip(QStringLiteral("Scanning 2 libraries")));

    click();
    const QList<QWidget*> shown = rows();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(rowText(shown[0], "scanActivityLibrary"), PlainText::name(QStringLiteral("Alpha")));
    EXPECT_EQ(rowText(shown[1], "scanActivityLibrary"), PlainText::name(QStringLiteral("Beta")));
    EXPECT_EQ(rowText(shown[2], "scanActivityLibrary"), PlainText::name(QStringLiteral("Gamma")));
    EXPECT_NE(stop(shown[0]), nullptr);
    EXPECT_NE(stop(shown[1]), nullptr);
    EXPECT_EQ(stop(shown[2]), nullptr) << "a finished job cannot be stopped";
    EXPECT_EQ(bar(shown[2])->value(), bar(shown[2])->maximum());
    EXPECT_EQ(rowText(shown[2], "scanActivityStatus"), QStringLiteral("Added 3 clips"));

    // A click on the control closes the popover again.
    view->setShowingDetail(false);
    EXPECT_FALSE(view->isShowingDetail());
}

// Finished work keeps the filled check while it is listed; the outlined one means that nothing is
// tracked.
TEST_F(ScanActivityViewTest, FinishedWorkShowsTheGreenCheckAndAFailureAWarning)
{
    scan(alpha, {ScanProgress::Preparing{}, ScanProgress::Finished{ScanSummary{0, 0, 0, 0, 0, 0}}}, /*hold=*/false);
    show();
    waitForEntries(1);
    EXPECT_FALSE(spinning());
    EXPECT_EQ(symbol(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(badge(), QString());
    EXPECT_EQ(view->toolTip(), PlainText::toolTip(QStringLiteral("Up to date")));
    click();
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(stop(rows()[0]), nullptr);
    EXPECT_EQ(bar(rows()[0])->value(), 1000);
    view->setShowingDetail(false);

    // A failed job never passes for a success: a warning, its own message (shown literally), no bar, no "Stop".
    const QString failure = QStringLiteral("The folder <b>Card</b> can't be read.");
    scan(beta, {ScanProgress::Preparing{}, ScanProgress::Failed{failure}}, /*hold=*/false);
    waitForEntries(2);
    // One failure is enough to turn the icon, even though Alpha comes first and succeeded. The
    // tooltip still follows the first entry, so icon and tooltip may speak of different libraries.
    EXPECT_EQ(symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(view->toolTip(), PlainText::toolTip(QStringLiteral("Up to date"))) << "the first entry's status";
    click();
    const QList<QWidget*> shown = rows();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(rowText(shown[1], "scanActivityStatus"), failure);
    // Plain text format keeps the `<b>` in the message visible as typed; as rich text it would
    // turn into bold type.
    EXPECT_EQ(shown[1]->findChild<QLabel*>(QStringLiteral("scanActivityStatus"))->textFormat(), Qt::PlainText);
    EXPECT_EQ(bar(shown[1]), nullptr);
    EXPECT_EQ(stop(shown[1]), nullptr);

    // Alone, the failure is the tooltip.
    view->setShowingDetail(false);
    // Cancelling a job that has already ended drops its entry, which leaves the failure as the
    // only one.
    coordinator->cancel(alpha.id);
    waitForEntries(1);
    EXPECT_EQ(view->toolTip(), PlainText::toolTip(failure));
    EXPECT_EQ(symbol(), QStringLiteral("exclamationmark.triangle.fill"));
}

// A scan that could not take some clips' sidecar turns says so in its row, whole, past the
// linger of other ended jobs, until a scan has looked at those clips; that scan starts by
// itself once their turns are free.
TEST_F(ScanActivityViewTest, AMissedSidecarTurnStaysSaidUntilTheClipIsScannedOnceItsTurnIsFree)
{
    // The linger is cut to 50 ms so that an ordinary ended job would soon vanish. What stays
    // listed longer is kept because of the missed turn.
    coordinator->linger = std::chrono::milliseconds(50);
    coordinator->missedTurnRetry = std::chrono::milliseconds(50);
    std::atomic_bool free{false};
    std::atomic_int checks{0};
    // Stands in for the question whether the clips' turns are free. It says no until the test sets
    // `free`, and counts how often it is asked.
    coordinator->turnsFree = [&](const QList<QUuid>&) {
        ++checks;
        return free.load();
    };
    const QUuid clip = QUuid::createUuid();
    const QString missed = QStringLiteral("The file beside A001.mov that holds your tags, rating and notes wasn't read. Another program was "
                                          "using it. Vellumtrove reads it again as soon as it is free; if this stays, close other programs "
                                          "that use this library, then scan again.");
    show();
    // The second member of Failed names the clip that was missed. It sets this failure apart from
    // the plain ones in other tests, which carry only a message.
    scan(beta, {ScanProgress::Preparing{}, ScanProgress::Failed{missed, {clip}}}, /*hold=*/false);
    waitForEntries(1);
    // Waiting for three tries gives the linger time to run out before the entry is counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checks >= 3; }, 5000)) << "the turns are not tried";
    EXPECT_EQ(view->state().entries.size(), 1) << "the failure went with the linger";
    EXPECT_EQ(symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(view->toolTip(), PlainText::toolTip(missed));
    click();
    ASSERT_EQ(rows().size(), 1);
    auto* status = rows()[0]->findChild<QLabel*>(QStringLiteral("scanActivityStatus"));
    EXPECT_EQ(status->text(), missed);
    // heightForWidth gives the height the wrapped text needs at the label's present width, so a
    // smaller label would hide the end of the message.
    EXPECT_GE(status->height(), status->heightForWidth(status->width())) << "the message is cut";
    view->setShowingDetail(false);

    // The turn is free: the library is scanned again, and that scan's end goes as any other's.
    scans.phasesFor.insert(beta.id, {ScanProgress::Preparing{}, ScanProgress::Finished{ScanSummary{}}});
    free = true;
    // An empty list needs both steps: the rescan replaces the failure, then its own entry goes
    // after the 50 ms linger.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->state().entries.isEmpty(); }, 5000)) << "no scan looked at the clip again";
    EXPECT_EQ(symbol(), QStringLiteral("checkmark.circle"));
}

// An ended scan says how it ended in its row and its tooltip: only one that got its
// work done reads as a success, with a full bar.
TEST_F(ScanActivityViewTest, AnEndedScanSaysWhetherItReachedItsFolder)
{
    struct Case {
        const char* name;
        Phase end;
        QString status;
        QString symbol;
        bool fullBar; ///< else no bar at all
    };
    const QString warning = QStringLiteral("exclamationmark.triangle.fill");
    const QString failure = QStringLiteral("Could not read the folder \u201cCard\u201d.");
    const Case cases[] = {
        // In this order, the one row (kept for the library) loses its full bar.
        {"finished", ScanProgress::Finished{ScanSummary{}}, QStringLiteral("Up to date"), QStringLiteral("checkmark.circle.fill"), true},
        {"unreached", ScanProgress::Finished{ScanSummary{}, /*reachedFolder=*/false},
         QStringLiteral("This library isn't connected, so it couldn't be scanned."), warning, false},
        {"failed", ScanProgress::Failed{failure}, failure, warning, false},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scan(alpha, {ScanProgress::Preparing{}, ScanProgress::Reconciling{1, 2}, c.end}, /*hold=*/false);
        waitForEntries(1);
        EXPECT_FALSE(spinning());
        EXPECT_EQ(symbol(), c.symbol);
        EXPECT_EQ(view->toolTip(), PlainText::toolTip(c.status));
        click();
        const QList<QWidget*> shown = rows();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(rowText(shown[0], "scanActivityStatus"), c.status);
        // Takes a missing button and a hidden one alike, because a reused row may still hold the
        // one from its running time.
        EXPECT_EQ(stop(shown[0]) && stop(shown[0])->isVisible(), false);
        QProgressBar* shownBar = bar(shown[0]);
        if (c.fullBar) {
            ASSERT_TRUE(shownBar && shownBar->isVisible());
            EXPECT_EQ(shownBar->value(), shownBar->maximum());
            // An indeterminate bar has a maximum of 0, so comparing value and maximum alone could
            // let it pass for a full one.
            EXPECT_GT(shownBar->maximum(), 0);
        } else {
            EXPECT_FALSE(shownBar && shownBar->isVisible()) << "no bar for work that did not get done";
        }
        // string_view compares the characters; comparing the plain pointers with == would not.
        if (std::string_view(c.name) == "unreached")
            test::keepScreenshot(*view->detail(), QStringLiteral("scan-activity-unreached.png"));
        view->setShowingDetail(false);
        coordinator->cancel(alpha.id);
        waitForEntries(0);
    }
}

// Qt offers a key to the focused widget as a ShortcutOverride event before it looks for a matching
// shortcut. The view has to accept that offer, or Space would trigger the action and leave the
// popover closed.
TEST_F(ScanActivityViewTest, SpaceOpensThePopoverBeforeAWindowShortcutOnSpaceTakesIt)
{
    scan(alpha, {ScanProgress::Enumerating{7}});
    show();
    waitForEntries(1);
    // The window's Play / Pause shortcut on Space, as the main menu has it.
    auto* play = new QAction(view.get());
    play->setShortcut(QKeySequence(Qt::Key_Space));
    view->addAction(play);
    QSignalSpy played(play, &QAction::triggered);
    view->activateWindow();
    // Shortcuts and focus work only in the active window, so without this wait the test could pass
    // with no rival for the key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(view->hasFocus());
    QTest::keyClick(view.get(), Qt::Key_Space);
    EXPECT_TRUE(view->isShowingDetail());
    EXPECT_EQ(played.count(), 0);
}

// The checks follow the click without a wait, so the row has to go within the click itself and not
// with a later report. With one library left, the badge changes from a count of libraries to that
// library's own count.
TEST_F(ScanActivityViewTest, StopCancelsThatLibrarysJobAndItsRowGoesAtOnce)
{
    scan(alpha, {ScanProgress::Reconciling{120, 400}});
    scan(beta, {ScanProgress::Enumerating{7}});
    openDetail(2);
    ASSERT_EQ(rows().size(), 2);
    stop(rows()[0])->click();

    EXPECT_FALSE(coordinator->isRunning(alpha.id));
    EXPECT_TRUE(coordinator->isRunning(beta.id));
    EXPECT_TRUE(view->isShowingDetail());
    const QList<QWidget*> shown = rows();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(rowText(shown[0], "scanActivityLibrary"), PlainText::name(QStringLiteral("Beta")));
    EXPECT_EQ(badge(), QStringLiteral("7"));
    EXPECT_EQ(view->toolTip(), PlainText::toolTip(QStringLiteral("Searching — 7 files found")));

    // The last one stopped: the popover keeps its title alone, the control goes idle.
    stop(rows()[0])->click();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(symbol(), QStringLiteral("checkmark.circle"));
}

TEST_F(ScanActivityViewTest, StopKeepsItsPressAndFocusWhileOtherLibrariesReport)
{
    // The walk reports every few hundred files: a press on "Stop" and the keyboard focus
    // on it must outlast the reports of every library, and rows coming and going.
    scan(alpha, {ScanProgress::Reconciling{120, 400}});
    scan(beta, {ScanProgress::Enumerating{7}});
    openDetail(2);
    ASSERT_EQ(rows().size(), 2);
    // A QPointer turns null when its widget is deleted, which is how the test notices a row that
    // was rebuilt instead of updated. A plain pointer would dangle.
    const QPointer<QWidget> alphaRow = rows()[0];
    const QPointer<QPushButton> alphaStop = stop(rows()[0]);
    const QPointer<QProgressBar> betaBar = bar(rows()[1]);
    ASSERT_TRUE(alphaStop);
    // Waits until the coordinator holds the phase just reported; it does not look at the view.
    const auto reported = [&](const Library& library, const Phase& phase) {
        return QTest::qWaitFor([&] { return coordinator->progress().value(library.id).phase == phase; }, 5000);
    };

    // Pressed here and released only after the reports below. A button that was replaced or reset
    // in between would get a release without a press, and no click.
    QTest::mousePress(alphaStop.data(), Qt::LeftButton);
    const Phase later = ScanProgress::Reconciling{300, 400};
    scans.report(beta.id, later);
    ASSERT_TRUE(reported(beta, later));
    scan(gamma, {ScanProgress::Enumerating{3}}); // a row is added below
    waitForEntries(3);
    // deleteLater() only posts an event. Delivering those events here destroys dropped widgets for
    // real, so a pointer that is still set means the widget was kept.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // rows a refresh dropped

    ASSERT_TRUE(alphaStop) << "the pressed button is kept";
    EXPECT_TRUE(alphaStop->isVisible());
    EXPECT_TRUE(alphaStop->isDown());
    EXPECT_EQ(rows().value(0), alphaRow.data());
    ASSERT_TRUE(betaBar) << "rows are updated in place";
    // The bar was indeterminate while Beta was searching. At 300 of 400 the same bar now stands at
    // 300 * 1000 / 400 = 750.
    EXPECT_EQ(betaBar->value(), 750);
    EXPECT_EQ(rowText(rows()[1], "scanActivityStatus"), QStringLiteral("Cataloguing 300 of 400"));
    EXPECT_EQ(rowText(rows()[2], "scanActivityLibrary"), PlainText::name(QStringLiteral("Gamma")));
    QTest::mouseRelease(alphaStop.data(), Qt::LeftButton);
    EXPECT_FALSE(coordinator->isRunning(alpha.id)) << "the click reached the button";
    EXPECT_TRUE(coordinator->isRunning(beta.id));
    ASSERT_EQ(rows().size(), 2);

    // Focus on "Stop" stays there while the library itself and the others report.
    const QPointer<QPushButton> betaStop = stop(rows()[0]);
    ASSERT_TRUE(betaStop);
    // The popover is a window of its own and must be active before a button in it can take the
    // keyboard focus.
    view->detail()->activateWindow();
    betaStop->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return betaStop->hasFocus(); }, 5000));
    for (const auto& [library, phase] : {std::pair{beta, Phase{ScanProgress::Reconciling{350, 400}}},
                                         std::pair{gamma, Phase{ScanProgress::Enumerating{90}}}}) {
        scans.report(library.id, phase);
        ASSERT_TRUE(reported(library, phase));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(betaStop);
    EXPECT_TRUE(betaStop->hasFocus());
    // Sent to whichever widget has the focus now, and not to `betaStop`, so a focus that had
    // wandered off would make the next check fail.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(coordinator->isRunning(beta.id)) << "the key reached the button";
    EXPECT_TRUE(coordinator->isRunning(gamma.id));
}

// Both rows begin as running jobs, Alpha with a partly filled bar and Beta with an indeterminate
// one. At the end the failed job's bar must be gone and the finished one's full, in the same
// widgets.
TEST_F(ScanActivityViewTest, ARowFollowsItsJobToItsEndInPlace)
{
    scan(alpha, {ScanProgress::Reconciling{1, 4}});
    scan(beta, {ScanProgress::Enumerating{2}});
    openDetail(2);
    const QList<QWidget*> before = rows();
    ASSERT_EQ(before.size(), 2);
    // Takes null and hidden alike: whether a row deletes a part or only hides it does not matter
    // here.
    const auto shown = [](QWidget* widget) { return widget && widget->isVisible(); };
    struct Case {
        const Library& library;
        Phase phase;
        QString status;
        bool bar;
    };
    const QString failure = QStringLiteral("The folder <b>Card</b> can't be read.");
    const Case cases[] = {
        {alpha, ScanProgress::Failed{failure}, failure, false},
        {beta, ScanProgress::Finished{ScanSummary{3, 0, 0, 0, 0, 3}}, QStringLiteral("Added 3 clips"), true},
    };
    // The end phases are reported while the workers are still held. Letting them go first would
    // end the jobs with the phases they were started with.
    for (const Case& c : cases)
        scans.report(c.library.id, c.phase);
    scans.release(); // a job's end is what the coordinator keeps of it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->progress().value(c.library.id).phase == c.phase; }, 5000));
    }
    // Compares widget pointers in screen order, so a rebuilt row fails even if it looks the same.
    // Alpha sorts before Beta, so the index of a row also fits `cases` below.
    ASSERT_EQ(rows(), before) << "the same rows, updated";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].status.toStdString());
        EXPECT_FALSE(shown(stop(before[i]))) << "an ended job cannot be stopped";
        EXPECT_EQ(shown(bar(before[i])), cases[i].bar);
        EXPECT_EQ(rowText(before[i], "scanActivityStatus"), cases[i].status);
    }
    EXPECT_EQ(bar(before[1])->value(), bar(before[1])->maximum());
}

// The coordinator knows nothing of the removal and tracks the scan it is given; the view has to
// leave out progress whose library is not in the catalogue.
TEST_F(ScanActivityViewTest, ProgressOfADeletedLibraryIsNeitherCountedNorListed)
{
    QCoro::Task<QList<QUuid>> removing = catalogue.repository.removeLibrary(gamma.id);
    // The removal must be complete before the view reads the libraries, or Gamma might still be
    // among them.
    blockingWait(std::move(removing));
    scan(gamma, {ScanProgress::Enumerating{3}});
    show();
    letWorkEnd(); // the libraries have been read
    EXPECT_TRUE(view->state().entries.isEmpty());
    EXPECT_EQ(symbol(), QStringLiteral("checkmark.circle"));
    EXPECT_FALSE(spinning());
    click();
    EXPECT_FALSE(view->isShowingDetail());

    // A library added while the view is up is listed once the catalogue delivers it.
    scan(alpha, {ScanProgress::Enumerating{4}});
    waitForEntries(1);
    // The badge shows Alpha's own count. Had Gamma's running scan been counted as well, it would
    // read "2 libraries".
    EXPECT_EQ(badge(), QStringLiteral("4"));
}

TEST_F(ScanActivityViewTest, Screenshot)
{
    scan(alpha, {ScanProgress::Reconciling{120, 400}});
    scan(beta, {ScanProgress::Preparing{}, ScanProgress::Failed{QStringLiteral("Couldn't read the folder: permission denied.")}}, false);
    // Entries the scan had to leave out are counted in its status.
    scan(gamma, {ScanProgress::Preparing{}, ScanProgress::Finished{ScanSummary{12, 0, 0, 0, 0, 12, 3}}}, false);
    openDetail(3);
    ASSERT_TRUE(view->isShowingDetail());
    // Gamma is the third row by name. Its summary ends in a 3, which appears in the status as the
    // entries left out, next to the 12 clips added.
    EXPECT_EQ(rowText(rows().at(2), "scanActivityStatus"), QStringLiteral("Added 12 clips \u2014 3 left out: names not valid UTF-8"));
    test::keepScreenshot(*view->detail(), QStringLiteral("scan-activity-popover.png"));
    test::keepScreenshot(*view, QStringLiteral("scan-activity-control.png"));
}

} // namespace
} // namespace vt
