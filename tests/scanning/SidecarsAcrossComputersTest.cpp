// The user's work follows the footage between computers: on drives that keep
// coarse file times or refuse a file mode, whatever the computers' clocks say,
// with sidecars that arrive after their clips, with removals, and with two
// computers working on one shared drive at once. Each computer is a catalogue
// of its own over the same library folder.
#include "ClipWork.h"
#include "ScannerFixture.h"

#include "catalogue/ClipLineage.h"
#include "catalogue/ClipLocator.h"
#include "catalogue/LibraryRepository.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarWriter.h"
#include "platform/LogCapture.h"
#include "support/ScratchEnvironment.h"
#include "tags/TagRepository.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>

namespace vt::test {
namespace {

// Rounds the file's modification time down to `resolution`, as a drive that
// keeps coarser times does (FAT32 2 s, HFS+ and some shares 1 s, exFAT 10 ms).
void roundModifiedTime(const QString& path, qint64 resolutionNs)
{
    if (resolutionNs <= 1)
        return;
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    const qint64 ns = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    const qint64 rounded = ns - ns % resolutionNs;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = rounded / 1'000'000'000;
    times[1].tv_nsec = rounded % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// One computer: its own catalogue of the shared library folder, its writer and
// its repositories, as the application builds them.
struct Computer {
    Computer(AppDatabase catalogue, const QString& root)
        : database(std::move(catalogue))
    {
        library = Library{QUuid::createUuid(), QStringLiteral("Footage"), SecurityScopedAccess::makeBookmark(root), root,
                          std::nullopt, true, 1800, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc(),
                          QDateTime::currentDateTimeUtc(), std::nullopt, SyncState::local};
        database.pool->writeSync([&](db::Connection& db) { db::insert(db, library); });
    }

    /// A computer opening a catalogue that already holds `existing` (a copy
    /// of another's, or one put back from a backup).
    Computer(AppDatabase catalogue, Library existing)
        : database(std::move(catalogue))
        , library(std::move(existing))
    {
    }

    AppDatabase database;
    std::shared_ptr<SidecarWriter> writer = std::make_shared<SidecarWriter>();
    LibraryRepository edits{database, writer};
    TagRepository tags{database, writer};
    Library library;
    /// Sidecars read in full by the last scan, and those it found to be written again.
    int reads = 0;
    QList<QUuid> behind;

    /// The library's clip at `relative`.
    Asset clip(const QString& relative) const
    {
        return *database.pool->readSync([&](db::Connection& db) {
            return db::fetchOne<Asset>(db, QStringLiteral("WHERE library_id = ? AND relative_path = ? AND deleted_at IS NULL"),
                                       db::args(library.id, relative));
        });
    }
    ClipWork work(const QString& relative) const { return catalogueWork(database, clip(relative).id); }
    std::optional<QString> handSetProfile(const QString& relative) const
    {
        const auto capture = database.pool->readSync([&](db::Connection& db) {
            return db::fetchOne<AssetCapture>(db, QStringLiteral("WHERE asset_id = ?"), db::args(clip(relative).id));
        });
        if (!capture || capture->colorProfileSource != ColorProfileSource::manual)
            return std::nullopt;
        return capture->colorProfile;
    }

    void rate(const QString& relative, std::optional<qint64> rating) { blockingWait(edits.setRating(rating, {clip(relative).id})); }
    void note(const QString& relative, std::optional<QString> notes) { blockingWait(edits.setNotes(notes, clip(relative).id)); }
    void tag(const QString& relative, const QString& name)
    {
        const Tag tag = blockingWait(tags.resolveOrCreate(name));
        blockingWait(tags.applyTag(tag.id, {clip(relative).id}));
    }
    void untag(const QString& relative, const QString& key)
    {
        const auto tag = database.pool->readSync(
            [&](db::Connection& db) { return db::fetchOne<Tag>(db, QStringLiteral("WHERE canonical_key = ?"), db::args(key)); });
        ASSERT_TRUE(tag) << qPrintable(key);
        blockingWait(tags.removeTag(tag->id, {clip(relative).id}));
    }
    void mark(const QString& relative, double position)
    {
        const Asset asset = clip(relative);
        blockingWait(edits.insertMarker(AssetMarker{QUuid::createUuid(), asset.id, position, std::nullopt, QStringLiteral("here"),
                                                    QDateTime::currentDateTimeUtc()}));
        blockingWait(edits.markersDidChange(asset.id));
    }
    void profile(const QString& relative, std::optional<QString> name) { blockingWait(edits.updateCapture(name, {clip(relative).id})); }
};

class SidecarsAcrossComputersTest : public ScannerFixture {
protected:
    static QString catalogueFolderIn(const QTemporaryDir& home)
    {
        const QString folder = home.path() + QStringLiteral("/Vellumtrove");
        QDir().mkpath(folder);
        return folder;
    }

    /// A scan as the application runs it: the scanner, then the sidecars it
    /// found behind their clips' work written through the computer's writer.
    ScanRun scanOn(Computer& computer)
    {
        LibraryScanner::Options options;
        computer.reads = 0;
        options.onSidecarRead = [&computer](const Asset&) { ++computer.reads; };
        const std::shared_ptr<LibraryScanner> scanner = LibraryScanner::create(computer.database, threads, options);
        ScanRun run = blockingWait(collect(scanner, computer.library));
        computer.behind = scanner->sidecarsBehind();
        if (!computer.behind.isEmpty())
            blockingWait(computer.writer->writeAgain(ClipLocator(computer.database), computer.behind,
                                                     ClipSidecars::Rewrite::foundBehindByScan));
        return run;
    }

    QString sidecarOf(const QString& relative) const { return SidecarStore::sidecarPath(pathOf(relative)); }

    /// Both computers' writers (and any other store the test writes with)
    /// round every file's time as the drive would.
    void onDriveKeeping(qint64 resolutionNs, std::initializer_list<Computer*> computers)
    {
        for (Computer* computer : computers)
            computer->writer->store.afterReplace = [resolutionNs](const QString& path) { roundModifiedTime(path, resolutionNs); };
    }

    /// A write whose file goes in place and whose record never comes (the
    /// program killed between the two).
    static void killedAfterPlacing(Computer& computer)
    {
        computer.writer->store.afterReplace = [](const QString&) { throw std::runtime_error("killed after placing the file"); };
    }
    /// A write that never puts its file in place (the drive full).
    static void driveFull(Computer& computer)
    {
        computer.writer->store.writeBytes = [](int, const QByteArray&) {
            errno = ENOSPC;
            return false;
        };
    }
    /// The computer's writes reach the drive again.
    static void writesAgain(Computer& computer)
    {
        computer.writer->store.afterReplace = nullptr;
        computer.writer->store.writeBytes = nullptr;
    }

    Computer a{database, root};
    QTemporaryDir otherHome;
    Computer b{AppDatabase(catalogueFolderIn(otherHome)), root};
};

// On a drive that keeps a file's time to 10 ms, 1 s or 2 s, a sidecar is still
// known as the catalogue's own: an unchanged rescan reads and writes none, a
// change made on the other computer is imported, and an edit here is written
// once and then known as current.
TEST_F(SidecarsAcrossComputersTest, CoarseFileTimesAreNoChange)
{
    struct Resolution {
        const char* name;
        qint64 ns;
    };
    const Resolution resolutions[] = {{"nanoseconds", 1}, {"exFAT, 10 ms", 10'000'000}, {"whole seconds", 1'000'000'000}, {"FAT32, 2 s", 2'000'000'000}};
    enum class Then {
        unchangedRescan,
        changedElsewhere,
        editedHere
    };
    const std::pair<const char*, Then> scenarios[] = {
        {"unchanged rescan", Then::unchangedRescan}, {"changed elsewhere", Then::changedElsewhere}, {"edited here", Then::editedHere}};
    int number = 0;
    for (const Resolution& resolution : resolutions) {
        for (const auto& [name, then] : scenarios) {
            SCOPED_TRACE(std::string(resolution.name) + ", " + name);
            onDriveKeeping(resolution.ns, {&a, &b});
            const QString clip = QStringLiteral("Card %1/C0001.MP4").arg(++number);
            writeClip(clip);
            scanOn(a);
            a.rate(clip, 2);
            a.tag(clip, QStringLiteral("Dog"));
            scanOn(b);
            ASSERT_EQ(b.work(clip), a.work(clip));

            int writes = 0;
            a.writer->store.afterReplace = [&writes, ns = resolution.ns](const QString& path) {
                ++writes;
                roundModifiedTime(path, ns);
            };
            switch (then) {
            case Then::unchangedRescan: {
                const FileState before = fileState(sidecarOf(clip));
                for (int round = 0; round < 2; ++round) {
                    scanOn(a);
                    EXPECT_EQ(a.reads, 0);
                    EXPECT_TRUE(a.behind.isEmpty());
                }
                EXPECT_EQ(writes, 0);
                EXPECT_EQ(fileState(sidecarOf(clip)), before);
                break;
            }
            case Then::changedElsewhere: {
                b.note(clip, QStringLiteral("needs grade"));
                scanOn(a);
                EXPECT_EQ(a.reads, 1);
                EXPECT_TRUE(a.behind.isEmpty());
                EXPECT_EQ(a.work(clip).notes, QStringLiteral("needs grade"));
                EXPECT_EQ(a.work(clip), b.work(clip));
                scanOn(a);
                EXPECT_EQ(a.reads, 0);
                EXPECT_EQ(writes, 0);
                break;
            }
            case Then::editedHere: {
                a.rate(clip, 4);
                EXPECT_EQ(writes, 1);
                scanOn(a);
                EXPECT_EQ(a.reads, 0);
                EXPECT_TRUE(a.behind.isEmpty());
                EXPECT_EQ(writes, 1);
                EXPECT_EQ(sidecarWork(pathOf(clip)).rating, 4);
                break;
            }
            }
        }
    }
}

// FAT through a user-space mount refuses to change a file's mode or time
// (ENOSYS): the sidecar is written all the same, replaced by the next edit,
// and a scan afterwards neither fails nor writes it again.
TEST_F(SidecarsAcrossComputersTest, ADriveThatRefusesModesAndTimesStillGetsItsSidecars)
{
    int refused = 0;
    a.writer->store.changeMode = [&refused](int, mode_t) {
        ++refused;
        errno = ENOSYS;
        return -1;
    };
    a.writer->store.changeTimes = [&refused](int, const struct timespec*) {
        ++refused;
        errno = ENOSYS;
        return -1;
    };
    const QString clip = QStringLiteral("C0001.MP4");
    writeClip(clip);
    scanOn(a);
    a.rate(clip, 3);
    a.note(clip, QStringLiteral("sunset"));
    EXPECT_GE(refused, 3); // a time for each write, a mode for the replacement
    EXPECT_EQ(sidecarWork(pathOf(clip)), (ClipWork{{}, 3, QStringLiteral("sunset"), {}}));
    for (int round = 0; round < 2; ++round) {
        const ScanRun run = scanOn(a);
        EXPECT_FALSE(run.failure());
        EXPECT_EQ(a.reads, 0);
        EXPECT_TRUE(a.behind.isEmpty());
    }
}

// rsync -a, cp -a and sync tools copy hidden files in their own order and keep
// their times: a clip catalogued before its sidecar arrived still takes it in,
// and the next edit here keeps the other computer's work.
TEST_F(SidecarsAcrossComputersTest, ASidecarThatArrivesAfterItsClipIsImported)
{
    const QString clip = QStringLiteral("Day 1/A001.mov");
    writeClip(clip);
    scanOn(b);
    b.rate(clip, 4);
    b.tag(clip, QStringLiteral("Beach"));
    const QString heldBack = QDir(tree.path()).filePath(QStringLiteral("held back"));
    ASSERT_TRUE(QFile::rename(sidecarOf(clip), heldBack)); // keeps its time
    scanOn(a);
    EXPECT_EQ(a.work(clip), ClipWork{});

    ASSERT_TRUE(QFile::rename(heldBack, sidecarOf(clip)));
    scanOn(a);
    EXPECT_EQ(a.work(clip), (ClipWork{{QStringLiteral("beach")}, 4, std::nullopt, {}}));
    a.note(clip, QStringLiteral("from the card"));
    EXPECT_EQ(sidecarWork(pathOf(clip)), (ClipWork{{QStringLiteral("beach")}, 4, QStringLiteral("from the card"), {}}));
}

// A sidecar changed elsewhere carries the whole of the work there: a profile
// cleared there is cleared here, and work taken off there comes off here, in
// both directions; the file stays, holding no work, so the removal travels.
TEST_F(SidecarsAcrossComputersTest, RemovalsTravelLikeTheWork)
{
    const QString clip = QStringLiteral("A001.mov");
    writeClip(clip);
    scanOn(a);
    scanOn(b);

    a.profile(clip, QStringLiteral("S-Log3"));
    scanOn(b);
    EXPECT_EQ(b.handSetProfile(clip), QStringLiteral("S-Log3"));
    b.profile(clip, std::nullopt);
    scanOn(a);
    EXPECT_EQ(a.handSetProfile(clip), std::nullopt);

    struct Direction {
        const char* name;
        Computer* worker;
        Computer* remover;
    };
    for (const Direction& d : {Direction{"taken off on the second computer", &a, &b}, Direction{"taken off on the first", &b, &a}}) {
        SCOPED_TRACE(d.name);
        d.worker->rate(clip, 3);
        d.worker->tag(clip, QStringLiteral("Dog"));
        d.worker->note(clip, QStringLiteral("keeper"));
        scanOn(*d.remover);
        ASSERT_EQ(d.remover->work(clip), (ClipWork{{QStringLiteral("dog")}, 3, QStringLiteral("keeper"), {}}));

        d.remover->rate(clip, std::nullopt);
        d.remover->note(clip, std::nullopt);
        d.remover->untag(clip, QStringLiteral("dog"));
        ASSERT_TRUE(QFile::exists(sidecarOf(clip)));
        EXPECT_EQ(sidecarWork(pathOf(clip)), ClipWork{});

        scanOn(*d.worker);
        EXPECT_EQ(d.worker->work(clip), ClipWork{});
        scanOn(*d.remover);
        EXPECT_EQ(d.remover->work(clip), ClipWork{});
        EXPECT_EQ(sidecarWork(pathOf(clip)), ClipWork{});
    }
}

// A file manager that hides dot files moves a video without its sidecar: the
// scan carries the sidecar along and reads it like any other, so what the
// other computer changed in it meanwhile is taken in, not written over.
TEST_F(SidecarsAcrossComputersTest, ASidecarCarriedAlongWithItsMovedVideoIsRead)
{
    const QString clip = QStringLiteral("A001.mov");
    const QString moved = QStringLiteral("sub/A001.mov");
    writeClip(clip);
    scanOn(a);
    a.rate(clip, 2);
    scanOn(b);
    b.rate(clip, 5);
    b.note(clip, QStringLiteral("graded on the laptop"));
    QDir().mkpath(pathOf(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::rename(pathOf(clip), pathOf(moved)));

    const ScanRun run = scanOn(a);
    EXPECT_EQ(run.summary(), (ScanSummary{0, 1, 0, 0, 0, 0}));
    EXPECT_TRUE(a.behind.isEmpty()); // read and taken in, not written over
    EXPECT_FALSE(QFile::exists(sidecarOf(clip)));
    const ClipWork both{{}, 5, QStringLiteral("graded on the laptop"), {}};
    EXPECT_EQ(a.work(moved), both);
    EXPECT_EQ(sidecarWork(pathOf(moved)), both);
}

// Work that came off never returns from an older sidecar: not from a write
// lost on the way (the program stopped between the catalogue and the file),
// nor from an earlier version of the file put back; a new catalogue of the
// folder then finds no work either.
TEST_F(SidecarsAcrossComputersTest, RemovedWorkNeverReturnsFromAnOlderSidecar)
{
    const QString lost = QStringLiteral("lost.mov");
    const QString restored = QStringLiteral("restored.mov");
    writeClip(lost);
    writeClip(restored);
    scanOn(a);
    a.rate(lost, 3);
    a.rate(restored, 3);

    // The rating cleared in the catalogue; its sidecar write never happened.
    a.database.pool->writeSync([&](db::Connection& db) {
        LibraryRepository::editWork(db, {a.clip(lost).id}, QDateTime::currentDateTimeUtc(), SidecarPart::rating,
                                    [&] { db::deleteWhere<AssetReview>(db, QStringLiteral("asset_id = ?"), db::args(a.clip(lost).id)); });
    });
    // The rating cleared and written (a second later, as a backup is older);
    // then the file as it was before is put back.
    const FileState backup = fileState(sidecarOf(restored));
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    while (QDateTime::currentSecsSinceEpoch() == second)
        QThread::msleep(20);
    a.rate(restored, std::nullopt);
    {
        QFile file(sidecarOf(restored));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(backup.bytes);
    }
    setModified(sidecarOf(restored), QDateTime::fromMSecsSinceEpoch(backup.modified, QTimeZone::utc()));

    scanOn(a);
    EXPECT_EQ(QSet<QUuid>(a.behind.cbegin(), a.behind.cend()), (QSet<QUuid>{a.clip(lost).id, a.clip(restored).id}));
    for (const QString& clip : {lost, restored}) {
        SCOPED_TRACE(qPrintable(clip));
        EXPECT_EQ(a.work(clip), ClipWork{});
        EXPECT_EQ(sidecarWork(pathOf(clip)), ClipWork{});
    }
    scanOn(b);
    EXPECT_EQ(b.work(lost), ClipWork{});
    EXPECT_EQ(b.work(restored), ClipWork{});
}

// Two computers' clocks rarely agree: with the other one's 2 minutes behind or
// 2 hours ahead, six turns of work passing back and forth each end with the
// latest work on both computers and in the file.
TEST_F(SidecarsAcrossComputersTest, TheLatestWorkWinsWhateverTheClocksSay)
{
    for (const qint64 skew : {qint64(-120), qint64(7200)}) {
        SCOPED_TRACE(skew);
        const QString clip = QStringLiteral("skew %1.mov").arg(skew);
        writeClip(clip);
        scanOn(a);
        scanOn(b);
        // The other computer dates its documents and files by its own clock.
        b.writer->clock = [skew] { return QDateTime::currentDateTimeUtc().addSecs(skew); };
        b.writer->store.afterReplace = [skew](const QString& path) { setModified(path, QDateTime::currentDateTimeUtc().addSecs(skew)); };
        for (int turn = 1; turn <= 6; ++turn) {
            SCOPED_TRACE(turn);
            Computer& worker = turn % 2 ? b : a;
            Computer& other = turn % 2 ? a : b;
            worker.rate(clip, 1 + turn % 5);
            worker.note(clip, QStringLiteral("turn %1").arg(turn));
            scanOn(other);
            const ClipWork latest{{}, 1 + turn % 5, QStringLiteral("turn %1").arg(turn), {}};
            EXPECT_EQ(worker.work(clip), latest);
            EXPECT_EQ(other.work(clip), latest);
            EXPECT_EQ(sidecarWork(pathOf(clip)), latest);
        }
        scanOn(a);
        scanOn(b);
        EXPECT_EQ(a.work(clip), b.work(clip));
        EXPECT_EQ(a.work(clip).notes, QStringLiteral("turn 6"));
    }
}

// Two computers with one shared drive open at once: an edit on one never
// writes over what the other put in the sidecar since; the other computer's
// work is taken in first and the edit changes only what it changes, on the
// file, in this catalogue at once, and in the other's after its next scan.
TEST_F(SidecarsAcrossComputersTest, AnEditNeverWritesOverWorkTheOtherComputerPutInTheSidecar)
{
    struct Case {
        const char* name;
        std::function<void(Computer&, const QString&)> elsewhere; ///< what the other computer changes
        std::function<void(Computer&, const QString&)> edit;      ///< the edit here
        ClipWork both;
        std::optional<QString> profile{};
        bool sidecarMadeElsewhere = false; ///< no sidecar before the other computer's change
    };
    const QString dog = QStringLiteral("dog");
    const auto notes = [](Computer& c, const QString& clip) { c.note(clip, QStringLiteral("needs grade")); };
    const Case cases[] = {
        {"rating after notes", notes, [](Computer& c, const QString& clip) { c.rate(clip, 5); }, {{dog}, 5, QStringLiteral("needs grade"), {}}},
        {"notes after a tag", [](Computer& c, const QString& clip) { c.tag(clip, QStringLiteral("for-client")); }, [](Computer& c, const QString& clip) { c.note(clip, QStringLiteral("hero")); }, {{dog, QStringLiteral("for-client")}, 2, QStringLiteral("hero"), {}}},
        {"tag applied after a rating", [](Computer& c, const QString& clip) { c.rate(clip, 4); }, [](Computer& c, const QString& clip) { c.tag(clip, QStringLiteral("Cat")); }, {{QStringLiteral("cat"), dog}, 4, std::nullopt, {}}},
        {"tag removed after notes", notes, [](Computer& c, const QString& clip) { c.untag(clip, QStringLiteral("dog")); }, {{}, 2, QStringLiteral("needs grade"), {}}},
        {"marker after notes", notes, [](Computer& c, const QString& clip) { c.mark(clip, 4.5); }, {{dog}, 2, QStringLiteral("needs grade"), {4.5}}},
        {"profile after notes", notes, [](Computer& c, const QString& clip) { c.profile(clip, QStringLiteral("S-Log3")); }, {{dog}, 2, QStringLiteral("needs grade"), {}}, QStringLiteral("S-Log3")},
        {"first sidecar made elsewhere",
         [](Computer& c, const QString& clip) {
             c.note(clip, QStringLiteral("needs grade"));
             c.tag(clip, QStringLiteral("for-client"));
         },
         [](Computer& c, const QString& clip) { c.rate(clip, 5); },
         {{QStringLiteral("for-client")}, 5, QStringLiteral("needs grade"), {}},
         std::nullopt,
         true},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString clip = QStringLiteral("Shared/clip %1.mov").arg(++number);
        writeClip(clip);
        scanOn(a);
        if (!c.sidecarMadeElsewhere) {
            a.rate(clip, 2);
            a.tag(clip, QStringLiteral("Dog"));
        }
        scanOn(b);
        // The other computer works on the clip; this one, whose window still
        // shows the clip as it was, edits it without a scan in between.
        c.elsewhere(b, clip);
        c.edit(a, clip);

        EXPECT_EQ(sidecarWork(pathOf(clip)), c.both);
        EXPECT_EQ(a.work(clip), c.both);
        EXPECT_EQ(a.handSetProfile(clip), c.profile);
        scanOn(b);
        EXPECT_EQ(b.work(clip), c.both);
        EXPECT_EQ(b.handSetProfile(clip), c.profile);
        // Nothing more to take in on either side.
        scanOn(a);
        EXPECT_EQ(a.work(clip), c.both);
        EXPECT_EQ(sidecarWork(pathOf(clip)), c.both);
    }
}

// An edit of a clip whose sidecar nobody changed since this catalogue wrote it
// reads no file: the catalogue knows what it wrote. One the other computer
// changed is read once.
TEST_F(SidecarsAcrossComputersTest, AnEditOfAnUnchangedSidecarReadsNoFile)
{
    int reads = 0;
    a.writer->store.onRead = [&reads](const QString&) { ++reads; };
    const QString clip = QStringLiteral("A001.mov");
    writeClip(clip);
    scanOn(a);
    a.rate(clip, 2);
    a.rate(clip, 3);
    a.note(clip, QStringLiteral("one"));
    EXPECT_EQ(reads, 0);

    scanOn(b);
    b.tag(clip, QStringLiteral("Dog"));
    a.rate(clip, 4);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(sidecarWork(pathOf(clip)), (ClipWork{{QStringLiteral("dog")}, 4, QStringLiteral("one"), {}}));
}

// Two computers on one shared folder change one list of a clip seconds apart,
// the second without a scan in between (its window still showing the clip as
// it was): every item either added stays and only what one took off goes, on
// both computers and in the file, whether or not a sidecar stood there before.
TEST_F(SidecarsAcrossComputersTest, AListChangedOnBothComputersMergesItemByItem)
{
    const QString dog = QStringLiteral("dog"), fromA = QStringLiteral("from-a"), fromB = QStringLiteral("from-b");
    const auto tagging = [](const char* name) { return [name](Computer& c, const QString& clip) { c.tag(clip, QString::fromLatin1(name)); }; };
    const auto marking = [](double position) { return [position](Computer& c, const QString& clip) { c.mark(clip, position); }; };
    struct Case {
        const char* name;
        bool sidecarBefore; ///< both computers know a sidecar with a rating and the tag dog
        std::function<void(Computer&, const QString&)> onA, onB;
        ClipWork both;
    };
    const Case cases[] = {
        {"a tag on each", true, tagging("from-a"), tagging("from-b"), {{dog, fromA, fromB}, 2, std::nullopt, {}}},
        {"a marker on each", true, marking(1.5), marking(3), {{dog}, 2, std::nullopt, {1.5, 3}}},
        {"a tag added on one, one taken off on the other", true, tagging("from-a"), [](Computer& c, const QString& clip) { c.untag(clip, QStringLiteral("dog")); }, {{fromA}, 2, std::nullopt, {}}},
        {"a tag on each, no sidecar before", false, tagging("from-a"), tagging("from-b"), {{fromA, fromB}, std::nullopt, std::nullopt, {}}},
        {"a marker on each, no sidecar before", false, marking(1.5), marking(3), {{}, std::nullopt, std::nullopt, {1.5, 3}}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString clip = QStringLiteral("Shared/list %1.mov").arg(++number);
        writeClip(clip);
        scanOn(a);
        if (c.sidecarBefore) {
            a.rate(clip, 2);
            a.tag(clip, QStringLiteral("Dog"));
        }
        scanOn(b);
        c.onA(a, clip);
        c.onB(b, clip);
        for (int round = 0; round < 2; ++round) {
            scanOn(a);
            scanOn(b);
        }
        EXPECT_EQ(a.work(clip), c.both);
        EXPECT_EQ(b.work(clip), c.both);
        EXPECT_EQ(sidecarWork(pathOf(clip)), c.both);
    }
}

// Waits until the clock shows the next second: sidecars keep whole seconds.
void waitForTheNextSecond()
{
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    while (QDateTime::currentSecsSinceEpoch() == second)
        QThread::msleep(20);
}

// What `rsync -a from/ to/` does: each file missing at `to` or differing there
// in size or modification time is copied (to a temporary name, then renamed
// over), keeping its times; the others are left alone.
void syncFolder(const QString& from, const QString& to)
{
    QDirIterator files(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString target = to + source.mid(from.size());
        struct stat original {};
        ASSERT_EQ(::stat(QFile::encodeName(source).constData(), &original), 0);
        struct stat existing {};
        if (::stat(QFile::encodeName(target).constData(), &existing) == 0 && existing.st_size == original.st_size
            && existing.st_mtim.tv_sec == original.st_mtim.tv_sec && existing.st_mtim.tv_nsec == original.st_mtim.tv_nsec)
            continue;
        QDir().mkpath(QFileInfo(target).path());
        const QString temporary = QFileInfo(target).path() + QStringLiteral("/.sync-") + QFileInfo(target).fileName();
        {
            QFile in(source), out(temporary);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(in.readAll());
        }
        const struct timespec times[2] = {original.st_atim, original.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(temporary).constData(), times, 0), 0);
        ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()), 0);
    }
}

// Two copies of a folder kept in step by a sync tool both ways (rsync -a X/ Y/,
// then Y/ X/), a computer working on each: where both worked on a clip, the
// first direction lays one computer's sidecar over the other's. That copy
// never held the other's work: nothing it lacks is taken off there, and a
// part changed there since it was written stays. Each side keeps its own
// later work, and the way back brings both together, the later rating winning.
TEST_F(SidecarsAcrossComputersTest, ASyncToolBothWaysKeepsEachSidesLaterWork)
{
    struct Case {
        const char* name;
        std::function<void(Computer&, const QString&)> onX, onY;
        ClipWork onXAfter, onYAfter, both;
    };
    const QString fromA = QStringLiteral("from A"), picked = QStringLiteral("picked");
    const Case cases[] = {
        {"notes on one side, a tag on the other", [&](Computer& c, const QString& clip) { c.note(clip, fromA); }, [](Computer& c, const QString& clip) { c.tag(clip, QStringLiteral("picked")); }, {{}, std::nullopt, fromA, {}}, {{picked}, std::nullopt, fromA, {}}, {{picked}, std::nullopt, fromA, {}}},
        {"a rating on each side", [](Computer& c, const QString& clip) { c.rate(clip, 2); }, [](Computer& c, const QString& clip) { c.rate(clip, 5); }, {{}, 2, std::nullopt, {}}, {{}, 5, std::nullopt, {}}, {{}, 5, std::nullopt, {}}},
    };
    const QString x = root;
    QTemporaryDir yTree;
    const QString y = yTree.path() + QStringLiteral("/Footage");
    QDir().mkpath(y);
    QTemporaryDir yHome;
    Computer onY{AppDatabase(catalogueFolderIn(yHome)), y};
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString clip = QStringLiteral("b %1.mov").arg(++number);
        writeClip(clip);
        scanOn(a);
        syncFolder(x, y);
        scanOn(onY);
        c.onX(a, clip);
        waitForTheNextSecond();
        c.onY(onY, clip);

        syncFolder(x, y);
        syncFolder(y, x);
        scanOn(a);
        scanOn(onY);
        EXPECT_EQ(a.work(clip), c.onXAfter);
        EXPECT_EQ(sidecarWork(x + QLatin1Char('/') + clip), c.onXAfter);
        EXPECT_EQ(onY.work(clip), c.onYAfter);
        EXPECT_EQ(sidecarWork(y + QLatin1Char('/') + clip), c.onYAfter);

        syncFolder(y, x);
        scanOn(a);
        scanOn(onY);
        EXPECT_EQ(a.work(clip), c.both);
        EXPECT_EQ(onY.work(clip), c.both);
        EXPECT_EQ(sidecarWork(x + QLatin1Char('/') + clip), c.both);
        EXPECT_EQ(sidecarWork(y + QLatin1Char('/') + clip), c.both);
    }
}

// A sidecar held back (a sync tool copying hidden files last) and put in place
// later with its times kept never held the work done here after it was
// written: that work stays, what the file adds comes in, and what it lacks is
// not taken off, whether a scan or an edit here finds it first.
TEST_F(SidecarsAcrossComputersTest, AnOlderSidecarPutInPlaceLaterKeepsTheLaterWorkHere)
{
    for (const bool editedFirst : {false, true}) {
        SCOPED_TRACE(editedFirst ? "an edit here finds it" : "a scan finds it");
        const QString clip = QStringLiteral("held back %1.mov").arg(int(editedFirst));
        writeClip(clip);
        scanOn(a);
        scanOn(b);
        b.rate(clip, 4);
        b.tag(clip, QStringLiteral("Beach"));
        const QString heldBack = QDir(tree.path()).filePath(QStringLiteral("held back"));
        ASSERT_EQ(::rename(QFile::encodeName(sidecarOf(clip)).constData(), QFile::encodeName(heldBack).constData()), 0);
        waitForTheNextSecond();
        a.rate(clip, 2);
        ASSERT_EQ(::rename(QFile::encodeName(heldBack).constData(), QFile::encodeName(sidecarOf(clip)).constData()), 0);

        ClipWork expected{{QStringLiteral("beach")}, 2, std::nullopt, {}};
        if (editedFirst) {
            a.note(clip, QStringLiteral("checked"));
            expected.notes = QStringLiteral("checked");
            EXPECT_EQ(sidecarWork(pathOf(clip)), expected);
        }
        scanOn(a);
        EXPECT_EQ(a.work(clip), expected);
        EXPECT_EQ(sidecarWork(pathOf(clip)), expected);
        scanOn(b);
        EXPECT_EQ(b.work(clip), expected);
    }
}

} // namespace
} // namespace vt::test

namespace vt::test {
namespace {

// A stale sidecar never undoes newer work, whichever way meets it first. With
// no record of the file (every clip right after the upgrade that added the
// records; a clip whose write failed), an edit of another part, the retry of
// the failed write and a scan all keep the catalogue's later rating.
TEST_F(SidecarsAcrossComputersTest, AStaleSidecarWithNoRecordNeverUndoesNewerWork)
{
    enum class Meets {
        edit,
        retry,
        scan
    };
    const std::pair<const char*, Meets> ways[] = {
        {"an edit of the notes", Meets::edit}, {"the retry of the failed write", Meets::retry}, {"a scan", Meets::scan}};
    int number = 0;
    for (const auto& [name, way] : ways) {
        SCOPED_TRACE(name);
        const QString clip = QStringLiteral("Stale %1/C0001.MP4").arg(++number);
        writeClip(clip);
        scanOn(a);
        a.rate(clip, 3);
        // Written an hour ago, as far as the file says.
        SidecarDocument older = *SidecarStore().read(pathOf(clip));
        older.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
        SidecarStore().write(older, pathOf(clip));
        // The drive fills up: rating 4 reaches the catalogue only; and no record is left.
        driveFull(a);
        a.rate(clip, 4);
        writesAgain(a);
        ASSERT_EQ(sidecarWork(pathOf(clip)).rating, 3);
        a.database.pool->writeSync([](db::Connection& db) { db.execute(QStringLiteral("DELETE FROM asset_sidecar")); });

        switch (way) {
        case Meets::edit:
            a.note(clip, QStringLiteral("wide"));
            EXPECT_EQ(sidecarWork(pathOf(clip)).notes, QStringLiteral("wide"));
            break;
        case Meets::retry:
            blockingWait(a.writer->writeAgain(ClipLocator(a.database), {a.clip(clip).id}));
            break;
        case Meets::scan:
            scanOn(a);
            break;
        }
        EXPECT_EQ(a.work(clip).rating, 4);
        EXPECT_EQ(sidecarWork(pathOf(clip)).rating, 4);
    }
}

// A program killed after putting its sidecar in place and before recording it
// (a crash, a power cut) left a file the catalogue knows by what it recorded
// before putting it there: the scan after the restart takes it for the
// catalogue's own, behind the rating committed since, never for work done
// elsewhere that would undo that rating.
TEST_F(SidecarsAcrossComputersTest, AWriteKilledBeforeItsRecordIsStillTheCataloguesOwn)
{
    const QString clip = QStringLiteral("Crash/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    a.rate(clip, 3);
    const Asset asset = a.clip(clip);

    qputenv("VTDEV_KILL_AFTER_SIDECAR_PLACED", "1");
    const auto killed = runVtdev({QStringLiteral("rate"), asset.id.toString(QUuid::WithoutBraces), QStringLiteral("5")});
    qunsetenv("VTDEV_KILL_AFTER_SIDECAR_PLACED");
    EXPECT_EQ(killed.exitCode, -1); // it did not exit, it was killed
    const std::optional<SidecarDocument> placed = SidecarStore().read(pathOf(clip));
    ASSERT_TRUE(placed);
    ASSERT_EQ(placed->rating, 5);

    // Rating 2 is committed in the second the file was written, its own write
    // failing: the file's lineage says it holds the change before it.
    driveFull(a);
    a.rate(clip, 2);
    writesAgain(a);
    scanOn(a);
    EXPECT_EQ(a.work(clip).rating, 2);
    EXPECT_EQ(sidecarWork(pathOf(clip)).rating, 2);
    const qint64 intents = a.database.pool->readSync(
        [](db::Connection& db) { return db.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM asset_sidecar_intent")).value_or(-1); });
    EXPECT_EQ(intents, 0);
}

// What an edit takes in from a sidecar another computer changed is in the
// full-text index once the edit is done, not only after the next scan.
TEST_F(SidecarsAcrossComputersTest, WorkAnEditTakesInIsFoundBySearch)
{
    const QString clip = QStringLiteral("Search/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    scanOn(b);
    a.rate(clip, 2);
    scanOn(b);
    b.note(clip, QStringLiteral("graded"));
    b.tag(clip, QStringLiteral("nightfall"));

    a.rate(clip, 4);
    ASSERT_EQ(a.work(clip).notes, QStringLiteral("graded"));
    for (const char* word : {"graded", "nightfall"}) {
        SCOPED_TRACE(word);
        const qint64 found = a.database.pool->readSync([&](db::Connection& db) {
            return db
                .fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM asset_search WHERE asset_search MATCH ?"),
                                    db::args(QString::fromLatin1(word)))
                .value_or(0);
        });
        EXPECT_EQ(found, 1);
    }
}

// New footage took a repeated camera name on the shared drive and the other
// computer tagged it; this one, not yet rescanned, rates what it shows there.
// The edit leaves the other content's sidecar as it is and says so; the rating
// stays in the catalogue, and once both have scanned the clip holds both.
TEST_F(SidecarsAcrossComputersTest, AnEditLeavesASidecarOfOtherContentUntilAScanSettlesIt)
{
    const QString clip = QStringLiteral("Repeated/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    scanOn(b);
    a.rate(clip, 1);
    scanOn(b);

    writeClip(clip, 6000); // the next card's C0001.MP4
    scanOn(b);
    b.tag(clip, QStringLiteral("b-roll"));
    const FileState theirs = fileState(sidecarOf(clip));
    QThread::sleep(1); // the rating is later work, by a whole second

    const SidecarOutcome rated = blockingWait(a.edits.setRating(5, {a.clip(clip).id}));
    ASSERT_FALSE(rated.succeeded());
    EXPECT_TRUE(describe(rated.failure).contains(QStringLiteral("belongs to other footage")));
    EXPECT_EQ(fileState(sidecarOf(clip)), theirs);
    EXPECT_EQ(a.work(clip).rating, 5);

    scanOn(a);
    scanOn(b);
    const ClipWork both{{QStringLiteral("b-roll")}, 5, std::nullopt, {}};
    EXPECT_EQ(a.work(clip), both);
    EXPECT_EQ(b.work(clip), both);
    EXPECT_EQ(sidecarWork(pathOf(clip)), both);
}

// A sidecar the program cannot read (cut short, or larger than it reads) is
// never written over: whichever way meets it first, an edit or a scan, keeps
// it beside the clip under a name that says so, byte for byte, and puts the
// clip's work in a new one. A scan says so, naming the clip and the kept
// file, never "Up to date"; the next scan is up to date.
TEST_F(SidecarsAcrossComputersTest, ASidecarThatCannotBeReadIsKeptAsideAndTheWorkWrittenAnew)
{
    QByteArray tooLarge = R"({"fingerprint": "F", "lineage": {"tags": {"interview": [)";
    for (int i = 0; tooLarge.size() <= SidecarStore::maximumFileSize; ++i)
        tooLarge += (i ? ", " : "") + QByteArray(R"({"by": "c2b4f1d6-0d6e-4d55-9d35-0b5d64a1e7aa", "count": )") + QByteArray::number(i + 1) + "}";
    tooLarge += R"(]}}, "schemaVersion": 1, "updatedAt": "2026-08-14T16:05:09Z"})";
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } files[] = {{"cut short", "{\"fingerprint\": ", "it is damaged"}, {"too large", tooLarge, "it is larger than 4 MB"}};
    int number = 0;
    for (const auto& file : files) {
        for (const bool byScan : {false, true}) {
            SCOPED_TRACE(std::string(file.name) + (byScan ? ", a scan" : ", an edit"));
            const QString clip = QStringLiteral("Damaged %1/C0001.MP4").arg(++number);
            writeClip(clip);
            ASSERT_FALSE(scanOn(a).failure());
            a.rate(clip, 3);
            {
                QFile sidecar(sidecarOf(clip));
                ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly | QIODevice::Truncate));
                sidecar.write(file.bytes);
            }
            const QString kept = SidecarStore::unreadablePath(sidecarOf(clip));
            if (byScan) {
                const ScanRun run = scanOn(a);
                ASSERT_TRUE(run.failure());
                EXPECT_EQ(*run.failure(), QStringLiteral("The file beside C0001.MP4 that holds your tags, rating and notes couldn't be read (%1). It was "
                                                         "kept beside the clip as .C0001.MP4.vellumtrove.unreadable, and your work is saved in a new one.")
                                              .arg(QLatin1String(file.reason)));
                EXPECT_FALSE(run.labels().contains(QStringLiteral("Up to date")));
                EXPECT_EQ(sidecarWork(pathOf(clip)), (ClipWork{{}, 3, {}, {}}));
            } else {
                a.note(clip, QStringLiteral("wide"));
                EXPECT_EQ(sidecarWork(pathOf(clip)), (ClipWork{{}, 3, QStringLiteral("wide"), {}}));
            }
            EXPECT_TRUE(fileState(kept).bytes == file.bytes);
            EXPECT_EQ(a.work(clip).rating, 3);
            // The kept file is no clip, no sidecar and no change: the next scan
            // reads nothing and is up to date.
            const ScanRun next = scanOn(a);
            EXPECT_FALSE(next.failure()) << qPrintable(next.failure().value_or(QString()));
            EXPECT_EQ(next.labels().value(next.labels().size() - 1), QStringLiteral("Up to date"));
            EXPECT_EQ(a.reads, 0);
            EXPECT_TRUE(fileState(kept).bytes == file.bytes);
        }
    }
    EXPECT_EQ(clips(a.library).size(), number);
}

// Two computers share a drive; one lays a sidecar there that the other cannot
// read (its lineage lists 100,000 stamps on one tag). The other's scan says so
// and writes a sound file, and from then on each computer's work reaches the
// other again.
TEST_F(SidecarsAcrossComputersTest, AfterASidecarTooLargeToReadTheCataloguesMeetAgain)
{
    const QString clip = QStringLiteral("C0001.MP4");
    writeClip(clip);
    scanOn(a);
    scanOn(b);
    a.rate(clip, 3);
    scanOn(b);
    ASSERT_EQ(b.work(clip).rating, 3);
    QJsonObject object = QJsonDocument::fromJson(fileState(sidecarOf(clip)).bytes).object();
    QJsonArray stamps;
    for (int i = 0; i < 100000; ++i)
        stamps.append(QJsonObject{{QStringLiteral("by"), QUuid::createUuid().toString(QUuid::WithoutBraces)}, {QStringLiteral("count"), i + 1}});
    object.insert(QStringLiteral("lineage"), QJsonObject{{QStringLiteral("tags"), QJsonObject{{QStringLiteral("interview"), stamps}}}});
    const QByteArray huge = QJsonDocument(object).toJson();
    ASSERT_GT(huge.size(), SidecarStore::maximumFileSize);
    {
        QFile file(sidecarOf(clip));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(huge);
    }

    const ScanRun run = scanOn(a);
    ASSERT_TRUE(run.failure());
    EXPECT_TRUE(run.failure()->contains(QStringLiteral(".C0001.MP4.vellumtrove.unreadable"))) << qPrintable(*run.failure());
    EXPECT_TRUE(fileState(SidecarStore::unreadablePath(sidecarOf(clip))).bytes == huge);
    EXPECT_EQ(sidecarWork(pathOf(clip)), (ClipWork{{}, 3, {}, {}}));
    EXPECT_FALSE(scanOn(a).failure());

    b.tag(clip, QStringLiteral("Interview"));
    scanOn(a);
    a.rate(clip, 5);
    scanOn(b);
    const ClipWork both{{QStringLiteral("interview")}, 5, {}, {}};
    EXPECT_EQ(a.work(clip), both);
    EXPECT_EQ(b.work(clip), both);
    EXPECT_EQ(sidecarWork(pathOf(clip)), both);
}

} // namespace
} // namespace vt::test

namespace vt::test {
namespace {

// The work on a clip meets its sidecar in every order of edits, syncs,
// crashes and absent drives, and no one's work is dropped or brought back:
// each row is an order that times and records alone settled wrongly.
class SidecarLineageTest : public SidecarsAcrossComputersTest {
protected:
    /// Copies the sidecar of `relative` from one folder to another with its
    /// times, as rsync -a does.
    static void syncSidecar(const QString& fromRoot, const QString& toRoot, const QString& relative)
    {
        const QString from = SidecarStore::sidecarPath(fromRoot + QLatin1Char('/') + relative);
        const QString to = SidecarStore::sidecarPath(toRoot + QLatin1Char('/') + relative);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(from).constData(), &info), 0);
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(from, to));
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(to).constData(), times, 0), 0);
    }
    /// A second copy of the library folder, with `relative` copied into it, and
    /// a computer of its own working on it.
    Computer& onACopy(const QString& relative)
    {
        const QString copy = copyHome.path() + QStringLiteral("/Footage");
        QDir().mkpath(QFileInfo(copy + QLatin1Char('/') + relative).path());
        QFile::copy(pathOf(relative), copy + QLatin1Char('/') + relative);
        copied = std::make_unique<Computer>(AppDatabase(catalogueFolderIn(copyCatalogue)), copy);
        return *copied;
    }
    QTemporaryDir copyHome;
    QTemporaryDir copyCatalogue;
    std::unique_ptr<Computer> copied;

    /// A copy of the catalogue file as it stands, made while the program
    /// runs as a backup tool makes one (SQLite's online backup).
    static void copyCatalogueFile(const Computer& computer, const QString& to)
    {
        const QString from = computer.database.folder + QStringLiteral("/library.sqlite");
        QDir().mkpath(QFileInfo(to).path());
        QFile::remove(to);
        sqlite3* source = nullptr;
        sqlite3* target = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(from).constData(), &source, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(to).constData(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
        ASSERT_NE(backup, nullptr);
        EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
        sqlite3_backup_finish(backup);
        sqlite3_close(target);
        sqlite3_close(source);
    }
    /// The computer closed, its catalogue file replaced by `backup`, and opened again.
    static void restoreCatalogue(std::unique_ptr<Computer>& computer, const QString& backup)
    {
        const QString folder = computer->database.folder;
        const Library library = computer->library;
        computer.reset();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(folder + QStringLiteral("/library.sqlite") + QLatin1String(suffix));
        ASSERT_TRUE(QFile::copy(backup, folder + QStringLiteral("/library.sqlite")));
        computer = std::make_unique<Computer>(AppDatabase(folder), library);
    }
    /// Changes the sidecar of `clipPath` as a text editor would: its JSON
    /// changed by `change`, everything else (the "lineage" too) kept.
    static void editByHand(const QString& clipPath, const std::function<void(QJsonObject&)>& change)
    {
        QFile file(SidecarStore::sidecarPath(clipPath));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        change(object);
        object.insert(QStringLiteral("updatedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(object).toJson());
    }
    /// Rewrites the sidecar of `clipPath` as a program that keeps no member it
    /// does not know would: the "lineage" dropped, its JSON changed by `change`.
    static void rewriteWithoutLineage(const QString& clipPath, const std::function<void(QJsonObject&)>& change = {})
    {
        editByHand(clipPath, [&](QJsonObject& file) {
            file.remove(QStringLiteral("lineage"));
            if (change)
                change(file);
        });
    }
    /// The computers exchange by scanning in turn, b first; each holds
    /// `expected` after its scan, as the file does at the end.
    void expectEverywhereAfterScans(const QString& clip, const ClipWork& expected)
    {
        for (Computer* computer : {&b, &a, &b}) {
            scanOn(*computer);
            EXPECT_EQ(computer->work(clip), expected);
        }
        EXPECT_EQ(sidecarWork(pathOf(clip)), expected);
    }
    /// Both catalogues and the clip's file as the earlier version left them:
    /// no lineage kept, and a file without the key that each has read.
    void bothAsTheEarlierVersionLeftThem(const QString& clip)
    {
        for (Computer* computer : {&a, &b})
            computer->database.pool->writeSync([](db::Connection& db) { db.execute(QStringLiteral("DELETE FROM asset_lineage")); });
        SidecarDocument earlier = *SidecarStore().read(pathOf(clip));
        earlier.lineage.reset();
        SidecarStore().write(earlier, pathOf(clip), earlier.updatedAt);
        scanOn(a);
        scanOn(b);
    }
    /// a scans, then b: each holds `expected` after its scan, as the file
    /// does after a's.
    void expectAfterScansOnAThenB(const QString& clip, const ClipWork& expected)
    {
        scanOn(a);
        EXPECT_EQ(a.work(clip), expected);
        EXPECT_EQ(sidecarWork(pathOf(clip)), expected);
        scanOn(b);
        EXPECT_EQ(b.work(clip), expected);
    }
    /// An older copy of the clip's sidecar put back by a sync, times and all.
    void putBack(const QString& clip, const QByteArray& bytes) const
    {
        QFile::remove(sidecarOf(clip));
        QFile file(sidecarOf(clip));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    /// The clip's lineage as the computer stores it, and its sidecar's, read back.
    void expectLineagesRead(Computer& computer, const QString& clip) const
    {
        const QUuid id = computer.clip(clip).id;
        computer.database.pool->readSync([&](db::Connection& db) {
            db.forEachRow(QStringLiteral("SELECT lineage FROM asset_lineage WHERE asset_id = ?"), db::args(id), [](const db::Row& row) {
                QString refusal;
                EXPECT_TRUE(ClipLineage::fromJson(QJsonDocument::fromJson(row.at<QByteArray>(0)).object(), &refusal))
                    << qPrintable(refusal);
            });
        });
        const std::optional<SidecarDocument> file = SidecarStore().read(pathOf(clip));
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->lineage) << qPrintable(file->lineageRefusal);
    }
    /// A start of the program on the computer, its clock reading `days` from
    /// now for what it stamps (a catalogue never dates a stamp before its last).
    static void startOn(Computer& computer, double days)
    {
        computer.database.pool->writeSync([&](db::Connection& db) {
            ClipLineage::takeFreshIdentity(db);
            db.execute(QStringLiteral("UPDATE catalogue_identity SET stamped_at = ?"),
                       db::args(QDateTime::currentDateTimeUtc().addMSecs(qint64(days * 86'400'000))));
        });
    }
    /// Names more catalogues in a lineage's "seen", `entries` as a file spells them.
    static void nameMore(QJsonObject& lineage, const QStringList& entries)
    {
        lineage.insert(QStringLiteral("seen"), (QStringList{lineage.value(QStringLiteral("seen")).toString()} + entries).join(QLatin1Char(' ')));
    }
    /// So many catalogues of an earlier version, each seen once.
    static QStringList otherCatalogues(qsizetype count)
    {
        QStringList entries;
        for (qsizetype i = 0; i < count; ++i)
            entries.append(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(":1"));
        return entries;
    }
    static QJsonObject withTag(QJsonObject object, const QString& key, bool listed)
    {
        QJsonArray tags = object.value(QStringLiteral("tags")).toArray();
        for (qsizetype i = tags.size() - 1; i >= 0; --i)
            if (tags.at(i).toString() == key)
                tags.removeAt(i);
        if (listed)
            tags.append(key);
        object.insert(QStringLiteral("tags"), tags);
        return object;
    }
};

TEST_F(SidecarLineageTest, AnEditWithNoRecordKeepsTheOtherComputersOtherParts)
{
    const QString clip = QStringLiteral("Shared/C0001.MP4");
    writeClip(clip);
    scanOn(a); // before the clip had a sidecar
    scanOn(b);
    b.tag(clip, QStringLiteral("Dog"));
    b.rate(clip, 3);
    b.note(clip, QStringLiteral("wide"));
    b.mark(clip, 2.5);
    a.tag(clip, QStringLiteral("Beach"));
    const ClipWork both{{QStringLiteral("beach"), QStringLiteral("dog")}, 3, QStringLiteral("wide"), {2.5}};
    EXPECT_EQ(sidecarWork(pathOf(clip)), both);
    EXPECT_EQ(a.work(clip), both);
    scanOn(b);
    EXPECT_EQ(b.work(clip), both);
}

TEST_F(SidecarLineageTest, APartChangedOnBothSidesGoesToTheLaterChangeNotTheLaterWork)
{
    const QString clip = QStringLiteral("Shared/C0002.MP4");
    writeClip(clip);
    scanOn(a);
    scanOn(b);
    driveFull(a);
    a.rate(clip, 4);
    QThread::msleep(20);
    b.rate(clip, 5);
    a.note(clip, QStringLiteral("later notes"));
    writesAgain(a);
    scanOn(a);
    EXPECT_EQ(a.work(clip).rating, 5);
    EXPECT_EQ(a.work(clip).notes, QStringLiteral("later notes"));
    EXPECT_EQ(sidecarWork(pathOf(clip)).rating, 5);
    scanOn(b);
    EXPECT_EQ(b.work(clip), a.work(clip));
}

TEST_F(SidecarLineageTest, FilesPutInPlaceAndNeverRecordedStayTheCataloguesOwn)
{
    {
        SCOPED_TRACE("a rating written and never recorded, overwritten since");
        const QString clip = QStringLiteral("Crash/C0001.MP4");
        writeClip(clip);
        scanOn(a);
        a.rate(clip, 2);
        killedAfterPlacing(a);
        a.rate(clip, 5);
        writesAgain(a);
        driveFull(a);
        a.rate(clip, 2);
        a.note(clip, QStringLiteral("full"));
        writesAgain(a);
        ASSERT_EQ(sidecarWork(pathOf(clip)).rating, 5);
        scanOn(a);
        EXPECT_EQ(a.work(clip).rating, 2);
        EXPECT_EQ(sidecarWork(pathOf(clip)).rating, 2);
        EXPECT_EQ(sidecarWork(pathOf(clip)).notes, QStringLiteral("full"));
    }
    {
        SCOPED_TRACE("a marker written and never recorded, taken off while the drive was away");
        const QString clip = QStringLiteral("Away/C0001.MP4");
        writeClip(clip);
        scanOn(a);
        killedAfterPlacing(a);
        a.mark(clip, 4);
        writesAgain(a);
        ASSERT_EQ(sidecarWork(pathOf(clip)).markers, QList<double>{4});
        ASSERT_TRUE(QDir(root).rename(QStringLiteral("Away"), QStringLiteral("Away.gone")));
        const Asset asset = a.clip(clip);
        a.database.pool->writeSync([&](db::Connection& db) {
            for (const AssetMarker& marker : LibraryRepository::markers(db, asset.id))
                LibraryRepository::deleteMarker(db, marker.id);
        });
        blockingWait(a.edits.markersDidChange(asset.id));
        ASSERT_TRUE(QDir(root).rename(QStringLiteral("Away.gone"), QStringLiteral("Away")));
        scanOn(a);
        EXPECT_TRUE(a.work(clip).markers.isEmpty());
        EXPECT_TRUE(sidecarWork(pathOf(clip)).markers.isEmpty());
    }
}

TEST_F(SidecarLineageTest, TheLastTagTakenOffWhileTheDriveIsAwayTravelsWhenItIsBack)
{
    const QString clip = QStringLiteral("Drive/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    a.tag(clip, QStringLiteral("Dog"));
    scanOn(b);
    ASSERT_EQ(b.work(clip).tags, QStringList{QStringLiteral("dog")});
    ASSERT_TRUE(QDir(root).rename(QStringLiteral("Drive"), QStringLiteral("Drive.away")));
    a.untag(clip, QStringLiteral("dog"));
    ASSERT_TRUE(QDir(root).rename(QStringLiteral("Drive.away"), QStringLiteral("Drive")));
    b.note(clip, QStringLiteral("from the laptop"));
    scanOn(a);
    const ClipWork expected{{}, std::nullopt, QStringLiteral("from the laptop"), {}};
    EXPECT_EQ(a.work(clip), expected);
    EXPECT_EQ(sidecarWork(pathOf(clip)), expected);
    scanOn(b);
    EXPECT_EQ(b.work(clip), expected);
}

TEST_F(SidecarLineageTest, CopiesSyncedBothWaysKeepEachSidesWorkWhateverTheOrder)
{
    struct Row {
        const char* name;
        bool copyFirst; ///< which copy is synced over the other first
        bool sameSecond;
    };
    const Row rows[] = {{"a tag on each side in one second, this side's copy first", true, true},
                        {"a tag on each side in one second, the other copy first", false, true},
                        {"a rating, then notes a second later on the other copy, that copy first", false, false}};
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString clip = QStringLiteral("Sync %1/C0001.MP4").arg(++number);
        writeClip(clip);
        Computer& other = onACopy(clip);
        scanOn(a);
        scanOn(other);
        ClipWork expected;
        if (row.sameSecond) {
            a.tag(clip, QStringLiteral("Beach"));
            other.tag(clip, QStringLiteral("Dog"));
            expected = ClipWork{{QStringLiteral("beach"), QStringLiteral("dog")}, std::nullopt, std::nullopt, {}};
        } else {
            a.rate(clip, 4);
            QThread::msleep(1100);
            other.note(clip, QStringLiteral("graded"));
            expected = ClipWork{{}, 4, QStringLiteral("graded"), {}};
        }
        const QString otherRoot = other.library.rootPathHint;
        for (int pass = 0; pass < 2; ++pass) {
            const bool fromHere = row.copyFirst == (pass == 0);
            if (fromHere) {
                syncSidecar(root, otherRoot, clip);
                scanOn(other);
            } else {
                syncSidecar(otherRoot, root, clip);
                scanOn(a);
            }
        }
        syncSidecar(row.copyFirst ? root : otherRoot, row.copyFirst ? otherRoot : root, clip);
        scanOn(a);
        scanOn(other);
        EXPECT_EQ(a.work(clip), expected);
        EXPECT_EQ(other.work(clip), expected);
        EXPECT_EQ(sidecarWork(pathOf(clip)), expected);
        EXPECT_EQ(sidecarWork(otherRoot + QLatin1Char('/') + clip), expected);
    }
}

TEST_F(SidecarLineageTest, AValueOverwrittenHereNeverComesBack)
{
    const QString clip = QStringLiteral("Overwritten/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    scanOn(b);
    b.rate(clip, 4);
    scanOn(a);
    ASSERT_EQ(a.work(clip).rating, 4);
    killedAfterPlacing(a);
    a.rate(clip, 5);
    writesAgain(a);
    a.note(clip, QStringLiteral("mine"));
    EXPECT_EQ(a.work(clip).rating, 5);
    EXPECT_EQ(sidecarWork(pathOf(clip)).rating, 5);
    scanOn(b);
    EXPECT_EQ(b.work(clip).rating, 5);
}

TEST_F(SidecarLineageTest, AClockAheadPinsNothing)
{
    const QString clip = QStringLiteral("Clock/C0001.MP4");
    writeClip(clip);
    a.writer->clock = [] { return QDateTime::currentDateTimeUtc().addSecs(120); };
    scanOn(a);
    scanOn(b);
    a.tag(clip, QStringLiteral("Beach"));
    const FileState older = fileState(sidecarOf(clip));
    scanOn(b);
    b.tag(clip, QStringLiteral("Dog"));
    // An older copy put back by a sync, times and all.
    putBack(clip, older.bytes);
    scanOn(b);
    scanOn(a);
    const QStringList both{QStringLiteral("beach"), QStringLiteral("dog")};
    EXPECT_EQ(a.work(clip).tags, both);
    EXPECT_EQ(b.work(clip).tags, both);
    EXPECT_EQ(sidecarWork(pathOf(clip)).tags, both);
}

// Nothing counts as seen because of when it was made: whatever the clocks, the
// days between starts or a time a file claims, a tag nobody took off stays on
// every computer and in the file. L works on a copy of the folder that a sync
// tool brings back, times and all; D works on the folder itself.
TEST_F(SidecarLineageTest, NothingCountsAsSeenForItsTime)
{
    struct Row {
        const char* name;
        std::function<void(Computer& d, Computer& l, const QString& clip)> stage;
        ClipWork expected;
    };
    const QString clipName = QStringLiteral("C0001.MP4");
    // L tags; D rates on days 1 and 2 and writes a note on `noteDay`.
    const auto lAway = [&](double noteDay) {
        return [&, noteDay](Computer& d, Computer& l, const QString& clip) {
            l.tag(clip, QStringLiteral("Beach"));
            startOn(d, 1);
            d.rate(clip, 2);
            startOn(d, 2);
            d.rate(clip, 3);
            startOn(d, noteDay);
            d.note(clip, QStringLiteral("graded"));
        };
    };
    const std::vector<Row> rows{
        {"L away for months: D rates on days 1 and 2, writes a note on day 95", lAway(95),
         ClipWork{{QStringLiteral("beach")}, 3, QStringLiteral("graded"), {}}},
        {"L away for weeks: the note on day 50", lAway(50), ClipWork{{QStringLiteral("beach")}, 3, QStringLiteral("graded"), {}}},
        {"D rates minutes after L tagged, then with its clock 100 days ahead",
         [&](Computer& d, Computer& l, const QString& clip) {
             l.tag(clip, QStringLiteral("Beach"));
             d.rate(clip, 2);
             startOn(d, 100);
             d.rate(clip, 4);
         },
         ClipWork{{QStringLiteral("beach")}, 4, std::nullopt, {}}},
        {"L's clock a month behind the days D's tags were added and taken off on",
         [&](Computer& d, Computer& l, const QString& clip) {
             startOn(d, 30);
             d.tag(clip, QStringLiteral("X"));
             d.untag(clip, QStringLiteral("x"));
             startOn(d, 125);
             d.tag(clip, QStringLiteral("Y"));
             d.untag(clip, QStringLiteral("y"));
             syncSidecar(root, l.library.rootPathHint, clip);
             scanOn(l);
             l.tag(clip, QStringLiteral("Z"));
         },
         ClipWork{{QStringLiteral("z")}, std::nullopt, std::nullopt, {}}},
        {"a file claiming everything up to 2199 was seen",
         [&](Computer& d, Computer& l, const QString& clip) {
             d.rate(clip, 1);
             editByHand(pathOf(clip), [](QJsonObject& file) {
                 QJsonObject lineage = file.value(QStringLiteral("lineage")).toObject();
                 lineage.insert(QStringLiteral("seenBefore"), QStringLiteral("2199-01-01T00:00:00.000Z"));
                 file.insert(QStringLiteral("lineage"), lineage);
             });
             scanOn(d);
             syncSidecar(root, l.library.rootPathHint, clip);
             scanOn(l);
             d.tag(clip, QStringLiteral("Dog"));
             l.tag(clip, QStringLiteral("Sea"));
         },
         ClipWork{{QStringLiteral("dog"), QStringLiteral("sea")}, 1, std::nullopt, {}}},
    };
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString clip = QStringLiteral("Seen %1/").arg(++number) + clipName;
        writeClip(clip);
        startOn(a, 0);
        scanOn(a);
        Computer& l = onACopy(clip);
        scanOn(l);
        row.stage(a, l, clip);
        // The exchange: L's file comes back over D's, then D's goes to L.
        const QString copyRoot = l.library.rootPathHint;
        for (int round = 0; round < 2; ++round) {
            syncSidecar(copyRoot, root, clip);
            scanOn(a);
            syncSidecar(root, copyRoot, clip);
            scanOn(l);
        }
        EXPECT_EQ(a.work(clip), row.expected);
        EXPECT_EQ(l.work(clip), row.expected);
        EXPECT_EQ(sidecarWork(pathOf(clip)), row.expected);
        EXPECT_EQ(sidecarWork(copyRoot + QLatin1Char('/') + clip), row.expected);
    }
}

// A lineage the catalogue makes is one it can read back: a file naming as
// many catalogues as a lineage may, merged with work of one more, stays
// readable, so what the catalogue saw is never forgotten and a tag taken off
// on the other computer never comes back with a stale copy.
TEST_F(SidecarLineageTest, ALineageMergedPastTheLimitsStaysReadable)
{
    const QString clip = QStringLiteral("Crowded/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    scanOn(b);
    a.rate(clip, 1);
    a.tag(clip, QStringLiteral("Dog"));
    scanOn(b);
    const FileState withDog = fileState(sidecarOf(clip));
    // A works while the drive is away, under an identity the file never saw.
    a.database.pool->writeSync([](db::Connection& db) { ClipLineage::takeFreshIdentity(db); });
    ASSERT_TRUE(QDir(root).rename(QStringLiteral("Crowded"), QStringLiteral("Crowded.away")));
    a.note(clip, QStringLiteral("wide"));
    ASSERT_TRUE(QDir(root).rename(QStringLiteral("Crowded.away"), QStringLiteral("Crowded")));
    b.untag(clip, QStringLiteral("dog"));
    b.rate(clip, 3);
    editByHand(pathOf(clip), [](QJsonObject& file) {
        QJsonObject lineage = file.value(QStringLiteral("lineage")).toObject();
        const qsizetype named = lineage.value(QStringLiteral("seen")).toString().count(QLatin1Char(':'));
        nameMore(lineage, otherCatalogues(ClipLineage::maximumIdentities - named));
        file.insert(QStringLiteral("lineage"), lineage);
    });
    scanOn(a);
    expectLineagesRead(a, clip);
    // The copy from before B took the tag off, put back by a sync.
    putBack(clip, withDog.bytes);
    scanOn(a);
    expectEverywhereAfterScans(clip, ClipWork{{}, 3, QStringLiteral("wide"), {}});
}

// A year of one start a day, each editing the clip: every start names a
// catalogue in the clip's sidecar, in a dozen bytes, so the year adds less
// than 5 KB to it (the figure is printed).
TEST_F(SidecarLineageTest, AYearOfDailyStartsAddsLittleToTheSidecar)
{
    const QString clip = QStringLiteral("Daily/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    a.rate(clip, 1);
    a.note(clip, QStringLiteral("day 0"));
    const qint64 first = QFileInfo(sidecarOf(clip)).size();
    for (int day = 1; day <= 365; ++day) {
        startOn(a, day);
        if (day % 2 == 1)
            a.rate(clip, day % 5 + 1);
        else
            a.note(clip, QStringLiteral("day %1").arg(day % 10));
    }
    const qint64 last = QFileInfo(sidecarOf(clip)).size();
    std::printf("A year of daily starts: the sidecar went from %lld to %lld bytes (%lld more)\n", qlonglong(first), qlonglong(last),
                qlonglong(last - first));
    EXPECT_LE(last - first, 5 * 1024);
    const std::optional<SidecarDocument> file = SidecarStore().read(pathOf(clip));
    ASSERT_TRUE(file && file->lineage);
    EXPECT_GE(file->lineage->seen.size(), 365);
}

// A clip's lineage the catalogue cannot read back (a damaged catalogue) is
// said in the log with the clip's name and taken as a refused file's: its
// work is kept as a change of its own and written with a sound lineage, and
// it meets the other computer's work.
TEST_F(SidecarLineageTest, AStoredLineageThatDoesNotReadIsRefusedAndItsWorkKept)
{
    const QString clip = QStringLiteral("Damaged/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    scanOn(b);
    a.tag(clip, QStringLiteral("Dog"));
    a.rate(clip, 2);
    scanOn(b);
    const QUuid id = a.clip(clip).id;
    a.database.pool->writeSync([&](db::Connection& db) {
        db.execute(QStringLiteral("UPDATE asset_lineage SET lineage = ? WHERE asset_id = ?"),
                   db::args(QByteArray(R"({"seen": {"not a catalogue": 1}})"), id));
    });
    log::LogCapture capture;
    a.tag(clip, QStringLiteral("Sea"));
    EXPECT_TRUE(capture.messages(QStringLiteral("database")).join(QLatin1Char('\n')).contains(QStringLiteral("Refused the stored lineage of C0001.MP4")));
    expectLineagesRead(a, clip);
    b.note(clip, QStringLiteral("wide"));
    expectEverywhereAfterScans(clip, ClipWork{{QStringLiteral("dog"), QStringLiteral("sea")}, 2, QStringLiteral("wide"), {}});
}

// A catalogue file put back from a backup, or copied to a second computer,
// never stamps a change with a count a document has already seen: the work
// stamped since the backup or on the other copy stays, and so does the new.
TEST_F(SidecarLineageTest, ARestoredOrCopiedCatalogueNeverStampsACountTwice)
{
    for (const bool restored : {true, false}) {
        SCOPED_TRACE(restored ? "restored from a backup" : "copied to a second computer");
        const QString folder = restored ? QStringLiteral("Restored") : QStringLiteral("Copied");
        const QString first = folder + QStringLiteral("/C0001.MP4"), second = folder + QStringLiteral("/C0002.MP4");
        writeClip(first);
        writeClip(second);
        QTemporaryDir home, otherHome;
        auto c = std::make_unique<Computer>(AppDatabase(catalogueFolderIn(home)), root);
        scanOn(*c);
        scanOn(b);
        c->tag(first, QStringLiteral("Alpha"));
        const QString saved = otherHome.path() + QStringLiteral("/saved.sqlite");
        copyCatalogueFile(*c, saved);
        std::unique_ptr<Computer> d;
        if (restored) {
            c->tag(first, QStringLiteral("Beta"));
            c->mark(second, 1);
            restoreCatalogue(c, saved);
            c->tag(first, QStringLiteral("Gamma"));
            c->mark(second, 2);
        } else {
            QDir().mkpath(otherHome.path() + QStringLiteral("/Vellumtrove"));
            ASSERT_TRUE(QFile::copy(saved, otherHome.path() + QStringLiteral("/Vellumtrove/library.sqlite")));
            d = std::make_unique<Computer>(AppDatabase(otherHome.path() + QStringLiteral("/Vellumtrove")), c->library);
            c->tag(first, QStringLiteral("Beta"));
            c->mark(second, 1);
            d->tag(first, QStringLiteral("Gamma"));
            d->mark(second, 2);
        }
        for (Computer* computer : {c.get(), d.get(), &b, c.get()})
            if (computer)
                scanOn(*computer);
        const QStringList tags{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")};
        const QList<double> markers{1, 2};
        EXPECT_EQ(sidecarWork(pathOf(first)).tags, tags);
        EXPECT_EQ(sidecarWork(pathOf(second)).markers, markers);
        for (Computer* computer : {c.get(), d.get(), &b}) {
            if (!computer)
                continue;
            EXPECT_EQ(computer->work(first).tags, tags);
            EXPECT_EQ(computer->work(second).markers, markers);
        }
    }
}

// Two catalogues of the version before lineages hold the same work; once both
// are upgraded, what one takes off stays off on the other: their earlier work
// is one shared history, and a value cleared is a change too.
TEST_F(SidecarLineageTest, WorkFromBeforeLineagesIsOneHistoryForEveryCatalogue)
{
    const QString clip = QStringLiteral("Upgraded/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    scanOn(b);
    a.tag(clip, QStringLiteral("Dog"));
    a.tag(clip, QStringLiteral("Sea"));
    a.rate(clip, 3);
    scanOn(b);
    ASSERT_EQ(b.work(clip), a.work(clip));
    bothAsTheEarlierVersionLeftThem(clip);

    b.untag(clip, QStringLiteral("dog"));
    b.rate(clip, std::nullopt);
    scanOn(a);
    scanOn(b);
    const ClipWork left{{QStringLiteral("sea")}, std::nullopt, std::nullopt, {}};
    EXPECT_EQ(a.work(clip), left);
    EXPECT_EQ(b.work(clip), left);
    EXPECT_EQ(sidecarWork(pathOf(clip)), left);
}

// A tag the catalogue stores otherwise than the file names it (merged into
// another here) is stamped as this catalogue's change and written back, so
// the clip keeps it on every computer.
TEST_F(SidecarLineageTest, WhatAnImportStoresOtherwiseIsStampedAndWrittenBack)
{
    const QString clip = QStringLiteral("Merged/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    scanOn(b);
    const Tag dog = blockingWait(a.tags.resolveOrCreate(QStringLiteral("Dog")));
    const Tag puppy = blockingWait(a.tags.resolveOrCreate(QStringLiteral("Puppy")));
    blockingWait(a.tags.merge(puppy.id, dog.id));
    b.tag(clip, QStringLiteral("Puppy"));
    scanOn(a);
    EXPECT_EQ(a.work(clip).tags, QStringList{QStringLiteral("dog")});
    EXPECT_EQ(sidecarWork(pathOf(clip)).tags, QStringList{QStringLiteral("dog")});
    scanOn(b);
    EXPECT_EQ(b.work(clip).tags, QStringList{QStringLiteral("dog")});
    scanOn(a);
    EXPECT_EQ(a.work(clip).tags, QStringList{QStringLiteral("dog")});
}

// A change made by hand in a file that keeps its "lineage" is stamped when it
// is taken in and the stamp written back, so taking it off by hand later
// takes it off; the second of two hand edits of a value wins.
TEST_F(SidecarLineageTest, HandEditsAreWrittenBackSoTheNextOneCounts)
{
    const QString clip = QStringLiteral("Hand/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    a.tag(clip, QStringLiteral("Dog"));
    editByHand(pathOf(clip), [](QJsonObject& file) {
        file = withTag(file, QStringLiteral("cat"), true);
        file.insert(QStringLiteral("rating"), 4);
    });
    scanOn(a);
    EXPECT_EQ(a.work(clip).tags, (QStringList{QStringLiteral("cat"), QStringLiteral("dog")}));
    EXPECT_EQ(a.work(clip).rating, 4);
    editByHand(pathOf(clip), [](QJsonObject& file) {
        file = withTag(file, QStringLiteral("cat"), false);
        file.insert(QStringLiteral("rating"), 2);
    });
    scanOn(a);
    const ClipWork handMade{{QStringLiteral("dog")}, 2, std::nullopt, {}};
    EXPECT_EQ(a.work(clip), handMade);
    EXPECT_EQ(sidecarWork(pathOf(clip)), handMade);
    scanOn(b);
    EXPECT_EQ(b.work(clip), handMade);
}

// A lineage holding what cannot be is refused, said in the log with the file's
// name, and the file's work is kept as a change made outside the lineage; the
// file is written again with a sound one, and later work is kept.
TEST_F(SidecarLineageTest, ImpossibleLineagesAreRefusedAndTheirWorkKept)
{
    const QUuid self = a.database.pool->readSync([](db::Connection& db) { return ClipLineage::identityAndCounter(db).first; });
    const auto setTagStamp = [](QJsonObject& lineage, const QString& member, const QJsonValue& value) {
        QJsonObject tags = lineage.value(QStringLiteral("tags")).toObject();
        QJsonArray stamps = tags.value(QStringLiteral("dog")).toArray();
        QJsonObject stamp = stamps.at(0).toObject();
        stamp.insert(member, value);
        stamps.replace(0, stamp);
        tags.insert(QStringLiteral("dog"), stamps);
        lineage.insert(QStringLiteral("tags"), tags);
    };
    struct Row {
        const char* name;
        std::function<void(QJsonObject&)> corrupt;
        QByteArray from, to; ///< then replaced in the file's bytes
    };
    const std::vector<Row> rows{
        {"a count past 2^53", [&](QJsonObject& l) { setTagStamp(l, QStringLiteral("n"), 99999); }, "99999", "9007199254740993"},
        {"a count of 1e308", [&](QJsonObject& l) { setTagStamp(l, QStringLiteral("n"), 1e308); }, {}, {}},
        {"a negative count", [&](QJsonObject& l) { setTagStamp(l, QStringLiteral("n"), -1); }, {}, {}},
        {"a fractional count", [&](QJsonObject& l) { setTagStamp(l, QStringLiteral("n"), 1.5); }, {}, {}},
        {"a time in year 9999", [&](QJsonObject& l) { setTagStamp(l, QStringLiteral("at"), QStringLiteral("9999-12-31T23:59:59.999Z")); }, {}, {}},
        {"a time before 2000", [&](QJsonObject& l) { setTagStamp(l, QStringLiteral("at"), QStringLiteral("1990-01-01T00:00:00.000Z")); }, {}, {}},
        {"more of this catalogue seen than it made",
         [&](QJsonObject& l) {
             ClipLineage more;
             more.seen.insert(self, qint64(1e15));
             nameMore(l, {more.toJson().value(QStringLiteral("seen")).toString()});
         },
         {},
         {}},
        {"more catalogues than a lineage may name",
         [&](QJsonObject& l) { nameMore(l, otherCatalogues(ClipLineage::maximumIdentities)); },
         {},
         {}},
    };
    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString clip = QStringLiteral("Impossible %1/C0001.MP4").arg(++number);
        writeClip(clip);
        scanOn(a);
        a.tag(clip, QStringLiteral("Dog"));
        editByHand(pathOf(clip), [&](QJsonObject& file) {
            file = withTag(file, QStringLiteral("handmade"), true);
            QJsonObject lineage = file.value(QStringLiteral("lineage")).toObject();
            row.corrupt(lineage);
            file.insert(QStringLiteral("lineage"), lineage);
        });
        if (!row.from.isEmpty()) {
            QFile file(sidecarOf(clip));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            QByteArray bytes = file.readAll();
            file.close();
            ASSERT_TRUE(bytes.contains(row.from));
            bytes.replace(row.from, row.to);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        }
        log::LogCapture capture;
        scanOn(a);
        EXPECT_TRUE(capture.messages(QStringLiteral("sidecar")).join(QLatin1Char('\n')).contains(QStringLiteral("Refused the lineage in the sidecar of C0001.MP4")));
        const QStringList both{QStringLiteral("dog"), QStringLiteral("handmade")};
        EXPECT_EQ(a.work(clip).tags, both);
        EXPECT_EQ(sidecarWork(pathOf(clip)).tags, both);
        const std::optional<SidecarDocument> rewritten = SidecarStore().read(pathOf(clip));
        ASSERT_TRUE(rewritten);
        EXPECT_TRUE(rewritten->lineage.has_value()) << qPrintable(rewritten->lineageRefusal);
        a.tag(clip, QStringLiteral("Later"));
        const QStringList later{QStringLiteral("dog"), QStringLiteral("handmade"), QStringLiteral("later")};
        EXPECT_EQ(a.work(clip).tags, later);
        EXPECT_EQ(sidecarWork(pathOf(clip)).tags, later);
        scanOn(b);
        EXPECT_EQ(b.work(clip).tags, later);
    }
}

// A sidecar without its "lineage" (rewritten by a program that drops what it
// does not know, written by an earlier version, a stale copy) is merged as a
// keyed file would be: its changes are stamped, alike on every computer that
// reads it, so that none brings back what was taken off.
TEST_F(SidecarLineageTest, AFileThatLostItsLineageBringsNothingBackThatWasTakenOff)
{
    const QString clip = QStringLiteral("Stripped/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    scanOn(b);
    a.tag(clip, QStringLiteral("t11"));
    rewriteWithoutLineage(pathOf(clip));
    scanOn(b);
    ASSERT_EQ(b.work(clip).tags, QStringList{QStringLiteral("t11")});
    scanOn(a);
    a.untag(clip, QStringLiteral("t11"));
    expectEverywhereAfterScans(clip, ClipWork{});
}

// A write put in place and never recorded, whose file another program then
// rewrote without the key: what the write held from the other computer keeps
// that computer's stamps, so its removal made meanwhile still takes it off.
TEST_F(SidecarLineageTest, AFileThatLostItsLineageAfterAnUnrecordedWriteBringsNothingBack)
{
    const QString clip = QStringLiteral("Killed then stripped/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    scanOn(b);
    a.rate(clip, 2);
    b.tag(clip, QStringLiteral("Beach"));
    driveFull(b);
    b.untag(clip, QStringLiteral("beach"));
    writesAgain(b);
    killedAfterPlacing(a);
    a.note(clip, QStringLiteral("wide"));
    writesAgain(a);
    ASSERT_EQ(sidecarWork(pathOf(clip)).tags, QStringList{QStringLiteral("beach")});
    rewriteWithoutLineage(pathOf(clip));
    scanOn(a);
    expectEverywhereAfterScans(clip, ClipWork{{}, 2, QStringLiteral("wide"), {}});
}

// A file without the key that brings a change is written back with the
// stamps the change got here: edited again outside, it is read elsewhere as
// the same change, and taken off here it stays off.
TEST_F(SidecarLineageTest, AChangeFoundInAFileWithoutTheLineageIsWrittenBackWithItsStamps)
{
    const QString clip = QStringLiteral("Found change/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    scanOn(b);
    b.rate(clip, 2);
    rewriteWithoutLineage(pathOf(clip), [](QJsonObject& file) { file = withTag(file, QStringLiteral("night"), true); });
    scanOn(a);
    ASSERT_EQ(a.work(clip), (ClipWork{{QStringLiteral("night")}, 2, std::nullopt, {}}));
    EXPECT_EQ(a.behind, QList<QUuid>{a.clip(clip).id});
    EXPECT_TRUE(SidecarStore().read(pathOf(clip))->lineage.has_value());
    editByHand(pathOf(clip), [](QJsonObject& file) { file = withTag(file, QStringLiteral("dog"), true); });
    scanOn(b);
    a.untag(clip, QStringLiteral("night"));
    expectEverywhereAfterScans(clip, ClipWork{{QStringLiteral("dog")}, 2, std::nullopt, {}});
}

// A stale copy of a file without the key, put back by a sync tool, takes
// nothing back that was taken off since: not on the computers that read it
// before, nor on one that never saw it.
TEST_F(SidecarLineageTest, AStaleCopyWithoutTheLineageReturnsNothingTakenOff)
{
    const QString clip = QStringLiteral("Stale copy/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    scanOn(b);
    a.rate(clip, 2);
    rewriteWithoutLineage(pathOf(clip), [](QJsonObject& file) { file = withTag(file, QStringLiteral("harbour"), true); });
    const QString stale = QDir(tree.path()).filePath(QStringLiteral("stale copy"));
    ASSERT_TRUE(QFile::copy(SidecarStore::sidecarPath(pathOf(clip)), stale));
    scanOn(a);
    scanOn(b);
    ASSERT_EQ(b.work(clip), (ClipWork{{QStringLiteral("harbour")}, 2, std::nullopt, {}}));
    b.untag(clip, QStringLiteral("harbour"));
    scanOn(a);
    QTemporaryDir thirdHome;
    Computer c{AppDatabase(catalogueFolderIn(thirdHome)), root};
    scanOn(c);
    ASSERT_EQ(c.work(clip), (ClipWork{{}, 2, std::nullopt, {}}));

    waitForTheNextSecond();
    QFile::remove(SidecarStore::sidecarPath(pathOf(clip)));
    ASSERT_TRUE(QFile::copy(stale, SidecarStore::sidecarPath(pathOf(clip))));
    for (Computer* computer : {&c, &a, &b, &c}) {
        scanOn(*computer);
        EXPECT_EQ(computer->work(clip), (ClipWork{{}, 2, std::nullopt, {}}));
    }
    EXPECT_EQ(sidecarWork(pathOf(clip)), (ClipWork{{}, 2, std::nullopt, {}}));
}

// A computer still on the earlier version, with copies of the folder kept in
// step by `rsync -u`: its later file, written without the key from the file
// it had, lays over this computer's. That file never held the notes made
// here: they stay, and its rating comes in.
TEST_F(SidecarLineageTest, AnEarlierVersionsLaterFileTakesOffNothingItNeverHad)
{
    const QString clip = QStringLiteral("Earlier/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    // The earlier version's file, and its copy of the folder.
    SidecarDocument earlier;
    earlier.updatedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    earlier.fingerprint = a.clip(clip).fingerprint;
    earlier.filename = QFileInfo(clip).fileName();
    earlier.tags = QStringList{QStringLiteral("dog")};
    SidecarStore().write(earlier, pathOf(clip));
    QTemporaryDir other;
    const QString y = other.path() + QStringLiteral("/Footage");
    QDir().mkpath(QFileInfo(y + QLatin1Char('/') + clip).path());
    syncSidecar(root, y, clip);
    scanOn(a);
    ASSERT_EQ(a.work(clip), (ClipWork{{QStringLiteral("dog")}, std::nullopt, std::nullopt, {}}));

    a.note(clip, QStringLiteral("from A"));
    waitForTheNextSecond();
    // The earlier version rates the clip on its copy, from the file it has.
    SidecarDocument rated = earlier;
    rated.rating = 4;
    rated.updatedAt = QDateTime::currentDateTimeUtc();
    SidecarStore().write(rated, y + QLatin1Char('/') + clip);
    // rsync -u: the newer file wins.
    ASSERT_GT(QFileInfo(SidecarStore::sidecarPath(y + QLatin1Char('/') + clip)).lastModified(),
              QFileInfo(SidecarStore::sidecarPath(pathOf(clip))).lastModified());
    syncSidecar(y, root, clip);

    scanOn(a);
    const ClipWork both{{QStringLiteral("dog")}, 4, QStringLiteral("from A"), {}};
    EXPECT_EQ(a.work(clip), both);
    EXPECT_EQ(sidecarWork(pathOf(clip)), both);
    scanOn(b);
    EXPECT_EQ(b.work(clip), both);
}

// A tag taken off by the earlier version in the second of its last sidecar
// write, the program then killed before writing again, on a catalogue from
// before the records of the files were kept: nothing shows the removal (the
// same rows and file come of a tag the earlier version added with its clock
// behind), and no time drops an item, so after the upgrade the file's tag
// stays, on both computers, with the value they agree on.
TEST_F(SidecarLineageTest, ATagTakenOffInTheSecondOfTheEarlierVersionsLastWriteComesBackFromItsFile)
{
    const QString clip = QStringLiteral("Same second/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    a.tag(clip, QStringLiteral("Dog"));
    a.rate(clip, 3);
    const Asset asset = a.clip(clip);
    // As the earlier version left it: the file without a lineage, no record
    // of it nor lineage in the catalogue, and the tag taken off in the
    // file's second.
    SidecarDocument written = *SidecarStore().read(pathOf(clip));
    written.lineage.reset();
    const QDateTime second = QDateTime::fromSecsSinceEpoch(written.updatedAt.toSecsSinceEpoch(), Qt::UTC);
    written.updatedAt = second;
    SidecarStore().write(written, pathOf(clip));
    a.database.pool->writeSync([&](db::Connection& db) {
        db.execute(QStringLiteral("DELETE FROM asset_lineage"));
        db.execute(QStringLiteral("DELETE FROM asset_sidecar"));
        db.execute(QStringLiteral("DELETE FROM asset_tag WHERE asset_id = ?"), db::args(asset.id));
        db.execute(QStringLiteral("DELETE FROM asset_work_change WHERE asset_id = ?"), db::args(asset.id));
        db.execute(QStringLiteral("UPDATE asset SET worked_at = ? WHERE id = ?"), db::args(second.addMSecs(400), asset.id));
    });

    expectAfterScansOnAThenB(clip, ClipWork{{QStringLiteral("dog")}, 3, std::nullopt, {}});
}

// Both computers hold "dog" from the earlier version. After the upgrade B
// takes it off and tags "puppy", and A merges its own "puppy" into "dog": the
// clip's "puppy" comes to A as "dog", A's own change, which B's removal of
// the earlier "dog" does not cover. It stays on both.
TEST_F(SidecarLineageTest, ATagMergedAfterTheUpgradeIsTheCataloguesOwnChange)
{
    const QString clip = QStringLiteral("Merged later/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    scanOn(b);
    a.tag(clip, QStringLiteral("Dog"));
    scanOn(b);
    bothAsTheEarlierVersionLeftThem(clip);

    b.untag(clip, QStringLiteral("dog"));
    b.tag(clip, QStringLiteral("Puppy"));
    const Tag puppy = blockingWait(a.tags.resolveOrCreate(QStringLiteral("Puppy")));
    const Tag dog = blockingWait(a.tags.resolveOrCreate(QStringLiteral("Dog")));
    blockingWait(a.tags.merge(puppy.id, dog.id));
    scanOn(a);
    const QStringList dogOnly{QStringLiteral("dog")};
    EXPECT_EQ(a.work(clip).tags, dogOnly);
    EXPECT_EQ(sidecarWork(pathOf(clip)).tags, dogOnly);
    scanOn(b);
    EXPECT_EQ(b.work(clip).tags, dogOnly);
    scanOn(a);
    EXPECT_EQ(a.work(clip).tags, dogOnly);
    EXPECT_EQ(sidecarWork(pathOf(clip)).tags, dogOnly);
}

// B, on its copy of the folder, sets a profile and a rating; A, which has
// not read them yet, clears both, holding neither: that changes nothing, so
// it stamps nothing, and B's values stay everywhere once the copies meet.
TEST_F(SidecarLineageTest, ClearingWhatTheCatalogueDoesNotHoldIsNoChange)
{
    const QString clip = QStringLiteral("Clear nothing/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    Computer& other = onACopy(clip);
    scanOn(other);
    other.profile(clip, QStringLiteral("S-Log3"));
    other.rate(clip, 4);
    const Asset before = a.clip(clip);
    a.profile(clip, std::nullopt);
    a.rate(clip, std::nullopt);
    EXPECT_EQ(a.clip(clip).workedAt, before.workedAt);

    syncSidecar(other.library.rootPathHint, root, clip);
    scanOn(a);
    syncSidecar(root, other.library.rootPathHint, clip);
    scanOn(other);
    for (const Computer* computer : {&a, &other}) {
        EXPECT_EQ(computer->handSetProfile(clip), QStringLiteral("S-Log3"));
        EXPECT_EQ(computer->work(clip).rating, 4);
    }
    EXPECT_EQ(sidecarWork(pathOf(clip)).rating, 4);
    const std::optional<SidecarDocument> file = SidecarStore().read(pathOf(clip));
    ASSERT_TRUE(file && file->colorProfile);
    EXPECT_EQ(file->colorProfile->value, QStringLiteral("S-Log3"));

    // Nor does setting what it holds, or taking off a tag it does not hold.
    const Asset taken = a.clip(clip);
    a.rate(clip, 4);
    a.profile(clip, QStringLiteral("S-Log3"));
    blockingWait(a.tags.resolveOrCreate(QStringLiteral("Night")));
    a.untag(clip, QStringLiteral("night"));
    EXPECT_EQ(a.clip(clip).workedAt, taken.workedAt);
}

// The earlier version decides between two copies of a file by "updatedAt":
// one dated in an earlier second than the document it last wrote or read is
// a copy made beside it, and nothing that copy lacks was taken off.
bool earlierVersionTakesForStale(const SidecarDocument& itsOwn, const SidecarDocument& arriving)
{
    return arriving.updatedAt.toSecsSinceEpoch() < itsOwn.updatedAt.toSecsSinceEpoch();
}

// This computer's clock five minutes behind the earlier version's: what it
// takes off is written dated no earlier than the file it replaces, so the
// earlier version takes that write as made from its own file, and the
// removal stands there too.
TEST_F(SidecarLineageTest, ARemovalWrittenWithAClockBehindIsNoStaleCopyToTheEarlierVersion)
{
    const QString clip = QStringLiteral("Clock behind/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    SidecarDocument earlier;
    earlier.updatedAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    earlier.fingerprint = a.clip(clip).fingerprint;
    earlier.filename = QFileInfo(clip).fileName();
    earlier.tags = QStringList{QStringLiteral("dog"), QStringLiteral("sea")};
    SidecarStore().write(earlier, pathOf(clip));
    scanOn(a);
    ASSERT_EQ(a.work(clip).tags, earlier.tags);

    a.writer->clock = [] { return QDateTime::currentDateTimeUtc().addSecs(-300); };
    a.untag(clip, QStringLiteral("dog"));
    const SidecarDocument removed = *SidecarStore().read(pathOf(clip));
    EXPECT_EQ(removed.tags, QStringList{QStringLiteral("sea")});
    EXPECT_FALSE(earlierVersionTakesForStale(earlier, removed));
    a.untag(clip, QStringLiteral("sea"));
    const SidecarDocument emptied = *SidecarStore().read(pathOf(clip));
    EXPECT_TRUE(emptied.tags.isEmpty());
    EXPECT_FALSE(earlierVersionTakesForStale(removed, emptied));
    EXPECT_FALSE(earlierVersionTakesForStale(earlier, emptied));
}

// A file without the lineage key (the earlier version's, or one a program
// stripped) that the catalogue holds no record of: no time drops the tag it
// adds, nor the catalogue's tag it lacks (nothing in it shows a removal), and
// the rating it lacks is no clear, whichever clock is ahead, whether the
// catalogue's work is from before lineages or stamped since.
TEST_F(SidecarLineageTest, AKeylessFileWithNoRecordDropsNoItemAndClearsNoValue)
{
    struct Case {
        const char* name;
        qint64 fileSecondsFromNow;
        bool workStamped;
    };
    const Case cases[] = {{"file 10 minutes behind, earlier work", -600, false},
                          {"file 2 minutes ahead, earlier work", 120, false},
                          {"file 10 minutes behind, stamped work", -600, true},
                          {"file 2 minutes ahead, stamped work", 120, true}};
    int number = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QString clip = QStringLiteral("Keyless %1/C0001.MP4").arg(++number);
        writeClip(clip);
        scanOn(a);
        a.tag(clip, QStringLiteral("Sea"));
        a.tag(clip, QStringLiteral("Dog"));
        a.rate(clip, 3);
        SidecarDocument file;
        file.updatedAt = QDateTime::currentDateTimeUtc().addSecs(row.fileSecondsFromNow);
        file.fingerprint = a.clip(clip).fingerprint;
        file.filename = QFileInfo(clip).fileName();
        file.tags = QStringList{QStringLiteral("sea"), QStringLiteral("t6")};
        SidecarStore().write(file, pathOf(clip));
        a.database.pool->writeSync([&](db::Connection& db) {
            db.execute(QStringLiteral("DELETE FROM asset_sidecar"));
            db.execute(QStringLiteral("DELETE FROM asset_sidecar_intent"));
            if (!row.workStamped)
                db.execute(QStringLiteral("DELETE FROM asset_lineage"));
        });

        expectAfterScansOnAThenB(clip, ClipWork{{QStringLiteral("dog"), QStringLiteral("sea"), QStringLiteral("t6")}, 3, std::nullopt, {}});
    }
}

// A stale copy put back and changed by hand: the scan takes in what it
// adds, and says which of its work it left: an item taken off here since it
// was added, or a value changed here since.
TEST_F(SidecarLineageTest, WhatAStaleCopyLosesIsLoggedForWhatItIs)
{
    const QString clip = QStringLiteral("Logged/C0001.MP4");
    writeClip(clip);
    scanOn(a);
    a.tag(clip, QStringLiteral("Dog"));
    a.rate(clip, 2);
    const QString sidecar = SidecarStore::sidecarPath(pathOf(clip));
    const auto keep = [&] {
        QFile file(sidecar);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto putBack = [&](const QByteArray& bytes, const QString& added) {
        QFile file(sidecar);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        editByHand(pathOf(clip), [&](QJsonObject& object) { object = withTag(object, added, true); });
    };
    const QString dropped = QStringLiteral("Left off what the sidecar of C0001.MP4 holds that was taken off since it was added");
    const QString newer = QStringLiteral("Kept the catalogue's newer work for C0001.MP4: its sidecar was written before the last change");

    QByteArray stale = keep();
    a.untag(clip, QStringLiteral("dog"));
    putBack(stale, QStringLiteral("cat"));
    {
        log::LogCapture capture;
        scanOn(a);
        EXPECT_EQ(a.work(clip), (ClipWork{{QStringLiteral("cat")}, 2, std::nullopt, {}}));
        EXPECT_TRUE(capture.contains(QStringLiteral("scanner"), dropped));
        EXPECT_FALSE(capture.contains(QStringLiteral("scanner"), newer));
    }

    stale = keep();
    a.rate(clip, 3);
    putBack(stale, QStringLiteral("sun"));
    {
        log::LogCapture capture;
        scanOn(a);
        EXPECT_EQ(a.work(clip), (ClipWork{{QStringLiteral("cat"), QStringLiteral("sun")}, 3, std::nullopt, {}}));
        EXPECT_TRUE(capture.contains(QStringLiteral("scanner"), newer));
        EXPECT_FALSE(capture.contains(QStringLiteral("scanner"), dropped));
    }
}

// Two or three catalogues working at random on one clip, on one shared folder
// or on copies of it kept in step by a copy that keeps times: edits of every
// part, scans, writes killed between placing the file and recording it, the
// folder taken away and back, restarts, and clocks apart: documents dated
// minutes apart, stamps days or months apart over a year or so of steps up
// to 20 days apart. After a last exchange every catalogue and file holds the
// same work; what was only ever added is there, and what a computer took off
// after adding it alone is gone. The seed is printed; VT_LINEAGE_SEED
// repeats a run, VT_LINEAGE_RUNS sets how many.
TEST_F(SidecarLineageTest, RandomWorkOnOneClipComesTogetherEverywhere)
{
    const quint32 firstSeed = qEnvironmentVariableIsSet("VT_LINEAGE_SEED") ? qEnvironmentVariable("VT_LINEAGE_SEED").toUInt()
                                                                           : QRandomGenerator::global()->generate();
    const int runs = qEnvironmentVariableIsSet("VT_LINEAGE_RUNS") ? qEnvironmentVariableIntValue("VT_LINEAGE_RUNS") : 4;
    for (int run = 0; run < runs; ++run) {
        const quint32 seed = firstSeed + quint32(run);
        SCOPED_TRACE(QStringLiteral("VT_LINEAGE_SEED=%1").arg(seed).toStdString());
        std::printf("Random lineage run with VT_LINEAGE_SEED=%u\n", seed);
        QRandomGenerator random(seed);
        const bool copies = random.bounded(2) == 1;
        const int count = 2 + int(random.bounded(2));
        const QString clip = QStringLiteral("Run %1/C0001.MP4").arg(seed);
        writeClip(clip);

        // The computers: each its own catalogue, clock and (on copies) folder.
        std::vector<std::unique_ptr<QTemporaryDir>> homes;
        std::vector<std::unique_ptr<Computer>> computers;
        std::vector<qint64> skews;
        // What each computer stamps is dated on its own clock, days or
        // months ahead of another's, over days that pass between the steps.
        std::vector<double> clockDays;
        double day = 0;
        for (int i = 0; i < count; ++i) {
            homes.push_back(std::make_unique<QTemporaryDir>());
            QString folder = root;
            if (copies && i > 0) {
                folder = homes[size_t(i)]->path() + QStringLiteral("/Footage");
                QDir().mkpath(QFileInfo(folder + QLatin1Char('/') + clip).path());
                ASSERT_TRUE(QFile::copy(pathOf(clip), folder + QLatin1Char('/') + clip));
            }
            computers.push_back(std::make_unique<Computer>(AppDatabase(catalogueFolderIn(*homes[size_t(i)])), folder));
            skews.push_back(qint64(random.bounded(1200)) - 600);
            const int apart = int(random.bounded(3));
            clockDays.push_back(apart == 0 ? 0.0 : apart == 1 ? random.bounded(10.0)
                                                              : random.bounded(150.0));
            computers.back()->writer->clock = [skew = skews.back()] { return QDateTime::currentDateTimeUtc().addSecs(skew); };
            scanOn(*computers.back());
        }
        // Each computer's catalogue as a backup last saved it.
        std::vector<QString> backups(static_cast<size_t>(count), QString());
        const auto rootOf = [&](int i) { return computers[size_t(i)]->library.rootPathHint; };
        const auto clipIn = [&](int i) { return rootOf(i) + QLatin1Char('/') + clip; };
        // On copies, the last computer may take a copy as the earlier version
        // does: only where it is dated ("updatedAt") in no earlier second than
        // its own file, which it otherwise keeps as the newer one.
        const int byUpdatedAt = copies && random.bounded(2) == 1 ? count - 1 : -1;
        const auto passOn = [&](int from, int to) {
            if (to == byUpdatedAt) {
                const std::optional<SidecarDocument> arriving = SidecarStore().read(clipIn(from));
                const std::optional<SidecarDocument> own = SidecarStore().read(clipIn(to));
                if (arriving && own && arriving->updatedAt.toSecsSinceEpoch() < own->updatedAt.toSecsSinceEpoch())
                    return;
            }
            syncSidecar(rootOf(from), rootOf(to), clip);
        };

        // What happened to each list item: who added or took it off, in order.
        // A catalogue put back from a backup is someone else from then on: it
        // never saw what it did between the backup and the restore, so what it
        // takes off then may be an item it once added again, unseen.
        std::vector<int> restores(static_cast<size_t>(count), 0);
        const auto who = [&](int computer) { return computer + count * restores[size_t(computer)]; };
        struct Event {
            int computer;
            bool added;
            /// A removal that may or may not stand (see the file without its lineage below).
            bool unsure = false;
        };
        QMap<QString, QList<Event>> tagEvents, markerEvents;
        // What a computer took off after its last backup is forgotten by its
        // catalogue when that backup is put back: until it scans the shared
        // file again, only the file's lineage remembers it, and a program
        // that drops the lineage meanwhile may bring it back.
        struct Forgotten {
            bool marker;
            QString key;
            qsizetype index;
        };
        std::vector<std::pair<QMap<QString, qsizetype>, QMap<QString, qsizetype>>> eventsAtBackup(static_cast<size_t>(count));
        std::vector<QList<Forgotten>> forgotten(static_cast<size_t>(count));
        const auto sizes = [](const QMap<QString, QList<Event>>& events) {
            QMap<QString, qsizetype> counts;
            for (auto it = events.cbegin(); it != events.cend(); ++it)
                counts.insert(it.key(), it.value().size());
            return counts;
        };
        const auto forget = [&](int computer) {
            const auto since = [&](bool marker, const QMap<QString, QList<Event>>& events, const QMap<QString, qsizetype>& atBackup) {
                for (auto it = events.cbegin(); it != events.cend(); ++it)
                    for (qsizetype index = atBackup.value(it.key(), 0); index < it.value().size(); ++index)
                        if (it.value()[index].computer == who(computer) && !it.value()[index].added)
                            forgotten[size_t(computer)].append({marker, it.key(), index});
            };
            since(false, tagEvents, eventsAtBackup[size_t(computer)].first);
            since(true, markerEvents, eventsAtBackup[size_t(computer)].second);
        };
        const auto scanHere = [&](int computer) {
            scanOn(*computers[size_t(computer)]);
            forgotten[size_t(computer)].clear();
        };
        // Tags held by a file when a program dropped its lineage.
        QSet<QString> restampedTags;
        QSet<qint64> ratings{0};
        QSet<QString> notes{QString()};
        const QStringList tagNames{QStringLiteral("Dog"), QStringLiteral("Beach"), QStringLiteral("Night")};

        for (int step = 0; step < 40; ++step) {
            const int i = int(random.bounded(count));
            // Up to 20 days pass; now and then the program starts again.
            day += random.bounded(20.0);
            const bool restarted = random.bounded(4) == 0;
            computers[size_t(i)]->database.pool->writeSync([&](db::Connection& db) {
                if (restarted)
                    ClipLineage::takeFreshIdentity(db);
                db.execute(QStringLiteral("UPDATE catalogue_identity SET stamped_at = ?"),
                           db::args(QDateTime::currentDateTimeUtc().addMSecs(qint64((day + clockDays[size_t(i)]) * 86'400'000))));
            });
            Computer& at = *computers[size_t(i)];
            const ClipWork now = at.work(clip);
            const int action = int(random.bounded(14));
            const bool killed = random.bounded(6) == 0;
            if (killed)
                killedAfterPlacing(at);
            switch (action) {
            case 0: {
                const qint64 rating = qint64(random.bounded(6));
                ratings.insert(rating);
                at.rate(clip, rating ? std::optional<qint64>(rating) : std::nullopt);
                break;
            }
            case 1: {
                const QString text = random.bounded(3) == 0 ? QString() : QStringLiteral("note %1").arg(step);
                notes.insert(text);
                at.note(clip, text.isEmpty() ? std::nullopt : std::optional<QString>(text));
                break;
            }
            case 2: {
                const QString name = tagNames[int(random.bounded(tagNames.size()))];
                if (!now.tags.contains(name.toLower())) {
                    at.tag(clip, name);
                    tagEvents[name.toLower()].append({who(i), true});
                }
                break;
            }
            case 3:
                if (!now.tags.isEmpty()) {
                    const QString key = now.tags[int(random.bounded(now.tags.size()))];
                    at.untag(clip, key);
                    tagEvents[key].append({who(i), false});
                }
                break;
            case 4: {
                const double position = double(1 + random.bounded(3));
                if (!now.markers.contains(position)) {
                    at.mark(clip, position);
                    markerEvents[QString::number(position)].append({who(i), true});
                }
                break;
            }
            case 5:
                if (!now.markers.isEmpty()) {
                    const double position = now.markers[int(random.bounded(now.markers.size()))];
                    const Asset asset = at.clip(clip);
                    const QList<AssetMarker> markers =
                        at.database.pool->readSync([&](db::Connection& db) { return LibraryRepository::markers(db, asset.id); });
                    for (const AssetMarker& marker : markers)
                        if (marker.positionSeconds == position) {
                            blockingWait(at.edits.removeMarker(marker.id, asset.id));
                            break;
                        }
                    markerEvents[QString::number(position)].append({who(i), false});
                }
                break;
            case 6:
                at.profile(clip, random.bounded(3) == 0 ? std::nullopt : std::optional<QString>(QStringLiteral("S-Log3")));
                break;
            case 7:
                scanHere(i);
                break;
            case 8:
            case 9:
                if (copies) {
                    // One direction at a time, newer files over older ones.
                    const int to = int(random.bounded(count));
                    const QString from = SidecarStore::sidecarPath(clipIn(i)), into = SidecarStore::sidecarPath(clipIn(to));
                    if (to != i && QFileInfo::exists(from)
                        && (!QFileInfo::exists(into) || to == byUpdatedAt || QFileInfo(from).lastModified() > QFileInfo(into).lastModified()))
                        passOn(i, to);
                } else {
                    scanHere(i);
                }
                break;
            case 10: {
                // The folder away while the computer works, then back.
                const QString folder = QFileInfo(clipIn(i)).path();
                ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".away")));
                at.rate(clip, std::nullopt);
                ratings.insert(0);
                ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".away"), folder));
                break;
            }
            case 11: {
                // A backup of the catalogue saved, or the last one put back.
                // On copies of the folder, a sync may have overwritten the one
                // file holding what came after the backup: put back only where
                // the computers share one folder.
                QString& backup = backups[size_t(i)];
                if (backup.isEmpty() || random.bounded(2) == 0 || copies) {
                    backup = homes[size_t(i)]->path() + QStringLiteral("/backup-%1.sqlite").arg(step);
                    copyCatalogueFile(at, backup);
                    eventsAtBackup[size_t(i)] = {sizes(tagEvents), sizes(markerEvents)};
                } else {
                    if (killed)
                        writesAgain(at);
                    restoreCatalogue(computers[size_t(i)], backup);
                    forget(i);
                    ++restores[size_t(i)];
                    computers[size_t(i)]->writer->clock = [skew = skews[size_t(i)]] {
                        return QDateTime::currentDateTimeUtc().addSecs(skew);
                    };
                    continue;
                }
                break;
            }
            case 12:
            case 13: {
                // The computer's file changed outside the program, then
                // scanned there: by hand or by the earlier version, which keep
                // the "lineage" as it was, or by a program that drops it. A
                // tag added or taken off, or the rating set.
                if (!QFileInfo::exists(SidecarStore::sidecarPath(clipIn(i))))
                    break;
                const bool dropsLineage = action == 13;
                if (dropsLineage) {
                    for (const QList<Forgotten>& removals : forgotten)
                        for (const Forgotten& removal : removals)
                            (removal.marker ? markerEvents : tagEvents)[removal.key][removal.index].unsure = true;
                    // The file may hold what the computer has not taken in yet
                    // (a sync brought it): written without the lineage, that
                    // counts as the program's own adding, and what it lacks of
                    // the computer's work as a removal that may stand.
                    const ClipWork inFile = sidecarWork(clipIn(i)), here = at.work(clip);
                    const auto implied = [&](QMap<QString, QList<Event>>& events, const QStringList& file, const QStringList& held) {
                        for (const QString& key : file)
                            if (!held.contains(key))
                                events[key].append({who(i), true});
                        for (const QString& key : held)
                            if (!file.contains(key))
                                events[key].append({who(i), false, true});
                    };
                    const auto positions = [](const QList<double>& markers) {
                        QStringList keys;
                        for (const double position : markers)
                            keys.append(QString::number(position));
                        return keys;
                    };
                    implied(tagEvents, inFile.tags, here.tags);
                    implied(markerEvents, positions(inFile.markers), positions(here.markers));
                    for (const QString& key : inFile.tags)
                        restampedTags.insert(key);
                }
                const auto change = [&](QJsonObject& file) {
                    if (dropsLineage)
                        file.remove(QStringLiteral("lineage"));
                    if (random.bounded(3) == 0) {
                        const qint64 rating = 1 + qint64(random.bounded(5));
                        ratings.insert(rating);
                        file.insert(QStringLiteral("rating"), rating);
                        return;
                    }
                    const QString key = tagNames[int(random.bounded(tagNames.size()))].toLower();
                    const bool add = !sidecarWork(clipIn(i)).tags.contains(key);
                    file = withTag(file, key, add);
                    // A file without its lineage shows only what it holds: a
                    // tag it lacks may be one it never had, so its removal
                    // stands only as far as the file shows it had the tag.
                    // A removal by hand takes off the adds the file's lineage
                    // lists: where the tag was in a file that lost its lineage,
                    // a catalogue reading that file stamped the tag from what
                    // it knew, so the lineage may lack an add that another
                    // catalogue still holds.
                    tagEvents[key].append({who(i), add, !add && (dropsLineage || restampedTags.contains(key))});
                };
                editByHand(clipIn(i), change);
                if (killed)
                    writesAgain(at);
                scanHere(i);
                continue;
            }
            }
            if (killed)
                writesAgain(at);
        }

        // The last exchange: each scans and passes its file on, all around, a few times.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < count; ++i) {
                scanOn(*computers[size_t(i)]);
                // A computer that never held work and was never passed a file has none to pass on.
                if (copies && QFileInfo::exists(SidecarStore::sidecarPath(clipIn(i))))
                    for (int to = 0; to < count; ++to)
                        if (to != i) {
                            passOn(i, to);
                            scanOn(*computers[size_t(to)]);
                        }
            }
        }
        const ClipWork agreed = computers[0]->work(clip);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(computers[size_t(i)]->work(clip), agreed) << "catalogue " << i;
            EXPECT_EQ(sidecarWork(clipIn(i)), agreed) << "file of " << i;
        }
        // Where the work came from too: each catalogue keeps what its file says.
        for (int i = 0; i < count; ++i) {
            const Computer& at = *computers[size_t(i)];
            const QUuid id = at.clip(clip).id;
            const ClipLineage kept = at.database.pool->readSync(
                [&](db::Connection& db) { return ClipLineage::fetch(db, id, ClipWorkValues::read(db, id)); });
            const std::optional<SidecarDocument> file = SidecarStore().read(clipIn(i));
            ASSERT_TRUE(file && file->lineage);
            EXPECT_EQ(kept, *file->lineage) << "lineage of " << i << "\nkept " << QJsonDocument(kept.toJson()).toJson().constData() << "\nfile " << QJsonDocument(file->lineage->toJson()).toJson().constData();
        }
        EXPECT_TRUE(ratings.contains(agreed.rating.value_or(0)));
        EXPECT_TRUE(notes.contains(agreed.notes.value_or(QString())));
        const auto check = [](const QMap<QString, QList<Event>>& events, const auto& holds, const char* what) {
            for (auto it = events.cbegin(); it != events.cend(); ++it) {
                const QList<Event>& list = it.value();
                const bool onlyAdded = std::all_of(list.cbegin(), list.cend(), [](const Event& e) { return e.added; });
                const bool oneComputer =
                    std::all_of(list.cbegin(), list.cend(), [&](const Event& e) { return e.computer == list.front().computer; });
                if (onlyAdded) {
                    EXPECT_TRUE(holds(it.key())) << what << " " << qPrintable(it.key()) << " was only ever added";
                } else if (oneComputer && !list.back().added && !list.back().unsure) {
                    EXPECT_FALSE(holds(it.key())) << what << " " << qPrintable(it.key()) << " was taken off last by the one who added it";
                }
            }
        };
        check(
            tagEvents, [&](const QString& key) { return agreed.tags.contains(key); }, "tag");
        check(
            markerEvents, [&](const QString& key) { return agreed.markers.contains(key.toDouble()); }, "marker");
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace vt::test
