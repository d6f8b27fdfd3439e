#include "app/AboutPanel.h"
#include "app/AppMenus.h"
#include "app/HelpWindow.h"
#include "app/MainWindow.h"
#include "app/SettingsView.h"
#include "app/UpdateController.h"
#include "browser/ScanActivityView.h"

#include "AppTestSupport.h"
#include "catalogue/RecordMappings.h"
#include "platform/LogCapture.h"
#include "platform/db/CatalogueFailure.h"
#include "sidecars/SidecarStore.h"
#include "support-ui/CatalogueBuilder.h"
#include "support/EventLoopProbe.h"
#include "support/ScratchEnvironment.h"
#include "ui/AlertControl.h"
#include "ui/PendingReviewEdits.h"
#include "ui/WrappedText.h"

#include <QScreen>
#include <QAction>
#include <QElapsedTimer>
#include <QFrame>
#include <QMenuBar>
#include <QPushButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QToolBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace vt {
namespace {

TEST(VellumtroveApp, BuildsTheContainerThenTheUpdateControllerThenTheWindow)
{
    test::ScratchDataHome home;
    QStringList order;
    auto sources = AppEnvironment::Sources::defaults();
    sources.openDatabase = [&](const QString& folder) {
        order.append(QStringLiteral("catalogue"));
        return AppDatabase(folder);
    };
    test::TestApp app(false, sources, [&] {
        order.append(QStringLiteral("updater"));
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("mainWindow"))
                order.append(QStringLiteral("window already there"));
    });
    EXPECT_EQ(order, (QStringList{QStringLiteral("catalogue"), QStringLiteral("updater")}));
    EXPECT_EQ(app.updater->starts, 1);
}

TEST(VellumtroveApp, HelpAndSettingsOpenOneWindowEachHoweverOftenAsked)
{
    test::ScratchDataHome home;
    test::TestApp app;
    app.app->mainWindow().show();
    app.app->showHelp();
    QWidget* help = app.app->helpWindow();
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Vellumtrove Help"));
    // Its size, as far as the screen allows: it opens whole on the screen.
    const QRect screen = help->screen()->availableGeometry();
    const QSize room = screen.size().shrunkBy(help->windowHandle()->frameMargins());
    EXPECT_EQ(help->size(), VellumtroveApp::helpWindowSize.boundedTo(room));
    EXPECT_TRUE(screen.contains(help->frameGeometry())) << "help window off screen";
    app.app->showHelp();
    EXPECT_EQ(app.app->helpWindow(), help);
    help->close(); // a closed help window opens afresh
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(app.app->helpWindow());
    app.app->showHelp();
    EXPECT_TRUE(app.app->helpWindow());

    app.app->showSettings();
    QWidget* settings = app.app->settingsWindow();
    ASSERT_TRUE(settings);
    app.app->showSettings();
    EXPECT_EQ(app.app->settingsWindow(), settings);
    EXPECT_EQ(settings->width(), VellumtroveApp::settingsWindowSize.width());
    EXPECT_GE(settings->height(), std::min(VellumtroveApp::settingsWindowSize.height(), screen.height()));
    EXPECT_TRUE(screen.contains(settings->frameGeometry())) << "settings window off screen";
    // Its content works on the application's own services.
    auto* content = settings->findChild<SettingsView*>();
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(content->count(), 3);
}

TEST(VellumtroveApp, TheHelpMenuOpensTheHelpOnItsFirstTopicAndOneAboutPanel)
{
    test::ScratchDataHome home;
    test::TestApp app;
    app.app->mainWindow().show();
    app.app->menus().action(QStringLiteral("helpAction"))->trigger();
    auto* help = qobject_cast<HelpWindow*>(app.app->helpWindow());
    ASSERT_TRUE(help);
    EXPECT_EQ(help->selection(), QStringLiteral("getting-started"));
    EXPECT_TRUE(help->search().isEmpty());

    app.app->menus().action(QStringLiteral("aboutAction"))->trigger();
    app.app->menus().action(QStringLiteral("aboutAction"))->trigger();
    auto* about = qobject_cast<AboutPanel*>(app.app->aboutPanel());
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    int panels = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        panels += qobject_cast<AboutPanel*>(widget) != nullptr;
    EXPECT_EQ(panels, 1);

    // Both reach the browser through the application's dialogs.
    auto* credits = about->findChild<QTextBrowser*>(QStringLiteral("aboutCredits"));
    ASSERT_TRUE(credits);
    Q_EMIT credits->anchorClicked(QUrl(QStringLiteral("https://example.org/maker")));
    Q_EMIT help->findChild<QLabel*>(QStringLiteral("helpParagraph"))->linkActivated(QStringLiteral("https://example.org/help"));
    EXPECT_EQ(app.dialogs->openedUrls,
              QList<QUrl>({QUrl(QStringLiteral("https://example.org/maker")), QUrl(QStringLiteral("https://example.org/help"))}));
}

TEST(VellumtroveApp, WithAFailedCatalogueTheApplicationStillStartsWithItsMenusAndHelp)
{
    test::ScratchDataHome home;
    auto sources = AppEnvironment::Sources::defaults();
    sources.openDatabase = [](const QString&) -> AppDatabase { throw std::runtime_error("no space left on device"); };
    test::TestApp app(false, sources);
    EXPECT_TRUE(app.app->environment().startupError());
    EXPECT_EQ(app.updater->starts, 1);
    app.app->mainWindow().show();
    app.app->showHelp();
    EXPECT_TRUE(app.app->helpWindow());

    // Nothing to wait for: closing the window quits at once, and the window goes.
    QSignalSpy ended(app.app.get(), &VellumtroveApp::quitEnded);
    EXPECT_TRUE(app.app->mainWindow().close());
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(app.app->hasQuit());
    EXPECT_FALSE(app.app->mainWindow().isVisible());
}

// Every way of quitting waits for the work under way, says so once the wait
// is long enough to notice, and only then closes the windows.
TEST(VellumtroveApp, EveryWayOfQuittingAwaitsTheWorkThenClosesTheWindows)
{
    struct Case {
        const char* name;
        std::function<void(VellumtroveApp&)> quit;
    };
    const Case cases[] = {
        {"closing the main window", [](VellumtroveApp& app) { app.mainWindow().close(); }},
        {"the Quit item", [](VellumtroveApp& app) { app.menus().action(QStringLiteral("quitAction"))->trigger(); }},
        {"a termination signal or a relaunch", [](VellumtroveApp& app) { app.requestQuit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDataHome home;
        test::TestApp app;
        VellumtroveApp& vellumtrove = *app.app;
        vellumtrove.finishingDelay = std::chrono::milliseconds(50);
        MainWindow& window = vellumtrove.mainWindow();
        window.show();
        vellumtrove.showHelp();
        QPointer<QWidget> help = vellumtrove.helpWindow();
        QSignalSpy ended(&vellumtrove, &VellumtroveApp::quitEnded);
        // A write that takes its time, as a sidecar on a slow share does.
        std::optional<JobTracker::Ticket> write = vellumtrove.environment().jobs().start(JobTracker::Kind::followUp);

        c.quit(vellumtrove);
        EXPECT_TRUE(vellumtrove.isQuitting());
        QLabel* finishing = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            finishing = window.findChild<QLabel*>(QStringLiteral("finishingLabel"));
            return finishing && finishing->isVisible();
        }));
        ASSERT_TRUE(finishing);
        EXPECT_EQ(finishing->text(), QStringLiteral("Finishing…"));
        EXPECT_EQ(finishing->accessibleName(), QStringLiteral("Finishing…"));
        EXPECT_EQ(finishing->textFormat(), Qt::PlainText);
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.rootView().isVisible()) << "no new edits while the last ones are written";
        for (QToolBar* toolbar : window.findChildren<QToolBar*>())
            EXPECT_FALSE(toolbar->isEnabled());
        window.close(); // asking again starts nothing more
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(vellumtrove.hasQuit());

        write.reset();
        ASSERT_TRUE(ended.wait(5000));
        EXPECT_EQ(ended.count(), 1);
        EXPECT_TRUE(ended.first().first().toBool());
        EXPECT_TRUE(vellumtrove.hasQuit());
        EXPECT_TRUE(vellumtrove.environment().isShutDown());
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(!help || !help->isVisible());

        test::EventLoopProbe probe;
        app.app.reset();
        EXPECT_EQ(probe.turns(), 0);
    }
}

// A note typed just before quitting, still waiting for its pause, is saved
// before the work is awaited: it reaches the catalogue and the sidecar.
TEST(VellumtroveApp, QuittingRightAfterTypingANoteKeepsIt)
{
    test::ScratchDataHome home;
    QTemporaryDir folders;
    const test::LibraryWithClip coast =
        test::makeUnscannedLibrary(home.makeCatalogueFolder(), folders.path(), QStringLiteral("Coast"), QStringLiteral("a.mov"));
    const Asset& clip = coast.clip;
    test::TestApp app;
    VellumtroveApp& vellumtrove = *app.app;
    MainWindow& window = vellumtrove.mainWindow();
    window.show();
    RootView& root = window.rootView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.visibleAssets().size() == 1; }, 10000));
    root.setSelectedAssetIDs({clip.id});
    QPlainTextEdit* notes = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        notes = window.findChild<QPlainTextEdit*>(QStringLiteral("notesEditor"));
        return notes && notes->isVisible() && notes->isEnabled();
    },
                                10000));
    notes->setFocus();
    QTest::keyClicks(notes, QStringLiteral("Low tide"));

    QSignalSpy ended(&vellumtrove, &VellumtroveApp::quitEnded);
    vellumtrove.requestQuit();
    ASSERT_TRUE(ended.count() == 1 || ended.wait(5000));

    AppDatabase database{home.makeCatalogueFolder()};
    const auto review = database.pool->readSync(
        [&](db::Connection& c) { return db::fetchOne<AssetReview>(c, QStringLiteral("WHERE asset_id = ?"), db::args(clip.id)); });
    ASSERT_TRUE(review);
    EXPECT_EQ(review->notes, QStringLiteral("Low tide"));
    const auto document = SidecarStore().read(coast.library.rootPathHint + QStringLiteral("/a.mov"));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->notes, QStringLiteral("Low tide"));
}

// A note typed while the catalogue cannot be written says so and waits; once the catalogue
// takes writes again, quitting saves it (before the retry's few seconds are up) and waits
// for that write: it reaches the catalogue and the sidecar.
TEST(VellumtroveApp, QuittingSavesANoteTheCatalogueCouldNotTakeEarlier)
{
    test::ScratchDataHome home;
    QTemporaryDir folders;
    const test::LibraryWithClip coast =
        test::makeUnscannedLibrary(home.makeCatalogueFolder(), folders.path(), QStringLiteral("Coast"), QStringLiteral("a.mov"));
    const Asset& clip = coast.clip;
    std::optional<AppDatabase> opened;
    auto sources = AppEnvironment::Sources::defaults();
    sources.openDatabase = [&](const QString& folder) {
        opened.emplace(folder);
        return *opened;
    };
    // The catalogue refuses every write, as a read-only database file or a full drive does.
    const auto setWritable = [&](bool writable) {
        opened->pool->withWriter([writable](db::Connection& c) {
            c.execute(writable ? QStringLiteral("PRAGMA query_only = OFF") : QStringLiteral("PRAGMA query_only = ON"));
        });
    };
    test::TestApp app(false, sources);
    VellumtroveApp& vellumtrove = *app.app;
    MainWindow& window = vellumtrove.mainWindow();
    window.show();
    RootView& root = window.rootView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.visibleAssets().size() == 1; }, 10000));
    root.setSelectedAssetIDs({clip.id});
    QPlainTextEdit* notes = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        notes = window.findChild<QPlainTextEdit*>(QStringLiteral("notesEditor"));
        return notes && notes->isVisible() && notes->isEnabled();
    },
                                10000));
    ASSERT_TRUE(opened);
    setWritable(false);
    notes->setFocus();
    QTest::keyClicks(notes, QStringLiteral("Low tide"));
    // The inspector says the note waits, once.
    QLabel* waiting = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        waiting = window.findChild<QLabel*>(QStringLiteral("reviewWaiting"));
        return waiting && waiting->isVisible();
    },
                                10000));
    EXPECT_EQ(waiting->text(), QStringLiteral("Not saved yet: the catalogue is busy"));
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("Low tide"));
    setWritable(true);

    QSignalSpy ended(&vellumtrove, &VellumtroveApp::quitEnded);
    vellumtrove.requestQuit();
    ASSERT_TRUE(ended.count() == 1 || ended.wait(5000));

    AppDatabase database{home.makeCatalogueFolder()};
    const auto review = database.pool->readSync(
        [&](db::Connection& c) { return db::fetchOne<AssetReview>(c, QStringLiteral("WHERE asset_id = ?"), db::args(clip.id)); });
    ASSERT_TRUE(review);
    EXPECT_EQ(review->notes, QStringLiteral("Low tide"));
    const auto document = SidecarStore().read(coast.library.rootPathHint + QStringLiteral("/a.mov"));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->notes, QStringLiteral("Low tide"));
}

// A note typed while another program holds the catalogue's write lock is not lost by
// quitting: quitting says so and offers to wait. Waited for, the note is saved once the lock
// ends, and only then does the program end; quitting anyway ends it at once, and the log
// says what was given up.
TEST(VellumtroveApp, QuittingWithANoteTheLockedCatalogueCouldNotTakeAsksWhetherToWait)
{
    for (const bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "wait" : "quit anyway");
        test::ScratchDataHome home;
        QTemporaryDir folders;
        const test::LibraryWithClip coast =
            test::makeUnscannedLibrary(home.makeCatalogueFolder(), folders.path(), QStringLiteral("Coast"), QStringLiteral("a.mov"));
        const Asset& clip = coast.clip;
        std::optional<AppDatabase> opened;
        auto sources = AppEnvironment::Sources::defaults();
        sources.openDatabase = [&](const QString& folder) {
            opened.emplace(folder);
            // A short wait on the lock, so each refused write ends soon.
            opened->pool->withWriter([](db::Connection& c) { c.setBusyTimeout(200); });
            return *opened;
        };
        test::TestApp app(false, sources);
        VellumtroveApp& vellumtrove = *app.app;
        app.dialogs->alertAnswers.push_back(wait ? 0 : 2);
        MainWindow& window = vellumtrove.mainWindow();
        window.show();
        RootView& root = window.rootView();
        ASSERT_TRUE(QTest::qWaitFor([&] { return root.visibleAssets().size() == 1; }, 10000));
        root.setSelectedAssetIDs({clip.id});
        QPlainTextEdit* notes = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            notes = window.findChild<QPlainTextEdit*>(QStringLiteral("notesEditor"));
            return notes && notes->isVisible() && notes->isEnabled();
        },
                                    10000));
        ASSERT_TRUE(opened);
        auto other = std::make_unique<db::Connection>(opened->folder + QLatin1Char('/') + QLatin1String(AppDatabase::fileName),
                                                      db::Connection::Mode::readWrite, 5000);
        other->execute(QStringLiteral("BEGIN IMMEDIATE"));
        notes->setFocus();
        QTest::keyClicks(notes, QStringLiteral("Low tide"));
        QLabel* waiting = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            waiting = window.findChild<QLabel*>(QStringLiteral("reviewWaiting"));
            return waiting && waiting->isVisible();
        },
                                    10000));
        EXPECT_EQ(waiting->text(), QStringLiteral("Not saved yet: the catalogue is busy"));

        log::LogCapture logs;
        QSignalSpy ended(&vellumtrove, &VellumtroveApp::quitEnded);
        vellumtrove.requestQuit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.dialogs->alerts.size() == 1; }, 10000)) << "quitting says so";
        const Dialogs::Alert& alert = app.dialogs->alerts.constFirst();
        EXPECT_EQ(alert.title, QStringLiteral("Your changes aren't saved yet"));
        EXPECT_EQ(alert.message.toStdString(), QStringLiteral("Vellumtrove can't save changes to its catalogue right now. If you quit now, 1 change you "
                                                              "made will be lost. If you wait, Vellumtrove saves it as soon as it can, then quits.")
                                                   .toStdString());
        EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Wait"), QStringLiteral("Cancel"), QStringLiteral("Quit Anyway")}));
        EXPECT_EQ(alert.defaultButton, 0);
        EXPECT_EQ(alert.cancelButton, 1) << "Escape and the close button go back to the window";
        if (wait) {
            // Still waiting while the lock is held.
            QTest::qWait(1500);
            EXPECT_TRUE(ended.isEmpty());
            EXPECT_FALSE(vellumtrove.hasQuit());
            other->execute(QStringLiteral("ROLLBACK"));
        }
        ASSERT_TRUE(ended.count() == 1 || ended.wait(10000));
        EXPECT_EQ(app.dialogs->alerts.size(), 1);
        other.reset();

        AppDatabase database{home.makeCatalogueFolder()};
        const auto review = database.pool->readSync(
            [&](db::Connection& c) { return db::fetchOne<AssetReview>(c, QStringLiteral("WHERE asset_id = ?"), db::args(clip.id)); });
        const std::optional<QString> stored = review ? review->notes : std::nullopt;
        const auto document = SidecarStore().read(coast.library.rootPathHint + QStringLiteral("/a.mov"));
        const QString log = logs.messages(QStringLiteral("inspector")).join(u'\n');
        if (wait) {
            EXPECT_EQ(stored, QStringLiteral("Low tide"));
            ASSERT_TRUE(document);
            EXPECT_EQ(document->notes, QStringLiteral("Low tide"));
        } else {
            EXPECT_EQ(stored, std::nullopt);
            EXPECT_TRUE(log.contains(QStringLiteral("Quitting without the notes of clip ") + clip.id.toString(QUuid::WithoutBraces)))
                << qPrintable(log);
        }
    }
}

// The help window is a window of its own: Ctrl+Q quits from it as from the main window.
TEST(VellumtroveApp, CtrlQQuitsFromTheHelpWindow)
{
    test::ScratchDataHome home;
    test::TestApp app;
    VellumtroveApp& vellumtrove = *app.app;
    vellumtrove.mainWindow().show();
    vellumtrove.showHelp();
    QWidget* help = vellumtrove.helpWindow();
    ASSERT_TRUE(help);
    QApplication::setActiveWindow(help);
    ASSERT_TRUE(QTest::qWaitForWindowActive(help));
    QSignalSpy ended(&vellumtrove, &VellumtroveApp::quitEnded);
    QTest::keyClick(help->focusWidget() ? help->focusWidget() : help, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(vellumtrove.isQuitting());
    ASSERT_TRUE(ended.count() == 1 || ended.wait(5000));
    EXPECT_FALSE(help->isVisible());
}

/// The application over a catalogue whose write lock another connection holds (as another
/// program's sqlite3 shell does), with two edits of one clip waiting for it: its rating and
/// its notes, made as the inspector makes them.
struct TwoWaitingEdits {
    explicit TwoWaitingEdits(int busyTimeoutMs = 200)
        : coast(test::makeUnscannedLibrary(home.makeCatalogueFolder(), folders.path(), QStringLiteral("Coast"), QStringLiteral("a.mov")))
    {
        auto sources = AppEnvironment::Sources::defaults();
        sources.openDatabase = [this, busyTimeoutMs](const QString& folder) {
            opened.emplace(folder);
            opened->pool->withWriter([busyTimeoutMs](db::Connection& c) { c.setBusyTimeout(busyTimeoutMs); });
            return *opened;
        };
        app.emplace(false, sources);
        app->app->mainWindow().show();
        lock = std::make_unique<db::Connection>(opened->folder + QLatin1Char('/') + QLatin1String(AppDatabase::fileName),
                                                db::Connection::Mode::readWrite, 5000);
        lock->execute(QStringLiteral("BEGIN IMMEDIATE"));
    }
    VellumtroveApp& vellumtrove() { return *app->app; }
    test::FakeDialogs& dialogs() { return *app->dialogs; }
    PendingReviewEdits& edits() { return *vellumtrove().environment().reviewEdits(); }
    /// The rating and the notes are made, and wait once the catalogue has refused them.
    void makeEdits()
    {
        edits().saveRating(coast.clip.id, 4);
        edits().saveNotes(coast.clip.id, QStringLiteral("Low tide"));
    }
    bool editsWait() { return edits().waitingEdits().size() == 2; }
    void release()
    {
        lock->execute(QStringLiteral("ROLLBACK"));
        lock.reset();
    }
    std::optional<AssetReview> stored()
    {
        AppDatabase database{home.makeCatalogueFolder()};
        return database.pool->readSync(
            [&](db::Connection& c) { return db::fetchOne<AssetReview>(c, QStringLiteral("WHERE asset_id = ?"), db::args(coast.clip.id)); });
    }
    QString lost(const char* kind) const
    {
        return QStringLiteral("Quitting without the %1 of clip %2").arg(QLatin1String(kind), coast.clip.id.toString(QUuid::WithoutBraces));
    }

    test::ScratchDataHome home;
    QTemporaryDir folders;
    test::LibraryWithClip coast;
    std::optional<AppDatabase> opened;
    std::optional<test::TestApp> app;
    std::unique_ptr<db::Connection> lock;
};

// Two edits that wait, retried every second while quitting waits: the question comes within a
// second of the request, however long each try waits on the lock, and it counts them both;
// it follows them (fewer, then none) and goes by itself once they are saved, and the
// application quits without being asked again.
TEST(VellumtroveAppQuitQuestion, ComesWithinASecondFollowsTheEditsAndGoesOnceTheyAreSaved)
{
    // Each try waits on the lock as long as the real catalogue's writer does.
    TwoWaitingEdits user(5000);
    user.makeEdits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return user.editsWait(); }, 20000));
    // A try of each is under way, and each keeps the catalogue "being written" for seconds.
    user.edits().writeNow();
    ASSERT_TRUE(user.edits().isWritingCatalogue());

    QSignalSpy ended(&user.vellumtrove(), &VellumtroveApp::quitEnded);
    QElapsedTimer asked;
    asked.start();
    user.vellumtrove().requestQuit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !user.dialogs().alerts.isEmpty(); }, 10000));
    EXPECT_LT(asked.elapsed(), 1000) << "the question came late";
    EXPECT_TRUE(user.vellumtrove().isAskingAboutWaitingEdits());
    const Dialogs::Alert alert = user.dialogs().alerts.constFirst();
    EXPECT_EQ(alert.title, QStringLiteral("Your changes aren't saved yet"));
    EXPECT_TRUE(alert.message.contains(QStringLiteral("If you quit now, 2 changes you made will be lost."))) << qPrintable(alert.message);
    ASSERT_TRUE(alert.control);
    QStringList messages{alert.control->message()};
    QObject::connect(alert.control.get(), &AlertControl::messageChanged, [&](const QString& message) { messages.append(message); });
    EXPECT_FALSE(user.vellumtrove().mainWindow().rootView().isVisible());

    user.release();
    ASSERT_TRUE(ended.count() == 1 || ended.wait(20000)) << "the application did not quit by itself";
    EXPECT_TRUE(alert.control->isClosed()) << "the question stayed";
    EXPECT_EQ(user.dialogs().alerts.size(), 1) << "asked again";
    // Never a count of changes the catalogue held already.
    for (const QString& message : std::as_const(messages))
        EXPECT_FALSE(message.contains(QStringLiteral(" 0 change"))) << qPrintable(message);
    const auto review = user.stored();
    ASSERT_TRUE(review);
    EXPECT_EQ(review->notes, QStringLiteral("Low tide"));
    EXPECT_EQ(review->rating, 4);
}

// A tag typed while the catalogue is held and a colour profile chosen wait like the rating and
// the notes: the question counts one change of each, and they are saved once the catalogue
// is free (the tag made then), or logged as lost by clip and kind when the user quits anyway.
TEST(VellumtroveAppQuitQuestion, WaitingTagsAndProfilesAreCountedSavedOrLoggedAsLost)
{
    for (const bool quitAnyway : {false, true}) {
        SCOPED_TRACE(quitAnyway ? "Quit Anyway" : "Wait, then saved");
        TwoWaitingEdits user;
        VellumtroveApp& vellumtrove = user.vellumtrove();
        const QList<QUuid> clip{user.coast.clip.id};
        user.edits().keepTagNamed(clip, QStringLiteral("Kelp"), QStringLiteral("Vellumtrove can't save changes to its catalogue right now."));
        user.edits().setColorProfile(clip, QStringLiteral("S-Log3"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return user.editsWait(); }, 10000));
        log::LogCapture logs;
        QSignalSpy ended(&vellumtrove, &VellumtroveApp::quitEnded);
        vellumtrove.requestQuit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return user.dialogs().hasOpenAlert(); }, 5000));
        const QString message = user.dialogs().alerts.constLast().message;
        EXPECT_TRUE(message.contains(QStringLiteral("If you quit now, 2 changes you made will be lost."))) << qPrintable(message);
        ASSERT_TRUE(user.dialogs().answerOpenAlert(quitAnyway ? 2 : 0));
        if (!quitAnyway)
            user.release();
        ASSERT_TRUE(ended.count() == 1 || ended.wait(10000));
        if (quitAnyway) {
            for (const char* kind : {"new tag", "colour profile"})
                EXPECT_TRUE(logs.contains(QStringLiteral("inspector"), user.lost(kind) + QStringLiteral(": the catalogue could not take them")))
                    << kind << qPrintable(logs.messages(QStringLiteral("inspector")).join(u'\n'));
            user.release();
        }
        AppDatabase database{user.home.makeCatalogueFolder()};
        const auto [linked, profile] = database.pool->readSync([&](db::Connection& c) {
            const qint64 links = c.fetchValue<qint64>(QStringLiteral("SELECT count(*) FROM asset_tag JOIN tag ON tag.id = asset_tag.tag_id "
                                                                     "WHERE asset_id = ? AND tag.canonical_key = 'kelp'"),
                                                      db::args(user.coast.clip.id))
                                     .value_or(0);
            const auto capture = db::fetchOne<AssetCapture>(c, QStringLiteral("WHERE asset_id = ?"), db::args(user.coast.clip.id));
            return std::pair{links, capture ? capture->colorProfile : std::nullopt};
        });
        EXPECT_EQ(linked, quitAnyway ? 0 : 1);
        EXPECT_EQ(profile, quitAnyway ? std::nullopt : std::optional<QString>(QStringLiteral("S-Log3")));
    }
}

// Every answer, in the question and, after Wait, in the window's note: Wait keeps the
// program waiting (and saying so) until the edits are saved; Cancel, Escape and the close
// button, and the note's Cancel or Escape go back to the window with the edits still waiting; Quit
// Anyway (in the question or the note) quits at once, logging each edit lost by clip and kind.
TEST(VellumtroveAppQuitQuestion, EveryAnswerDoesWhatItSays)
{
    enum class Then {
        savedAfterWaiting,
        backToWindow,
        quitWithoutThem
    };
    struct Case {
        const char* name;
        int answer;             // in the question
        const char* noteButton; // then, in the window's note
        Then then;
    };
    const Case cases[] = {
        {"Wait, then saved", 0, nullptr, Then::savedAfterWaiting},
        {"Cancel", 1, nullptr, Then::backToWindow},
        {"Escape or the close button", -1, nullptr, Then::backToWindow},
        {"Quit Anyway", 2, nullptr, Then::quitWithoutThem},
        {"Wait, then Quit Anyway in the window", 0, "quitAnywayButton", Then::quitWithoutThem},
        {"Wait, then Cancel in the window", 0, "cancelQuitButton", Then::backToWindow},
        {"Wait, then Escape in the window", 0, "Escape", Then::backToWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwoWaitingEdits user;
        VellumtroveApp& vellumtrove = user.vellumtrove();
        MainWindow& window = vellumtrove.mainWindow();
        user.makeEdits();
        ASSERT_TRUE(QTest::qWaitFor([&] { return user.editsWait(); }, 10000));
        log::LogCapture logs;
        QSignalSpy ended(&vellumtrove, &VellumtroveApp::quitEnded);
        vellumtrove.requestQuit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return user.dialogs().hasOpenAlert(); }, 5000));
        ASSERT_TRUE(user.dialogs().answerOpenAlert(c.answer));

        if (c.answer == 0) {
            QFrame* note = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] {
                note = window.waitingEditsNote();
                return note && note->isVisible();
            }));
            EXPECT_TRUE(vellumtrove.isWaitingForEdits());
            auto* text = note->findChild<QLabel*>(QStringLiteral("waitingEditsText"));
            ASSERT_TRUE(text);
            EXPECT_EQ(text->text(), QStringLiteral("Waiting to save 2 changes…"));
            const QLabel* finishing = window.findChild<QLabel*>(QStringLiteral("finishingLabel"));
            EXPECT_TRUE(!finishing || !finishing->isVisible()) << "one note at a time";
            QTest::qWait(1500);
            EXPECT_TRUE(ended.isEmpty()) << "quit without the edits";
            if (c.noteButton && QLatin1String(c.noteButton) == QLatin1String("Escape")) {
                // The keyboard is on Cancel, as the note opens.
                ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
                QWidget* focus = QApplication::focusWidget();
                ASSERT_TRUE(focus && note->isAncestorOf(focus));
                QTest::keyClick(focus, Qt::Key_Escape);
            } else if (c.noteButton) {
                auto* button = note->findChild<QPushButton*>(QLatin1String(c.noteButton));
                ASSERT_TRUE(button);
                EXPECT_FALSE(button->accessibleName().isEmpty());
                button->click();
            }
        }
        switch (c.then) {
        case Then::savedAfterWaiting:
            user.release();
            ASSERT_TRUE(ended.count() == 1 || ended.wait(10000));
            ASSERT_TRUE(user.stored());
            EXPECT_EQ(user.stored()->notes, QStringLiteral("Low tide"));
            EXPECT_EQ(user.stored()->rating, 4);
            break;
        case Then::backToWindow:
            ASSERT_TRUE(QTest::qWaitFor([&] { return !vellumtrove.isQuitting(); }, 5000));
            EXPECT_TRUE(window.isVisible());
            EXPECT_TRUE(window.rootView().isVisible());
            EXPECT_TRUE(window.menuBar()->isEnabled());
            for (QToolBar* toolbar : window.findChildren<QToolBar*>())
                EXPECT_TRUE(toolbar->isEnabled());
            EXPECT_TRUE(!window.waitingEditsNote() || !window.waitingEditsNote()->isVisible());
            EXPECT_TRUE(user.editsWait()) << "the edits are kept";
            EXPECT_TRUE(ended.isEmpty());
            // Asked again, it asks again.
            vellumtrove.requestQuit();
            ASSERT_TRUE(QTest::qWaitFor([&] { return user.dialogs().hasOpenAlert(); }, 5000));
            user.release();
            ASSERT_TRUE(ended.count() == 1 || ended.wait(10000)) << "the question did not go once the edits were saved";
            break;
        case Then::quitWithoutThem:
            ASSERT_TRUE(ended.count() == 1 || ended.wait(5000));
            EXPECT_TRUE(logs.contains(QStringLiteral("inspector"), user.lost("rating") + QStringLiteral(": the catalogue could not take them")))
                << qPrintable(logs.messages(QStringLiteral("inspector")).join(u'\n'));
            EXPECT_TRUE(logs.contains(QStringLiteral("inspector"), user.lost("notes") + QStringLiteral(": the catalogue could not take them")));
            user.release();
            EXPECT_FALSE(user.stored() && user.stored()->notes) << "quitting anyway wrote the notes after all";
            break;
        }
    }
}

// The Background Activity popover is a window of its own: Ctrl+Q typed in it (opened on the
// warning about the edits that wait) quits as from the main window, and the popover goes.
TEST(VellumtroveAppQuitQuestion, CtrlQQuitsFromTheActivityPopover)
{
    TwoWaitingEdits user;
    VellumtroveApp& vellumtrove = user.vellumtrove();
    user.makeEdits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return user.editsWait(); }, 10000));
    auto* activity = vellumtrove.mainWindow().findChild<ScanActivityView*>();
    ASSERT_TRUE(activity);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activity->state().waitingEdits == 2; }, 5000));
    activity->setShowingDetail(true);
    ASSERT_TRUE(activity->isShowingDetail());
    QWidget* popover = activity->detail();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    QTest::keyClick(popover, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(vellumtrove.isQuitting());
    EXPECT_FALSE(activity->isShowingDetail());
    ASSERT_TRUE(QTest::qWaitFor([&] { return user.dialogs().hasOpenAlert(); }, 5000));
    QSignalSpy ended(&vellumtrove, &VellumtroveApp::quitEnded);
    ASSERT_TRUE(user.dialogs().answerOpenAlert(2));
    ASSERT_TRUE(ended.count() == 1 || ended.wait(5000));
}

// The session ends (a termination signal) while the question is up, or while waiting after
// Wait: the question goes unanswered, the edits are tried for a few seconds, those still
// waiting are logged by clip and kind, and the application ends.
TEST(VellumtroveAppQuitQuestion, ATerminationEndsTheApplicationWithinAFewSecondsLoggingWhatWasLost)
{
    for (const bool waiting : {false, true}) {
        SCOPED_TRACE(waiting ? "after Wait" : "with the question up");
        TwoWaitingEdits user;
        VellumtroveApp& vellumtrove = user.vellumtrove();
        vellumtrove.terminationWait = std::chrono::milliseconds(1500);
        user.makeEdits();
        ASSERT_TRUE(QTest::qWaitFor([&] { return user.editsWait(); }, 10000));
        log::LogCapture logs;
        QSignalSpy ended(&vellumtrove, &VellumtroveApp::quitEnded);
        vellumtrove.requestQuit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return user.dialogs().hasOpenAlert(); }, 5000));
        if (waiting) {
            user.dialogs().answerOpenAlert(0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return vellumtrove.isWaitingForEdits(); }));
        }
        QElapsedTimer since;
        since.start();
        vellumtrove.terminate();
        ASSERT_TRUE(ended.count() == 1 || ended.wait(10000)) << "still running";
        EXPECT_GE(since.elapsed(), 1000) << "did not try to save first";
        EXPECT_FALSE(user.dialogs().hasOpenAlert()) << "the question stayed";
        EXPECT_EQ(user.dialogs().alerts.size(), 1);
        EXPECT_TRUE(logs.contains(QStringLiteral("inspector"), user.lost("rating") + QStringLiteral(": the catalogue could not take them")))
            << qPrintable(logs.messages(QStringLiteral("inspector")).join(u'\n'));
        EXPECT_TRUE(logs.contains(QStringLiteral("inspector"), user.lost("notes") + QStringLiteral(": the catalogue could not take them")));
    }
}

// Quitting without the edits that wait, by Quit Anyway or by the session's end, does not sit
// out the catalogue's busy wait: the try waiting on the lock then gives up at once, so the
// program ends without it and an edit logged as lost is never saved after all when the lock
// goes a moment later. Each lost edit is logged by clip and kind; the times are printed.
TEST(VellumtroveAppQuitQuestion, QuittingWithoutTheWaitingEditsEndsTheTryWaitingOnTheCatalogue)
{
    for (const bool terminating : {false, true}) {
        SCOPED_TRACE(terminating ? "the session ends" : "Quit Anyway");
        QElapsedTimer since;
        qint64 ended = -1;
        {
            TwoWaitingEdits user(5000); // the catalogue's own busy wait
            VellumtroveApp& vellumtrove = user.vellumtrove();
            vellumtrove.terminationWait = std::chrono::milliseconds(1500);
            user.makeEdits();
            ASSERT_TRUE(QTest::qWaitFor([&] { return user.editsWait(); }, 20000));
            log::LogCapture logs;
            QSignalSpy quitEnded(&vellumtrove, &VellumtroveApp::quitEnded);
            // Quitting tries the edits again at once: that try waits on the lock.
            vellumtrove.requestQuit();
            ASSERT_TRUE(QTest::qWaitFor([&] { return user.dialogs().hasOpenAlert(); }, 5000));
            since.start();
            if (terminating)
                vellumtrove.terminate();
            else
                ASSERT_TRUE(user.dialogs().answerOpenAlert(2));
            const auto lost = [&](const char* kind) {
                return logs.contains(QStringLiteral("inspector"), user.lost(kind) + QStringLiteral(": the catalogue could not take them"));
            };
            ASSERT_TRUE(QTest::qWaitFor([&] { return lost("rating") && lost("notes"); }, 10000))
                << qPrintable(logs.messages(QStringLiteral("inspector")).join(u'\n'));
            // The other program lets go a moment after the edits were given up.
            QTest::qWait(200);
            user.release();
            ASSERT_TRUE(quitEnded.count() == 1 || quitEnded.wait(20000)) << "still running";
            ended = since.elapsed();
            EXPECT_FALSE(user.stored() && (user.stored()->notes || user.stored()->rating)) << "an edit given up was saved after all";
        }
        std::cout << (terminating ? "Termination" : "Quit Anyway") << ": quit ended after " << ended << " ms, the program after "
                  << since.elapsed() << " ms\n";
    }
}

// A termination whose edits can be saved within its few seconds saves them.
TEST(VellumtroveAppQuitQuestion, ATerminationSavesWhatTheCatalogueTakesInTime)
{
    TwoWaitingEdits user;
    VellumtroveApp& vellumtrove = user.vellumtrove();
    vellumtrove.terminationWait = std::chrono::milliseconds(8000);
    user.makeEdits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return user.editsWait(); }, 10000));
    QSignalSpy ended(&vellumtrove, &VellumtroveApp::quitEnded);
    vellumtrove.terminate();
    QTest::qWait(500);
    user.release();
    ASSERT_TRUE(ended.count() == 1 || ended.wait(10000));
    ASSERT_TRUE(user.stored());
    EXPECT_EQ(user.stored()->notes, QStringLiteral("Low tide"));
    EXPECT_EQ(user.stored()->rating, 4);
}

} // namespace
} // namespace vt
