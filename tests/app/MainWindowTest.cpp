/*
 * Starts the whole application on a scratch data folder and examines its main window from outside,
 * through child widgets found by object name. Data is put into the catalogue before the
 * application starts, or opening it is made to fail, and the tests then look at size, toolbar,
 * counts, sheets and the failure view. The scratch home is declared ahead of the application in
 * each test, so the application is destroyed first. Content that loads in the background is
 * awaited with a time limit.
 */
#include "app/MainWindow.h"
#include "app/AppCommands.h"
#include "app/OnboardingOverlay.h"
#include "app/UpdateController.h"

#include "AppTestSupport.h"
#include "browser/ClipCollectionView.h"
#include "browser/ScanActivityView.h"
#include "platform/Error.h"
#include "platform/LogCapture.h"
#include "platform/db/DatabaseError.h"
#include "support-ui/CatalogueBuilder.h"
#include "support-ui/Screenshots.h"
#include "support/ScratchEnvironment.h"
#include "ui/AppCommandBus.h"
#include "ui/IconProvider.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSlider>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace vt {
namespace {

// A label that does not exist gives "<missing>", so it cannot be confused with one that exists but
// is empty, which is what the empty catalogue test expects.
QString labelText(QWidget& window, const char* name)
{
    auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

TEST(MainWindow, OpensAtItsDefaultSizeAndCannotShrinkBelowItsMinimum)
{
    test::ScratchDataHome home;
    test::TestApp app;
    MainWindow& window = app.app->mainWindow();
    // Read before the window is shown, since showing it may cut the size to fit the screen.
    EXPECT_EQ(window.size(), QSize(1440, 900));
    window.show();
    // On a screen with less room than that, both are cut to the room it has.
    const QSize room = window.screen()->availableGeometry().size().shrunkBy(window.windowHandle()->frameMargins());
    window.resize(300, 200);
    // The request is below the minimum in both directions, so the minimum wins. boundedTo() takes
    // the smaller value of each dimension: with room for 800 × 700 the expected size is 800 × 560.
    EXPECT_EQ(window.size(), QSize(900, 560).boundedTo(room));
    // The grid names the window after what it shows.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("All Libraries — Vellumtrove"));
}

TEST(MainWindow, OpensWithinTheScreenWhateverSizeItWasGiven)
{
    // Each function gives the window a size or place before it is shown. The first leaves it
    // alone, because even the default size is too large for the test's screen.
    const struct {
        const char* name;
        std::function<void(MainWindow&, const QRect&)> give;
    } cases[] = {
        {"its default size", [](MainWindow&, const QRect&) {}},
        {"a size larger than the screen", [](MainWindow& window, const QRect& screen) { window.resize(screen.size() * 3); }},
        {"a place and size past the screen's corner",
         [](MainWindow& window, const QRect& screen) { window.setGeometry(QRect(screen.center(), screen.size() * 2)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDataHome home;
        test::TestApp app;
        MainWindow& window = app.app->mainWindow();
        const QRect screen = window.screen()->availableGeometry();
        // The test's screen holds less than the default size, as a small screen at a large scale does.
        ASSERT_FALSE(screen.size().expandedTo(MainWindow::defaultSize) == screen.size());
        c.give(window, screen);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Uses the geometry with the frame, so a title bar or border hanging over the edge counts
        // as a failure too.
        EXPECT_TRUE(screen.contains(window.frameGeometry()))
            << window.width() << " × " << window.height() << " on " << screen.width() << " × " << screen.height() << ", at least "
            << window.minimumWidth() << " × " << window.minimumHeight();
        // The minimum has to shrink together with the window. A fixed minimum larger than the
        // screen would force the window back over its edge.
        EXPECT_EQ(window.minimumSize(), MainWindow::minimumContentSize.boundedTo(window.size()));
    }
}

TEST(MainWindow, ShowsTheCatalogueAndHowManyClipsItHolds)
{
    test::ScratchDataHome home;
    QTemporaryDir folders;
    {
        // The builder lives in a block of its own, so it is gone before the application starts on
        // the same data home.
        test::CatalogueBuilder catalogue(AppDatabase(home.makeCatalogueFolder()), folders.path());
        catalogue.addClips(catalogue.addLibrary(QStringLiteral("Coast")), 1234);
    }
    test::TestApp app;
    MainWindow& window = app.app->mainWindow();
    window.resize(MainWindow::defaultSize);
    window.show();
    EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("failureView")));
    // The grid loads the newest page first, and counts every clip of the selection.
    const QString count = QStringLiteral("%1 clips").arg(QLocale().toString(1234));
    // The count arrives after the window is shown, so the test waits up to five seconds for the
    // exact text instead of reading it once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelText(window, "headerSubtitle") == count; }, 5000));
    EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("noClipsView"))->isVisible());
    // Gives pending events and repaints a moment to run, so the picture shows the loaded grid.
    QTest::qWait(50);
    test::keepScreenshot(window, QStringLiteral("main-window.png"));
}

// Checks where the toolbar belongs, where its items stand, and that moving them out of the grid
// pane has not cut their connection to the grid.
TEST(MainWindow, TheToolbarIsTheWindowsWithTheBrandInItsCentreAndTheControlsAtItsEnd)
{
    test::ScratchDataHome home;
    test::TestApp app;
    MainWindow& window = app.app->mainWindow();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    const QList<QToolBar*> toolbars = window.findChildren<QToolBar*>();
    ASSERT_EQ(toolbars.size(), 1);
    QToolBar* toolbar = toolbars.first();
    EXPECT_EQ(toolbar->objectName(), QStringLiteral("gridToolbar"));
    EXPECT_EQ(window.toolBarArea(toolbar), Qt::TopToolBarArea);
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_FALSE(toolbar->isMovable());
    // If the toolbar were inside the root view, it would end at the grid's edges and could not
    // span the whole window.
    EXPECT_FALSE(window.rootView().isAncestorOf(toolbar)) << "the window's toolbar, not a row of the grid pane";

    auto* brand = window.findChild<QWidget*>(QStringLiteral("brandMark"));
    auto* activity = window.findChild<ScanActivityView*>();
    auto* slider = window.findChild<QSlider*>(QStringLiteral("thumbnailSizeSlider"));
    // The casts give the list a single element type, which a braced list in a range loop needs. A
    // missing widget is caught before it is used.
    for (const QWidget* item : {brand, static_cast<QWidget*>(activity), static_cast<QWidget*>(slider)}) {
        ASSERT_TRUE(item);
        EXPECT_TRUE(toolbar->isAncestorOf(item)) << item->metaObject()->className();
        EXPECT_TRUE(item->isVisible()) << item->metaObject()->className();
    }
    // The brand mark centres over the whole window, not over the grid beside the sidebar.
    EXPECT_NEAR(brand->mapTo(&window, brand->rect().center()).x(), window.width() / 2, 6);
    // Activity, then the slider, at the end.
    EXPECT_LT(activity->mapTo(&window, QPoint(0, 0)).x(), slider->mapTo(&window, QPoint(0, 0)).x());
    // The slider must begin in the last quarter: in a window 1000 pixels wide, beyond 750.
    EXPECT_GT(slider->mapTo(&window, QPoint(0, 0)).x(), window.width() * 3 / 4);

    // The slider still sizes the grid's tiles.
    auto* clips = window.findChild<ClipCollectionView*>(QStringLiteral("clipCollection"));
    ASSERT_TRUE(clips);
    // The slider's value is the tile width itself, without any scaling, so both numbers are the
    // same.
    slider->setValue(300);
    EXPECT_EQ(clips->itemWidth(), 300);

    // The tour's stops are still found in the window's content.
    const QHash<OnboardingStop, QWidget*> targets = OnboardingOverlay::findTargets(&window.rootView(), nullptr);
    EXPECT_EQ(targets.value(OnboardingStop::search), window.findChild<QWidget*>(QStringLiteral("searchRow")));
    EXPECT_EQ(targets.value(OnboardingStop::grid), window.findChild<QWidget*>(QStringLiteral("clipArea")));
    EXPECT_TRUE(targets.value(OnboardingStop::inspector));
    test::keepScreenshot(window, QStringLiteral("main-window-toolbar.png"));
}

// Makes opening the database fail in five ways and checks what the user sees, what the log keeps
// and which commands remain usable.
TEST(MainWindow, ACatalogueThatCannotOpenShowsOnlyTheFailureViewInOnePlainSentence)
{
    const QString plain = QStringLiteral("The library database could not be opened.");
    // The path contains a tag and an ampersand. Shown as rich text, the tag would vanish and the
    // letter turn bold, so the label must show the text literally.
    const QString folderText = QStringLiteral("The folder \u201c/data/<b>V</b> & more\u201d couldn\u2019t be created.");
    const struct {
        const char* name;
        std::function<void()> fail;
        QString shown;
        QString logged; ///< what the log says after "Failed to open database: "
    } cases[] = {
        // The database's own words mean nothing to the user: they go to the log only.
        {"a read-only database", [] { throw db::DatabaseError(8, 8, QStringLiteral("attempt to write a readonly database")); }, plain,
         QStringLiteral("attempt to write a readonly database")},
        {"a disk error", [] { throw db::DatabaseError(10, 522, QStringLiteral("disk I/O error")); }, plain, QStringLiteral("disk I/O error")},
        {"something that is no error of ours", [] { throw std::runtime_error("bad_alloc somewhere"); }, plain,
         QStringLiteral("bad_alloc somewhere")},
        {"an error without text", [] { throw Error(QString()); }, plain, QString()},
        // Our own errors carry words for the user, shown as plain text.
        {"a folder that cannot be made", [&] { throw FileError(folderText); }, folderText, folderText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDataHome home;
        auto sources = AppEnvironment::Sources::defaults();
        // Each `fail` throws, so the return after it is not reached; it is there because the
        // function has to return an AppDatabase.
        sources.openDatabase = [&](const QString&) -> AppDatabase {
            c.fail();
            return AppDatabase(QString());
        };
        // Capturing starts before the application is created, because the database is opened, and
        // the failure logged, while it starts up.
        log::LogCapture capture;
        test::TestApp app(false, sources);
        MainWindow& window = app.app->mainWindow();
        window.show();
        ASSERT_TRUE(window.findChild<QWidget*>(QStringLiteral("failureView")));
        EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("rootSplit")));
        EXPECT_TRUE(window.findChildren<QToolBar*>().isEmpty()) << "no grid, no toolbar";
        EXPECT_EQ(labelText(window, "failureTitle"), QStringLiteral("Vellumtrove can't open its library"));
        EXPECT_EQ(IconProvider::symbolOf(window.findChild<QLabel*>(QStringLiteral("failureSymbol"))), QStringLiteral("exclamationmark.triangle"));
        EXPECT_EQ(labelText(window, "failureDetail"), c.shown);
        EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("failureDetail"))->textFormat(), Qt::PlainText);
        // The log gets the original words even when the label shows the general sentence, so the
        // cause can still be found.
        EXPECT_TRUE(capture.contains(QStringLiteral("app"), QStringLiteral("Failed to open database: ") + c.logged));

        // With no catalogue there is no sheet to open.
        app.app->commands().action(AppCommands::Command::newLibrary)->trigger();
        // The command can still be triggered, but it must neither open a sheet nor crash for want
        // of a catalogue.
        EXPECT_FALSE(window.activeSheet());
        EXPECT_FALSE(app.app->updates().canCheckForUpdates());
        // Every item stays enabled but "Check for Updates…", which the updater greys out.
        for (QMenu* menu : window.menuBar()->findChildren<QMenu*>()) {
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator()) {
                    // Compares two conditions, so it fails both when an ordinary item is greyed
                    // out and when the update item is enabled.
                    EXPECT_EQ(action->isEnabled(), action->objectName() != QStringLiteral("checkForUpdatesAction")) << action->text().toStdString();
                }
            }
        }
        // Pictures are taken for failures that show the general sentence and have a logged text.
        // They share file names, so a later case replaces the picture of an earlier one.
        if (c.shown == plain && !c.logged.isEmpty()) {
            test::keepScreenshot(window, QStringLiteral("main-window-failure.png"));
            QMenu* tools = window.menuBar()->findChild<QMenu*>(QStringLiteral("toolsMenu"));
            ASSERT_TRUE(tools);
            // popup() returns at once, unlike exec(), so the test can go on to grab the open menu
            // and close it.
            tools->popup(window.mapToGlobal(QPoint(0, 0)));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(tools));
            test::keepScreenshot(*tools, QStringLiteral("menu-tools-failed-catalogue.png"));
            tools->close();
        }
    }
}

TEST(MainWindow, AnEmptyCatalogueSaysSo)
{
    test::ScratchDataHome home;
    test::TestApp app;
    MainWindow& window = app.app->mainWindow();
    window.show();
    // The view for an empty catalogue may exist while still hidden, so the test waits for it to
    // become visible and not merely to be found.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<QWidget*>(QStringLiteral("noClipsView"))->isVisible(); }, 5000));
    // With no clips the subtitle is empty and does not read "0 clips".
    EXPECT_EQ(labelText(window, "headerSubtitle"), QString());
}

TEST(MainWindow, TheNewLibraryCommandPresentsOneSheet)
{
    test::ScratchDataHome home;
    test::TestApp app;
    MainWindow& window = app.app->mainWindow();
    window.show();
    QAction* newLibrary = app.app->commands().action(AppCommands::Command::newLibrary);
    newLibrary->trigger();
    // A QPointer, so that it turns null if the sheet is deleted and the comparison below cannot
    // match a dead object.
    QPointer<QDialog> first = window.activeSheet();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->objectName(), QStringLiteral("newLibrarySheet"));
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isModal() || first->windowModality() != Qt::NonModal);

    // Asking for the sheet on screen again leaves it as it is.
    newLibrary->trigger();
    // If the second request had replaced the sheet, the old one would be deleted here and the next
    // two checks would notice it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.activeSheet(), first.data());
    EXPECT_EQ(window.findChildren<QDialog*>(QStringLiteral("newLibrarySheet")).size(), 1);

    // Commands meant for other receivers open nothing here.
    window.activeSheet()->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app.app->bus().requestTogglePlayback();
    EXPECT_FALSE(window.activeSheet());
}

} // namespace
} // namespace vt
