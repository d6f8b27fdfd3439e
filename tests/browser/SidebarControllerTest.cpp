/*
 * Runs the sidebar's removal and deletion code against a scratch catalogue, then checks the
 * database, the preview files and the alerts rather than the controller's word alone. Scripted
 * dialogs stand in for the user, except in one test that presses keys in a real message box.
 * Writes are made to fail by a database trigger that is installed after the test data and dropped
 * again. The work is asynchronous, so each test starts it, lets the event loop turn until it has
 * ended, and only then reads the results.
 */
#include "browser/SidebarController.h"

#include "ingest/MediaCacheManager.h"
#include "ingest/ThumbnailStore.h"
#include "platform/LogCapture.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "ui/DesktopDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vt {
namespace {

class SidebarControllerTest : public test::UiCatalogueFixture {
protected:
    SidebarControllerTest()
        : store(database.folder)
        , mediaCache(store)
    {
    }

    // Passing false leaves the dialogs pointer null, the case of a controller with nobody to ask.
    // The cache and dialogs are members of this fixture, so work that uses them must end before
    // the test does.
    SidebarController::Services services(bool withDialogs = true)
    {
        return {catalogue.repository, nullptr, &mediaCache, withDialogs ? &dialogs : nullptr};
    }

    QStringList libraryNames() const
    {
        QStringList names;
        for (const Library& library : database.pool->readSync([](db::Connection& c) { return LibraryRepository::liveLibraries(c); }))
            names.append(library.name);
        return names;
    }
    QStringList collectionNames() const
    {
        QStringList names;
        for (const SmartCollection& collection :
             database.pool->readSync([](db::Connection& c) { return LibraryRepository::liveCollections(c); }))
            names.append(collection.name);
        return names;
    }
    // Rows with a deletion mark are left out, so 0 means the clips are gone from the catalogue's
    // view, whether or not their rows remain.
    qint64 liveClips(const Library& library) const
    {
        return database.pool->readSync([&](db::Connection& c) {
            return c
                .fetchValue<qint64>(QStringLiteral("SELECT count(*) FROM asset WHERE library_id = ? AND deleted_at IS NULL"),
                                    db::args(library.id))
                .value_or(0);
        });
    }
    // Creates an empty file where the store would look for this clip's preview. The folder has to
    // be made first because QFile does not create missing parents; the tests only check that the
    // file exists.
    QString makePreview(const Asset& clip)
    {
        const QString path = ThumbnailStore::filePath(store.rootDirectory(), clip.id);
        QDir().mkpath(QFileInfo(path).path());
        QFile(path).open(QIODevice::WriteOnly);
        return path;
    }
    // Makes every UPDATE of the table abort until it is called again with false. Inserts still
    // work, but a second call with true would fail because the trigger's name is taken, so calls
    // must come in pairs.
    void refuse(const char* table, bool refused)
    {
        database.pool->writeSync([&](db::Connection& c) {
            c.execute(refused ? QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, 'the disk is full'); END")
                                    .arg(QLatin1String(table))
                              : QStringLiteral("DROP TRIGGER refuse_%1").arg(QLatin1String(table)));
        });
    }

    // Must stay above mediaCache: members are built in declaration order, and the cache is given
    // this store.
    ThumbnailStore store;
    MediaCacheManager mediaCache;
    test::FakeDialogs dialogs;
};

// Removing a library: asked first (declining changes nothing), then the library, its clips
// and their previews go and the sidebar hears of it; a refused write keeps everything and
// says why in an alert, and the sidebar hears that the removal ended all the same.
TEST_F(SidebarControllerTest, RemovingALibraryAsksThenRemovesItsClipsAndPreviews)
{
    struct Case {
        const char* name;
        bool withDialogs;
        // 0 is "Remove Library", 1 is "Cancel" and -1 a box closed with neither. Without a value
        // the scripted answers are left as they are.
        std::optional<int> answer; // the confirmation's button
        bool refused;
        bool removed;
        QStringList alertTitles;
    };
    // The number in each title is the case's position, so the refused case expects 5. The names
    // hold markup on purpose: it must reach the title unchanged, between Unicode isolate marks.
    const Case cases[] = {
        {"declined", true, 1, false, false, {"Remove “\u2068Kärtchen <b>1\u2069” from Vellumtrove?"}},
        {"closed without an answer", true, -1, false, false, {"Remove “\u2068Kärtchen <b>2\u2069” from Vellumtrove?"}},
        {"confirmed", true, 0, false, true, {"Remove “\u2068Kärtchen <b>3\u2069” from Vellumtrove?"}},
        {"nobody to ask", false, std::nullopt, false, true, {}},
        {"refused",
         true,
         0,
         true,
         false,
         {"Remove “\u2068Kärtchen <b>5\u2069” from Vellumtrove?", "“\u2068Kärtchen <b>5\u2069” couldn't be removed"}},
    };
    // All cases share one catalogue and several leave their library behind, so the number keeps
    // the names distinct for the checks by name.
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Library library = catalogue.addLibrary(QStringLiteral("Kärtchen <b>%1").arg(++index));
        const Library other = catalogue.addLibrary(QStringLiteral("Other %1").arg(index));
        const QList<Asset> clips = catalogue.addClips(library, 2);
        catalogue.addClips(other, 1);
        const QString preview = makePreview(clips.at(0));
        dialogs.alerts.clear();
        if (test.answer)
            dialogs.alertAnswers = {*test.answer};
        // Comes after the libraries and clips are in place, so that only the removal meets the
        // trigger.
        if (test.refused)
            refuse("library", true);

        SidebarController controller(services(test.withDialogs));
        QSignalSpy removed(&controller, &SidebarController::libraryRemoved);
        // Every confirmed removal ends with the signal, a failed one after its alert.
        QList<qsizetype> alertsWhenEnded;
        QObject::connect(&controller, &SidebarController::removalEnded, [&](const QUuid& id) {
            EXPECT_EQ(id, library.id);
            // The count at this moment shows the order of events: 2 in the refused case means the
            // failure alert was already up when the signal came.
            alertsWhenEnded.append(dialogs.alerts.size());
        });
        {
            log::LogCapture logs;
            controller.removeLibrary(library);
            // Waiting here also processes events, which lets the controller's pending results
            // arrive on this thread.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isWorking(); }, 10000));
            letWorkEnd();
        }
        if (test.refused)
            refuse("library", false);

        QStringList titles;
        for (const Dialogs::Alert& alert : dialogs.alerts)
            titles.append(alert.title);
        EXPECT_EQ(titles, test.alertTitles);
        if (!dialogs.alerts.isEmpty()) {
            EXPECT_EQ(dialogs.alerts.first().buttons, (QStringList{"Remove Library", "Cancel"}));
        }
        if (test.refused) {
            EXPECT_EQ(dialogs.alerts.last().buttons, QStringList{"OK"});
            EXPECT_FALSE(dialogs.alerts.last().message.isEmpty());
        }
        EXPECT_EQ(libraryNames().contains(library.name), !test.removed);
        EXPECT_TRUE(libraryNames().contains(other.name));
        EXPECT_EQ(liveClips(library), test.removed ? 0 : 2);
        EXPECT_EQ(liveClips(other), 1);
        EXPECT_EQ(QFile::exists(preview), !test.removed);
        // Stops the test on a wrong count, because the check of the signal's argument below needs
        // an entry to read.
        ASSERT_EQ(removed.size(), test.removed ? 1 : 0);
        // Having nobody to ask counts as consent. That needs its own term, since an empty optional
        // does not equal 0.
        const bool confirmed = !test.withDialogs || test.answer == 0;
        EXPECT_EQ(alertsWhenEnded, confirmed ? QList<qsizetype>{test.alertTitles.size()} : QList<qsizetype>{});
        if (test.removed) {
            EXPECT_EQ(removed.at(0).at(0).toUuid(), library.id);
        }
    }
}

// Once confirmed, a removal ends even when the sidebar has gone; it alerts nobody.
TEST_F(SidebarControllerTest, AConfirmedRemovalOutlivesTheSidebar)
{
    const Library library = catalogue.addLibrary(QStringLiteral("Card"));
    catalogue.addClips(library, 3);
    auto controller = std::make_unique<SidebarController>(services());
    dialogs.alertAnswers = {0};
    controller->removeLibrary(library);
    // Follows the call with no wait between them, so the rest of the removal has to manage without
    // the controller.
    controller.reset();
    letWorkEnd();
    EXPECT_TRUE(libraryNames().isEmpty());
    EXPECT_EQ(liveClips(library), 0);
    // The one alert is the confirmation.
    EXPECT_EQ(dialogs.alerts.size(), 1);
}

// Removing cannot be undone, so Return in the real confirmation cancels: the library
// goes only when "Remove Library" itself is chosen.
TEST_F(SidebarControllerTest, ReturnInTheConfirmationKeepsTheLibrary)
{
    DesktopDialogs desktop;
    auto shownBox = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                return box;
        // The cast gives both return statements the same type, which a lambda without a declared
        // return type requires.
        return static_cast<QMessageBox*>(nullptr);
    };
    struct Case {
        const char* name;
        std::function<void(QMessageBox*)> answer;
        bool removed;
    };
    const Case cases[] = {
        {"Return", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, false},
        {"Enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Enter); }, false},
        {"Remove Library chosen", [](QMessageBox* box) { box->buttons().value(0)->click(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Library library = catalogue.addLibrary(QString::fromLatin1(c.name));
        catalogue.addClips(library, 2);
        // Built by hand because services() would pass the scripted dialogs instead of the real
        // ones.
        SidebarController controller({catalogue.repository, nullptr, &mediaCache, &desktop});
        controller.removeLibrary(library);
        QMessageBox* box = nullptr;
        // The box appears some time after the call; the condition stores it so that the steps
        // below can use it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = shownBox()) != nullptr; }, 5000));
        ASSERT_EQ(box->buttons().size(), 2);
        // Confirms that index 0 is the destructive button before the last case clicks it by
        // position.
        ASSERT_EQ(box->buttons().value(0)->text(), QStringLiteral("Remove Library"));
        EXPECT_EQ(box->defaultButton() ? box->defaultButton()->text() : QString(), QStringLiteral("Cancel"));
        // True for the first case only, so the picture is taken once.
        if (&c == cases)
            test::keepScreenshot(*box, QStringLiteral("remove-library-confirmation.png"));
        c.answer(box);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isWorking(); }, 10000));
        letWorkEnd();
        EXPECT_EQ(libraryNames().contains(library.name), !c.removed);
        EXPECT_EQ(liveClips(library), c.removed ? 0 : 2);
    }
}

// Deleting a collection: it leaves the catalogue; a refused write keeps it and says why.
TEST_F(SidebarControllerTest, DeletingACollectionOrSayingWhyNot)
{
    const SmartCollection sunsets = catalogue.addCollection(QStringLiteral("Sunsets"), QStringLiteral("sunset"));
    const SmartCollection beaches = catalogue.addCollection(QStringLiteral("Strände & <i>Buchten</i>"), QStringLiteral("beach"));
    SidebarController controller(services());

    refuse("collection", true);
    {
        log::LogCapture logs;
        controller.deleteCollection(beaches);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isWorking(); }, 10000));
    }
    refuse("collection", false);
    // A collection is deleted without a confirmation, so the single alert is the failure.
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts.at(0).title, QStringLiteral("“\u2068Strände & <i>Buchten</i>\u2069” couldn't be deleted"));
    EXPECT_EQ(dialogs.alerts.at(0).buttons, QStringList{"OK"});
    EXPECT_EQ(collectionNames(), (QStringList{"Strände & <i>Buchten</i>", "Sunsets"}));

    // The same controller is used after its failure, and the two deletions overlap; isWorking()
    // has to cover both.
    controller.deleteCollection(sunsets);
    controller.deleteCollection(beaches);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isWorking(); }, 10000));
    EXPECT_TRUE(collectionNames().isEmpty());
    EXPECT_EQ(dialogs.alerts.size(), 1);
}

} // namespace
} // namespace vt
