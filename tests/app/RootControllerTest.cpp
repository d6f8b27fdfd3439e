/*
 * Tests two commands of the RootController: exporting the catalogue to a JSON file and re-reading
 * the metadata of its libraries. FakeDialogs takes the user's part, so a test queues the answers
 * first, runs the command, and then reads which alerts, save requests, revealed files and beeps
 * were recorded. Commands are mostly run to their end with blockingWait(); one test starts an
 * export and drops the controller at once. The table tests share one controller across their
 * cases, so the records are cleared and running scans awaited between rounds.
 */
#include "app/RootController.h"

#include "AppTestSupport.h"
#include "app/AppEnvironment.h"
#include "catalogue/ReadOnlyFolder.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/ScanCoordinator.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/UiCatalogueFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vt {
namespace {

class RootControllerTest : public test::UiCatalogueFixture {
protected:
    RootControllerTest()
        : environment(test::environmentOver(database))
    {
    }
    // Waits for the libraries a test has put into the list; tests that start no re-read leave it
    // empty and pass straight through.
    ~RootControllerTest() override
    {
        // Re-reads the flows started end before the catalogue goes.
        for (const Library& library : libraries)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !environment->scanCoordinator()->isRunning(library.id); }, 10000));
    }

    std::unique_ptr<RootController> makeController()
    {
        RootController::Options options;
        // Reads the fixture's field when called, so a test changes the selection by assigning it,
        // without a new controller.
        options.selection = [this] { return selection; };
        // A fixed clock makes the file name proposed for the export predictable. So late in the
        // evening, a shift of two minutes forward would already put the next day into the name.
        options.now = [] { return QDateTime(QDate(2026, 3, 9), QTime(23, 58, 10)); };
        return std::make_unique<RootController>(*environment, dialogs, std::move(options));
    }

    // Declared first and so destroyed last of these members, after the dialogs.
    std::unique_ptr<AppEnvironment> environment;
    test::FakeDialogs dialogs;
    LibrarySelection selection;
    QList<Library> libraries;
};

// The export: the chosen file holds the whole catalogue and is shown in the file manager;
// a cancelled panel writes nothing; a place that takes no file is told with its path.
TEST_F(RootControllerTest, TheExportWritesWhereTheUserChoosesOrSaysWhyNot)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Küste"));
    catalogue.addClip(coast, QStringLiteral("Möwe.mov"));
    const QString locked = QDir(folders.path()).filePath(QStringLiteral("gesperrt"));
    QDir().mkpath(locked);
    struct Case {
        const char* name;
        // No value means that the user cancelled the save panel.
        std::optional<QString> answer;
        bool lock;
        bool written;
        int beeps;
    };
    const Case cases[] = {
        {"written", QDir(folders.path()).filePath(QStringLiteral("Sicherung – März.json")), false, true, 0},
        {"cancelled", std::nullopt, false, false, 0},
        {"read-only folder", QDir(locked).filePath(QStringLiteral("backup.json")), true, false, 1},
    };
    auto controller = makeController();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        dialogs.alerts.clear();
        dialogs.revealed.clear();
        dialogs.saveRequests.clear();
        dialogs.beeps = 0;
        // Has to be queued before the export runs, since the panel takes its answer from here.
        dialogs.saveAnswers.push_back(test.answer);
        // Lives for one round of the loop, so the lock does not reach into the next case.
        std::optional<test::ReadOnlyFolder> readOnly;
        if (test.lock) {
            readOnly.emplace(locked);
            // If the lock didn't take hold, the write could succeed and the case would no longer
            // test a failure.
            ASSERT_TRUE(readOnly->active());
        }
        log::LogCapture logs;
        blockingWait(controller->exportCatalog());

        ASSERT_EQ(dialogs.saveRequests.size(), 1);
        EXPECT_EQ(dialogs.saveRequests[0].title, QStringLiteral("Export Catalog"));
        EXPECT_EQ(dialogs.saveRequests[0].proposedName, QStringLiteral("Vellumtrove Backup 2026-03-09.json"));
        EXPECT_EQ(dialogs.beeps, test.beeps);
        if (test.written) {
            EXPECT_EQ(dialogs.revealed, QStringList{*test.answer});
            QFile file(*test.answer);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
            // Matches the one library and one clip added at the top of the test.
            EXPECT_EQ(document.value(QStringLiteral("libraries")).toArray().size(), 1);
            EXPECT_EQ(document.value(QStringLiteral("clips")).toArray().size(), 1);
            EXPECT_TRUE(dialogs.alerts.isEmpty());
            continue;
        }
        EXPECT_TRUE(dialogs.revealed.isEmpty());
        if (test.answer) {
            // A failed export must not leave a partial file behind.
            EXPECT_FALSE(QFileInfo::exists(*test.answer));
            ASSERT_EQ(dialogs.alerts.size(), 1);
            EXPECT_EQ(dialogs.alerts[0].title, QStringLiteral("The catalogue couldn't be exported"));
            // Compares the beginning up to the path and leaves open what follows it.
            EXPECT_TRUE(dialogs.alerts[0].message.startsWith(QStringLiteral("Vellumtrove couldn't write the backup to:\n") + *test.answer));
        } else {
            EXPECT_TRUE(dialogs.alerts.isEmpty());
        }
    }
}

// An export started from the menu ends even when the window goes meanwhile.
TEST_F(RootControllerTest, AStartedExportOutlivesTheController)
{
    catalogue.addLibrary(QStringLiteral("Coast"));
    const QString target = QDir(folders.path()).filePath(QStringLiteral("out.json"));
    dialogs.saveAnswers.push_back(target);
    auto controller = makeController();
    controller->startExport();
    // startExport() returns without waiting, so the controller goes while the export may still be
    // under way.
    controller.reset();
    // Waiting runs the event loop, which lets the export go on. The revealed file is the sign that
    // it got to its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.revealed == QStringList{target}; }, 10000));
    EXPECT_TRUE(QFileInfo(target).isFile());
}

// The re-read covers the shown library, else every library, without the disconnected
// ones; it asks first and reads only on confirmation, or says why there is nothing to read.
TEST_F(RootControllerTest, TheReReadCoversTheShownLibrariesThatAreConnected)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Küste"));
    const Library forest = catalogue.addLibrary(QStringLiteral("Wald"));
    const Library drive = catalogue.addLibrary(QStringLiteral("Platte"));
    libraries = {coast, forest, drive};
    // Taking the folder away is what makes this library count as disconnected. The refresh that
    // follows is needed for the environment to notice it.
    QDir(folders.path() + QStringLiteral("/Platte")).removeRecursively();
    blockingWait(environment->availability()->refresh());

    struct Case {
        const char* name;
        LibrarySelection selection;
        // Index of the button the fake alert presses: 0 confirms and 1 cancels.
        int answer;
        QString title;
        QList<QUuid> reread;
        int offline;
    };
    // The invisible characters around the library's name are Unicode isolates, which keep its
    // writing direction from disturbing the sentence; the title must contain them. With all
    // libraries shown, two of the three are read and the missing drive counts as one offline. An
    // id that no library has also counts as one.
    const Case cases[] = {
        {"the shown library, cancelled", LibrarySelection::library(coast.id), 1, QStringLiteral("Re-read metadata for “\u2068Küste\u2069”?"), {}, 0},
        {"all, confirmed", LibrarySelection::all(), 0, QStringLiteral("Re-read metadata for 2 libraries?"), {coast.id, forest.id}, 1},
        {"a disconnected library", LibrarySelection::library(drive.id), 0, QStringLiteral("Vellumtrove can't re-read metadata right now"), {}, 1},
        {"a library that is gone", LibrarySelection::library(QUuid::createUuid()), 0, QStringLiteral("Vellumtrove can't re-read metadata right now"), {}, 1},
    };
    auto controller = makeController();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Scans from the round before must have ended, or they would look as if this round had
        // started them: the second case starts two, and the third expects none.
        for (const Library& library : std::as_const(libraries))
            ASSERT_TRUE(QTest::qWaitFor([&] { return !environment->scanCoordinator()->isRunning(library.id); }, 10000));
        dialogs.alerts.clear();
        // Replaces the list instead of adding to it, so an answer left over from the round before
        // can't be used here.
        dialogs.alertAnswers = {test.answer};
        selection = test.selection;
        blockingWait(controller->confirmMetadataRefresh());
        ASSERT_EQ(dialogs.alerts.size(), 1);
        EXPECT_EQ(dialogs.alerts[0].title, test.title);
        EXPECT_EQ(controller->offlineTargetCount(), test.offline);
        // Checked directly after the command returns, because a scan that has already ended would
        // read as one never started.
        for (const Library& library : std::as_const(libraries))
            EXPECT_EQ(environment->scanCoordinator()->isRunning(library.id), test.reread.contains(library.id)) << library.name.toStdString();
    }
}

} // namespace
} // namespace vt
