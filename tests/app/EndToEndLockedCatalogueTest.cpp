// The real program, driven from outside, while another program holds the catalogue's write
// lock: what the user typed meanwhile is not lost.

#include "app/EndToEndSupport.h"
#include "catalogue/RecordMappings.h"
#include "platform/db/DatabasePool.h"
#include "support-ui/CatalogueBuilder.h"
#include "support/MediaFixtures.h"
#include "support/ScratchEnvironment.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace vt {
namespace {

using EndToEnd = test::EndToEndFixture;

const QString unwritable = QStringLiteral("Vellumtrove can't save changes to its catalogue right now.");
const QString waitingLine = QStringLiteral("Not saved yet: the catalogue is busy");

/// The sqlite3 shell holding the write lock of a catalogue (BEGIN IMMEDIATE) until release().
class WriteLockHolder {
public:
    ~WriteLockHolder()
    {
        if (m_shell.state() != QProcess::NotRunning) {
            m_shell.kill();
            m_shell.waitForFinished(5000);
        }
    }
    /// True once the shell holds the lock.
    bool hold(const QString& catalogue)
    {
        m_shell.start(QStringLiteral("sqlite3"), {catalogue});
        if (!m_shell.waitForStarted(5000))
            return false;
        m_shell.write("BEGIN IMMEDIATE;\nSELECT 'holding';\n");
        return QTest::qWaitFor(
            [&] {
                m_shell.waitForReadyRead(50);
                m_printed += m_shell.readAll();
                return m_printed.contains("holding");
            },
            10000);
    }
    void release()
    {
        m_shell.write("ROLLBACK;\n.quit\n");
        m_shell.closeWriteChannel();
        m_shell.waitForFinished(5000);
    }

private:
    QProcess m_shell;
    QByteArray m_printed;
};

/// A catalogue with library "Shoot" of two stand-in clips, scanned by nobody at start-up:
/// the tests are about the notes, not about the files.
struct TwoClips {
    TwoClips()
    {
        test::CatalogueBuilder catalogue(AppDatabase{home.makeCatalogueFolder()}, folders.path());
        shoot = catalogue.addLibrary(QStringLiteral("Shoot"));
        for (const QString& name : {QStringLiteral("harbour.mov"), QStringLiteral("market.mov")}) {
            test::CatalogueBuilder::Clip clip;
            clip.relativePath = name;
            clip.addedSeconds = int(clips.size());
            clips.append(catalogue.addClip(shoot, clip));
        }
        catalogue.turnOffAutoSync();
        test::markTourSeen(config.path());
    }

    QString catalogueFile() { return home.makeCatalogueFolder() + QLatin1Char('/') + QLatin1String(AppDatabase::fileName); }
    std::optional<QString> storedNotes(const Asset& clip)
    {
        AppDatabase database{home.makeCatalogueFolder()};
        return database.pool->readSync([&](db::Connection& c) -> std::optional<QString> {
            const auto review = db::fetchOne<AssetReview>(c, QStringLiteral("WHERE asset_id = ?"), db::args(clip.id));
            return review ? review->notes : std::nullopt;
        });
    }
    std::optional<qint64> storedRating(const Asset& clip)
    {
        AppDatabase database{home.makeCatalogueFolder()};
        return database.pool->readSync([&](db::Connection& c) -> std::optional<qint64> {
            const auto review = db::fetchOne<AssetReview>(c, QStringLiteral("WHERE asset_id = ?"), db::args(clip.id));
            return review ? review->rating : std::nullopt;
        });
    }
    QList<AssetMarker> storedMarkers(const Asset& clip)
    {
        AppDatabase database{home.makeCatalogueFolder()};
        return database.pool->readSync([&](db::Connection& c) { return LibraryRepository::markers(c, clip.id); });
    }
    std::optional<QString> sidecarNotes(const Asset& clip) const
    {
        return test::sidecarNotes(shoot.rootPathHint + QLatin1Char('/') + clip.relativePath);
    }

    test::ScratchDataHome home;
    QTemporaryDir folders, config;
    Library shoot;
    QList<Asset> clips;
};

/// No line of the window says an edit is not saved.
bool nothingSaysUnsaved(test::AccessibilityBus& accessibility)
{
    for (const test::AccessibleNode& node : accessibility.showing())
        if (node.name == unwritable || node.name == waitingLine)
            return false;
    return true;
}

bool haveSqliteShell()
{
    return !QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty();
}

// Another clip selected while the note could not be saved, and the lock held on: the note is
// saved once the lock ends, with the other clip still selected.
TEST_F(EndToEnd, ANoteTypedWhileAnotherProgramHoldsTheCatalogueIsSavedAfterAnotherClipIsSelected)
{
    if (!haveSqliteShell())
        GTEST_SKIP() << "the sqlite3 shell is not installed: the test holds the catalogue's lock with it";
    TwoClips user;
    Run run;
    ASSERT_NO_FATAL_FAILURE(start(run, {.dataHome = user.home.path(), .configHome = user.config.path(), .accessible = true}));
    ASSERT_TRUE(selectClip(QStringLiteral("Shoot"), QStringLiteral("harbour.mov"))) << printed(run);
    const auto notes = findAccessible(QStringLiteral("text"), QRegularExpression(QStringLiteral("Notes")));
    ASSERT_TRUE(notes) << "no notes editor in the inspector";
    WriteLockHolder lock;
    ASSERT_TRUE(lock.hold(user.catalogueFile())) << "the sqlite3 shell did not take the lock";
    click(*notes);
    typeText(run.window, QStringLiteral("Fog lifts at 6:40"));
    // The save waits for the lock as long as the catalogue's writer does, then fails.
    ASSERT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QRegularExpression::escape(waitingLine)), 30000))
        << "the inspector does not say the note was not saved\n"
        << test::describeTree(accessibility.showing()).toStdString();
    screenshot(QStringLiteral("note-not-saved"));
    const Asset& harbour = user.clips[0];

    ASSERT_TRUE(selectClip(QStringLiteral("Shoot"), QStringLiteral("market.mov")));
    screenshot(QStringLiteral("other-clip-selected"));
    // The lock outlasts what the catalogue's writer waits for it (5 s): a save started as the
    // other clip is selected fails too.
    QTest::qWait(8000);
    lock.release();
    EXPECT_TRUE(test::waitUntil([&] { return user.storedNotes(harbour) == QStringLiteral("Fog lifts at 6:40"); }, 60000, 500))
        << "the note never reached the catalogue: " << printed(run);
    EXPECT_TRUE(test::waitUntil([&] { return user.sidecarNotes(harbour) == QStringLiteral("Fog lifts at 6:40"); }, 10000));
    EXPECT_EQ(user.storedNotes(user.clips[1]), std::nullopt);

    // Back on the clip, the inspector shows the saved note, and no line about saving.
    ASSERT_TRUE(selectClip(QStringLiteral("Shoot"), QStringLiteral("harbour.mov")));
    EXPECT_TRUE(test::waitUntil([&] { return nothingSaysUnsaved(accessibility); }, 10000));
    screenshot(QStringLiteral("note-saved"));
    ASSERT_NO_FATAL_FAILURE(quit(run));
}

// Ctrl+Q while the note could not be saved: the program says so and offers to wait; waited
// for, it saves the note once the lock ends, and only then ends.
TEST_F(EndToEnd, QuittingWithANoteTheLockedCatalogueCouldNotTakeOffersToWaitAndWaitedForSavesIt)
{
    if (!haveSqliteShell())
        GTEST_SKIP() << "the sqlite3 shell is not installed: the test holds the catalogue's lock with it";
    TwoClips user;
    Run run;
    Launch launch{.dataHome = user.home.path(), .configHome = user.config.path(), .accessible = true};
    launch.loggingRules = QStringLiteral("com.vellumtrove.Vellumtrove.app.info=true");
    ASSERT_NO_FATAL_FAILURE(start(run, launch));
    ASSERT_TRUE(selectClip(QStringLiteral("Shoot"), QStringLiteral("harbour.mov"))) << printed(run);
    const auto notes = findAccessible(QStringLiteral("text"), QRegularExpression(QStringLiteral("Notes")));
    ASSERT_TRUE(notes) << "no notes editor in the inspector";
    WriteLockHolder lock;
    ASSERT_TRUE(lock.hold(user.catalogueFile())) << "the sqlite3 shell did not take the lock";
    click(*notes);
    typeText(run.window, QStringLiteral("Fog lifts at 6:40"));
    // The save waits for the lock as long as the catalogue's writer does, then fails.
    ASSERT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QRegularExpression::escape(waitingLine)), 30000))
        << "the inspector does not say the note was not saved\n"
        << test::describeTree(accessibility.showing()).toStdString();
    screenshot(QStringLiteral("note-not-saved"));
    const Asset& harbour = user.clips[0];

    keys(run.window, {QStringLiteral("ctrl+q")});
    const auto title =
        findAccessible(QStringLiteral("label"), QRegularExpression(QRegularExpression::escape(QStringLiteral("Your changes aren't saved yet"))), 30000);
    ASSERT_TRUE(title) << "quitting did not say the note is not saved\n"
                       << test::describeTree(accessibility.showing()).toStdString() << printed(run);
    const auto wait = findAccessible(QStringLiteral("push button"), QRegularExpression(QStringLiteral("Wait")));
    ASSERT_TRUE(wait) << "no way to wait";
    EXPECT_TRUE(findAccessible(QStringLiteral("push button"), QRegularExpression(QStringLiteral("Quit Anyway")), 2000));
    EXPECT_TRUE(findAccessible(QStringLiteral("push button"), QRegularExpression(QStringLiteral("Cancel")), 2000));
    screenshot(QStringLiteral("quit-asks"));
    click(*wait);

    // The program waits while the lock is held.
    QTest::qWait(3000);
    EXPECT_EQ(run.app.state(), QProcess::Running) << "the program ended without the note";
    screenshot(QStringLiteral("waiting"));
    lock.release();
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(run, 30000));
    EXPECT_EQ(user.storedNotes(harbour), QStringLiteral("Fog lifts at 6:40"));
    EXPECT_EQ(user.sidecarNotes(harbour), QStringLiteral("Fog lifts at 6:40"));
}

const QString questionTitle = QStringLiteral("Your changes aren't saved yet");

class EndToEndWaitingEdits : public EndToEnd {
protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        if (!haveSqliteShell())
            GTEST_SKIP() << "the sqlite3 shell is not installed: the test holds the catalogue's lock with it";
    }
    /// Starts the program over `user`'s catalogue and makes two edits wait for the lock.
    void startWithTwoWaitingEdits(Run& run, TwoClips& user, WriteLockHolder& lock)
    {
        Launch launch{.dataHome = user.home.path(), .configHome = user.config.path(), .accessible = true};
        launch.loggingRules = QStringLiteral("com.vellumtrove.Vellumtrove.app.info=true");
        ASSERT_NO_FATAL_FAILURE(start(run, launch));
        ASSERT_TRUE(selectClip(QStringLiteral("Shoot"), QStringLiteral("harbour.mov"))) << printed(run);
        const auto notes = findAccessible(QStringLiteral("text"), QRegularExpression(QStringLiteral("Notes")));
        ASSERT_TRUE(notes) << "no notes editor in the inspector";
        const auto stars = inspectorStars(run.window);
        ASSERT_TRUE(stars) << "no stars in the inspector";
        ASSERT_TRUE(lock.hold(user.catalogueFile())) << "the sqlite3 shell did not take the lock";
        clickStar(*stars, 3);
        click(*notes);
        typeText(run.window, QStringLiteral("Fog lifts at 6:40"));
        // Each save waits for the lock as long as the catalogue's writer does, then fails, and waits.
        ASSERT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QRegularExpression::escape(waitingLine)), 30000))
            << "the inspector does not say the edits wait\n"
            << test::describeTree(accessibility.showing()).toStdString();
        QTest::qWait(6000); // both have failed once, and are tried again
    }
    /// Ends the lock: the program, told to wait, saves both edits and ends by itself.
    void expectBothSavedOnceTheLockEnds(Run& run, TwoClips& user, WriteLockHolder& lock)
    {
        lock.release();
        ASSERT_NO_FATAL_FAILURE(expectCleanEnd(run, 30000));
        EXPECT_EQ(user.storedNotes(user.clips[0]), QStringLiteral("Fog lifts at 6:40"));
        EXPECT_EQ(user.storedRating(user.clips[0]), 3);
    }
    /// Ctrl+Q, and the question's window once it shows, within `withinMs`.
    QString askToQuit(Run& run, int withinMs)
    {
        QElapsedTimer asked;
        asked.start();
        keys(run.window, {QStringLiteral("ctrl+q")}, 0);
        // The window system may show the application's name after the title.
        const QString question = findWindowMatching(QStringLiteral("^Your changes aren.t saved yet"), 15000);
        EXPECT_FALSE(question.isEmpty()) << "no question\n"
                                         << printed(run);
        EXPECT_LT(asked.elapsed(), withinMs) << "the question came late";
        return question;
    }
};

// The crash: a rating and a note wait for the locked catalogue, then Ctrl+Q. The question comes
// at once, counting both; waited for, the program says what it waits for, saves both once the
// lock ends, and ends by itself.
TEST_F(EndToEndWaitingEdits, TwoEditsWaitingThenCtrlQAsksAtOnceAndWaitingSavesBoth)
{
    TwoClips user;
    Run run;
    WriteLockHolder lock;
    ASSERT_NO_FATAL_FAILURE(startWithTwoWaitingEdits(run, user, lock));
    screenshot(QStringLiteral("two-edits-wait"));
    // Within a second in the program; the accessibility bus and xdotool add their own time.
    const QString question = askToQuit(run, 3000);
    ASSERT_FALSE(question.isEmpty());
    EXPECT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QStringLiteral(".*If you quit now, 2 changes you made will be lost.*")), 10000))
        << test::describeTree(accessibility.showing()).toStdString();
    screenshot(QStringLiteral("question"));
    QTest::qWait(2000);
    ASSERT_EQ(run.app.state(), QProcess::Running) << "the program ended\n"
                                                  << printed(run);
    const auto wait = findAccessible(QStringLiteral("push button"), QRegularExpression(QStringLiteral("Wait")));
    ASSERT_TRUE(wait);
    click(*wait);
    EXPECT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QStringLiteral("Waiting to save 2 changes…")), 10000))
        << test::describeTree(accessibility.showing()).toStdString();
    EXPECT_TRUE(findAccessible(QStringLiteral("push button"), QRegularExpression(QStringLiteral("Quit Anyway")), 5000));
    screenshot(QStringLiteral("waiting"));
    EXPECT_EQ(run.app.state(), QProcess::Running);
    ASSERT_NO_FATAL_FAILURE(expectBothSavedOnceTheLockEnds(run, user, lock));
}

// Escape, and the question's close button (under a window manager that draws one): back to
// the window, whose clip shows again, with both edits kept; once the lock ends, quitting saves them.
TEST_F(EndToEndWaitingEdits, EscapeAndTheCloseButtonInTheQuestionGoBackToTheWindow)
{
    test::WindowManager manager;
    ASSERT_TRUE(manager.start(display.name())) << "openbox did not start (scripts/setup.sh installs it)";
    TwoClips user;
    Run run;
    WriteLockHolder lock;
    ASSERT_NO_FATAL_FAILURE(startWithTwoWaitingEdits(run, user, lock));
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "the close button");
        const QString question = askToQuit(run, 4000);
        ASSERT_FALSE(question.isEmpty());
        screenshot(escape ? QStringLiteral("question-before-escape") : QStringLiteral("question-before-close"));
        if (escape) {
            keys(question, {QStringLiteral("Escape")});
        } else {
            // The close button: the right-hand end of the frame's title bar.
            std::optional<QRect> frame;
            ASSERT_TRUE(test::waitUntil([&] { return (frame = manager.frameGeometry(question)).has_value(); }, 5000));
            ASSERT_EQ(xdotool({QStringLiteral("mousemove"), QString::number(frame->right() - 10), QString::number(frame->top() + 10),
                               QStringLiteral("click"), QStringLiteral("1")})
                          .exitCode,
                      0);
        }
        ASSERT_TRUE(test::waitUntil(
            [&] {
                for (const test::AccessibleNode& node : accessibility.showing())
                    if (node.name == questionTitle)
                        return false;
                return true;
            },
            10000))
            << "the question stayed";
        // The window is back: its clip's notes show, and the program runs on.
        EXPECT_TRUE(findAccessible(QStringLiteral("text"), QRegularExpression(QStringLiteral("Notes")), 10000))
            << test::describeTree(accessibility.showing()).toStdString();
        screenshot(escape ? QStringLiteral("back-after-escape") : QStringLiteral("back-after-close"));
        QTest::qWait(1000);
        ASSERT_EQ(run.app.state(), QProcess::Running) << "the program quit\n"
                                                      << printed(run);
    }
    EXPECT_EQ(user.storedNotes(user.clips[0]), std::nullopt);
    lock.release();
    ASSERT_NO_FATAL_FAILURE(quit(run));
    EXPECT_EQ(user.storedNotes(user.clips[0]), QStringLiteral("Fog lifts at 6:40"));
    EXPECT_EQ(user.storedRating(user.clips[0]), 3);
}

// Ctrl+Q typed in the help window while edits wait asks the same question as from the main
// window; waited for, the edits are saved once the lock ends and the program ends by itself.
TEST_F(EndToEndWaitingEdits, CtrlQInTheHelpWindowAsksAboutTheWaitingEdits)
{
    TwoClips user;
    Run run;
    WriteLockHolder lock;
    ASSERT_NO_FATAL_FAILURE(startWithTwoWaitingEdits(run, user, lock));
    keys(run.window, {QStringLiteral("ctrl+question")});
    const QString help = findWindow(QStringLiteral("Vellumtrove Help"));
    ASSERT_FALSE(help.isEmpty()) << "no help window after Ctrl+?\n"
                                 << printed(run);
    keys(help, {QStringLiteral("ctrl+q")}, 0);
    ASSERT_FALSE(findWindowMatching(QStringLiteral("^Your changes aren.t saved yet"), 15000).isEmpty())
        << "Ctrl+Q in the help window did not ask\n"
        << printed(run);
    screenshot(QStringLiteral("question-from-help"));
    const auto wait = findAccessible(QStringLiteral("push button"), QRegularExpression(QStringLiteral("Wait")));
    ASSERT_TRUE(wait);
    click(*wait);
    QTest::qWait(1000);
    EXPECT_EQ(run.app.state(), QProcess::Running) << "the program ended without the edits";
    ASSERT_NO_FATAL_FAILURE(expectBothSavedOnceTheLockEnds(run, user, lock));
}

// A logout or shutdown while the question is up: the program tries for a few seconds, logs
// each edit it could not save by clip and kind, and ends; Quit Anyway ends it at once, logging
// the same. Neither sits out the catalogue's busy wait of a try still waiting on the lock, and
// no edit given up is saved after all once the lock goes. The times are printed.
TEST_F(EndToEndWaitingEdits, SigtermOrQuitAnywayWhileTheQuestionIsUpEndsTheProgramAndLogsWhatWasLost)
{
    for (const bool sigterm : {true, false}) {
        SCOPED_TRACE(sigterm ? "SIGTERM" : "Quit Anyway");
        TwoClips user;
        Run run;
        WriteLockHolder lock;
        ASSERT_NO_FATAL_FAILURE(startWithTwoWaitingEdits(run, user, lock));
        ASSERT_FALSE(askToQuit(run, 4000).isEmpty());
        QElapsedTimer since;
        if (sigterm) {
            since.start();
            run.app.terminate(); // SIGTERM
        } else {
            const auto quitAnyway = findAccessible(QStringLiteral("push button"), QRegularExpression(QStringLiteral("Quit Anyway")), 5000);
            ASSERT_TRUE(quitAnyway) << test::describeTree(accessibility.showing()).toStdString();
            since.start();
            click(*quitAnyway);
        }
        ASSERT_NO_FATAL_FAILURE(expectCleanEnd(run, 30000));
        std::cout << (sigterm ? "SIGTERM" : "Quit Anyway") << " with two edits waiting: the program ended after " << since.elapsed()
                  << " ms\n";
        const QString clip = user.clips[0].id.toString(QUuid::WithoutBraces);
        EXPECT_TRUE(run.log.contains(QStringLiteral("Quitting without the rating of clip ") + clip)) << run.log.toStdString();
        EXPECT_TRUE(run.log.contains(QStringLiteral("Quitting without the notes of clip ") + clip)) << run.log.toStdString();
        lock.release();
        EXPECT_EQ(user.storedNotes(user.clips[0]), std::nullopt);
    }
}

// A star, then a marker set from the playing preview, while another program holds the
// catalogue: both wait, both are counted by the quit question, and both are saved once the
// hold ends; then nothing says a change is not saved.
TEST_F(EndToEndWaitingEdits, AStarThenAMarkerWhileTheCatalogueIsHeldAreBothSavedAfterTheHold)
{
    if (!test::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed: the test makes a real clip with it";
    test::ScratchDataHome home;
    QTemporaryDir folders, config;
    {
        // The start-up scan finds the clip and reads it.
        AppDatabase database{home.makeCatalogueFolder()};
        test::CatalogueBuilder catalogue(database, folders.path());
        catalogue.addLibrary(QStringLiteral("Shoot"));
    }
    ASSERT_FALSE(test::makeClip(folders.filePath(QStringLiteral("Shoot")), QStringLiteral("city.mp4"),
                                test::testPicture(320, 180, QStringLiteral("25"), 20.0) + test::h264())
                     .isEmpty());
    test::markTourSeen(config.path());
    const QString catalogueFile = home.makeCatalogueFolder() + QLatin1Char('/') + QLatin1String(AppDatabase::fileName);
    const auto read = [&](auto query) {
        AppDatabase database{home.makeCatalogueFolder()};
        return database.pool->readSync(query);
    };
    const auto literally = [](const QString& text) { return QRegularExpression(QRegularExpression::escape(text)); };

    Run run;
    const PlaybackUnderSanitizers playback;
    ASSERT_NO_FATAL_FAILURE(start(run, {.dataHome = home.path(), .configHome = config.path(), .accessible = true}));
    ASSERT_TRUE(test::waitUntil([&] { return read([](db::Connection& c) { return db::fetchCount<AssetMedia>(c); }) == 1; }, 60000))
        << printed(run);
    ASSERT_TRUE(selectClip(QStringLiteral("Shoot"), QStringLiteral("city.mp4")));
    const auto stars = inspectorStars(run.window);
    ASSERT_TRUE(stars) << "no stars in the inspector";
    const auto play = findAccessible(QStringLiteral("push button"), literally(QStringLiteral("Play")));
    ASSERT_TRUE(play);
    const std::optional<Asset> city =
        read([](db::Connection& c) { return db::fetchOne<Asset>(c, QStringLiteral("WHERE filename = ?"), db::args(QStringLiteral("city.mp4"))); });
    ASSERT_TRUE(city);

    WriteLockHolder lock;
    ASSERT_TRUE(lock.hold(catalogueFile)) << "the sqlite3 shell did not take the lock";
    clickStar(*stars, 3);
    ASSERT_TRUE(findAccessible(QStringLiteral("label"), literally(waitingLine), 30000))
        << "the inspector does not say the rating waits\n"
        << test::describeTree(accessibility.showing()).toStdString();
    click(*play);
    ASSERT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QStringLiteral("Elapsed time 0:0[1-9]")), 30000))
        << "the clip did not play: " << printed(run);
    const auto mark = findAccessible(QStringLiteral("push button"), literally(QStringLiteral("Mark this moment")));
    ASSERT_TRUE(mark) << test::describeTree(accessibility.showing()).toStdString();
    click(*mark);
    // The marker is listed while it waits, with the rating.
    ASSERT_TRUE(findAccessible(QStringLiteral("push button"), literally(QStringLiteral("Remove this marker")), 30000))
        << "the marker that waits is not listed\n"
        << test::describeTree(accessibility.showing()).toStdString();
    QTest::qWait(6000); // its first try has failed
    screenshot(QStringLiteral("star-and-marker-wait"));

    // The question counts both; Escape goes back to the window.
    keys(run.window, {QStringLiteral("ctrl+q")}, 0);
    const QString question = findWindowMatching(QStringLiteral("^Your changes aren.t saved yet"), 15000);
    ASSERT_FALSE(question.isEmpty()) << printed(run);
    EXPECT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QStringLiteral(".*If you quit now, 2 changes you made will be lost.*")), 10000))
        << test::describeTree(accessibility.showing()).toStdString();
    screenshot(QStringLiteral("question-counts-both"));
    keys(question, {QStringLiteral("Escape")});
    ASSERT_TRUE(waitForWindowToClose(QStringLiteral("Your changes aren't saved yet"), 10000));
    EXPECT_TRUE(read([&](db::Connection& c) { return LibraryRepository::markers(c, city->id); }).isEmpty());

    lock.release();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const auto review = read([&](db::Connection& c) {
                return db::fetchOne<AssetReview>(c, QStringLiteral("WHERE asset_id = ?"), db::args(city->id));
            });
            return review && review->rating == 3 && read([&](db::Connection& c) { return LibraryRepository::markers(c, city->id); }).size() == 1;
        },
        30000))
        << "the rating or the marker never reached the catalogue: " << printed(run);
    EXPECT_TRUE(test::waitUntil([&] { return nothingSaysUnsaved(accessibility); }, 10000))
        << test::describeTree(accessibility.showing()).toStdString();
    screenshot(QStringLiteral("both-saved"));
    ASSERT_NO_FATAL_FAILURE(quit(run));
}

// A marker removed while another program holds the catalogue is shown as removed at once,
// while it waits, and is gone from the catalogue once the hold ends.
TEST_F(EndToEndWaitingEdits, AMarkerRemovedWhileTheCatalogueIsHeldShowsAsRemovedAndIsRemovedAfterTheHold)
{
    TwoClips user;
    const Asset& harbour = user.clips[0];
    {
        AppDatabase database{user.home.makeCatalogueFolder()};
        const AssetMarker marker{QUuid::createUuid(), harbour.id, 4.0, QStringLiteral("highlight"), std::nullopt, test::CatalogueBuilder::at(0)};
        database.pool->writeSync([&](db::Connection& c) { LibraryRepository::insertMarker(c, marker); });
    }
    Run run;
    ASSERT_NO_FATAL_FAILURE(start(run, {.dataHome = user.home.path(), .configHome = user.config.path(), .accessible = true}));
    ASSERT_TRUE(selectClip(QStringLiteral("Shoot"), QStringLiteral("harbour.mov"))) << printed(run);
    const auto remove =
        findAccessible(QStringLiteral("push button"), QRegularExpression(QRegularExpression::escape(QStringLiteral("Remove this marker"))));
    ASSERT_TRUE(remove) << test::describeTree(accessibility.showing()).toStdString();
    WriteLockHolder lock;
    ASSERT_TRUE(lock.hold(user.catalogueFile())) << "the sqlite3 shell did not take the lock";
    click(*remove);
    ASSERT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QRegularExpression::escape(waitingLine)), 30000))
        << "the inspector does not say the removal waits\n"
        << test::describeTree(accessibility.showing()).toStdString();
    EXPECT_FALSE(findAccessible(QStringLiteral("push button"), QRegularExpression(QRegularExpression::escape(QStringLiteral("Remove this marker"))), 0))
        << "the marker whose removal waits is still listed\n"
        << test::describeTree(accessibility.showing()).toStdString();
    screenshot(QStringLiteral("removal-waits"));
    EXPECT_EQ(user.storedMarkers(harbour).size(), 1);

    lock.release();
    EXPECT_TRUE(test::waitUntil([&] { return user.storedMarkers(harbour).isEmpty(); }, 30000)) << printed(run);
    EXPECT_TRUE(test::waitUntil([&] { return nothingSaysUnsaved(accessibility); }, 10000))
        << test::describeTree(accessibility.showing()).toStdString();
    EXPECT_FALSE(findAccessible(QStringLiteral("push button"), QRegularExpression(QRegularExpression::escape(QStringLiteral("Remove this marker"))), 0));
    screenshot(QStringLiteral("removal-saved"));
    ASSERT_NO_FATAL_FAILURE(quit(run));
}

// A tag typed while the catalogue is held (a name that is no tag yet): its chip shows at once
// with "Not saved yet" (said by the tag editor alone) and no failure line; once the hold ends the tag is made and applied,
// and nothing says the change is unsaved.
TEST_F(EndToEndWaitingEdits, ANewTagTypedWhileTheCatalogueIsHeldShowsAsWaitingAndIsSavedAfterTheHold)
{
    TwoClips user;
    const Asset& harbour = user.clips[0];
    const auto kelpLinks = [&] {
        AppDatabase database{user.home.makeCatalogueFolder()};
        return database.pool->readSync([&](db::Connection& c) {
            return c
                .fetchValue<qint64>(QStringLiteral("SELECT count(*) FROM asset_tag JOIN tag ON tag.id = asset_tag.tag_id "
                                                   "WHERE asset_tag.asset_id = ? AND tag.canonical_key = 'kelp'"),
                                    db::args(harbour.id))
                .value_or(0);
        });
    };
    Run run;
    ASSERT_NO_FATAL_FAILURE(start(run, {.dataHome = user.home.path(), .configHome = user.config.path(), .accessible = true}));
    ASSERT_TRUE(selectClip(QStringLiteral("Shoot"), QStringLiteral("harbour.mov"))) << printed(run);
    const auto entry = findAccessible(QStringLiteral("text"), QRegularExpression(QStringLiteral("Add tag")));
    ASSERT_TRUE(entry) << "the inspector has no tag entry";
    WriteLockHolder lock;
    ASSERT_TRUE(lock.hold(user.catalogueFile())) << "the sqlite3 shell did not take the lock";
    click(*entry);
    typeText(run.window, QStringLiteral("Kelp"));
    keys(run.window, {QStringLiteral("Return")});
    ASSERT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QRegularExpression::escape(waitingLine)), 30000))
        << "the tag editor does not say the tag waits\n"
        << test::describeTree(accessibility.showing()).toStdString();
    EXPECT_TRUE(findAccessible(QStringLiteral("filler"), QRegularExpression(QStringLiteral("^Kelp$")), 5000))
        << "the waiting tag has no chip\n"
        << test::describeTree(accessibility.showing()).toStdString();
    const QList<test::AccessibleNode> shown = accessibility.showing();
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const test::AccessibleNode& node) { return node.name == waitingLine; }), 1)
        << "said by the tag editor alone";
    EXPECT_FALSE(findAccessible(QStringLiteral("label"), QRegularExpression(QRegularExpression::escape(unwritable)), 0))
        << "a failure line stands beside the waiting tag";
    screenshot(QStringLiteral("tag-waits"));
    EXPECT_EQ(kelpLinks(), 0);

    lock.release();
    EXPECT_TRUE(test::waitUntil([&] { return kelpLinks() == 1; }, 30000)) << printed(run);
    EXPECT_TRUE(test::waitUntil([&] { return nothingSaysUnsaved(accessibility); }, 10000))
        << test::describeTree(accessibility.showing()).toStdString();
    EXPECT_TRUE(findAccessible(QStringLiteral("filler"), QRegularExpression(QStringLiteral("^Kelp$")), 5000));
    screenshot(QStringLiteral("tag-saved"));
    ASSERT_NO_FATAL_FAILURE(quit(run));
}

} // namespace
} // namespace vt
