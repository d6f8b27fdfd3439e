/*
 * Drives a NewLibraryController through picking a folder and creating a library, with fake dialogs
 * and scripted scans around a real catalogue database. Results arrive later through the event
 * loop, so the tests wait for a signal, a state or a started scan, and only then compare signals,
 * scans and stored rows. The fixture puts scans on hold and releases them before teardown.
 */
#include "browser/NewLibraryController.h"

#include "catalogue/RecordMappings.h"
#include "platform/LogCapture.h"
#include "scanning/ScanCoordinator.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/ScriptedScans.h"
#include "support-ui/UiCatalogueFixture.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vt {
namespace {

class NewLibraryControllerTest : public test::UiCatalogueFixture {
protected:
    NewLibraryControllerTest()
    {
        // Set before the coordinator receives the workers, so the hold is in place before any scan
        // can start.
        scans.hold = true;
        coordinator = std::make_unique<ScanCoordinator>(database, catalogue.repository, ScanCoordinator::Ingest::none, scans.workers());
    }
    ~NewLibraryControllerTest() override
    {
        // Runs in the destructor body because the coordinator, scans and dialogs still exist here;
        // members are destroyed only after it ends.
        scans.release();
        letWorkEnd();
    }

    // mkpath also creates missing parents and succeeds when the folder already exists, so nested
    // paths such as "Archiv/Tag 2" work in one call.
    QString makeFolder(const QString& relative)
    {
        const QString path = folders.path() + QLatin1Char('/') + relative;
        EXPECT_TRUE(QDir().mkpath(path));
        return QDir::cleanPath(path);
    }
    // A table name can't be bound as an SQL parameter, so it is spliced into the text; pass only
    // literals. A missing value gives -1, which can't be mistaken for the 0 of an empty table.
    qint64 rows(const char* table) const
    {
        return database.pool->readSync([&](db::Connection& db) {
            return db.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(table))).value_or(-1);
        });
    }
    QStringList libraryNames() const
    {
        QStringList names;
        for (const Library& library : database.pool->readSync([](db::Connection& db) { return LibraryRepository::liveLibraries(db); }))
            names.append(library.name);
        return names;
    }

    test::FakeDialogs dialogs;
    test::ScriptedScans scans;
    // Declared after the scans so that it is destroyed before them, as it was built with their
    // workers.
    std::unique_ptr<ScanCoordinator> coordinator;
};

// A pick takes the folder, cleaned, and inspects its volume; a cancelled picker changes
// nothing, and the picker opens where the user keeps videos.
TEST_F(NewLibraryControllerTest, APickTakesTheFolderAndInspectsItsVolume)
{
    const QString footage = makeFolder(QStringLiteral("Drehtage/Küste – Tag 1"));
    NewLibraryController controller(catalogue.repository, coordinator.get(), dialogs);
    QSignalSpy changed(&controller, &NewLibraryController::folderChanged);
    QSignalSpy inspected(&controller, &NewLibraryController::volumeInspected);

    // The answer steps out of the folder, back in, and ends with a slash. It names the same folder
    // as footage but differs as text, so the equality below holds only if the path was cleaned.
    dialogs.folderAnswers.push_back(footage + QStringLiteral("/../Küste – Tag 1/"));
    controller.pickFolder();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inspected.size() == 1; }, 5000));
    EXPECT_EQ(controller.folder(), footage);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), footage);
    ASSERT_TRUE(controller.volumeInfo());
    EXPECT_EQ(controller.volumeInfo()->kind, VolumeInspector::inspect(footage).kind);
    EXPECT_EQ(dialogs.folderTitles, QStringList{"Choose the folder Vellumtrove should watch."});
    EXPECT_EQ(dialogs.folderAcceptLabels, QStringList{"Select Folder"});
    EXPECT_EQ(dialogs.folderDirectories, QStringList{NewLibraryController::startFolder()});

    // The single scripted answer is used up, so this pick has none. No signal is expected from it,
    // so the wait watches isPicking() instead.
    controller.pickFolder(); // cancelled
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isPicking(); }, 5000));
    EXPECT_EQ(controller.folder(), footage);
    EXPECT_EQ(changed.size(), 1);
}

// Creating: both rows and one scan, or the reason the user reads and no row at all.
TEST_F(NewLibraryControllerTest, CreatingStoresTheLibraryAndAsksForItsScanOrSaysWhy)
{
    const Library existing = catalogue.addLibrary(QStringLiteral("Archiv"));
    enum class Trouble {
        none,
        folderGone,
        nested,
        writeRefused
    };
    struct Case {
        const char* name;
        QString folder;
        Trouble trouble;
        bool withCoordinator;
        QString message; // the start of the failure's text; empty on success
    };
    // The cases run in order against one catalogue, and libraries made by earlier cases stay. A
    // new case therefore needs a folder of its own that doesn't overlap an earlier one, unless
    // overlap is what it tests.
    const Case cases[] = {
        {"created", QStringLiteral("Küste – Tag 1"), Trouble::none, true, {}},
        {"without a coordinator", QStringLiteral("Wald"), Trouble::none, false, {}},
        {"folder gone", QStringLiteral("Weg"), Trouble::folderGone, true, QStringLiteral("Could not remember access to this folder: ")},
        {"inside a library", QStringLiteral("Archiv/Tag 2"), Trouble::nested, true,
         QStringLiteral("This folder lies inside the library “Archiv”. A folder can belong to only one library.")},
        // The database's words go to the log only.
        {"write refused", QStringLiteral("Berg"), Trouble::writeRefused, true, QStringLiteral("Vellumtrove can't save changes to its catalogue right now.")},
    };
    QStringList expectedNames{existing.name};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QString folder = makeFolder(test.folder);
        NewLibraryController controller(catalogue.repository, test.withCoordinator ? coordinator.get() : nullptr, dialogs);
        QSignalSpy created(&controller, &NewLibraryController::created);
        QSignalSpy failed(&controller, &NewLibraryController::creationFailed);
        // The folder is chosen while it still exists and removed afterwards, so the failure comes
        // from create() and not from choosing.
        controller.setFolder(folder);
        if (test.trouble == Trouble::folderGone) {
            ASSERT_TRUE(QDir(folder).removeRecursively());
        }
        if (test.trouble == Trouble::writeRefused) {
            database.pool->writeSync([](db::Connection& db) {
                // The trigger aborts each insert into library with an error of its own, which
                // makes the write fail on demand. It must be dropped before the next case, or
                // later creations would fail too.
                db.execute(QStringLiteral("CREATE TRIGGER refuse_library BEFORE INSERT ON library BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"));
            });
        }
        // Earlier cases leave scans and volume rows behind, so the checks below compare against
        // these counts rather than against zero.
        const qsizetype scansBefore = scans.started.size();
        const qint64 volumesBefore = rows("volume");
        log::LogCapture logs;
        controller.create(QStringLiteral("Bibliothek %1").arg(QLatin1String(test.name)));
        EXPECT_TRUE(controller.isCreating());
        // Were this call accepted, it would show up as a second signal, an extra scan or a library
        // named "twice".
        controller.create(QStringLiteral("twice")); // a second press while creating does nothing
        ASSERT_TRUE(QTest::qWaitFor([&] { return !created.isEmpty() || !failed.isEmpty(); }, 10000));
        // The first signal need not be the end of the work. Draining it gives a stray second
        // result time to appear before the counts are checked, and keeps the trigger in place
        // until the writes are over.
        letWorkEnd();
        if (test.trouble == Trouble::writeRefused)
            database.pool->writeSync([](db::Connection& db) { db.execute(QStringLiteral("DROP TRIGGER refuse_library")); });

        if (test.message.isEmpty()) {
            expectedNames.append(QStringLiteral("Bibliothek %1").arg(QLatin1String(test.name)));
            EXPECT_EQ(created.size(), 1);
            EXPECT_TRUE(failed.isEmpty());
            EXPECT_TRUE(controller.isCreating()) << "a success stays creating while the sheet closes";
            // With a coordinator exactly one scan is added; without one the library is still
            // stored and the count stays the same.
            EXPECT_EQ(scans.started.size(), scansBefore + (test.withCoordinator ? 1 : 0));
        } else {
            ASSERT_EQ(failed.size(), 1);
            EXPECT_TRUE(failed.at(0).at(0).toString().startsWith(test.message)) << failed.at(0).at(0).toString().toStdString();
            EXPECT_TRUE(created.isEmpty());
            EXPECT_FALSE(controller.isCreating());
            EXPECT_EQ(scans.started.size(), scansBefore);
            // A refused library insert must not leave a volume row behind, so the count has to
            // match the one taken before create().
            EXPECT_EQ(rows("volume"), volumesBefore);
        }
        std::sort(expectedNames.begin(), expectedNames.end());
        QStringList names = libraryNames();
        std::sort(names.begin(), names.end());
        // The expected names grow with each success: after the second case they are "Archiv" and
        // two "Bibliothek" names, and a failure adds none. Both lists are sorted, so the order of
        // the query doesn't matter.
        EXPECT_EQ(names, expectedNames);
    }
}

// The sheet closed while creating: the library is stored and its scan asked for all the same.
TEST_F(NewLibraryControllerTest, ACreationOutlivesTheController)
{
    const QString folder = makeFolder(QStringLiteral("Später"));
    auto controller = std::make_unique<NewLibraryController>(catalogue.repository, coordinator.get(), dialogs);
    int told = 0;
    QObject::connect(controller.get(), &NewLibraryController::created, [&] { ++told; });
    controller->setFolder(folder);
    controller->create(QStringLiteral("Später"));
    // No event loop runs between create() and this reset, so the controller is gone before a
    // queued result could reach it. That is why told must stay 0.
    controller.reset();
    // The controller can no longer signal, so the started scan serves as the sign of completion.
    // The name is read without a further wait, which also checks that the library is stored by the
    // time its scan starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans.started.size() == 1; }, 10000));
    EXPECT_EQ(libraryNames(), QStringList{"Später"});
    EXPECT_EQ(told, 0);
}

} // namespace
} // namespace vt
