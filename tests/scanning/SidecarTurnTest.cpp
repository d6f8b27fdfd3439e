// The turn every program on a catalogue takes at a clip's sidecar: one clip's
// at a time, and never skipped.
#include "ClipWork.h"
#include "ScannerFixture.h"

#include "catalogue/LibraryRepository.h"
#include "platform/Identifiers.h"
#include "platform/LogCapture.h"
#include "scanning/ScanCoordinator.h"
#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarTurn.h"
#include "sidecars/SidecarWriter.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::test {
namespace {

// What the window says of a clip whose sidecar turn a scan could not take.
QString missedTurnText(const QString& filename)
{
    return QStringLiteral("The file beside %1 that holds your tags, rating and notes wasn't read. Another program was using it. "
                          "Vellumtrove reads it again as soon as it is free; if this stays, close other programs that use this "
                          "library, then scan again.")
        .arg(filename);
}

class SidecarTurnTest : public ScannerFixture {
protected:
    SidecarTurnTest() { writer->backlog = backlog; }

    /// A library with the given clips, catalogued by a scan.
    Library libraryWith(const QStringList& names)
    {
        for (const QString& name : names)
            writeClip(name);
        const Library library = addLibrary();
        EXPECT_EQ(scan(library).summary()->added, names.size());
        return library;
    }
    std::optional<SidecarDocument> sidecar(const Asset& clip) const { return SidecarStore().read(pathOf(clip.relativePath)); }

    /// A scan as the application runs it: the scanner, then the sidecars it
    /// found behind their clips' work written.
    ScanRun scanAndWriteBehind(const Library& library)
    {
        const std::shared_ptr<LibraryScanner> scanner = makeScanner();
        ScanRun run = blockingWait(collect(scanner, library));
        if (const QList<QUuid> behind = scanner->sidecarsBehind(); !behind.isEmpty())
            blockingWait(writer->writeAgain(ClipLocator(database), behind, ClipSidecars::Rewrite::foundBehindByScan));
        return run;
    }

    std::shared_ptr<SidecarBacklog> backlog = std::make_shared<SidecarBacklog>();
    std::shared_ptr<SidecarWriter> writer = std::make_shared<SidecarWriter>();
    LibraryRepository edits{database, writer};
};

// A program stuck at one clip's sidecar (its drive stopped answering) holds
// up that clip's next write only: another clip's edit reaches its sidecar
// meanwhile, and the held clip's once the turn is let go.
TEST_F(SidecarTurnTest, AClipsTurnHeldElsewhereHoldsUpThatClipOnly)
{
    const Library library = libraryWith({QStringLiteral("A001.mov"), QStringLiteral("A002.mov")});
    const Asset held = clips(library).value(QStringLiteral("A001.mov"));
    const Asset free = clips(library).value(QStringLiteral("A002.mov"));
    ASSERT_NE(SidecarTurn::byteOf(held.id), SidecarTurn::byteOf(free.id));

    auto elsewhere = std::make_unique<SidecarTurn>(database.folder, held.id);
    QCoro::Task<SidecarOutcome> waiting = edits.setRating(4, {held.id});
    QCoro::Task<SidecarOutcome> other = edits.setRating(5, {free.id});
    EXPECT_TRUE(QTest::qWaitFor([&] { return sidecar(free) && sidecar(free)->rating == 5; }, 5000));
    EXPECT_FALSE(sidecar(held));

    elsewhere.reset();
    const SidecarOutcome written = blockingWait(std::move(waiting));
    EXPECT_TRUE(written.succeeded()) << qPrintable(describe(written.failure));
    ASSERT_TRUE(sidecar(held));
    EXPECT_EQ(sidecar(held)->rating, 4);
    EXPECT_TRUE(blockingWait(std::move(other)).succeeded());
}

// A clip whose turn another program holds waits at the back of the clips
// written with it: the others are written while it waits, not after it gave
// up (a quit that sees no write end for a few seconds would end before them),
// and it is written once its turn is free, within its wait.
TEST_F(SidecarTurnTest, AClipWhoseTurnIsHeldIsWrittenAfterTheOthersWrittenWithIt)
{
    struct Case {
        const char* name;
        // Writes the clips' sidecars, in this order; whether all were written.
        std::function<QCoro::Task<bool>(const QList<QUuid>&)> write;
    };
    const Case cases[] = {
        {"an edit of several clips",
         [&](const QList<QUuid>& ids) -> QCoro::Task<bool> {
             QCoro::Task<SidecarOutcome> rating = edits.setRating(4, ids);
             const SidecarOutcome outcome = co_await rating;
             co_return outcome.succeeded();
         }},
        {"clips found behind, written again",
         [&](const QList<QUuid>& ids) -> QCoro::Task<bool> {
             QCoro::Task<SidecarOutcome> rating = LibraryRepository(database, nullptr).setRating(4, ids);
             co_await rating;
             QCoro::Task<int> writing = writer->writeAgain(ClipLocator(database), ids);
             const int written = co_await writing;
             co_return written == ids.size();
         }},
    };
    int round = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        root = tree.path() + QStringLiteral("/Round %1").arg(++round);
        const QStringList names{QStringLiteral("A001.mov"), QStringLiteral("A002.mov"), QStringLiteral("A003.mov"), QStringLiteral("A004.mov")};
        const Library library = libraryWith(names);
        QList<Asset> inOrder;
        for (const QString& name : names)
            inOrder.append(clips(library).value(name));
        const Asset held = inOrder.first();
        QList<QUuid> ids;
        for (const Asset& clip : std::as_const(inOrder)) {
            ids.append(clip.id);
            ASSERT_TRUE(clip.id == held.id || SidecarTurn::byteOf(clip.id) != SidecarTurn::byteOf(held.id));
        }
        auto elsewhere = std::make_unique<SidecarTurn>(database.folder, held.id);
        QCoro::Task<bool> writing = row.write(ids);
        const auto othersWritten = [&] {
            return std::all_of(inOrder.cbegin() + 1, inOrder.cend(), [&](const Asset& clip) { return sidecar(clip) && sidecar(clip)->rating == 4; });
        };
        // Long past the held clip's wait, should the others wait for it.
        EXPECT_TRUE(QTest::qWaitFor(othersWritten, 20000));
        EXPECT_FALSE(sidecar(held));
        elsewhere.reset();
        EXPECT_TRUE(blockingWait(std::move(writing))) << "the held clip gave up before the others were written";
        ASSERT_TRUE(sidecar(held));
        EXPECT_EQ(sidecar(held)->rating, 4);
        EXPECT_TRUE(backlog->isEmpty());
    }
}

// A lock file replaced or deleted while a clip's turn is held (a tidy-up of
// the catalogue's folder, a restored backup) leaves the holder in the old
// file and the next taker in the new one. A taker that waited in the old file
// meets the new one's holder when the old one lets go, instead of taking the
// turn beside it.
TEST_F(SidecarTurnTest, ATurnIsTakenInTheLockFileNowAtItsPath)
{
    const QString lock = SidecarTurn::lockPath(database.folder);
    const QUuid clip = QUuid::createUuid();
    struct Case {
        const char* name;
        std::function<void()> replace;
    };
    const Case cases[] = {
        {"another file renamed over it",
         [&] {
             const QString other = lock + QStringLiteral(".new");
             QFile made(other);
             ASSERT_TRUE(made.open(QIODevice::WriteOnly));
             made.close();
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(lock).constData()), 0) << std::strerror(errno);
         }},
        {"deleted", [&] { ASSERT_TRUE(QFile::remove(lock)); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto first = std::make_unique<SidecarTurn>(database.folder, clip);
        std::atomic_bool secondTaken = false;
        std::atomic_bool secondGaveUp = false;
        std::thread second([&] {
            try {
                const SidecarTurn turn(database.folder, clip);
                secondTaken = true;
                // Held until the test has looked.
                while (secondTaken)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } catch (const SidecarTurn::Unavailable&) {
                secondGaveUp = true;
            }
        });
        // The second taker waits in the file the first holds.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_NO_FATAL_FAILURE(row.replace());
        // A third comes after: the new file is free, and it takes its turn there.
        auto third = std::make_unique<SidecarTurn>(database.folder, clip);
        first.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(secondTaken) << "two turns of one clip at once";
        third.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return secondTaken || secondGaveUp; }, 4000));
        EXPECT_FALSE(secondGaveUp);
        secondTaken = false;
        second.join();
    }
}

// A turn missed for something in the lock file's way is said as what it is,
// with what the user can do about it, never blamed on another program: the
// words the window and vtdev show name the cause, the log keeps the system's.
// The drives are tiny tmpfs mounts (root only); root opens files whatever their
// mode, so the row without permission is tried only by another user.
TEST(SidecarTurnCause, ALockThatCannotBeUsedIsSaidAsWhatStandsInTheWay)
{
    using Cause = SidecarTurn::Unavailable::Cause;
    const bool asRoot = ::geteuid() == 0;
    const QUuid clip = QUuid::createUuid();
    std::unique_ptr<SidecarTurn> heldElsewhere;
    struct Case {
        const char* name;
        // Makes the catalogue's folder so; an empty text when it cannot be staged here.
        std::function<QString(const QString& folder)> stage;
        Cause cause;
        QString said;       // the user's words, %1 the folder
        QString systemSays; // the end of the log's words
    };
    const auto mounted = [](const QString& folder, const QString& options) {
        return QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options, QStringLiteral("tmpfs"), folder})
               == 0;
    };
    const Case cases[] = {
        {"a folder in the lock file's place",
         [](const QString& folder) {
             QDir().mkpath(SidecarTurn::lockPath(folder));
             return folder;
         },
         Cause::inTheWay,
         QStringLiteral("Something other than a file stands in the place of Vellumtrove's lock file, %1/sidecars.lock. Move it away, then "
                        "scan again."),
         QStringLiteral("Is a directory")},
        {"a drive with no file left",
         [&](const QString& folder) { return asRoot && mounted(folder, QStringLiteral("size=64k,nr_inodes=1")) ? folder : QString(); },
         Cause::noSpace,
         QStringLiteral("The disk holding Vellumtrove's data folder, %1, is full. Free some space on it, then scan again."),
         QStringLiteral("No space left on device")},
        {"a read-only drive", [&](const QString& folder) { return asRoot && mounted(folder, QStringLiteral("ro,size=64k")) ? folder : QString(); },
         Cause::readOnly,
         QStringLiteral("The disk holding Vellumtrove's data folder, %1, is read-only. Make it writable, then scan again."),
         QStringLiteral("Read-only file system")},
        {"a lock file that may not be opened",
         [&](const QString& folder) {
             if (asRoot)
                 return QString();
             QFile made(SidecarTurn::lockPath(folder));
             if (!made.open(QIODevice::WriteOnly))
                 return QString();
             made.close();
             ::chmod(QFile::encodeName(made.fileName()).constData(), 0);
             return folder;
         },
         Cause::noPermission,
         QStringLiteral("Vellumtrove isn't allowed to use its lock file, %1/sidecars.lock. Check the permissions of that file and its folder, "
                        "then scan again."),
         QStringLiteral("Permission denied")},
        {"a turn another program holds",
         [&](const QString& folder) {
             heldElsewhere = std::make_unique<SidecarTurn>(folder, clip);
             return folder;
         },
         Cause::held,
         QStringLiteral("Another program was using it. Vellumtrove reads it again as soon as it is free; if this stays, close other programs "
                        "that use this library, then scan again."),
         QStringLiteral("another program is at the clip's sidecar")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString folder = home.path() + QStringLiteral("/Vellumtrove");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString staged = row.stage(folder);
        if (staged.isEmpty()) {
            std::cout << "Not tried, it cannot be staged here" << (asRoot ? " (root opens any file)" : " (mounts need root)") << ": "
                      << row.name << '\n';
            continue;
        }
        try {
            const SidecarTurn turn(folder, clip, std::chrono::milliseconds(100));
            ADD_FAILURE() << "the turn was taken";
        } catch (const SidecarTurn::Unavailable& error) {
            EXPECT_EQ(error.cause(), row.cause) << error.what();
            EXPECT_TRUE(QString::fromUtf8(error.what()).endsWith(row.systemSays)) << error.what();
            const QList<SidecarTurnMissed> missed{SidecarTurnMissed::of(QStringLiteral("A001.mov"), error)};
            const QString said = row.said.contains(QStringLiteral("%1")) ? row.said.arg(folder) : row.said;
            EXPECT_EQ(SidecarTurnsMissed::userText(missed),
                      QStringLiteral("The file beside A001.mov that holds your tags, rating and notes wasn't read. ") + said);
        }
        heldElsewhere.reset();
        if (row.cause == Cause::noSpace || row.cause == Cause::readOnly)
            QProcess::execute(QStringLiteral("umount"), {folder});
    }
}

// What the user is told of several clips names the first two or counts the
// rest, whether they were to be read or written; the cause is the lock's, even
// where one of the clips met another program's turn first.
TEST(SidecarTurnCause, SeveralMissedClipsAreNamedOnceWithTheLocksCause)
{
    using Cause = SidecarTurn::Unavailable::Cause;
    const QString lock = QStringLiteral("/home/ana/.local/share/Vellumtrove/sidecars.lock");
    const auto missed = [&](const char* name, Cause cause) { return SidecarTurnMissed{QString::fromUtf8(name), QString(), {}, cause, lock}; };
    const QString held = QStringLiteral("Another program was using them. Vellumtrove %1 as soon as they are free; if this stays, close "
                                        "other programs that use this library, then scan again.");
    const QString full = QStringLiteral(
        "The disk holding Vellumtrove's data folder, /home/ana/.local/share/Vellumtrove, is full. Free some space on it, then scan again.");
    struct Case {
        QList<SidecarTurnMissed> clips;
        SidecarTurnsMissed::Step step;
        QString said;
    };
    const Case cases[] = {
        {{missed("A001.mov", Cause::held), missed("A002.mov", Cause::held), missed("A001.mov", Cause::held)},
         SidecarTurnsMissed::Step::read,
         QStringLiteral("The files beside A001.mov and A002.mov that hold your tags, rating and notes weren't read. ")
             + held.arg(QStringLiteral("reads them again"))},
        {{missed("A001.mov", Cause::held), missed("A002.mov", Cause::held), missed("A003.mov", Cause::held)},
         SidecarTurnsMissed::Step::write,
         QStringLiteral("The files beside A001.mov and 2 other clips that hold your tags, rating and notes weren't written. ")
             + held.arg(QStringLiteral("writes them"))},
        {{missed("A001.mov", Cause::held), missed("A002.mov", Cause::noSpace)},
         SidecarTurnsMissed::Step::write,
         QStringLiteral("The files beside A001.mov and A002.mov that hold your tags, rating and notes weren't written. ") + full},
    };
    for (const Case& row : cases)
        EXPECT_EQ(SidecarTurnsMissed::userText(row.clips, row.step), row.said);
    EXPECT_EQ(SidecarTurnsMissed::userText({}), QString());
}

// A moved clip's sidecar is carried along in the clip's turn, as writes are:
// while another program holds that turn past the wait, the sidecar stays
// where it is and the scan fails naming the clip.
TEST_F(SidecarTurnTest, AMovedClipsSidecarIsCarriedInItsTurn)
{
    const Library library = libraryWith({QStringLiteral("A001.mov")});
    const Asset clip = clips(library).value(QStringLiteral("A001.mov"));
    ASSERT_TRUE(blockingWait(edits.setRating(4, {clip.id})).succeeded());
    const QString oldSidecar = SidecarStore::sidecarPath(pathOf(clip.relativePath));
    ASSERT_TRUE(QFileInfo::exists(oldSidecar));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Day 2")));
    ASSERT_TRUE(QFile::rename(pathOf(clip.relativePath), pathOf(QStringLiteral("Day 2/A001.mov"))));
    const QString newSidecar = SidecarStore::sidecarPath(pathOf(QStringLiteral("Day 2/A001.mov")));

    {
        const SidecarTurn elsewhere(database.folder, clip.id);
        const ScanRun moved = scan(library);
        // Said in the user's words: the clip and what happens next, never the lock (the log has it).
        EXPECT_EQ(moved.failure(), missedTurnText(QStringLiteral("A001.mov")));
        EXPECT_TRUE(QFileInfo::exists(oldSidecar));
        EXPECT_FALSE(QFileInfo::exists(newSidecar));
    }
    EXPECT_EQ(clips(library).value(QStringLiteral("Day 2/A001.mov")).id, clip.id);
}

// A sidecar parked by a case-only rename that did not end, beside a clip the
// catalogue already knows under its new name, is put back by the next scan
// and known as the catalogue's own: nothing is written over it.
TEST_F(SidecarTurnTest, AScanPutsBackASidecarParkedByARenameThatDidNotEnd)
{
    const Library library = libraryWith({QStringLiteral("A001.mov")});
    const Asset clip = clips(library).value(QStringLiteral("A001.mov"));
    ASSERT_TRUE(blockingWait(edits.setRating(4, {clip.id})).succeeded());
    const QString sidecarPath = SidecarStore::sidecarPath(pathOf(clip.relativePath));
    const SidecarStore::FileContent written = SidecarStore().readFile(pathOf(clip.relativePath));
    ASSERT_TRUE(QFile::rename(sidecarPath, SidecarStore::parkedPath(sidecarPath)));

    log::LogCapture logs;
    const ScanRun scanned = scan(library);
    EXPECT_TRUE(scanned.summary()) << qPrintable(scanned.failure().value_or(QString()));
    EXPECT_FALSE(QFileInfo::exists(SidecarStore::parkedPath(sidecarPath)));
    EXPECT_EQ(SidecarStore().readFile(pathOf(clip.relativePath)).bytes, written.bytes);
    EXPECT_EQ(catalogueWork(database, clip.id).rating, 4);
    EXPECT_TRUE(logs.contains(QStringLiteral("scanner"),
                              QStringLiteral("Put the sidecar .A001.mov.vellumtrove back under its name after a rename that did not end")));
}

// A sidecar parked by a case-only rename that did not end, holding another
// computer's tag and rating, is looked at before an edit's write: its work is
// taken in with the edit's, and no parked file is left behind, whether the
// sidecar's own name is free (the parked file is put back and looked at) or a
// sidecar stands there too (the parked file's work is taken in, then it goes).
TEST_F(SidecarTurnTest, AnEditTakesInTheWorkOfAParkedSidecar)
{
    struct Case {
        const char* name;
        bool sidecarStands;
    };
    const Case cases[] = {{"no sidecar under its name", false}, {"a sidecar under its name too", true}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root = tree.path() + QStringLiteral("/Round %1").arg(++round);
        const Library library = libraryWith({QStringLiteral("A001.mov")});
        const Asset clip = clips(library).value(QStringLiteral("A001.mov"));
        ASSERT_TRUE(blockingWait(edits.setRating(4, {clip.id})).succeeded());
        const QString clipPath = pathOf(clip.relativePath);
        const QString sidecarPath = SidecarStore::sidecarPath(clipPath);
        const QString parkedPath = SidecarStore::parkedPath(sidecarPath);
        const QByteArray ours = SidecarStore().readFile(clipPath).bytes;
        // The other computer's work, parked by its rename that did not end.
        SidecarDocument elsewhere = *SidecarStore().read(clipPath);
        elsewhere.updatedAt = elsewhere.updatedAt.addSecs(60);
        elsewhere.rating = 5;
        elsewhere.tags = {QStringLiteral("sunset")};
        elsewhere.tagsListed = true;
        SidecarStore().write(elsewhere, clipPath);
        ASSERT_TRUE(QFile::rename(sidecarPath, parkedPath));
        if (c.sidecarStands) {
            QFile standing(sidecarPath);
            ASSERT_TRUE(standing.open(QIODevice::WriteOnly));
            standing.write(ours);
        }

        ASSERT_TRUE(blockingWait(edits.setNotes(QStringLiteral("hero shot"), clip.id)).succeeded());
        const ClipWork expected{{QStringLiteral("sunset")}, 5, QStringLiteral("hero shot"), {}};
        EXPECT_EQ(catalogueWork(database, clip.id), expected);
        EXPECT_EQ(sidecarWork(clipPath), expected);
        EXPECT_FALSE(QFileInfo::exists(parkedPath));
    }
}

// A scan looks at a sidecar parked by a case-only rename that did not end
// whatever stands under the clip's sidecar name, here one that is current and
// untouched. Beside it, the parked file's work (another computer's tag and
// rating) comes into the catalogue and into that sidecar, and the parked file
// goes; with none standing, it is put back and taken in like any sidecar. One
// that cannot be read stays as it is, said in the log. One whose work the
// catalogue refuses stays too, and the scan fails, as for a sidecar it could
// not take in; the next scan takes it in.
TEST_F(SidecarTurnTest, AScanTakesInTheWorkOfAParkedSidecar)
{
    const ClipWork ours{{}, 4, std::nullopt, {}};
    const ClipWork merged{{QStringLiteral("sunset")}, 5, std::nullopt, {}};
    const QString refused = QStringLiteral("Vellumtrove can't save changes to its catalogue right now.");
    const auto onWriter = [&](const char* sql) { database.pool->withWriter([sql](db::Connection& c) { c.execute(QLatin1String(sql)); }); };
    struct Case {
        const char* name;
        bool sidecarStands;
        bool unreadable;
        bool catalogueRefuses;
        ClipWork expected;
        QString logged;
    };
    const Case cases[] = {
        {"beside a sidecar", true, false, false, merged,
         QStringLiteral("Took in the work of the parked sidecar .A001.mov.vellumtrove.parked")},
        {"no sidecar under its name", false, false, false, merged,
         QStringLiteral("Put the sidecar .A001.mov.vellumtrove back under its name after a rename that did not end")},
        {"unreadable, beside a sidecar", true, true, false, ours,
         QStringLiteral("Left the parked sidecar .A001.mov.vellumtrove.parked as it is: it cannot be read")},
        {"its work refused by the catalogue", true, false, true, merged,
         QStringLiteral("Could not import the parked sidecar .A001.mov.vellumtrove.parked: attempt to write a readonly database")},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root = tree.path() + QStringLiteral("/Round %1").arg(++round);
        const Library library = libraryWith({QStringLiteral("A001.mov")});
        const Asset clip = clips(library).value(QStringLiteral("A001.mov"));
        ASSERT_TRUE(blockingWait(edits.setRating(4, {clip.id})).succeeded());
        const QString clipPath = pathOf(clip.relativePath);
        const QString sidecarPath = SidecarStore::sidecarPath(clipPath);
        const QString parkedPath = SidecarStore::parkedPath(sidecarPath);

        // The other computer's version, parked beside ours, which stays as
        // this catalogue wrote and recorded it.
        QByteArray parked = QByteArrayLiteral("{ not json");
        if (!c.unreadable) {
            SidecarDocument elsewhere = *SidecarStore().read(clipPath);
            elsewhere.rating = 5;
            elsewhere.tags = {QStringLiteral("sunset")};
            elsewhere.tagsListed = true;
            stampAsAnotherCatalogue(elsewhere);
            const QTemporaryDir scratch;
            const QString scratchClip = scratch.path() + QStringLiteral("/A001.mov");
            SidecarStore().write(elsewhere, scratchClip);
            parked = SidecarStore().readFile(scratchClip).bytes;
        }
        {
            QFile file(parkedPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(parked);
        }
        if (!c.sidecarStands) {
            ASSERT_TRUE(QFile::remove(sidecarPath));
        }

        if (c.catalogueRefuses) {
            onWriter("PRAGMA query_only = ON");
            log::LogCapture logs;
            const ScanRun failed = scanAndWriteBehind(library);
            onWriter("PRAGMA query_only = OFF");
            EXPECT_EQ(failed.failure(), refused);
            EXPECT_TRUE(logs.contains(QStringLiteral("scanner"), c.logged)) << qPrintable(logs.messages(QStringLiteral("scanner")).join(u'\n'));
            EXPECT_EQ(catalogueWork(database, clip.id), ours);
            EXPECT_EQ(fileState(parkedPath).bytes, parked);
        }
        log::LogCapture logs;
        const ScanRun scanned = scanAndWriteBehind(library);
        EXPECT_TRUE(scanned.summary()) << qPrintable(scanned.failure().value_or(QString()));
        if (!c.catalogueRefuses) {
            EXPECT_TRUE(logs.contains(QStringLiteral("scanner"), c.logged)) << qPrintable(logs.messages(QStringLiteral("scanner")).join(u'\n'));
        }
        EXPECT_EQ(catalogueWork(database, clip.id), c.expected);
        EXPECT_EQ(sidecarWork(clipPath), c.expected);
        EXPECT_EQ(QFileInfo::exists(parkedPath), c.unreadable);
        if (c.unreadable) {
            EXPECT_EQ(fileState(parkedPath).bytes, parked);
        }
    }
}

/// The messages of one component in the log another program printed, by its
/// short category ("sidecar-writer"), as LogCapture::messages gives them.
QStringList messagesIn(const QByteArray& printed, const QString& shortCategory)
{
    const QRegularExpression line(QStringLiteral("^\\S*\\.%1: (.*)$").arg(QRegularExpression::escape(shortCategory)));
    QStringList messages;
    for (const QString& text : QString::fromUtf8(printed).split(QLatin1Char('\n')))
        if (const QRegularExpressionMatch match = line.match(text); match.hasMatch())
            messages.append(match.captured(1));
    return messages;
}

/// Gives `folder` and all below it to user and group 65534 (nobody).
void handOverToNobody(const QString& folder)
{
    QStringList paths{folder};
    QDirIterator below(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (below.hasNext())
        paths.append(below.next());
    for (const QString& path : paths)
        if (::lchown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
            ADD_FAILURE() << "Could not give " << qPrintable(path) << " to nobody: " << std::strerror(errno);
}

// A turn that cannot be taken, or that another program holds past the wait
// (a write stuck on a drive that stopped answering, a stopped program), is
// never skipped in silence: the edit stands in the catalogue, its sidecar is
// not written and the clip waits to be written again; a scan leaves a changed
// sidecar for the next scan, goes on with the other clips and fails at its
// end naming the clip (vtdev exits 1), while writing what its other clips
// found behind. Once the turn can be taken, both are done.
//
// Root opens any file, whoever made it; so run as root, the test hands the
// catalogue and the footage to nobody and has vtdev meet root's lock file as
// nobody, the way a lock made by another user's run is met.
TEST_F(SidecarTurnTest, ATurnThatCannotBeTakenFailsTheWriteAndTheScan)
{
    const QString lock = SidecarTurn::lockPath(database.folder);
    const bool asRoot = ::geteuid() == 0;
    const QStringList asNobody{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups")};
    const QString edited = QStringLiteral("Edited.mov");
    const QString changed = QStringLiteral("Changed.mov");
    const QString behind = QStringLiteral("Behind.mov");
    // Turns this test holds, as another program at those clips would.
    std::vector<std::unique_ptr<SidecarTurn>> heldElsewhere;
    QList<QUuid> toHold;
    struct Case {
        const char* name;
        std::function<void()> block;
        std::function<void()> unblock;
        QString refused;
        QString said;              // what the user is told of it
        bool anotherUsers = false; // as root, met by vtdev run as nobody
    };
    const Case cases[] = {
        {"a folder in the lock file's place", [&] { QDir().mkpath(lock); }, [&] { QDir().rmdir(lock); },
         QStringLiteral("Could not open the sidecar lock %1: Is a directory").arg(lock),
         QStringLiteral("Something other than a file stands in the place of Vellumtrove's lock file, %1. Move it away, then scan again.").arg(lock)},
        // One made under another user's name, mode 0600: not ours to open.
        {"a lock file that may not be opened",
         [&] {
             if (asRoot) {
                 handOverToNobody(home.path());
                 handOverToNobody(tree.path());
             }
             // Made anew: the scans so far made one, as whoever ran them.
             QFile::remove(lock);
             const int made = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             ASSERT_GE(made, 0) << std::strerror(errno);
             ::close(made);
             if (!asRoot)
                 ::chmod(QFile::encodeName(lock).constData(), 0);
         },
         [&] {
             // Root's own file: root takes its turn in it.
             if (!asRoot)
                 QFile::remove(lock);
         },
         QStringLiteral("Could not open the sidecar lock %1: Permission denied").arg(lock),
         QStringLiteral("Vellumtrove isn't allowed to use its lock file, %1. Check the permissions of that file and its folder, then scan "
                        "again.")
             .arg(lock),
         true},
        {"turns another program holds past the wait",
         [&] {
             for (const QUuid& id : std::as_const(toHold))
                 heldElsewhere.push_back(std::make_unique<SidecarTurn>(database.folder, id));
         },
         [&] { heldElsewhere.clear(); },
         QStringLiteral("Gave up waiting for the sidecar lock %1 after 5 s: another program is at the clip's sidecar").arg(lock),
         QStringLiteral("Another program was using it. Vellumtrove reads it again as soon as it is free; if this stays, close other "
                        "programs that use this library, then scan again.")},
    };
    int round = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const bool byNobody = row.anotherUsers && asRoot;
        if (byNobody) {
            const VtdevResult probe = runVtdevThrough(asNobody, {QStringLiteral("--help")});
            if (probe.exitCode != 0) {
                std::cout << "Not tried, vtdev cannot be run as nobody here (" << probe.err.trimmed().constData() << "): " << row.name << '\n';
                continue;
            }
        }
        root = tree.path() + QStringLiteral("/Round %1").arg(++round);
        const Library library = libraryWith({edited, changed, behind});
        const Asset clip = clips(library).value(edited);
        const Asset other = clips(library).value(changed);
        const Asset late = clips(library).value(behind);
        // Another computer's work in the other clip's sidecar.
        SidecarDocument elsewhere;
        elsewhere.updatedAt = QDateTime::currentDateTimeUtc();
        elsewhere.fingerprint = other.fingerprint;
        elsewhere.filename = other.filename;
        elsewhere.rating = 2;
        SidecarStore().write(elsewhere, pathOf(other.relativePath));
        // A clip whose work never reached its sidecar (a program without
        // sidecar writes): each scan finds it behind and has it written.
        ASSERT_TRUE(blockingWait(LibraryRepository(database, nullptr).setRating(3, {late.id})).succeeded());
        toHold = {clip.id, other.id};
        ASSERT_FALSE(SidecarTurn::byteOf(late.id) == SidecarTurn::byteOf(clip.id) || SidecarTurn::byteOf(late.id) == SidecarTurn::byteOf(other.id));

        ASSERT_NO_FATAL_FAILURE(row.block());
        const QString rewriteFailed = QStringLiteral("Rewriting the sidecar of %1 failed: %2").arg(edited, row.refused);
        const QString importSkipped = QStringLiteral("Skipped the sidecar of %1: %2").arg(changed, row.refused);
        // The user's words name the cause; the system's stay in the log.
        const QString scanFailed =
            QStringLiteral("The file beside %1 that holds your tags, rating and notes wasn't read. %2").arg(changed, row.said);
        const QStringList scanLines{importSkipped, QStringLiteral("Scan failed: ") + scanFailed};
        log::LogCapture logs;
        if (byNobody) {
            const VtdevResult rated = runVtdevThrough(asNobody, {QStringLiteral("rate"), uuidText(clip.id), QStringLiteral("4")});
            EXPECT_EQ(rated.exitCode, 1);
            EXPECT_EQ(messagesIn(rated.err, QStringLiteral("sidecar-writer")), QStringList{rewriteFailed}) << rated.err.constData();
            // That line and vtdev's report are all that name the lock.
            EXPECT_EQ(QString::fromUtf8(rated.err).split(QLatin1Char('\n')).filter(lock).size(), 2) << rated.err.constData();
            EXPECT_TRUE(rated.err.contains(("The edit is saved in the catalogue, but a sidecar was not written: " + row.refused + "\n").toUtf8()))
                << rated.err.constData();
        } else {
            const SidecarOutcome outcome = blockingWait(edits.setRating(4, {clip.id}));
            EXPECT_FALSE(outcome.succeeded());
            EXPECT_EQ(describe(outcome.failure), row.refused);
            EXPECT_EQ(logs.messages(QStringLiteral("sidecar-writer")).filter(QStringLiteral("failed")), QStringList{rewriteFailed});
            EXPECT_EQ(backlog->pending().keys(), QList<QUuid>{clip.id});
        }
        EXPECT_EQ(catalogueWork(database, clip.id).rating, 4);
        EXPECT_FALSE(sidecar(clip));

        if (byNobody) {
            // vtdev's scan fails naming the clip, and still writes the clips it
            // finds behind, as the application's does.
            const VtdevResult scanned = runVtdevThrough(asNobody, {QStringLiteral("scan"), uuidText(library.id)});
            EXPECT_EQ(scanned.exitCode, 1) << scanned.err.constData();
            EXPECT_TRUE(scanned.err.contains(scanFailed.toUtf8())) << scanned.err.constData();
            EXPECT_EQ(messagesIn(scanned.err, QStringLiteral("scanner")).filter(changed), scanLines) << scanned.err.constData();
            // The turns of the clips behind cannot be taken either here.
            EXPECT_TRUE(messagesIn(scanned.err, QStringLiteral("sidecar-writer"))
                            .contains(QStringLiteral("Writing the sidecar of %1 again failed: %2").arg(edited, row.refused)))
                << scanned.err.constData();
        } else {
            const std::shared_ptr<LibraryScanner> scanner = makeScanner();
            const ScanRun scanned = blockingWait(collect(scanner, library));
            EXPECT_FALSE(scanned.summary());
            EXPECT_EQ(scanned.failure(), scanFailed);
            EXPECT_EQ(logs.messages(QStringLiteral("scanner")).filter(changed), scanLines);
            // What its other clips found behind is still handed on to be written.
            EXPECT_TRUE(scanner->sidecarsBehind().contains(late.id));
        }
        EXPECT_FALSE(catalogueWork(database, other.id).rating);
        EXPECT_FALSE(sidecar(clip));

        row.unblock();
        if (byNobody) {
            // A later run as root: its scan finds the clip behind and writes it.
            const VtdevResult scanned = runVtdev({QStringLiteral("scan"), uuidText(library.id)});
            EXPECT_EQ(scanned.exitCode, 0) << scanned.err.constData();
            EXPECT_TRUE(messagesIn(scanned.err, QStringLiteral("sidecar-writer")).filter(QStringLiteral("failed")).isEmpty())
                << scanned.err.constData();
        } else {
            EXPECT_EQ(blockingWait(writer->writeAgain(ClipLocator(database), {clip.id})), 1);
            ASSERT_TRUE(sidecar(clip));
            EXPECT_EQ(sidecar(clip)->rating, 4);
            EXPECT_TRUE(backlog->isEmpty());
            const ScanRun scanned = scan(library);
            EXPECT_TRUE(scanned.summary()) << qPrintable(scanned.failure().value_or(QString()));
        }
        ASSERT_TRUE(sidecar(clip));
        EXPECT_EQ(sidecar(clip)->rating, 4);
        EXPECT_EQ(catalogueWork(database, other.id).rating, 2);
    }
}

// The application's scan run, over the fixture's scanner.
struct TurnTestScanRun : ScanCoordinator::ScanRun {
    std::shared_ptr<LibraryScanner> scanner;
    QCoro::AsyncGenerator<ScanProgress> progress(const Library& library) override { return scanner->scan(library); }
    void cancel() override { scanner->cancel(); }
    QList<QUuid> sidecarsBehind() const override { return scanner->sidecarsBehind(); }
    QCoro::Task<void> removeSidecarsLeftBehind() override { return scanner->removeSidecarsLeftBehind(); }
};

// A scan that could not take a clip's turn to read its sidecar, changed by another computer,
// names the clip to the window, which keeps the failure shown past the linger of ended scans
// and scans the library again by itself once the turn is free: the other computer's work is
// taken in then. Whether the sidecar stands under its name or was left parked by a rename
// that did not end, the clip is the one named.
TEST_F(SidecarTurnTest, AScanThatMissedAClipsTurnNamesItAndTheWindowReadsItOnceItsTurnIsFree)
{
    struct Case {
        const char* name;
        bool parked;
    };
    const Case cases[] = {{"a sidecar changed elsewhere", false}, {"a sidecar left parked by a rename", true}};
    int round = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        root = tree.path() + QStringLiteral("/Round %1").arg(++round);
        const Library library = libraryWith({QStringLiteral("A001.mov")});
        const Asset clip = clips(library).value(QStringLiteral("A001.mov"));
        // Rated here first: the catalogue records the sidecar it writes, and the scan looks
        // again at a file that is no longer the one recorded.
        ASSERT_TRUE(blockingWait(edits.setRating(4, {clip.id})).succeeded());
        SidecarDocument elsewhere;
        elsewhere.updatedAt = QDateTime::currentDateTimeUtc().addSecs(1);
        elsewhere.fingerprint = clip.fingerprint;
        elsewhere.filename = clip.filename;
        elsewhere.rating = 2;
        SidecarStore().write(elsewhere, pathOf(clip.relativePath));
        if (row.parked) {
            const QString sidecarPath = SidecarStore::sidecarPath(pathOf(clip.relativePath));
            ASSERT_TRUE(QFile::rename(sidecarPath, SidecarStore::parkedPath(sidecarPath)));
        }

        ScanCoordinator::Workers workers;
        workers.makeScan = [&] {
            auto run = std::make_unique<TurnTestScanRun>();
            run->scanner = makeScanner();
            return run;
        };
        workers.makeIngest = [] { return std::unique_ptr<ScanCoordinator::IngestRun>(); };
        ScanCoordinator coordinator(database, edits, ScanCoordinator::Ingest::none, workers);
        coordinator.linger = std::chrono::milliseconds(50);
        coordinator.missedTurnRetry = std::chrono::milliseconds(50);
        auto heldElsewhere = std::make_unique<SidecarTurn>(database.folder, clip.id);
        coordinator.scan(library);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator.isRunning(library.id); }, 60000));
        // Well past the linger: still said, naming the clip.
        QTest::qWait(500);
        const ScanProgress shown = coordinator.progress().value(library.id);
        const auto* failed = std::get_if<ScanProgress::Failed>(&shown.phase);
        ASSERT_TRUE(failed) << "the failure went with the linger: " << qPrintable(shown.statusText());
        EXPECT_EQ(failed->message, missedTurnText(QStringLiteral("A001.mov")));
        EXPECT_EQ(failed->clipsNotRead, QList<QUuid>{clip.id});
        EXPECT_EQ(catalogueWork(database, clip.id).rating, 4);

        heldElsewhere.reset();
        EXPECT_TRUE(QTest::qWaitFor([&] { return catalogueWork(database, clip.id).rating == 2; }, 30000))
            << "the library was not scanned again once the turn was free";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator.progress().contains(library.id); }, 10000))
            << "the failure stayed after the clip was read";
    }
}

// A scan that found a clip's sidecar behind and could not write it, the
// clip's turn held elsewhere past the wait, says so as it says a sidecar it
// could not read: vtdev's scan exits 1 naming the clip (its summary printed
// all the same), and the window's scan ends failed with the same words. The
// clip stays behind, for the next scan or retry.
TEST_F(SidecarTurnTest, AScanWhoseSidecarWriteGaveUpOnAHeldTurnFails)
{
    const Library library = libraryWith({QStringLiteral("Behind.mov"), QStringLiteral("Other.mov")});
    const Asset late = clips(library).value(QStringLiteral("Behind.mov"));
    // Work that never reached the sidecar (a program without sidecar writes).
    ASSERT_TRUE(blockingWait(LibraryRepository(database, nullptr).setRating(3, {late.id})).succeeded());
    const QString refused = QStringLiteral("Gave up waiting for the sidecar lock %1 after 5 s: another program is at the clip's sidecar")
                                .arg(SidecarTurn::lockPath(database.folder));
    const QString scanFailed = QStringLiteral("The file beside Behind.mov that holds your tags, rating and notes wasn't written. Another "
                                              "program was using it. Vellumtrove writes it as soon as it is free; if this stays, close other "
                                              "programs that use this library, then scan again.");
    {
        const SidecarTurn heldElsewhere(database.folder, late.id);
        const VtdevResult scanned = runVtdev({QStringLiteral("scan"), uuidText(library.id)});
        EXPECT_EQ(scanned.exitCode, 1) << scanned.err.constData();
        EXPECT_TRUE(scanned.err.contains(scanFailed.toUtf8())) << scanned.err.constData();
        // The log keeps the lock's own words.
        EXPECT_TRUE(scanned.err.contains(("Writing the sidecar of Behind.mov again failed: " + refused).toUtf8())) << scanned.err.constData();
        EXPECT_TRUE(scanned.out.contains("\"unchanged\"")) << scanned.out.constData();

        ScanCoordinator::Workers workers;
        workers.makeScan = [&] {
            auto run = std::make_unique<TurnTestScanRun>();
            run->scanner = makeScanner();
            return run;
        };
        workers.makeIngest = [] { return std::unique_ptr<ScanCoordinator::IngestRun>(); };
        ScanCoordinator coordinator(database, edits, ScanCoordinator::Ingest::none, workers);
        coordinator.linger = std::chrono::minutes(1);
        coordinator.scan(library);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator.isRunning(library.id); }, 60000));
        const ScanProgress shown = coordinator.progress().value(library.id);
        const auto* failed = std::get_if<ScanProgress::Failed>(&shown.phase);
        ASSERT_TRUE(failed) << qPrintable(shown.statusText());
        EXPECT_EQ(failed->message, scanFailed);
    }
    EXPECT_FALSE(sidecar(late));

    // The turn let go: the next scan writes it and ends well.
    const VtdevResult scanned = runVtdev({QStringLiteral("scan"), uuidText(library.id)});
    EXPECT_EQ(scanned.exitCode, 0) << scanned.err.constData();
    ASSERT_TRUE(sidecar(late));
    EXPECT_EQ(sidecar(late)->rating, 3);
}

} // namespace
} // namespace vt::test
