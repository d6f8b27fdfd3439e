// A sidecar that another program rewrites in place, with the same size, within
// the drive's time step of the catalogue's own write or of a scan's import of
// it, on real drives whose times are too coarse to show it: FAT32 (2 s,
// through fusefat) and exFAT (whole seconds through its user-space driver).
// The file keeps its number, size and times, so its stamp is the one recorded
// after the write or the read; only its bytes tell the change. Neither a scan nor an edit here may take the file for
// the catalogue's own: the other program's rating is imported and kept, never
// written over. A time set on a file of the local disk cannot stand in: its
// change time stays fine-grained and shows any rewrite.
#include "ClipWork.h"
#include "ScannerFixture.h"

#include "catalogue/LibraryRepository.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarRecord.h"
#include "sidecars/SidecarWriter.h"
#include "support/FuseDriveMount.h"

#include <QDateTime>
#include <QThread>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::test {
namespace {

/// What looks at the sidecar first after the other program rewrote it.
enum class FirstLook {
    scan,
    edit
};

/// Who wrote the file that the other program then rewrites in place.
enum class Written {
    byOurEdit,                 ///< this catalogue's writer, which records it
    elsewhereAndImportedByScan ///< another computer, and a scan here read and recorded it
};

struct RewriteRow {
    const char* name;
    FuseDriveMount::Kind drive;
    FirstLook firstLook;
    Written written = Written::byOurEdit;

    friend void PrintTo(const RewriteRow& row, std::ostream* out) { *out << row.name; }
};

class SidecarRewriteInPlaceTest : public ScannerFixture, public ::testing::WithParamInterface<RewriteRow> {
protected:
    std::shared_ptr<SidecarWriter> writer = std::make_shared<SidecarWriter>();
    LibraryRepository edits{database, writer};
    FuseDriveMount drive{GetParam().drive, tree.path()};

    std::optional<SidecarRecord> recordOf(const QUuid& id) const
    {
        return database.pool->readSync([&](db::Connection& db) { return SidecarRecords::fetch(db, id); });
    }

    /// Returns just after the wall clock entered a new 2 s step (FAT32's, and
    /// a whole second too), so that what follows at once shares the step on
    /// both drives.
    static void waitForTimeStepToTurn()
    {
        constexpr qint64 step = 2000;
        const qint64 intoStep = QDateTime::currentMSecsSinceEpoch() % step;
        QThread::msleep(quint64(step - intoStep + 20));
    }

    /// Another program rewrites the sidecar in place: the same file opened for
    /// writing, its rating's one digit `from` changed to `to`, and its
    /// modification time set back to `modifiedNs`, as a tool that keeps file
    /// times does. Done within the step of the write it would show that time
    /// anyway; set back, it also does so on a machine slow enough to have
    /// passed into the next step.
    static void rewriteRatingInPlace(const QString& sidecarPath, char from, char to, qint64 modifiedNs)
    {
        QFile reading(sidecarPath);
        ASSERT_TRUE(reading.open(QIODevice::ReadOnly));
        const QByteArray bytes = reading.readAll();
        reading.close();
        // The document's own rating, one level in (its lineage names the part too).
        const char* key = "\n  \"rating\"";
        qsizetype at = bytes.indexOf(key);
        ASSERT_GE(at, 0) << bytes.constData();
        at += qsizetype(qstrlen(key));
        while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == ':'))
            ++at;
        ASSERT_TRUE(at + 1 < bytes.size() && bytes[at] == from && !std::isdigit(static_cast<unsigned char>(bytes[at + 1])))
            << bytes.constData();

        const QByteArray native = QFile::encodeName(sidecarPath);
        const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const bool written = ::pwrite(fd, &to, 1, off_t(at)) == 1;
        const int writeError = errno;
        ASSERT_EQ(::close(fd), 0) << std::strerror(errno);
        ASSERT_TRUE(written) << std::strerror(writeError);
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(modifiedNs / 1'000'000'000), long(modifiedNs % 1'000'000'000)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0) << std::strerror(errno);
    }
};

TEST_P(SidecarRewriteInPlaceTest, AnotherProgramsSameSizeRewriteWithinOurWritesSecondIsImportedAndKept)
{
    const RewriteRow& row = GetParam();
    if (drive.unavailable())
        GTEST_SKIP() << "no " << qPrintable(FuseDriveMount::nameOf(row.drive))
                     << " drive can be mounted here: " << qPrintable(*drive.unavailable());
    root = drive.mountPoint() + QStringLiteral("/DCIM");
    const QString clipPath = writeClip(QStringLiteral("Day 1/A001 take 2.mp4"));
    const QString sidecarPath = SidecarStore::sidecarPath(clipPath);
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), (ScanSummary{1, 0, 0, 0, 0, 0}));
    const QUuid id = clips(library).first().id;

    // Our edit writes rating 2 and records the file, or another computer
    // writes it and a scan here imports and records it; right away, within
    // the same step of the drive's clock, the other program makes it 4.
    waitForTimeStepToTurn();
    if (row.written == Written::byOurEdit) {
        const SidecarOutcome rated = blockingWait(edits.setRating(2, {id}));
        ASSERT_TRUE(rated.succeeded()) << qPrintable(describe(rated.failure));
    } else {
        const Asset clip = clips(library).first();
        SidecarDocument elsewhere;
        elsewhere.updatedAt = QDateTime::currentDateTimeUtc();
        elsewhere.fingerprint = clip.fingerprint;
        elsewhere.filename = clip.filename;
        elsewhere.rating = 2;
        SidecarStore().write(elsewhere, clipPath);
        const ScanRun imported = scan(library);
        ASSERT_TRUE(imported.summary().has_value()) << qPrintable(imported.failure().value_or(QString()));
        ASSERT_EQ(catalogueWork(database, id).rating, 2);
    }
    const std::optional<SidecarRecord> record = recordOf(id);
    ASSERT_TRUE(record.has_value());
    ASSERT_EQ(sidecarWork(clipPath).rating, 2);
    ASSERT_NO_FATAL_FAILURE(rewriteRatingInPlace(sidecarPath, '2', '4', record->fileModifiedNs));

    // The drive shows the same file as recorded (number, size and times), or
    // this row would not hold the fault: only the bytes differ.
    ASSERT_EQ(SidecarStore::stampOf(sidecarPath), SidecarRecords::stampOf(*record));
    const SidecarStore::FileContent rewritten = SidecarStore().readFile(clipPath);
    ASSERT_EQ(rewritten.bytes.size(), record->document.size());
    ASSERT_NE(rewritten.bytes, record->document);
    ASSERT_EQ(sidecarWork(clipPath).rating, 4);

    if (row.firstLook == FirstLook::scan) {
        const ScanRun rescan = scan(library);
        ASSERT_TRUE(rescan.summary().has_value()) << qPrintable(rescan.failure().value_or(QString()));
        EXPECT_EQ(catalogueWork(database, id), (ClipWork{{}, 4, {}, {}}));
        EXPECT_EQ(sidecarWork(clipPath), (ClipWork{{}, 4, {}, {}}));
    }

    // The next edit here keeps the other program's rating in file and catalogue.
    const SidecarOutcome noted = blockingWait(edits.setNotes(QStringLiteral("wide, backlit"), id));
    ASSERT_TRUE(noted.succeeded()) << qPrintable(describe(noted.failure));
    const ClipWork both{{}, 4, QStringLiteral("wide, backlit"), {}};
    EXPECT_EQ(sidecarWork(clipPath), both);
    EXPECT_EQ(catalogueWork(database, id), both);
}

INSTANTIATE_TEST_SUITE_P(CoarseTimeDrives, SidecarRewriteInPlaceTest,
                         ::testing::Values(RewriteRow{"Fat32ThenScan", FuseDriveMount::Kind::fat32, FirstLook::scan},
                                           RewriteRow{"Fat32ThenEdit", FuseDriveMount::Kind::fat32, FirstLook::edit},
                                           RewriteRow{"ExfatThenScan", FuseDriveMount::Kind::exfat, FirstLook::scan},
                                           RewriteRow{"ExfatThenEdit", FuseDriveMount::Kind::exfat, FirstLook::edit},
                                           RewriteRow{"Fat32ImportedThenScan", FuseDriveMount::Kind::fat32, FirstLook::scan,
                                                      Written::elsewhereAndImportedByScan},
                                           RewriteRow{"Fat32ImportedThenEdit", FuseDriveMount::Kind::fat32, FirstLook::edit,
                                                      Written::elsewhereAndImportedByScan},
                                           RewriteRow{"ExfatImportedThenScan", FuseDriveMount::Kind::exfat, FirstLook::scan,
                                                      Written::elsewhereAndImportedByScan},
                                           RewriteRow{"ExfatImportedThenEdit", FuseDriveMount::Kind::exfat, FirstLook::edit,
                                                      Written::elsewhereAndImportedByScan}),
                         [](const ::testing::TestParamInfo<RewriteRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vt::test
