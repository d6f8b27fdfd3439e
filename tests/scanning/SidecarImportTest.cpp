// The user's work read back from sidecar files during a scan.
#include "ClipWork.h"
#include "ScannerFixture.h"

#include "catalogue/AssetCapture.h"
#include "catalogue/ClipWorkLimits.h"
#include "catalogue/LibraryRepository.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarRecord.h"
#include "sidecars/SidecarTurn.h"
#include "sidecars/SidecarWriter.h"
#include "platform/LogCapture.h"
#include "scanning/ScanCoordinator.h"
#include "support/StatementTrace.h"
#include "support/StoredPathCases.h"
#include "tags/TagRepository.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vt::test {
namespace {

class SidecarImportTest : public ScannerFixture {
protected:
    SidecarDocument documentFor(const Asset& asset, const QDateTime& updatedAt) const
    {
        SidecarDocument document;
        document.updatedAt = updatedAt;
        document.fingerprint = asset.fingerprint;
        document.filename = asset.filename;
        return document;
    }

    /// Writes the clip's sidecar and gives the file the modification time `modified`.
    void writeSidecar(const Asset& asset, const SidecarDocument& document, const QDateTime& modified)
    {
        const QString clipPath = pathOf(asset.relativePath);
        SidecarStore().write(document, clipPath);
        setModified(SidecarStore::sidecarPath(clipPath), modified);
    }

    Tag tagWithKey(const QString& key) const
    {
        return *database.pool->readSync(
            [&](db::Connection& db) { return db::fetchOne<Tag>(db, QStringLiteral("WHERE canonical_key = ?"), db::args(key)); });
    }

    QStringList tagKeysOf(const Asset& asset) const
    {
        QStringList keys = database.pool->readSync([&](db::Connection& db) {
            QStringList found;
            for (const db::Row& row : db.fetchAll(QStringLiteral("SELECT t.canonical_key FROM asset_tag a JOIN tag t ON t.id = a.tag_id WHERE a.asset_id = ?"),
                                                  db::args(asset.id)))
                found.append(row.at<QString>(0));
            return found;
        });
        keys.sort();
        return keys;
    }

    Tag insertTag(const QString& key, bool deleted = false)
    {
        Tag tag{QUuid::createUuid(), key, TagKind::subject, std::nullopt, std::nullopt, 0, std::nullopt, false, at(0), at(0),
                deleted ? std::optional(at(1)) : std::nullopt, SyncState::local};
        database.pool->writeSync([&](db::Connection& db) { db::insert(db, tag); });
        return tag;
    }

    /// A library with one catalogued clip, A001.mov.
    std::pair<Library, Asset> libraryWithOneClip()
    {
        writeClip(QStringLiteral("Day 1/A001.mov"));
        const Library library = addLibrary();
        EXPECT_EQ(scan(library).summary(), (ScanSummary{1, 0, 0, 0, 0, 0}));
        return {library, clips(library).first()};
    }
};

TEST_F(SidecarImportTest, ImportedForANewClipWhateverItsTime)
{
    // A folder added again: its sidecars are older than anything the scan writes.
    writeClip(QStringLiteral("Day 1/A001.mov"));
    SidecarDocument document;
    document.updatedAt = at(-86400);
    document.fingerprint = ClipFingerprint::compute(pathOf(QStringLiteral("Day 1/A001.mov")));
    document.filename = QStringLiteral("A001.mov");
    document.tags = QStringList{QStringLiteral("beach"), QStringLiteral("sunset")};
    document.rating = 4;
    document.notes = QStringLiteral("hero shot");
    document.markers = {{12.5, QStringLiteral("in"), QStringLiteral("start")}};
    SidecarStore().write(document, pathOf(QStringLiteral("Day 1/A001.mov")));
    setModified(SidecarStore::sidecarPath(pathOf(QStringLiteral("Day 1/A001.mov"))), at(-86400));
    const Library library = addLibrary();

    log::LogCapture capture;
    EXPECT_EQ(scan(library).summary(), (ScanSummary{1, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported 1 sidecars")));
    const Asset clip = clips(library).first();
    EXPECT_EQ(tagKeysOf(clip), (QStringList{QStringLiteral("beach"), QStringLiteral("sunset")}));
    ASSERT_EQ(rowsOf<AssetReview>(clip.id).size(), 1);
    EXPECT_EQ(rowsOf<AssetReview>(clip.id).first().rating, 4);
    EXPECT_EQ(rowsOf<AssetMarker>(clip.id).size(), 1);
    // The sidecar's time is the clip's last work; the row's stamp, the scan's, does not go back.
    EXPECT_EQ(clip.workedAt, at(-86400));
    EXPECT_GT(clip.updatedAt, at(-86400));
    // New keys became subject tags named by themselves, each used once.
    const Tag beach = tagWithKey(QStringLiteral("beach"));
    EXPECT_EQ(beach.kind, TagKind::subject);
    EXPECT_EQ(beach.usageCount, 1);

    // The next scan finds nothing the catalogue lacks and leaves the rows alone.
    const QList<AssetMarker> markers = rowsOf<AssetMarker>(clip.id);
    capture.clear();
    EXPECT_EQ(scan(library).summary(), (ScanSummary{0, 0, 0, 0, 0, 1}));
    EXPECT_FALSE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported 1 sidecars")));
    EXPECT_EQ(rowsOf<AssetMarker>(clip.id), markers);
}

// A sidecar write killed before its rename leaves its temporary file
// (".<id>.tmp") beside the clip; the sweep after the next scan of that
// folder, or after the next sidecar written into it, removes it, while one
// that a write still holds stays.
TEST_F(SidecarImportTest, TemporaryFilesOfKilledWritesGoWithTheNextScanOrWrite)
{
    const std::shared_ptr<SidecarWriter> writer = std::make_shared<SidecarWriter>();
    const LibraryRepository edits(database, writer);
    struct Case {
        const char* name;
        std::function<void(const Library&, const QString& folder)> next;
    };
    const Case cases[] = {
        {"the next scan", [this](const Library& library, const QString&) { EXPECT_EQ(scan(library).summary(), (ScanSummary{0, 0, 0, 0, 0, 1})); }},
        {"the next write",
         [&](const Library& library, const QString& folder) {
             const Asset clip = clips(library).value(folder + QStringLiteral("/A001.mov"));
             EXPECT_TRUE(blockingWait(edits.setRating(2, {clip.id})).succeeded());
         }},
    };
    const Library library = addLibrary();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QString::fromUtf8(c.name);
        writeClip(folder + QStringLiteral("/A001.mov"));
        EXPECT_EQ(scan(library).summary()->added, 1);
        const QString left = SidecarStore::temporaryPathIn(root + QLatin1Char('/') + folder);
        const QString held = SidecarStore::temporaryPathIn(root + QLatin1Char('/') + folder);
        write(left.mid(root.size() + 1), "{\"half\": ");
        write(held.mid(root.size() + 1), "{\"writing\": ");
        // A sidecar set aside is no temporary file: it stays.
        const QString kept = SidecarStore::unreadablePath(SidecarStore::sidecarPath(pathOf(folder + QStringLiteral("/A001.mov"))));
        write(kept.mid(root.size() + 1), "{\"kept\": ");
        const int holder = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        QThread::msleep(2100); // only files older than the look by two seconds count as left over

        log::LogCapture capture;
        c.next(library, folder);
        // Swept after the scan or the write, off their paths.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(left); }, 10000));
        EXPECT_TRUE(QFileInfo::exists(held));
        EXPECT_TRUE(QFileInfo::exists(kept));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return capture.contains(QStringLiteral("sidecar"),
                                        QStringLiteral("Removed a sidecar's temporary file left by a write that never ended: ") + left);
            },
            10000));
        ::close(holder);
    }
}

// A write stuck on a drive that stopped answering holds its clip's turn and
// its temporary file, and opening that file would wait in the kernel for the
// write. The scan neither opens it nor waits for the sweep of temporary files
// at all: it ends and takes in the other clips' changes, and the sweep after
// it leaves alone every file of a folder where a clip's turn is held. Once
// the write's turn is let go, a later sweep removes the file; a sweep whose
// open of a file waits holds up no scan.
TEST_F(SidecarImportTest, TheScanNeverWaitsOnATemporaryFileOfAWriteUnderWay)
{
    writeClip(QStringLiteral("Day 1/A001.mov"));
    writeClip(QStringLiteral("Day 1/A002.mov"));
    writeClip(QStringLiteral("Day 2/B001.mov"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary()->added, 3);
    const Asset stuck = clips(library).value(QStringLiteral("Day 1/A001.mov"));
    const Asset changed = clips(library).value(QStringLiteral("Day 1/A002.mov"));
    const QString stuckFile = SidecarStore::temporaryPathIn(root + QStringLiteral("/Day 1"));
    const QString slowFile = SidecarStore::temporaryPathIn(root + QStringLiteral("/Day 2"));
    write(stuckFile.mid(root.size() + 1), "{\"writing\": ");
    write(slowFile.mid(root.size() + 1), "{\"half\": ");
    QThread::msleep(2100); // old enough to count as left over
    // Work done elsewhere beside the other clip of the stuck one's folder.
    SidecarDocument elsewhere = documentFor(changed, at(60));
    elsewhere.rating = 2;
    writeSidecar(changed, elsewhere, at(60));

    // Opens as the drive answers them: the slow file's waits until let go.
    std::mutex mutex;
    std::condition_variable answered;
    bool slowAnswers = false;
    QStringList opened;
    LibraryScanner::Options options;
    options.beforeSweepOpen = [&](const QString& path) {
        std::unique_lock lock(mutex);
        opened.append(path);
        if (path == slowFile)
            answered.wait(lock, [&] { return slowAnswers; });
    };
    {
        const SidecarTurn writeUnderWay(database.folder, stuck.id);
        const ScanRun run = scan(library, options);
        ASSERT_TRUE(run.summary()) << qPrintable(run.failure().value_or(QString()));
        EXPECT_EQ(rowsOf<AssetReview>(changed.id).value(0).rating, 2);
        // The sweep waits on the slow file meanwhile; the stuck one it never opened.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const std::lock_guard lock(mutex);
                return opened.contains(slowFile);
            },
            10000));
        {
            const std::lock_guard lock(mutex);
            slowAnswers = true;
        }
        answered.notify_all();
        ASSERT_TRUE(threads.sweeps().waitForDone(10000));
        EXPECT_FALSE(opened.contains(stuckFile));
        EXPECT_TRUE(QFileInfo::exists(stuckFile));
        EXPECT_FALSE(QFileInfo::exists(slowFile));
    }

    // The write's turn let go: the next scan's sweep takes the file left.
    ASSERT_TRUE(scan(library, options).summary());
    ASSERT_TRUE(threads.sweeps().waitForDone(10000));
    EXPECT_TRUE(opened.contains(stuckFile));
    EXPECT_FALSE(QFileInfo::exists(stuckFile));
}

TEST_F(SidecarImportTest, SidecarsAreFoundInEveryListedFolder)
{
    // The walk's listings tell which clips have a sidecar: at the root, in nested
    // folders, under names with spaces and other scripts. A clip without one and a
    // sidecar without its clip are passed over.
    const QStringList withSidecar{QStringLiteral("R001.mov"), QStringLiteral("Day 1/A001.mov"),
                                  QStringLiteral("Day 1/Sub folder/\u00dcbersicht 2.MP4")};
    qint64 rating = 1;
    for (const QString& path : withSidecar) {
        writeClip(path);
        SidecarDocument document;
        document.updatedAt = at(-60);
        document.fingerprint = ClipFingerprint::compute(pathOf(path));
        document.filename = QFileInfo(path).fileName();
        document.rating = rating++;
        SidecarStore().write(document, pathOf(path));
    }
    writeClip(QStringLiteral("Day 1/B001.mov"));
    SidecarDocument orphan;
    orphan.updatedAt = at(-60);
    orphan.fingerprint = QStringLiteral("0").repeated(64);
    orphan.rating = 5;
    SidecarStore().write(orphan, pathOf(QStringLiteral("Day 1/GONE.mov")));
    const Library library = addLibrary();

    log::LogCapture capture;
    EXPECT_EQ(scan(library).summary(), (ScanSummary{4, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported 3 sidecars")));
    QMap<QString, std::optional<qint64>> ratings;
    for (const Asset& clip : clips(library)) {
        const QList<AssetReview> reviews = rowsOf<AssetReview>(clip.id);
        ratings.insert(clip.relativePath, reviews.isEmpty() ? std::nullopt : reviews.first().rating);
    }
    EXPECT_EQ(ratings, (QMap<QString, std::optional<qint64>>{{withSidecar[0], 1},
                                                             {withSidecar[1], 2},
                                                             {withSidecar[2], 3},
                                                             {QStringLiteral("Day 1/B001.mov"), std::nullopt}}));
}

// Whether a sidecar changed is told by what the drive shows of it since the
// catalogue last read it (size, times, file number), never by its time being
// later than the catalogue's: a rescan reads no unchanged file, a file whose
// times alone moved is read once and changes nothing, and a change that keeps
// the size and the modification time is still found.
TEST_F(SidecarImportTest, ASidecarIsReadAgainOnlyWhenTheDriveShowsItChanged)
{
    const auto [library, clip] = libraryWithOneClip();
    SidecarDocument document = documentFor(clip, at(0));
    document.rating = 2;
    writeSidecar(clip, document, at(0));
    const QString path = SidecarStore::sidecarPath(pathOf(clip.relativePath));

    int reads = 0;
    LibraryScanner::Options counting;
    counting.onSidecarRead = [&reads](const Asset&) { ++reads; };
    const auto scanCounting = [&] {
        reads = 0;
        log::LogCapture capture;
        scan(library, counting);
        return capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported 1 sidecars"));
    };

    // Older than the clip's cataloguing, yet the clip holds no work here: imported.
    EXPECT_TRUE(scanCounting());
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(rowsOf<AssetReview>(clip.id).first().rating, 2);
    EXPECT_FALSE(scanCounting());
    EXPECT_EQ(reads, 0);

    // Only its time moved: read once, nothing taken, then known again.
    setModified(path, at(3600));
    EXPECT_FALSE(scanCounting());
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(scanCounting());
    EXPECT_EQ(reads, 0);

    // Another rating of the same size, its old modification time put back.
    document.rating = 4;
    writeSidecar(clip, document, at(3600));
    EXPECT_TRUE(scanCounting());
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(rowsOf<AssetReview>(clip.id).first().rating, 4);
}

// A sidecar changed elsewhere is looked at, taken in and recorded in one
// write that reads the clip's row once: the take-in works on the row that
// write read and checked, never reading it again.
TEST_F(SidecarImportTest, ATakeInReadsTheClipsRowOnceInItsWrite)
{
    const auto [library, clip] = libraryWithOneClip();
    SidecarDocument document = documentFor(clip, at(0));
    document.rating = 2;
    document.notes = QStringLiteral("from the other computer");
    writeSidecar(clip, document, at(0));

    const test::StatementTrace trace;
    const AppDatabase traced(database.folder, trace.configuration());
    log::LogCapture capture;
    const ScanRun run = blockingWait(collect(LibraryScanner::create(traced, threads, {}), library));
    EXPECT_EQ(run.summary(), (ScanSummary{0, 0, 0, 0, 0, 1}));
    EXPECT_TRUE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported 1 sidecars")));
    ASSERT_EQ(rowsOf<AssetReview>(clip.id).size(), 1);
    EXPECT_EQ(rowsOf<AssetReview>(clip.id).first().rating, 2);

    const QString rowRead = QStringLiteral("FROM %1 WHERE id = ? AND deleted_at IS NULL").arg(db::tableName<Asset>());
    const QStringList statements = trace.statements();
    EXPECT_EQ(statements.filter(rowRead).size(), 1) << statements.join(QLatin1Char('\n')).toStdString();
}

// A scan that takes in many sidecars changed elsewhere counts no tag over its
// clips (a tag every clip holds would be counted over every clip, once a
// write): it adds each tag's links gained and lost, and the counts come out
// as a recount over live clips makes them, for the tags added and for those
// taken off, also where the catalogue refused one clip's import in the middle
// of a write (its links rolled back with it).
TEST_F(SidecarImportTest, ManyChangedSidecarsAreTakenInWithoutRecountingTheirTags)
{
    constexpr int clipCount = 150;
    for (int i = 0; i < clipCount; ++i)
        writeClip(QStringLiteral("Day 1/A%1.mov").arg(i, 3, 10, QLatin1Char('0')));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary()->added, clipCount);
    const QList<Asset> all = clips(library).values();
    // Every clip held "old" here, read from files another program wrote: the
    // later versions below show what they took off.
    for (const Asset& clip : all) {
        SidecarDocument document = documentFor(clip, at(0));
        document.tags = {QStringLiteral("old")};
        document.tagsListed = true;
        writeSidecar(clip, document, at(0));
    }
    ASSERT_TRUE(scan(library).summary());
    ASSERT_EQ(tagWithKey(QStringLiteral("old")).usageCount, clipCount);
    // Elsewhere "old" came off every clip but the first, and each clip took
    // "crowd" and a tag of its own.
    for (const Asset& clip : all) {
        SidecarDocument document = documentFor(clip, at(60));
        document.tags = {QStringLiteral("crowd"), clip.filename.chopped(4).toLower()};
        if (&clip == &all.first())
            document.tags.append(QStringLiteral("old"));
        document.tagsListed = true;
        writeSidecar(clip, document, at(60));
    }
    const auto miscounted = [&] {
        return database.pool->readSync([](db::Connection& db) {
            return db
                .fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM tag t WHERE t.usage_count != (\n"
                                                   "    SELECT COUNT(*) FROM asset_tag at JOIN asset a ON a.id = at.asset_id\n"
                                                   "    WHERE at.tag_id = t.id AND a.deleted_at IS NULL)"))
                .value_or(-1);
        });
    };
    const auto onWriter = [&](const char* sql) { database.pool->withWriter([sql](db::Connection& c) { c.execute(QLatin1String(sql)); }); };

    onWriter("CREATE TRIGGER refuse_a077 BEFORE UPDATE ON asset WHEN NEW.filename = 'A077.mov' "
             "BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database'); END");
    const test::StatementTrace trace;
    const AppDatabase traced(database.folder, trace.configuration());
    const ScanRun refused = blockingWait(collect(LibraryScanner::create(traced, threads, {}), library));
    onWriter("DROP TRIGGER refuse_a077");
    EXPECT_TRUE(refused.failure());
    EXPECT_EQ(tagWithKey(QStringLiteral("crowd")).usageCount, clipCount - 1);
    EXPECT_EQ(tagWithKey(QStringLiteral("old")).usageCount, 2);
    EXPECT_EQ(tagWithKey(QStringLiteral("a042")).usageCount, 1);
    EXPECT_EQ(miscounted(), 0);
    const QStringList statements = trace.statements();
    EXPECT_EQ(statements.filter(QStringLiteral("SET usage_count = counted.uses")).size(), 0) << statements.join(QLatin1Char('\n')).toStdString();

    log::LogCapture capture;
    const ScanRun run = scan(library);
    ASSERT_TRUE(run.summary()) << qPrintable(run.failure().value_or(QString()));
    EXPECT_TRUE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported 1 sidecars")));
    EXPECT_EQ(tagWithKey(QStringLiteral("crowd")).usageCount, clipCount);
    EXPECT_EQ(tagWithKey(QStringLiteral("old")).usageCount, 1);
    EXPECT_EQ(tagWithKey(QStringLiteral("a077")).usageCount, 1);
    EXPECT_EQ(miscounted(), 0);
}

// The record of a file the scan read is saved for the file as it stood right
// before the write: the write itself looks at no file, so a drive that stops
// answering cannot hold up the catalogue. A file another computer puts in
// place while the write runs is then told apart by its stamp and taken in by
// the next scan.
TEST_F(SidecarImportTest, TheRecordIsSavedForTheFileAsItStoodBeforeTheWrite)
{
    const auto [library, clip] = libraryWithOneClip();
    SidecarDocument document = documentFor(clip, at(0));
    document.rating = 2;
    writeSidecar(clip, document, at(0));
    const QString clipPath = pathOf(clip.relativePath);
    const std::optional<SidecarStore::FileStamp> read = SidecarStore::stampOf(SidecarStore::sidecarPath(clipPath));
    ASSERT_TRUE(read);

    // Inside the scan's write (its read of the clip's row), the other computer
    // writes the file again.
    SidecarDocument elsewhere = documentFor(clip, at(60));
    elsewhere.rating = 5;
    const auto replaced = std::make_shared<std::atomic_bool>(false);
    db::DatabasePool::Configuration configuration;
    const QString rowRead = QStringLiteral("FROM %1 WHERE id = ? AND deleted_at IS NULL").arg(db::tableName<Asset>());
    configuration.statementTrace = [replaced, rowRead, elsewhere, clipPath](const QString& sql) {
        if (sql.contains(rowRead) && !replaced->exchange(true))
            SidecarStore().write(elsewhere, clipPath);
    };
    const AppDatabase traced(database.folder, configuration);
    blockingWait(collect(LibraryScanner::create(traced, threads, {}), library));
    ASSERT_TRUE(*replaced);
    EXPECT_EQ(rowsOf<AssetReview>(clip.id).first().rating, 2);
    const std::optional<SidecarRecord> record =
        database.pool->readSync([&](db::Connection& db) { return SidecarRecords::fetch(db, clip.id); });
    ASSERT_TRUE(record);
    EXPECT_EQ(SidecarRecords::stampOf(*record), *read);

    EXPECT_EQ(scan(library).summary(), (ScanSummary{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(rowsOf<AssetReview>(clip.id).first().rating, 5);
}

TEST_F(SidecarImportTest, OlderSidecarOfAClipWithoutWorkHereIsImported)
{
    // A clip catalogued here holds no work of its own until it is edited or a
    // sidecar is imported: a sidecar older than its cataloguing (copied in
    // later by a tool that keeps file times), carrying its new content's
    // fingerprint, is taken in.
    const auto [library, clip] = libraryWithOneClip();
    writeClip(QStringLiteral("Day 1/A001.mov"), 6000);
    const QString fingerprint = ClipFingerprint::compute(pathOf(QStringLiteral("Day 1/A001.mov")));
    SidecarDocument document = documentFor(clip, at(0));
    document.fingerprint = fingerprint;
    document.rating = 3;
    writeSidecar(clip, document, QDateTime::currentDateTimeUtc().addSecs(-60));
    EXPECT_EQ(scan(library).summary(), (ScanSummary{0, 0, 1, 0, 0, 0}));
    ASSERT_EQ(rowsOf<AssetReview>(clip.id).size(), 1);
    EXPECT_EQ(rowsOf<AssetReview>(clip.id).first().rating, 3);
}

class SidecarImportDuringEditsTest : public SidecarImportTest {
protected:
    std::shared_ptr<SidecarWriter> writer = std::make_shared<SidecarWriter>();
    /// Edits as the windows make them: the catalogue, then the sidecar.
    LibraryRepository edits{database, writer};
    TagRepository tagEdits{database, writer};
    /// An edit whose sidecar write has not come yet.
    LibraryRepository editsOnly{database, nullptr};
    TagRepository tagEditsOnly{database};

    Asset rowOf(const QUuid& id) const
    {
        return *database.pool->readSync(
            [&](db::Connection& db) { return db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(id)); });
    }

    ClipWork catalogueWork(const Asset& clip) const { return test::catalogueWork(database, clip.id); }
    ClipWork sidecarWork(const Asset& clip) const { return test::sidecarWork(pathOf(clip.relativePath)); }

    /// Runs `land` on the main thread while the scan waits before the sidecar
    /// of `clip` is looked at (after the scan read the clip's row). The
    /// sidecar's time moves first: one that still shows what the drive showed
    /// when the catalogue recorded it is not looked at again.
    ScanRun scanWithEditsLanding(const Library& library, const Asset& clip, std::function<void()> land)
    {
        QFile sidecar(SidecarStore::sidecarPath(pathOf(clip.relativePath)));
        EXPECT_TRUE(sidecar.open(QIODevice::ReadWrite));
        EXPECT_TRUE(sidecar.setFileTime(sidecar.fileTime(QFileDevice::FileModificationTime).addSecs(-10),
                                        QFileDevice::FileModificationTime));
        sidecar.close();
        LibraryScanner::Options options;
        options.beforeImport = [land](const Asset&) {
            std::promise<void> landed;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&] {
                    land();
                    landed.set_value();
                },
                Qt::QueuedConnection);
            landed.get_future().wait();
        };
        return scan(library, std::move(options));
    }
};

// Two edits land while a scan runs, after it read the clip's row: the first
// one's sidecar is written, the second one's not yet (its turn comes after the
// scan). The sidecar the scan then finds is newer than the row it read but
// older than the catalogue; importing it would undo the second edit, and that
// edit's own sidecar write would then carry the loss beside the clip too.
TEST_F(SidecarImportDuringEditsTest, EditsLandingDuringTheScanAreKept)
{
    const auto [library, clip] = libraryWithOneClip();
    const QUuid id = clip.id;
    const Tag beach = blockingWait(tagEdits.resolveOrCreate(QStringLiteral("beach")));
    const Tag sunset = blockingWait(tagEdits.resolveOrCreate(QStringLiteral("sunset")));
    // The scan looks only at clips with a sidecar beside them.
    blockingWait(edits.setRating(1, {id}));
    const auto marker = [id](double position) {
        return AssetMarker{QUuid::createUuid(), id, position, std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc()};
    };
    struct Case {
        const char* name;
        std::function<void()> first;  // sidecar written
        std::function<void()> second; // sidecar not yet written
        ClipWork expected;
    };
    const Case cases[] = {
        {"tags", [&] { blockingWait(tagEdits.applyTag(beach.id, {id})); }, [&] { blockingWait(tagEditsOnly.applyTag(sunset.id, {id})); },
         ClipWork{{QStringLiteral("beach"), QStringLiteral("sunset")}, 1, {}, {}}},
        {"markers",
         [&] {
             blockingWait(edits.insertMarker(marker(1.0)));
             blockingWait(edits.markersDidChange(id));
         },
         [&] {
             blockingWait(editsOnly.insertMarker(marker(2.0)));
             blockingWait(editsOnly.markersDidChange(id));
         },
         ClipWork{{QStringLiteral("beach"), QStringLiteral("sunset")}, 1, {}, {1.0, 2.0}}},
        {"rating", [&] { blockingWait(edits.setRating(2, {id})); }, [&] { blockingWait(editsOnly.setRating(4, {id})); },
         ClipWork{{QStringLiteral("beach"), QStringLiteral("sunset")}, 4, {}, {1.0, 2.0}}},
        {"notes", [&] { blockingWait(edits.setNotes(QStringLiteral("first take"), id)); },
         [&] { blockingWait(editsOnly.setNotes(QStringLiteral("second take"), id)); },
         ClipWork{{QStringLiteral("beach"), QStringLiteral("sunset")}, 4, QStringLiteral("second take"), {1.0, 2.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log::LogCapture capture;
        const ScanRun run = scanWithEditsLanding(library, clip, [&] {
            c.first();
            c.second();
        });
        ASSERT_TRUE(run.summary());
        EXPECT_FALSE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported 1 sidecars")));
        EXPECT_EQ(catalogueWork(clip), c.expected);

        // The second edit's sidecar write, in its turn after the scan.
        blockingWait(writer->write(rowOf(id), ClipLocator(database)));
        EXPECT_EQ(sidecarWork(clip), c.expected);
        // And the next scan finds nothing to import: the sidecar is the program's own.
        capture.clear();
        scan(library);
        EXPECT_FALSE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported")));
        EXPECT_EQ(catalogueWork(clip), c.expected);
    }
}

// A sidecar put in place by another program while the scan runs, with no
// edit since the scan read the row: the scan imports it, as it would have
// before. Written without a lineage where the catalogue's own file with one
// stood, it was made elsewhere: what it adds comes in, its later rating wins,
// and the notes it never had stay.
TEST_F(SidecarImportDuringEditsTest, ASidecarChangedOutsideDuringTheScanIsImported)
{
    const auto [library, clip] = libraryWithOneClip();
    blockingWait(edits.setRating(2, {clip.id}));
    blockingWait(edits.setNotes(QStringLiteral("ours"), clip.id));
    // Dated in the next second: the document keeps whole seconds.
    SidecarDocument backup = documentFor(clip, QDateTime::currentDateTimeUtc().addSecs(1));
    backup.rating = 5;
    backup.tags = QStringList{QStringLiteral("restored")};
    backup.markers = {{4.0, std::nullopt, std::nullopt}};

    log::LogCapture capture;
    scanWithEditsLanding(library, clip, [&] { SidecarStore().write(backup, pathOf(clip.relativePath)); });
    EXPECT_TRUE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported 1 sidecars")));
    EXPECT_EQ(catalogueWork(clip), (ClipWork{{QStringLiteral("restored")}, 5, QStringLiteral("ours"), {4.0}}));
}

// The program's own sidecar, written for an edit whose state it holds, is
// never taken for work done outside, however soon after the edit it was
// written and whatever second it names.
TEST_F(SidecarImportDuringEditsTest, TheProgramsOwnSidecarIsNeverImported)
{
    const auto [library, clip] = libraryWithOneClip();
    for (qint64 rating = 1; rating <= 5; ++rating) {
        blockingWait(edits.setRating(rating, {clip.id}));
        const qint64 modified = QFileInfo(SidecarStore::sidecarPath(pathOf(clip.relativePath))).lastModified().toMSecsSinceEpoch();
        EXPECT_EQ(modified, rowOf(clip.id).workedAt->toMSecsSinceEpoch());
    }
    log::LogCapture capture;
    scan(library);
    EXPECT_FALSE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Imported")));
    EXPECT_FALSE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Kept the catalogue")));
}

TEST_F(SidecarImportTest, PathsLeavingTheRootAreNotFollowed)
{
    // A damaged catalogue row must not make the import read files outside the library.
    const Library library = addLibrary();
    const QString outside = QDir(tree.path()).filePath(QStringLiteral("outside.mov"));
    QFile(outside).open(QIODevice::WriteOnly);
    Asset stray{QUuid::createUuid(), library.id, MediaKind::video, QStringLiteral("../outside.mov"), QStringLiteral("outside.mov"),
                QStringLiteral("f"), 0, at(0), AssetAvailability::online, at(0), at(0), at(0), at(0), std::nullopt, SyncState::local};
    auto scanner = makeScanner();
    blockingWait(scanner->applyChanges({stray}, {}, {}));
    SidecarDocument document = documentFor(stray, at(0));
    document.rating = 5;
    SidecarStore().write(document, outside);

    EXPECT_EQ(blockingWait(scanner->importSidecars(root, {stray}, {stray.id})), 0);
    EXPECT_TRUE(rowsOf<AssetReview>(stray.id).isEmpty());
    // The same row inside the root is imported, so the refusal is about the path alone.
    stray.relativePath = QStringLiteral("outside.mov");
    SidecarStore().write(document, pathOf(QStringLiteral("outside.mov")));
    EXPECT_EQ(blockingWait(scanner->importSidecars(root, {stray}, {stray.id})), 1);
}

TEST_F(SidecarImportTest, OnlySidecarsInsideTheLibraryAreImported)
{
    const Library library = addLibrary();
    const QString outside = QDir(tree.path()).filePath(QString::fromUtf8(outsideFileName));
    auto scanner = makeScanner();
    for (const StoredPathCase& c : storedPathCases) {
        SCOPED_TRACE(c.name);
        const QString stored = c.stored();
        const Asset clip{QUuid::createUuid(), library.id, MediaKind::video, stored, stored.section(QLatin1Char('/'), -1),
                         QStringLiteral("f"), 0, at(0), AssetAvailability::online, at(0), at(0), at(0), at(0), std::nullopt, SyncState::local};
        blockingWait(scanner->applyChanges({clip}, {}, {}));
        SidecarDocument document = documentFor(clip, at(0));
        document.rating = 5;
        const std::optional<QString> expected = c.expected(root);
        QDir().mkpath(QFileInfo(expected.value_or(outside)).path());
        SidecarStore().write(document, expected.value_or(outside));

        log::LogCapture capture;
        EXPECT_EQ(blockingWait(scanner->importSidecars(root, {clip}, {clip.id})), expected ? 1 : 0);
        EXPECT_EQ(rowsOf<AssetReview>(clip.id).size(), expected ? 1 : 0);
        EXPECT_EQ(capture.contains(QStringLiteral("scanner"),
                                   QStringLiteral("Skipped the sidecar of %1: The clip\u2019s stored path leads outside its library.").arg(clip.filename)),
                  !expected);
    }
}

TEST_F(SidecarImportTest, FingerprintMismatchChangesNothing)
{
    const auto [library, clip] = libraryWithOneClip();
    SidecarDocument document = documentFor(clip, at(0));
    document.fingerprint = QString(64, QLatin1Char('0'));
    document.rating = 5;
    writeSidecar(clip, document, clip.updatedAt.addSecs(60));

    log::LogCapture capture;
    scan(library);
    EXPECT_EQ(capture.messages(QStringLiteral("scanner")).filter(QStringLiteral("belongs to other content")),
              QStringList{QStringLiteral("The sidecar of A001.mov belongs to other content; it is not imported")});
    EXPECT_TRUE(rowsOf<AssetReview>(clip.id).isEmpty());
    EXPECT_EQ(clips(library).first().updatedAt, clip.updatedAt);
}

TEST_F(SidecarImportTest, MergedTagKeyLinksTheTagThatHoldsItAsAlias)
{
    const auto [library, clip] = libraryWithOneClip();
    // "sunset" was merged into "golden-hour"; "dusk" was merged into nothing that lives.
    insertTag(QStringLiteral("sunset"), true);
    const Tag goldenHour = insertTag(QStringLiteral("golden-hour"));
    insertTag(QStringLiteral("dusk"), true);
    database.pool->writeSync([&](db::Connection& db) {
        db::insert(db, TagAlias{goldenHour.id, QStringLiteral("de"), QStringLiteral("sunset")});
    });

    SidecarDocument document = documentFor(clip, clip.updatedAt);
    document.tags = QStringList{QStringLiteral("sunset"), QStringLiteral("dusk"), QStringLiteral("Beach"), QStringLiteral("beach"),
                                QStringLiteral("beach"), QStringLiteral("  ")};
    writeSidecar(clip, document, clip.updatedAt.addSecs(60));
    scan(library);

    // The live heir, not the hidden merged tag; a key differing only in case is
    // a tag of its own; a key listed twice is one link; blank keys and keys of
    // merged tags without an heir are skipped.
    EXPECT_EQ(tagKeysOf(clip), (QStringList{QStringLiteral("Beach"), QStringLiteral("beach"), QStringLiteral("golden-hour")}));
    EXPECT_EQ(tagWithKey(QStringLiteral("golden-hour")).usageCount, 1);
    EXPECT_EQ(tagWithKey(QStringLiteral("dusk")).usageCount, 0);
    const qint64 blankTags = database.pool->readSync(
        [](db::Connection& db) { return db::fetchCount<Tag>(db, QStringLiteral("trim(canonical_key) = ''")); });
    EXPECT_EQ(blankTags, 0);
}

TEST_F(SidecarImportTest, DocumentReplacesReviewValuesAndAddsToTheLists)
{
    const auto [library, clip] = libraryWithOneClip();
    const Tag automatic = insertTag(QStringLiteral("car"));
    database.pool->writeSync([&](db::Connection& db) {
        db::insert(db, AssetTag{clip.id, automatic.id, TagSource::automatic, 0.8, at(0)});
        db::insert(db, AssetMarker{QUuid::createUuid(), clip.id, 1.0, std::nullopt, std::nullopt, at(0)});
        AssetCapture capture{};
        capture.assetID = clip.id;
        capture.cameraModel = QStringLiteral("FX6");
        db::insert(db, capture);
    });

    struct Case {
        const char* name;
        std::optional<qint64> rating;
        std::optional<QString> notes;
        std::optional<qint64> storedRating; // none: no review row at all
        bool reviewRow;
    } cases[] = {
        {"rating below one", 0, std::nullopt, 1, true},
        {"rating above five", 7, std::nullopt, 5, true},
        {"notes only", std::nullopt, QStringLiteral("check focus"), std::nullopt, true},
        {"blank notes, no rating", std::nullopt, QStringLiteral(" \n "), std::nullopt, false},
    };
    QDateTime written = clip.updatedAt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SidecarDocument document = documentFor(clip, written.addSecs(1));
        document.rating = c.rating;
        document.notes = c.notes;
        document.tags = QStringList{QStringLiteral("road")};
        document.markers = {{3.0, std::nullopt, QStringLiteral("a")}, {9.5, QStringLiteral("out"), std::nullopt}};
        document.colorProfile = SidecarDocument::ColorProfileEntry{QStringLiteral("S-Log3"), QStringLiteral("by hand"), std::nullopt};
        written = written.addSecs(1);
        writeSidecar(clip, document, written.addSecs(1));
        scan(library);

        const QList<AssetReview> reviews = rowsOf<AssetReview>(clip.id);
        ASSERT_EQ(reviews.size(), c.reviewRow ? 1 : 0);
        if (c.reviewRow) {
            EXPECT_EQ(reviews.first().rating, c.storedRating);
            EXPECT_EQ(reviews.first().notes, c.notes);
        }
        // The document's tags and markers come in. With no record of a file
        // before it, nothing in it shows a removal: the clip's own automatic
        // link and marker stay.
        EXPECT_EQ(tagKeysOf(clip), (QStringList{QStringLiteral("car"), QStringLiteral("road")}));
        const QList<AssetMarker> markers = rowsOf<AssetMarker>(clip.id);
        ASSERT_EQ(markers.size(), 3);
        // An unknown source text keeps the profile without a source; other capture facts stay.
        const AssetCapture capture = rowsOf<AssetCapture>(clip.id).value(0);
        EXPECT_EQ(capture.colorProfile, QStringLiteral("S-Log3"));
        EXPECT_EQ(capture.colorProfileSource, std::nullopt);
        EXPECT_EQ(capture.cameraModel, QStringLiteral("FX6"));
    }

    // A later version of the document read, with no markers and an empty
    // list of tags: what it took off goes, what it never held stays.
    SidecarDocument bare = documentFor(clip, written.addSecs(1));
    bare.rating = 3;
    writeSidecar(clip, bare, written.addSecs(2));
    scan(library);
    const QList<AssetMarker> left = rowsOf<AssetMarker>(clip.id);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().positionSeconds, 1.0);
    EXPECT_EQ(tagKeysOf(clip), QStringList{QStringLiteral("car")});
}

TEST_F(SidecarImportTest, CaptureRowMadeForTheProfileAlone)
{
    const auto [library, clip] = libraryWithOneClip();
    SidecarDocument document = documentFor(clip, clip.updatedAt);
    document.colorProfile = SidecarDocument::ColorProfileEntry{QStringLiteral("HLG"), QStringLiteral("manual"), 0.9};
    writeSidecar(clip, document, clip.updatedAt.addSecs(60));
    scan(library);
    const QList<AssetCapture> rows = rowsOf<AssetCapture>(clip.id);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().colorProfile, QStringLiteral("HLG"));
    EXPECT_EQ(rows.first().colorProfileSource, ColorProfileSource::manual);
    EXPECT_EQ(rows.first().colorProfileConfidence, 0.9);
    EXPECT_EQ(rows.first().cameraModel, std::nullopt);
}

TEST_F(SidecarImportTest, FutureStampIsHeldToNow)
{
    const auto [library, clip] = libraryWithOneClip();
    SidecarDocument document = documentFor(clip, QDateTime::currentDateTimeUtc().addYears(5));
    document.rating = 4;
    writeSidecar(clip, document, clip.updatedAt.addSecs(60));
    const QDateTime before = QDateTime::currentDateTimeUtc();
    scan(library);
    const QDateTime stamped = clips(library).first().updatedAt;
    EXPECT_GE(stamped, before.addMSecs(-1));
    EXPECT_LE(stamped, QDateTime::currentDateTimeUtc());

    // So a later edit's sidecar is still newer than the row and is read.
    SidecarDocument later = documentFor(clip, QDateTime::currentDateTimeUtc());
    later.rating = 1;
    writeSidecar(clip, later, QDateTime::currentDateTimeUtc().addSecs(2));
    scan(library);
    EXPECT_EQ(rowsOf<AssetReview>(clip.id).first().rating, 1);
}

// The catalogue took an edit whose sidecar write never happened (a crash, a
// full disk); the stale sidecar was touched since. Its older values must not
// come back over the edit; a sidecar written after the edit is still read.
TEST_F(SidecarImportTest, SidecarOlderThanTheCatalogueChangeIsNotImported)
{
    const auto [library, clip] = libraryWithOneClip();
    const QDateTime edited = QDateTime::currentDateTimeUtc();
    database.pool->writeSync([&](db::Connection& db) {
        LibraryRepository::editWork(db, {clip.id}, edited, allSidecarParts,
                                    [&] { db::insert(db, AssetReview{clip.id, 5, std::nullopt, edited}); });
    });
    SidecarDocument stale = documentFor(clip, edited.addSecs(-3600));
    stale.rating = 2;
    writeSidecar(clip, stale, edited.addSecs(60));

    log::LogCapture capture;
    scan(library);
    EXPECT_EQ(rowsOf<AssetReview>(clip.id).first().rating, 5);
    EXPECT_TRUE(capture.contains(QStringLiteral("scanner"),
                                 QStringLiteral("Kept the catalogue's newer work for A001.mov: its sidecar was written before the last change")));

    SidecarDocument later = documentFor(clip, edited.addSecs(30));
    later.rating = 3;
    writeSidecar(clip, later, edited.addSecs(90));
    scan(library);
    EXPECT_EQ(rowsOf<AssetReview>(clip.id).first().rating, 3);
}

TEST_F(SidecarImportTest, LinkedSidecarIsNotFollowed)
{
    const auto [library, clip] = libraryWithOneClip();
    // Another clip's work, reached through a link in this clip's sidecar's place.
    writeClip(QStringLiteral("Other/B001.mov"));
    SidecarDocument elsewhere = documentFor(clip, QDateTime::currentDateTimeUtc());
    elsewhere.rating = 1;
    elsewhere.tags = QStringList{QStringLiteral("secret")};
    const QString target = pathOf(QStringLiteral("Other/B001.mov"));
    SidecarStore().write(elsewhere, target);
    ASSERT_TRUE(QFile::link(SidecarStore::sidecarPath(target), SidecarStore::sidecarPath(pathOf(clip.relativePath))));
    setModified(SidecarStore::sidecarPath(target), QDateTime::currentDateTimeUtc().addSecs(60));

    scan(library);
    EXPECT_TRUE(rowsOf<AssetReview>(clip.id).isEmpty());
    EXPECT_TRUE(tagKeysOf(clip).isEmpty());
}

TEST_F(SidecarImportTest, KeysNoEditCouldMakeAreSkippedAndListsHeldToTheLimits)
{
    const auto [library, clip] = libraryWithOneClip();
    SidecarDocument document = documentFor(clip, clip.updatedAt);
    document.tags = QStringList{QStringLiteral("beach") + QChar(0) + QStringLiteral("party"),
                                QString(ClipWorkLimits::tagKeyLength + 1, QLatin1Char('k')), QStringLiteral("ok")};
    for (qsizetype i = 0; i < ClipWorkLimits::markersPerClip + 5; ++i)
        document.markers.append({double(i), std::nullopt, std::nullopt});
    writeSidecar(clip, document, clip.updatedAt.addSecs(60));
    scan(library);
    EXPECT_EQ(tagKeysOf(clip), QStringList{QStringLiteral("ok")});
    EXPECT_EQ(rowsOf<AssetMarker>(clip.id).size(), ClipWorkLimits::markersPerClip);
}

// A sidecar the catalogue refuses to take in fails the scan instead of letting
// it end as up to date: the failure says so in the catalogue's plain sentence,
// the log names the clip with the database's words, the other clips' sidecars
// are still taken in, and the refused one is taken in by the next scan once
// the catalogue can be written.
TEST_F(SidecarImportTest, ASidecarTheCatalogueRefusesFailsTheScan)
{
    writeClip(QStringLiteral("Day 1/A001.mov"));
    writeClip(QStringLiteral("Day 1/A002.mov"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary()->added, 2);
    const Asset a = clips(library).value(QStringLiteral("Day 1/A001.mov"));
    const Asset b = clips(library).value(QStringLiteral("Day 1/A002.mov"));
    const auto ratingOf = [&](const Asset& clip) {
        const auto review = database.pool->readSync(
            [&](db::Connection& db) { return db::fetchOne<AssetReview>(db, QStringLiteral("WHERE asset_id = ?"), db::args(clip.id)); });
        return review ? review->rating : std::nullopt;
    };
    const auto onWriter = [&](const char* sql) {
        return [this, sql] { database.pool->withWriter([sql](db::Connection& c) { c.execute(QLatin1String(sql)); }); };
    };
    struct Case {
        const char* name;
        std::function<void()> refuse;
        std::function<void()> allow;
        qint64 ratingA;
        qint64 ratingB;
        bool bTakenIn; // while A001's is refused
    };
    const Case cases[] = {
        {"a read-only catalogue", onWriter("PRAGMA query_only = ON"), onWriter("PRAGMA query_only = OFF"), 3, 4, false},
        {"the catalogue refuses one clip's import",
         onWriter("CREATE TRIGGER refuse_a001 BEFORE UPDATE ON asset WHEN NEW.filename = 'A001.mov' "
                  "BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database'); END"),
         onWriter("DROP TRIGGER refuse_a001"), 1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<qint64> before = ratingOf(b);
        // Each case's sidecars are later work than the last case's (an older
        // one would be a copy made beside the recorded document).
        const qint64 written = 7200 + 60 * (&c - cases);
        for (const auto& [clip, rating] : {std::pair(a, c.ratingA), std::pair(b, c.ratingB)}) {
            SidecarDocument document = documentFor(clip, at(written + rating));
            document.rating = rating;
            writeSidecar(clip, document, at(written + rating));
        }
        c.refuse();
        log::LogCapture capture;
        const ScanRun refused = scan(library);
        c.allow();
        EXPECT_EQ(refused.failure(), QStringLiteral("Vellumtrove can't save changes to its catalogue right now."));
        EXPECT_FALSE(refused.summary());
        const QStringList logged = capture.messages(QStringLiteral("scanner"));
        EXPECT_EQ(logged.filter(QStringLiteral("Could not import the sidecar of A001.mov: attempt to write a readonly database")).size(), 1)
            << logged.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(logged.filter(QStringLiteral("Scan failed: attempt to write a readonly database")).size(), 1);
        EXPECT_NE(ratingOf(a), c.ratingA);
        EXPECT_EQ(ratingOf(b), c.bTakenIn ? std::optional(c.ratingB) : before);

        const ScanRun again = scan(library);
        EXPECT_TRUE(again.summary());
        EXPECT_EQ(ratingOf(a), c.ratingA);
        EXPECT_EQ(ratingOf(b), c.ratingB);
    }
}

// A clip renamed or moved outside the app takes its sidecar along, so the
// work survives a rebuilt catalogue; nothing is ever moved over another file.
TEST_F(SidecarImportTest, RelocatedClipTakesItsSidecarAlong)
{
    struct Case {
        const char* name;
        bool sidecarAtNewPlace; // one already lies beside the new name
        bool keepOldFile;       // a copy, not a move: a clip of its own
        bool otherFingerprint;  // the old sidecar belongs to other content
        bool moves;
    } cases[] = {
        {"moved", false, false, false, true},
        {"a sidecar already at the new name", true, false, false, false},
        {"copied, old file kept", false, true, false, false},
        {"old sidecar of other content", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root).removeRecursively();
        const auto [library, clip] = libraryWithOneClip();
        SidecarDocument document = documentFor(clip, clip.updatedAt);
        document.rating = 4;
        if (c.otherFingerprint)
            document.fingerprint = QStringLiteral("other");
        const QString oldPath = pathOf(clip.relativePath);
        const QString newPath = pathOf(QStringLiteral("Day 0/Renamed.mov")); // walked before the old place
        writeSidecar(clip, document, clip.updatedAt);
        QDir().mkpath(QFileInfo(newPath).path());
        if (c.keepOldFile)
            ASSERT_TRUE(QFile::copy(oldPath, newPath));
        else
            ASSERT_TRUE(QFile::rename(oldPath, newPath));
        SidecarDocument other = documentFor(clip, clip.updatedAt);
        other.notes = QStringLiteral("already here");
        if (c.sidecarAtNewPlace)
            SidecarStore().write(other, newPath);
        const QByteArray oldBytes = [&] {
            QFile file(SidecarStore::sidecarPath(oldPath));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // A sidecar set aside beside the old place is neither the clip's sidecar nor moved with it.
        const QString kept = SidecarStore::unreadablePath(SidecarStore::sidecarPath(oldPath));
        write(kept.mid(root.size() + 1), "{\"kept\": ");

        // A copy is a clip of its own: the clip stays with its file.
        const ScanSummary summary = *scan(library).summary();
        EXPECT_EQ(summary.relocated, c.keepOldFile ? 0 : 1);
        EXPECT_EQ(summary.added, c.keepOldFile ? 1 : 0);
        EXPECT_EQ(clips(library).value(c.keepOldFile ? clip.relativePath : QStringLiteral("Day 0/Renamed.mov")).id, clip.id);
        const std::optional<SidecarDocument> atNewPlace = SidecarStore().read(newPath);
        EXPECT_TRUE(QFileInfo::exists(kept));
        EXPECT_FALSE(QFileInfo::exists(SidecarStore::unreadablePath(SidecarStore::sidecarPath(newPath))));
        if (c.moves) {
            EXPECT_FALSE(QFileInfo::exists(SidecarStore::sidecarPath(oldPath)));
            ASSERT_TRUE(atNewPlace);
            EXPECT_EQ(atNewPlace->rating, 4);
        } else {
            QFile old(SidecarStore::sidecarPath(oldPath));
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(old.readAll(), oldBytes);
            EXPECT_EQ(atNewPlace.has_value(), c.sidecarAtNewPlace);
            if (atNewPlace) {
                EXPECT_EQ(atNewPlace->notes, QStringLiteral("already here"));
            }
        }
    }
}

// The application's scan run, over a scanner with the test's options.
struct ScannerRun : ScanCoordinator::ScanRun {
    std::shared_ptr<LibraryScanner> scanner;
    QCoro::AsyncGenerator<ScanProgress> progress(const Library& library) override { return scanner->scan(library); }
    void cancel() override { scanner->cancel(); }
    QList<QUuid> sidecarsBehind() const override { return scanner->sidecarsBehind(); }
    QCoro::Task<void> removeSidecarsLeftBehind() override { return scanner->removeSidecarsLeftBehind(); }
};

// A moved clip whose sidecar the drive would not move along: one log line
// names both places, and the scan's write puts the clip's sidecar beside it.
// Then the one left behind goes when it holds the document this catalogue
// recorded, and stays when it holds anything else (work done elsewhere since).
TEST_F(SidecarImportTest, ASidecarTheDriveWouldNotMoveGoesOnceTheNewOneIsWritten)
{
    struct Case {
        const char* name;
        bool changedElsewhere;
    };
    const Case cases[] = {{"left holding this catalogue's document", false}, {"left holding work done elsewhere", true}};
    const auto writer = std::make_shared<SidecarWriter>();
    const LibraryRepository repository(database, writer);
    const auto contents = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root).removeRecursively();
        const auto [library, clip] = libraryWithOneClip();
        ASSERT_TRUE(blockingWait(repository.setRating(4, {clip.id})).succeeded());
        // Filed into another folder under the same name.
        const QString oldPath = pathOf(clip.relativePath);
        const QString newPath = pathOf(QStringLiteral("Day 2/A001.mov"));
        const QString oldSidecar = SidecarStore::sidecarPath(oldPath);
        if (c.changedElsewhere) {
            SidecarDocument elsewhere = *SidecarStore().read(oldPath);
            elsewhere.rating = 2;
            elsewhere.updatedAt = elsewhere.updatedAt.addSecs(60);
            SidecarStore().write(elsewhere, oldPath);
        }
        const QByteArray leftBytes = contents(oldSidecar);
        QDir().mkpath(QFileInfo(newPath).path());
        ASSERT_TRUE(QFile::rename(oldPath, newPath));

        LibraryScanner::Options options;
        options.moveSidecar = [](const QByteArray&, const QByteArray&) {
            errno = EPERM;
            return false;
        };
        ScanCoordinator::Workers workers;
        workers.makeScan = [&] {
            auto run = std::make_unique<ScannerRun>();
            run->scanner = makeScanner(options);
            return run;
        };
        workers.makeIngest = [] { return std::unique_ptr<ScanCoordinator::IngestRun>(); };
        ScanCoordinator coordinator(database, repository, ScanCoordinator::Ingest::none, workers);
        log::LogCapture capture;
        coordinator.scan(library);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator.isRunning(library.id); }, 60000));

        const QStringList logged = capture.messages(QStringLiteral("scanner")).filter(QStringLiteral("move the sidecar"));
        ASSERT_EQ(logged.size(), 1) << logged.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(logged[0], QStringLiteral("Could not move the sidecar %1 along to %2: Operation not permitted")
                                 .arg(oldSidecar, SidecarStore::sidecarPath(newPath)));
        const std::optional<SidecarDocument> beside = SidecarStore().read(newPath);
        ASSERT_TRUE(beside);
        EXPECT_EQ(beside->rating, 4);
        EXPECT_EQ(contents(oldSidecar), c.changedElsewhere ? leftBytes : QByteArray());
        EXPECT_EQ(QFileInfo::exists(oldSidecar), c.changedElsewhere);
    }
}

} // namespace
} // namespace vt::test
