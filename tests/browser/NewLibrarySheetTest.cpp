/*
 * Drives the sheet that creates a library through its real widgets, found by object name, and
 * checks both what it shows and what reaches the catalogue database. A typical test opens the
 * sheet, queues an answer for the folder picker, types a name, presses the create button and reads
 * the rows back through the database pool. Picking and creating finish some time after the click
 * that starts them, so the helpers run the event loop until a state is reached or a deadline
 * passes. Scans go to scripted workers that hold them, which lets a test see which library was
 * asked for while its scan still counts as running.
 */
#include "browser/NewLibrarySheet.h"

#include "catalogue/RecordMappings.h"
#include "platform/db/Connection.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "platform/SecurityScopedAccess.h"
#include "scanning/ScanCoordinator.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/ScriptedScans.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "ui/ElidedLabel.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace vt {
namespace {

// The widget helpers go through the sheet pointer, which is null until open() has run, so a test
// calls open() before it picks, types or presses anything. They find widgets by object name; a
// renamed widget makes findChild return null and the test crash rather than fail with a message.
class NewLibrarySheetTest : public test::UiCatalogueFixture {
protected:
    NewLibrarySheetTest()
    {
        IconProvider::installFallbackTheme();
        // Set before the workers are handed to the coordinator, so that even the first scan is
        // held instead of running to its end during a test.
        scans.hold = true;
        coordinator = std::make_unique<ScanCoordinator>(database, catalogue.repository, ScanCoordinator::Ingest::none, scans.workers());
    }
    ~NewLibrarySheetTest() override
    {
        // The sheet goes first because it was given a bare pointer to the coordinator. Releasing
        // the held scans and then running the event loop briefly lets them finish while the
        // coordinator still exists; the members are destroyed only after this body.
        sheet.reset();
        scans.release();
        QTest::qWait(20);
    }

    NewLibrarySheet& open(bool withCoordinator = true)
    {
        // The new sheet is built before the assignment destroys the previous one, so a test can
        // call this repeatedly and start with fresh fields each time. Rows, dialog records and
        // started scans carry over between sheets of one test.
        sheet = std::make_unique<NewLibrarySheet>(catalogue.repository, withCoordinator ? coordinator.get() : nullptr, dialogs);
        // QDialog::open() shows the dialog and returns at once, unlike exec(), so the test keeps
        // control of the event loop.
        sheet->open();
        return *sheet;
    }
    // A new folder under the test's folders.
    QString makeFolder(const QString& relative)
    {
        const QString path = folders.path() + QLatin1Char('/') + relative;
        // mkpath also succeeds when the folder is already there, so a test may ask for the same
        // path again, for example after deleting it.
        EXPECT_TRUE(QDir().mkpath(path));
        return QDir::cleanPath(path);
    }
    // Answers the next picker with `folder`, presses "Choose…" and waits for the volume facts.
    void pick(const QString& folder)
    {
        // The answer has to be queued before the click, since the picker takes it from this list.
        dialogs.folderAnswers.push_back(folder);
        button("chooseFolderButton")->click();
        // Waits for the path and the volume facts together; with the path alone, a test could read
        // the storage row before it is filled. A failed ASSERT here leaves this helper, not the
        // calling test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->pickedFolder() == folder && sheet->volumeInfo().has_value(); }, 5000));
    }
    void typeName(const QString& name)
    {
        // Clears first because a pick may have filled the name already; the keys would otherwise
        // be added to it. An empty string just leaves the field empty.
        field()->clear();
        QTest::keyClicks(field(), name);
    }
    // Presses "Create Library" and waits until the sheet closed or shows a failure.
    void createAndWait()
    {
        button("createButton")->click();
        // A success keeps the sheet creating while it closes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isCreating() || !sheet->isVisible(); }, 10000));
    }

    QLineEdit* field() const { return sheet->findChild<QLineEdit*>(QStringLiteral("nameField")); }
    QPushButton* button(const char* name) const { return sheet->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QLabel* label(const char* name) const { return sheet->findChild<QLabel*>(QString::fromLatin1(name)); }
    // isVisibleTo asks whether the row would show if the sheet did, so the answer depends on the
    // row's own hidden state and not on the window being on screen.
    bool storageShown() const { return sheet->findChild<QWidget*>(QStringLiteral("storageRow"))->isVisibleTo(sheet.get()); }
    bool errorShown() const { return sheet->findChild<QWidget*>(QStringLiteral("errorRow"))->isVisibleTo(sheet.get()); }

    qint64 rows(const char* table) const
    {
        return database.pool->readSync([&](db::Connection& db) {
            // A table name cannot be bound as an SQL parameter, so it is put into the text;
            // callers pass literals. The fallback is -1 rather than 0 so that a missing result
            // cannot pass for an empty table.
            return db.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(table))).value_or(-1);
        });
    }
    QList<Library> libraries() const
    {
        return database.pool->readSync([](db::Connection& db) { return LibraryRepository::liveLibraries(db); });
    }

    // Members are destroyed in reverse order: sheet, coordinator, scans, dialogs. Each one thus
    // outlives those declared after it that use it; keep the order when adding fields.
    test::FakeDialogs dialogs;
    test::ScriptedScans scans;
    std::unique_ptr<ScanCoordinator> coordinator;
    std::unique_ptr<NewLibrarySheet> sheet;
};

TEST_F(NewLibrarySheetTest, OpensEmptyWithThePlaceholderNoFolderAndCreateDisabled)
{
    // Starts before open() so that warnings raised while the sheet is built and first laid out are
    // captured too.
    log::LogCapture capture;
    open();
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("New Library"));
    EXPECT_EQ(label("newLibraryTitle")->text(), QStringLiteral("New Library"));
    EXPECT_EQ(label("newLibraryDescription")->text(), QStringLiteral("A library watches one folder. Your files are never moved or copied."));
    EXPECT_EQ(field()->text(), QString());
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("My B-Roll Footage"));
    EXPECT_EQ(sheet->findChild<ElidedLabel*>(QStringLiteral("folderPath"))->text(), QStringLiteral("No folder selected"));
    EXPECT_EQ(button("chooseFolderButton")->text(), QStringLiteral("Choose…"));
    EXPECT_FALSE(storageShown());
    EXPECT_FALSE(errorShown());
    EXPECT_FALSE(button("createButton")->isEnabled());
    // The default button is the one Return presses in a dialog, which the blank-name and creating
    // tests rely on when they send that key.
    EXPECT_TRUE(button("createButton")->isDefault());
    EXPECT_EQ(button("createButton")->text(), QStringLiteral("Create Library"));
    EXPECT_EQ(button("cancelButton")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(sheet->width(), 560);

    // A name alone is not enough.
    typeName(QStringLiteral("Trip"));
    EXPECT_FALSE(button("createButton")->isEnabled());
    // Laying out the sheet without an error line asks Qt for nothing it refuses.
    for (const log::CapturedLine& line : capture.lines())
        EXPECT_FALSE(line.type == QtWarningMsg && line.message.contains(QLatin1String("Negative sizes"))) << line.message.toStdString();
}

TEST_F(NewLibrarySheetTest, APickFillsAnEmptyOrBlankNameAndKeepsATypedOne)
{
    const QString footage = makeFolder(QStringLiteral("Shoots/Footage"));
    const QString other = makeFolder(QStringLiteral("Other"));
    struct Case {
        QString typed;
        QString expected;
    };
    // An empty name and one of blanks both count as not given and take the folder's last part, so
    // ".../Shoots/Footage" gives "Footage". "Trip" has visible text and stays.
    const Case cases[] = {
        {QString(), QStringLiteral("Footage")},
        {QStringLiteral(" \t "), QStringLiteral("Footage")},
        {QStringLiteral("Trip"), QStringLiteral("Trip")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        open();
        typeName(c.typed);
        pick(footage);
        EXPECT_EQ(field()->text(), c.expected);
        EXPECT_EQ(sheet->findChild<ElidedLabel*>(QStringLiteral("folderPath"))->text(), footage);
        EXPECT_TRUE(storageShown());
        EXPECT_TRUE(button("createButton")->isEnabled());

        // A second pick changes the folder and its storage, never the name.
        pick(other);
        EXPECT_EQ(field()->text(), c.expected);
        EXPECT_EQ(sheet->findChild<ElidedLabel*>(QStringLiteral("folderPath"))->text(), other);
        // The expected line is worked out from the real folder, because the volume's name and kind
        // depend on the machine running the test.
        EXPECT_EQ(label("storageLine")->text(), NewLibrarySheet::volumeLine(VolumeInspector::inspect(other)));
    }
    EXPECT_EQ(dialogs.folderTitles.constLast(), QStringLiteral("Choose the folder Vellumtrove should watch."));
    EXPECT_EQ(dialogs.folderAcceptLabels.constLast(), QStringLiteral("Select Folder"));
    EXPECT_EQ(dialogs.folderDirectories.constLast(), NewLibrarySheet::startFolder());

    // A cancelled picker changes nothing.
    button("chooseFolderButton")->click();
    // Without this wait the checks below would pass simply because the answer had not arrived yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isPicking(); }, 5000)) << "the answer has been acted on";
    EXPECT_EQ(sheet->pickedFolder(), other);
    EXPECT_EQ(field()->text(), QStringLiteral("Trip"));
}

TEST_F(NewLibrarySheetTest, ALongPathIsCutAtItsHeadAndShownLiterally)
{
    // The folders of 20 and 60 letters make the path too long for the row, and the angle brackets
    // and ampersand would change the text if it were read as rich text.
    const QString deep = makeFolder(QStringLiteral("<b>a</b> & very/") + QString(20, QLatin1Char('x')) + QStringLiteral("/") + QString(60, QLatin1Char('y'))
                                    + QStringLiteral("/Footage"));
    open();
    sheet->show();
    pick(deep);
    auto* path = sheet->findChild<ElidedLabel*>(QStringLiteral("folderPath"));
    // Cut at its head, isolated for direction.
    EXPECT_TRUE(path->shownText().startsWith(QStringLiteral("\u2068…"))) << path->shownText().toStdString();
    // U+2068 opens a directional isolate and U+2069 closes it, so both must survive the cut. The
    // end of the path is kept because the last folder tells the user most.
    EXPECT_TRUE(path->shownText().endsWith(QStringLiteral("/Footage\u2069")));
    EXPECT_LE(sheet->width(), 560);
    EXPECT_EQ(path->hoverText(), PlainText::name(deep));
}

// The Folder row names the whole path in a tooltip only while it shows the path cut; a
// path shown whole has no tooltip. The sheet's width is fixed, so the row's is too.
TEST_F(NewLibrarySheetTest, TheFoldersTooltipHoldsTheWholePathOnlyWhileItIsCut)
{
    const QString whole = makeFolder(QStringLiteral("Footage"));
    const QString cut = makeFolder(QStringLiteral("<b>a</b> & very/") + QString(40, QLatin1Char('x')) + QStringLiteral("/") + QString(60, QLatin1Char('y'))
                                   + QStringLiteral("/Footage"));
    open();
    sheet->show();
    // The tooltip needs a window that is really on screen: its position is mapped to global
    // coordinates below.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    auto* path = sheet->findChild<ElidedLabel*>(QStringLiteral("folderPath"));
    // The tooltip a pointer resting on the row's path gets.
    const auto toolTip = [&] {
        QToolTip::hideText();
        // QToolTip hides after a short delay. Without waiting, the tip of the previous call could
        // still be visible and be read as the answer to this one.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        const QPoint at = path->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, path->mapToGlobal(at));
        // sendEvent delivers the event before it returns, so the tooltip can be read on the next
        // line without waiting for the hover delay.
        QApplication::sendEvent(path, &help);
        const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return shown;
    };
    EXPECT_EQ(toolTip(), QString()) << "no folder yet";
    struct Case {
        QString folder;
        bool isCut;
    };
    // Long, short, and long again: each pick decides afresh.
    for (const Case& c : {Case{cut, true}, Case{whole, false}, Case{cut, true}}) {
        SCOPED_TRACE(c.folder.toStdString());
        pick(c.folder);
        ASSERT_EQ(path->isElided(), c.isCut);
        // The widget's own toolTip property stays empty even when the path is cut, so the text
        // seen below comes from handling the help event. A value left in the property would also
        // show for a whole path.
        EXPECT_EQ(path->toolTip(), QString());
        // Escaped: the folder's name is never taken as markup.
        EXPECT_EQ(toolTip(), c.isCut ? PlainText::toolTip(PlainText::name(c.folder)) : QString());
    }
    // Asks for 900 pixels and still gets 560, so a path's cut state cannot change through
    // resizing.
    sheet->resize(900, sheet->height());
    EXPECT_EQ(path->window()->width(), 560);
}

TEST_F(NewLibrarySheetTest, BlankNamesKeepCreateDisabled)
{
    const QString footage = makeFolder(QStringLiteral("Footage"));
    open();
    // The pick fills the name with "Footage", so the folder condition is met and the blank text
    // set below is the one thing that keeps the button disabled.
    pick(footage);
    for (const QString& blank : {QStringLiteral(" "), QStringLiteral("\t\t"), QStringLiteral(" \t ")}) {
        field()->setText(blank);
        EXPECT_FALSE(button("createButton")->isEnabled()) << blank.toStdString();
        EXPECT_FALSE(sheet->canCreate());
        // Return in the field would press the default button; this shows the keyboard offers no
        // way round the disabled state.
        QTest::keyClick(field(), Qt::Key_Return);
        EXPECT_FALSE(sheet->isCreating());
    }
    EXPECT_EQ(rows("library"), 0);
}

TEST_F(NewLibrarySheetTest, CreatingWritesBothRowsWithTheirDefaultsAsksOneScanAndCloses)
{
    const QString footage = makeFolder(QStringLiteral("Footage"));
    open();
    // Connected before the presses, so the signal cannot be missed, and its count shows that the
    // sheet accepted once and not twice.
    QSignalSpy accepted(sheet.get(), &QDialog::accepted);
    pick(footage);
    typeName(QStringLiteral("  Trip\t "));
    // Pressed twice: the second press finds the sheet creating.
    button("createButton")->click();
    button("createButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted.count() == 1; }, 10000));
    EXPECT_FALSE(sheet->isVisible());

    const QList<Library> created = libraries();
    ASSERT_EQ(created.size(), 1);
    const Library& library = created.constFirst();
    // The blanks around the typed "  Trip\t " are trimmed before the name is stored.
    EXPECT_EQ(library.name, QStringLiteral("Trip"));
    EXPECT_TRUE(library.autoSync);
    EXPECT_EQ(library.scanIntervalSeconds, 1800);
    EXPECT_FALSE(library.lastScanAt);
    EXPECT_FALSE(library.colorHex);
    EXPECT_EQ(library.rootPathHint, footage);
    // The bookmark must lead back to the picked folder by itself, since the path beside it is
    // stored separately as a hint.
    EXPECT_EQ(SecurityScopedAccess::resolveBookmark(library.rootBookmark), footage);
    EXPECT_EQ(rows("volume"), 1);
    // Read through the library's own volumeID, which also proves that the two rows are linked; the
    // dereference needs that id to be set.
    const auto volume = database.pool->readSync([&](db::Connection& db) { return db::fetchOne<Volume>(db, QStringLiteral("WHERE id = ?"), db::args(*library.volumeID)); });
    ASSERT_TRUE(volume);
    const VolumeInspector::Info inspected = VolumeInspector::inspect(footage);
    EXPECT_EQ(volume->displayName, inspected.displayName);
    EXPECT_EQ(volume->kind, inspected.kind);
    EXPECT_EQ(volume->volumeUUID, inspected.volumeUUID);
    // Comparing the whole list checks two things at once: the scan was for this library, and the
    // second press did not ask for another. It is still running below because the workers hold it.
    EXPECT_EQ(scans.started, QList<QUuid>{library.id});
    EXPECT_TRUE(coordinator->isRunning(library.id));

    // A second library on the same drive gets a volume row of its own.
    const QString second = makeFolder(QStringLiteral("Second"));
    open();
    pick(second);
    // No name is typed here: the pick has filled in "Second", which is enough to create.
    createAndWait();
    EXPECT_EQ(rows("library"), 2);
    const auto uuids = database.pool->readSync([](db::Connection& db) {
        QList<std::optional<QString>> found;
        for (const db::Row& row : db.fetchAll(QStringLiteral("SELECT volume_uuid FROM volume")))
            found.append(row.at<std::optional<QString>>(0));
        return found;
    });
    ASSERT_EQ(uuids.size(), 2);
    // A drive may report no UUID. Both values are then empty, and two empty optionals compare
    // equal, so the check holds on such machines too.
    EXPECT_EQ(uuids[0], uuids[1]);
}

TEST_F(NewLibrarySheetTest, WithoutACoordinatorTheLibraryIsStillCreatedAndTheSheetCloses)
{
    const QString footage = makeFolder(QStringLiteral("Footage"));
    // A null coordinator means no scan can be asked for; the creation must not depend on one.
    open(/*withCoordinator=*/false);
    pick(footage);
    createAndWait();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(rows("library"), 1);
    EXPECT_TRUE(scans.started.isEmpty());
}

TEST_F(NewLibrarySheetTest, AFailedBookmarkShowsTheRedLineAndWritesNothing)
{
    const QString footage = makeFolder(QStringLiteral("Footage"));
    open();
    pick(footage);
    typeName(QStringLiteral("Trip"));
    // Removed after the pick, so that choosing the folder succeeds and the failure comes only when
    // the creation tries to make the bookmark.
    ASSERT_TRUE(QDir(footage).removeRecursively());
    createAndWait();

    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(errorShown());
    // Only the start is compared, because the reason after the colon comes from below the sheet
    // and is not fixed by this test.
    EXPECT_TRUE(label("errorLine")->text().startsWith(QStringLiteral("Could not remember access to this folder: "))) << label("errorLine")->text().toStdString();
    EXPECT_EQ(IconProvider::symbolOf(label("errorSymbol")), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(rows("library"), 0);
    EXPECT_EQ(rows("volume"), 0);
    EXPECT_TRUE(scans.started.isEmpty());
    // Editing again: the sheet is enabled, the name and folder kept, and the red line stays until the next try.
    EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("newLibraryContent"))->isEnabled());
    EXPECT_EQ(field()->text(), QStringLiteral("Trip"));
    typeName(QStringLiteral("Trip 2"));
    EXPECT_TRUE(errorShown());

    // With the folder back, the same sheet creates the library.
    makeFolder(QStringLiteral("Footage"));
    createAndWait();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(rows("library"), 1);
}

TEST_F(NewLibrarySheetTest, AFolderThatIsContainsOrLiesInsideALiveLibraryIsRefused)
{
    const Library existing = catalogue.addLibrary(QStringLiteral("Footage"));
    const QString libraryFolder = existing.rootPathHint;
    const QString link = folders.path() + QStringLiteral("/Link");
    // The link gives the library's folder a second path. The cases using it show that folders are
    // compared by where they lead, not by the spelling of their paths.
    ASSERT_TRUE(QFile::link(libraryFolder, link));
    struct Case {
        QString folder;
        QString message;
    };
    // The entries are evaluated from top to bottom: "Footage/Day 1" is created in the third, so
    // the fourth can reach it through the link. The last one is the parent that holds the
    // library's folder.
    const Case refused[] = {
        {libraryFolder, QStringLiteral("This folder is already the library “Footage”.")},
        {link, QStringLiteral("This folder is already the library “Footage”.")},
        {makeFolder(QStringLiteral("Footage/Day 1")), QStringLiteral("This folder lies inside the library “Footage”. A folder can belong to only one library.")},
        {link + QStringLiteral("/Day 1"), QStringLiteral("This folder lies inside the library “Footage”. A folder can belong to only one library.")},
        {folders.path(), QStringLiteral("This folder contains the library “Footage”. A folder can belong to only one library.")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.folder.toStdString());
        open();
        pick(c.folder);
        typeName(QStringLiteral("Again"));
        createAndWait();
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(label("errorLine")->text(), c.message);
        EXPECT_EQ(rows("library"), 1);
        // The one volume row belongs to the library added at the start; a refused attempt must not
        // leave a second.
        EXPECT_EQ(rows("volume"), 1);
    }
    EXPECT_TRUE(scans.started.isEmpty());

    // A neighbour whose name merely starts the same way is another folder.
    open();
    // "Footage 2" begins with the text "Footage", so a plain prefix comparison would wrongly place
    // it inside the library. Only a match ending at a path separator means containment.
    pick(makeFolder(QStringLiteral("Footage 2")));
    createAndWait();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(rows("library"), 2);

    // A removed library's folder is free again.
    QCoro::Task<QList<QUuid>> removing = catalogue.repository.removeLibrary(existing.id);
    blockingWait(std::move(removing));
    open();
    pick(libraryFolder);
    createAndWait();
    EXPECT_FALSE(sheet->isVisible()) << label("errorLine")->text().toStdString();
}

TEST_F(NewLibrarySheetTest, AFailedWriteShowsItsErrorAndLeavesNoRowBehind)
{
    const QString footage = makeFolder(QStringLiteral("Footage"));
    // The trigger lets the volume insert through and aborts the library insert, so a volume row
    // would remain if the two were not written in one transaction.
    database.pool->writeSync([](db::Connection& db) {
        db.execute(QStringLiteral("CREATE TRIGGER refuse_library BEFORE INSERT ON library BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"));
    });
    open();
    pick(footage);
    createAndWait();
    EXPECT_TRUE(sheet->isVisible());
    // The sheet shows a general sentence; the trigger's own words, "the disk is full", do not
    // reach the user.
    EXPECT_EQ(label("errorLine")->text(), QStringLiteral("Vellumtrove can't save changes to its catalogue right now."));
    EXPECT_EQ(rows("volume"), 0) << "the volume row went with the failed transaction";
    EXPECT_EQ(rows("library"), 0);
    EXPECT_TRUE(button("createButton")->isEnabled());
    EXPECT_TRUE(scans.started.isEmpty());
}

TEST_F(NewLibrarySheetTest, WhileCreatingTheSheetIsDisabledAndEscapeAndReturnDoNothing)
{
    const QString footage = makeFolder(QStringLiteral("Footage"));
    open();
    sheet->show();
    pick(footage);
    // Another program holds the catalogue's write lock, so the creation waits for it.
    db::Connection other(database.folder + QLatin1Char('/') + QLatin1String(AppDatabase::fileName), db::Connection::Mode::readWrite, 0);
    // BEGIN IMMEDIATE takes the write lock straight away, whereas a plain BEGIN would wait for its
    // first write and leave the creation free to finish.
    other.execute(QStringLiteral("BEGIN IMMEDIATE"));
    button("createButton")->click();
    EXPECT_TRUE(sheet->isCreating());
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("newLibraryContent"))->isEnabled());
    EXPECT_FALSE(button("createButton")->isEnabled());
    // Runs the event loop for a while so that the creation gets as far as the lock, and a sheet
    // that closed too early would be noticed.
    QTest::qWait(300);

    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    sheet->reject(); // what the window's close button asks
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->isCreating());

    // Gives up the lock; the waiting creation then goes through without another press, and the
    // ignored keys have not cancelled or repeated it.
    other.execute(QStringLiteral("COMMIT"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isVisible(); }, 10000));
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(rows("library"), 1);
    EXPECT_EQ(scans.started.size(), 1);
}

TEST_F(NewLibrarySheetTest, CancelOrEscapeBeforeCreatingWritesNothing)
{
    const QString footage = makeFolder(QStringLiteral("Footage"));
    for (const bool escape : {false, true}) {
        open();
        sheet->show();
        pick(footage);
        if (escape)
            QTest::keyClick(sheet.get(), Qt::Key_Escape);
        else
            button("cancelButton")->click();
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->result(), QDialog::Rejected);
    }
    // Lets background work finish before counting, so that a write still under way after the sheet
    // closed would show up in the rows.
    letWorkEnd();
    EXPECT_EQ(rows("library"), 0);
    EXPECT_EQ(rows("volume"), 0);
    EXPECT_TRUE(scans.started.isEmpty());
}

TEST_F(NewLibrarySheetTest, ThePickerOpensInVideosOrAtHomeNeverTheWorkingFolder)
{
    const QByteArray previousHome = qgetenv("HOME");
    QTemporaryDir home;
    // HOME belongs to the whole process, so the old value is kept and put back at the end for the
    // tests that follow.
    qputenv("HOME", home.path().toUtf8());
    const QString videos = home.path() + QStringLiteral("/Videos");
    const struct {
        // The order matters: the first case needs a home without a Videos folder, and the second
        // creates it.
        bool hasVideos;
        QString opened;
    } cases[] = {{false, home.path()}, {true, videos}};
    for (const auto& c : cases) {
        if (c.hasVideos) {
            ASSERT_TRUE(QDir().mkpath(videos));
        }
        EXPECT_EQ(QDir::cleanPath(NewLibrarySheet::startFolder()), QDir::cleanPath(c.opened));
        open();
        button("chooseFolderButton")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.folderDirectories.isEmpty(); }, 5000));
        // takeLast also empties the list, so in the next round the wait above cannot be satisfied
        // by this round's entry.
        EXPECT_EQ(QDir::cleanPath(dialogs.folderDirectories.takeLast()), QDir::cleanPath(c.opened));
        EXPECT_NE(QDir::cleanPath(c.opened), QDir::cleanPath(QDir::currentPath()));
    }
    qputenv("HOME", previousHome);
}

TEST_F(NewLibrarySheetTest, TheStorageLineNamesTheVolumeAndItsKind)
{
    struct Case {
        VolumeKind kind;
        QString line;
        QString symbol;
    };
    const Case cases[] = {
        // The volume's name is the user's: isolated for direction.
        {VolumeKind::internalDrive, QStringLiteral("\u2068Macintosh HD\u2069 · internal drive"), QStringLiteral("internaldrive")},
        {VolumeKind::external, QStringLiteral("\u2068Macintosh HD\u2069 · external drive"), QStringLiteral("externaldrive")},
        {VolumeKind::network, QStringLiteral("\u2068Macintosh HD\u2069 · network share, checked periodically"), QStringLiteral("externaldrive.connected.to.line.below")},
        {VolumeKind::unknown, QStringLiteral("\u2068Macintosh HD\u2069"), QStringLiteral("questionmark.folder")},
    };
    for (const Case& c : cases) {
        // Built by hand without a UUID, which the line does not need. Both functions are static,
        // so the wording for drives this machine lacks can be checked without a sheet.
        EXPECT_EQ(NewLibrarySheet::volumeLine({std::nullopt, QStringLiteral("Macintosh HD"), c.kind}), c.line);
        EXPECT_EQ(NewLibrarySheet::volumeSymbol(c.kind), c.symbol);
    }
    // A volume whose facts cannot be read is shown by the folder's own name alone.
    const VolumeInspector::Info unread = VolumeInspector::infoFrom(std::nullopt, QStringLiteral("/media/Card A"));
    EXPECT_EQ(NewLibrarySheet::volumeLine(unread), QStringLiteral("\u2068Card A\u2069"));

    // The sheet shows the line of the picked folder's volume, with its symbol.
    const QString footage = makeFolder(QStringLiteral("Footage"));
    open();
    pick(footage);
    const VolumeInspector::Info inspected = VolumeInspector::inspect(footage);
    EXPECT_EQ(label("storageLine")->text(), NewLibrarySheet::volumeLine(inspected));
    EXPECT_EQ(IconProvider::symbolOf(label("storageSymbol")), NewLibrarySheet::volumeSymbol(inspected.kind));
}

TEST_F(NewLibrarySheetTest, Screenshot)
{
    const QString footage = makeFolder(QStringLiteral("Footage"));
    open();
    sheet->show();
    pick(footage);
    typeName(QStringLiteral("Trip <b>2024</b> & more"));
    // Deleting the picked folder makes the creation fail, which puts the red error line into the
    // picture along with a name that looks like markup.
    ASSERT_TRUE(QDir(footage).removeRecursively());
    createAndWait();
    QTest::qWait(50); // the sheet grows to the red line's two lines
    // A height of at least two line spacings shows that the message wrapped and that the sheet
    // made room for it instead of clipping it.
    EXPECT_GE(label("errorLine")->height(), 2 * label("errorLine")->fontMetrics().lineSpacing());
    test::keepScreenshot(*sheet, QStringLiteral("new-library-sheet.png"));
}

} // namespace
} // namespace vt
