// Sidecars on a real FAT32 drive, the file system of camera cards and of drives
// shared with other computers: an image made by mkfs.vfat and mounted through
// FUSE (fusefat), which keeps file times to 2 s and answers ENOSYS to fchmod.
// Edits replace the sidecar, unchanged rescans neither read nor rewrite it, a
// sidecar changed by another computer is imported, and the card taken out and
// put back brings nothing in and writes nothing.
#include "ClipWork.h"
#include "ScannerFixture.h"

#include "catalogue/LibraryRepository.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarWriter.h"
#include "platform/LogCapture.h"
#include "support/FuseDriveMount.h"

namespace vt::test {
namespace {

class SidecarsOnFat32Test : public ScannerFixture {
protected:
    std::shared_ptr<SidecarWriter> writer = std::make_shared<SidecarWriter>();
    LibraryRepository edits{database, writer};
    FuseDriveMount drive{FuseDriveMount::Kind::fat32, tree.path()};

    /// A scan that counts the sidecars it reads in full.
    struct CountedScan {
        ScanRun run;
        int read = 0;
        QList<QUuid> behind;
    };
    CountedScan countedScan(const Library& library)
    {
        CountedScan counted;
        LibraryScanner::Options options;
        options.onSidecarRead = [&](const Asset&) { ++counted.read; };
        const std::shared_ptr<LibraryScanner> scanner = makeScanner(std::move(options));
        counted.run = blockingWait(collect(scanner, library));
        counted.behind = scanner->sidecarsBehind();
        return counted;
    }

    /// The sidecar's bytes and what the drive shows of it.
    struct FileState {
        QByteArray bytes;
        std::optional<SidecarStore::FileStamp> stamp;
        friend bool operator==(const FileState&, const FileState&) = default;
    };
    static FileState fileState(const QString& clipPath)
    {
        const SidecarStore::FileContent content = SidecarStore().readFile(clipPath);
        return {content.bytes, content.stamp};
    }

    /// Dates the record of the clip's sidecar half a second after the time the
    /// drive keeps for the file, as a write on an idle machine records it. The
    /// file's time is the clip's last work cut down to the drive's 2 s, and the
    /// record is made when the write ends: on a loaded machine the two lie
    /// further apart than the drive's step, and the rescan would trust the
    /// stamp without comparing the bytes once, which is what is checked here.
    void recordMadeRightAfterTheWrite(const QUuid& id)
    {
        const qint64 updated = database.pool->writeSync([&](db::Connection& db) {
            db.execute(QStringLiteral("UPDATE asset_sidecar SET recorded_ns = MAX(file_modified_ns, file_changed_ns) + 500000000 "
                                      "WHERE asset_id = ?"),
                       db::args(id));
            return db.fetchValue<qint64>(QStringLiteral("SELECT changes()")).value_or(0);
        });
        ASSERT_EQ(updated, 1);
    }
};

TEST_F(SidecarsOnFat32Test, EditsReplaceTheSidecarAndRescansTellAChangeMadeElsewhere)
{
    if (drive.unavailable())
        GTEST_SKIP() << "no FAT32 drive can be mounted here: " << qPrintable(*drive.unavailable());
    root = drive.mountPoint() + QStringLiteral("/DCIM");
    const QString clipPath = writeClip(QStringLiteral("Day 1/A001 take 2.mp4"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), (ScanSummary{1, 0, 0, 0, 0, 0}));
    const QUuid id = clips(library).first().id;

    // The first edit makes the sidecar; the second replaces it, where the copy
    // of the old file's mode meets the drive's ENOSYS.
    const SidecarOutcome first = blockingWait(edits.setRating(4, {id}));
    ASSERT_TRUE(first.succeeded()) << qPrintable(describe(first.failure));
    const SidecarOutcome second = blockingWait(edits.setNotes(QStringLiteral("wide, backlit"), id));
    ASSERT_TRUE(second.succeeded()) << qPrintable(describe(second.failure));
    const ClipWork ours{{}, 4, QStringLiteral("wide, backlit"), {}};
    ASSERT_EQ(sidecarWork(clipPath), ours);
    EXPECT_EQ(catalogueWork(database, id), ours);

    // Unchanged rescans: the drive's 2 s times are what was recorded after the
    // write, so the file is not written again; it is read once only, because
    // within those 2 s another program's rewrite would show the same stamp.
    const FileState written = fileState(clipPath);
    ASSERT_NO_FATAL_FAILURE(recordMadeRightAfterTheWrite(id));
    for (const auto& [turn, reads] : {std::pair{"first rescan", 1}, std::pair{"second rescan", 0}}) {
        SCOPED_TRACE(turn);
        const CountedScan rescan = countedScan(library);
        EXPECT_EQ(rescan.run.summary(), (ScanSummary{0, 0, 0, 0, 0, 1}));
        EXPECT_EQ(rescan.read, reads);
        EXPECT_TRUE(rescan.behind.isEmpty());
        EXPECT_EQ(fileState(clipPath), written);
        EXPECT_EQ(catalogueWork(database, id), ours);
    }

    // Another computer changes the sidecar on the same drive.
    SidecarDocument elsewhere = *SidecarStore().read(clipPath);
    elsewhere.updatedAt = QDateTime::currentDateTimeUtc();
    elsewhere.rating = 2;
    elsewhere.notes = QStringLiteral("graded on the laptop");
    elsewhere.tags = QStringList{QStringLiteral("sunset")};
    stampAsAnotherCatalogue(elsewhere);
    SidecarStore().write(elsewhere, clipPath);
    const ClipWork theirs{{QStringLiteral("sunset")}, 2, QStringLiteral("graded on the laptop"), {}};
    const FileState changed = fileState(clipPath);

    log::LogCapture capture;
    const CountedScan imported = countedScan(library);
    EXPECT_EQ(imported.read, 1);
    EXPECT_TRUE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported 1 sidecars")));
    EXPECT_EQ(catalogueWork(database, id), theirs);
    EXPECT_TRUE(imported.behind.isEmpty());
    EXPECT_EQ(fileState(clipPath), changed);

    // Known again: the next rescan reads it once more at most (a file read
    // within the drive's time step of its own time has its bytes compared
    // once), the one after not at all.
    const CountedScan after = countedScan(library);
    EXPECT_LE(after.read, 1);
    EXPECT_TRUE(after.behind.isEmpty());
    EXPECT_EQ(fileState(clipPath), changed);
    EXPECT_EQ(countedScan(library).read, 0);

    // And an edit here replaces the other computer's file, keeping its work.
    const SidecarOutcome third = blockingWait(edits.setRating(5, {id}));
    ASSERT_TRUE(third.succeeded()) << qPrintable(describe(third.failure));
    ClipWork edited = theirs;
    edited.rating = 5;
    EXPECT_EQ(sidecarWork(clipPath), edited);
    EXPECT_EQ(catalogueWork(database, id), edited);
    ASSERT_NO_FATAL_FAILURE(recordMadeRightAfterTheWrite(id));
    EXPECT_EQ(countedScan(library).read, 1); // the bytes of a write this recent, once
    EXPECT_EQ(countedScan(library).read, 0);

    // The card out and back in: what the drive shows of the file may differ
    // (its file number is made up at each mount), so it may be read once more,
    // but nothing is imported or written, and the next rescan reads none.
    const FileState beforeUnplugging = fileState(clipPath);
    const std::optional<QString> replugFailed = drive.unplugAndPlugBack();
    ASSERT_FALSE(replugFailed.has_value()) << qPrintable(replugFailed.value_or(QString()));
    capture.clear();
    const CountedScan plugged = countedScan(library);
    EXPECT_LE(plugged.read, 1);
    EXPECT_FALSE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported")));
    EXPECT_TRUE(plugged.behind.isEmpty());
    EXPECT_EQ(fileState(clipPath).bytes, beforeUnplugging.bytes);
    EXPECT_EQ(catalogueWork(database, id), edited);
    EXPECT_EQ(countedScan(library).read, 0);
}

// A card taken out leaves its mount point as an empty folder: the scan says the
// library's folder cannot be reached, and an edit of its clip writes nothing
// into that folder (which would keep the card from mounting there again). The
// edit stands in the catalogue, the clip stays behind, and once the card is
// back the next scan finds it behind and its sidecar is written.
TEST_F(SidecarsOnFat32Test, AnEditWhileTheCardIsOutWritesNothingUntilItIsBack)
{
    if (drive.unavailable())
        GTEST_SKIP() << "no FAT32 drive can be mounted here: " << qPrintable(*drive.unavailable());
    root = drive.mountPoint();
    const QString clipPath = writeClip(QStringLiteral("A001.mp4"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), (ScanSummary{1, 0, 0, 0, 0, 0}));
    const QUuid id = clips(library).first().id;

    const std::optional<QString> unplugged = drive.unplug();
    ASSERT_FALSE(unplugged.has_value()) << qPrintable(*unplugged);
    const auto leftInTheMountPoint = [&] {
        return QDir(drive.mountPoint()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    ASSERT_EQ(leftInTheMountPoint(), QStringList());
    log::LogCapture capture;
    const ScanRun away = scan(library);
    EXPECT_TRUE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Root unreachable, marking library offline")));
    EXPECT_TRUE(away.summary());

    const SidecarOutcome rated = blockingWait(edits.setRating(4, {id}));
    EXPECT_FALSE(rated.succeeded());
    EXPECT_EQ(describe(rated.failure),
              QStringLiteral("Vellumtrove can't write next to A001.mp4. The drive or folder holding its library isn't connected."));
    EXPECT_EQ(catalogueWork(database, id).rating, 4);
    EXPECT_EQ(leftInTheMountPoint(), QStringList());

    const std::optional<QString> pluggedBack = drive.plugBack();
    ASSERT_FALSE(pluggedBack.has_value()) << qPrintable(*pluggedBack);
    const CountedScan back = countedScan(library);
    EXPECT_TRUE(back.run.summary());
    EXPECT_EQ(back.behind, QList<QUuid>{id});
    EXPECT_EQ(blockingWait(writer->writeAgain(ClipLocator(database), back.behind)), 1);
    EXPECT_EQ(sidecarWork(clipPath).rating, 4);
}

// A drive with neither a rename that keeps from replacing nor hard links
// still gets a damaged sidecar set aside under its own name, twice over
// (the second takes the next number), and the clip's work in a new one.
TEST_F(SidecarsOnFat32Test, ADamagedSidecarIsSetAsideOnTheCard)
{
    if (drive.unavailable())
        GTEST_SKIP() << "no FAT32 drive can be mounted here: " << qPrintable(*drive.unavailable());
    root = drive.mountPoint() + QStringLiteral("/DCIM");
    const QString clipPath = writeClip(QStringLiteral("A001.mp4"));
    const Library library = addLibrary();
    ASSERT_TRUE(scan(library).summary());
    const QUuid id = clips(library).first().id;
    ASSERT_TRUE(blockingWait(edits.setRating(4, {id})).succeeded());
    const QString sidecar = SidecarStore::sidecarPath(clipPath);
    for (const int number : {1, 2}) {
        SCOPED_TRACE(number);
        const QByteArray damaged = "{\"fingerprint\": " + QByteArray::number(number);
        {
            ASSERT_TRUE(QFile::remove(sidecar));
            QFile file(sidecar);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(damaged);
        }
        const CountedScan counted = countedScan(library);
        const QString kept = SidecarStore::unreadablePath(sidecar, number);
        ASSERT_TRUE(counted.run.failure());
        EXPECT_TRUE(counted.run.failure()->contains(QFileInfo(kept).fileName())) << qPrintable(*counted.run.failure());
        QFile keptFile(kept);
        ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(keptFile.readAll(), damaged);
        EXPECT_EQ(counted.behind, QList<QUuid>{id});
        blockingWait(writer->writeAgain(ClipLocator(database), counted.behind, ClipSidecars::Rewrite::foundBehindByScan));
        EXPECT_EQ(sidecarWork(clipPath), (ClipWork{{}, 4, {}, {}}));
    }
}

} // namespace
} // namespace vt::test
