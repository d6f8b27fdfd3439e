/*
 * Runs the scan coordinator's jobs with a fake scanner and a fake ingest against a catalogue in a
 * scratch folder. The fixture's factories copy its fields into a worker when a job asks for one,
 * so a test sets the phases, reports or failures first, then requests a scan or a re-read and
 * turns the event loop until the library is no longer running. Outcomes are read from the
 * coordinator's progress entries and signals, from the stamp in the catalogue and from the
 * fixture's counters. The later tests cover cancelling, stopping and destroying the coordinator
 * while jobs are still out.
 */
#include "scanning/ScanCoordinator.h"

#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarWriter.h"
#include "platform/SecurityScopedAccess.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "platform/db/DatabaseError.h"
#include "scanning/ScanProgressChannel.h"
#include "support/EventLoopProbe.h"
#include "support/FakeScanRun.h"
#include "support/ScratchEnvironment.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vt {
namespace {

using Phase = ScanProgress::Phase;

using FakeScan = test::FakeScanRun;

/// An ingest that reports the given counts and returns their number, or fails
/// (with our own error of the text `failure`, or with `error`).
struct FakeIngest : ScanCoordinator::IngestRun {
    // The counts passed to the progress callback, in this order. The last one also serves as the
    // total, so {3, 8, 9} is reported as 3 of 9, 8 of 9 and 9 of 9. An empty list reports nothing.
    QList<qint64> reports;
    // Tested before `error`, so it wins if both are set.
    std::optional<QString> failure;
    std::exception_ptr error;
    // Belongs to the fixture, which has to outlive the ingest. Null means that the flags are not
    // recorded.
    QList<bool>* refreshes = nullptr;
    QCoro::Task<qint64> ingest(Library, bool refresh, ProgressCallback progress) override
    {
        // Recorded before the first suspension, so an ingest that fails later still leaves its
        // flag behind.
        if (refreshes)
            refreshes->append(refresh);
        for (qint64 processed : reports)
            progress(processed, reports.isEmpty() ? 0 : reports.last());
        // Gives control back to the event loop, so the job ends in a later turn. The failures come
        // after this point and after the reports, which lets a test see what a half-done ingest
        // announced.
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (failure)
            throw Error(*failure);
        if (error)
            std::rethrow_exception(error);
        // The number of reports, not the last count: {8} returns 1 and an empty list returns 0.
        co_return qint64(reports.size());
    }
    // Does nothing, because the fake ends by itself after its short sleep.
    void cancel() override {}
};

// Holds the catalogue, the settings for the next workers and the counters. A test's coordinator is
// a local variable and so goes before these members, while a job still out must be waited for,
// since its fake uses the fixture's counters.
class ScanCoordinatorTest : public ::testing::Test {
protected:
    ScanCoordinatorTest()
    {
        // Reads the settings when it is called, not when the scan is requested. A job that has to
        // wait for another one gets the values that hold when its turn comes.
        workers.makeScan = [this] {
            auto scan = std::make_unique<FakeScan>();
            scan->phases = nextPhases;
            scan->behind = nextBehind;
            scan->holdBeforeEnd = holdScans;
            // The job owns the scan, and this list keeps a bare pointer that dangles once the scan
            // is gone. Follow it only while the job is known to be out.
            scans.append(scan.get());
            ++scanCount;
            // The fake gets the address of the counter so that the count can fall again when the
            // scan goes. Tests wait for 0 to know that a job has let go of its scanner.
            scan->live = &liveScans;
            ++liveScans;
            return scan;
        };
        workers.makeIngest = [this] {
            ++ingestCount;
            auto ingest = std::make_unique<FakeIngest>();
            ingest->reports = ingestReports;
            ingest->failure = ingestFailure;
            ingest->error = ingestError;
            ingest->refreshes = &refreshes;
            return ingest;
        };
    }

    // The bookmark and the path lead nowhere, which is enough as long as the fakes do the work. A
    // test that needs files on disk builds its own library. No scan time is set, so one found
    // later was stamped by a job.
    Library addLibrary(const QString& name, bool autoSync = true)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        Library library{QUuid::createUuid(), name, QByteArray("b"), QStringLiteral("/x"), std::nullopt, autoSync, 1800, std::nullopt, std::nullopt, now, now, std::nullopt, SyncState::local};
        database.pool->writeSync([&](db::Connection& db) { db::insert(db, library); });
        return library;
    }
    std::optional<QDateTime> lastScanAt(const Library& library)
    {
        // Reads the row again, because the test's own copy of the library does not change. The row
        // must exist: the result is used without a check.
        return database.pool->readSync([&](db::Connection& db) { return db::fetchOne<Library>(db, QStringLiteral("WHERE id = ?"), db::args(library.id)); })->lastScanAt;
    }
    // The repository gets no sidecar writer, so these jobs leave the disk beside the clips alone.
    std::unique_ptr<ScanCoordinator> coordinator(ScanCoordinator::Ingest ingest = ScanCoordinator::Ingest::afterEachScan)
    {
        auto made = std::make_unique<ScanCoordinator>(database, LibraryRepository(database, nullptr), ingest, workers);
        // Short enough to wait for, yet long enough for a test to see the ended job's entry before
        // it goes. It has to be set before the first job ends.
        made->linger = std::chrono::milliseconds(300);
        return made;
    }

    // Declared before the database, which opens in a folder made by it, and therefore destroyed
    // after it.
    test::ScratchDataHome home;
    AppDatabase database{home.makeCatalogueFolder()};
    ScanCoordinator::Workers workers;
    QList<Phase> nextPhases;
    // Ids of the clips that the next scan names as having sidecars behind their work.
    QList<QUuid> nextBehind;
    // While set, new scans stay open before their end until they are cancelled, which keeps a job
    // running for as long as a test needs.
    bool holdScans = false;
    QList<FakeScan*> scans;
    // Counts the scanners ever made, while liveScans counts those that still exist. A job that is
    // dropped or cancelled in time raises neither.
    int scanCount = 0;
    int liveScans = 0;
    int ingestCount = 0;
    QList<qint64> ingestReports;
    std::optional<QString> ingestFailure;
    std::exception_ptr ingestError;
    QList<bool> refreshes;
};

// Follows one job from the request to the disappearance of its entry, through the scan, the ingest
// and the stamp.
TEST_F(ScanCoordinatorTest, AScanRunsScannerIngestIndexAndStampThenLingers)
{
    const Library library = addLibrary(QStringLiteral("L"));
    const ScanSummary summary{3, 1, 0, 2, 0, 5};
    nextPhases = {ScanProgress::Preparing{}, ScanProgress::Enumerating{9}, ScanProgress::Reconciling{9, 9}, ScanProgress::Finished{summary}};
    ingestReports = {0, 7, 8, 9, 16};
    auto scans = coordinator();
    QList<ScanProgress> seen;
    // The signal also comes when an entry is removed, and reading the map then would add a default
    // value to the list.
    QObject::connect(scans.get(), &ScanCoordinator::progressChanged, [&] {
        if (scans->progress().contains(library.id))
            seen.append(scans->progress().value(library.id));
    });
    QSignalSpy previews(scans.get(), &ScanCoordinator::previewsChanged);

    scans->scan(library);
    // True as soon as the request returns, before the event loop has turned. The waits in these
    // tests rely on that, or they would end before the job began.
    EXPECT_TRUE(scans->isRunning(library.id));
    scans->rereadMetadata(library); // dropped while the job runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->isRunning(library.id); }, 5000));
    EXPECT_EQ(scanCount, 1);
    // One ingest without the refresh flag: the re-read asked for during the job was neither run
    // nor kept for later.
    EXPECT_EQ(refreshes, QList<bool>({false}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans->progress().contains(library.id); }, 500) || !seen.isEmpty());

    // The scanner's own finished phase is never shown; the job's final one is.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(std::holds_alternative<ScanProgress::Preparing>(seen.first().phase));
    EXPECT_EQ(seen.last().phase, Phase(ScanProgress::Finished{summary}));
    int finishedCount = 0;
    for (const auto& p : seen)
        finishedCount += std::holds_alternative<ScanProgress::Finished>(p.phase);
    // The scanner reported a finished phase and the job added its own after the ingest. A count of
    // 2 would mean that the scan showed as done while the ingest was still to come.
    EXPECT_EQ(finishedCount, 1);
    EXPECT_EQ(scans->lastSummary(), summary);
    EXPECT_TRUE(lastScanAt(library).has_value());
    // Reports at 0, 8 and 16 and the finished ingest each announce changed previews once.
    EXPECT_EQ(previews.count(), 4);

    // The entry lingers, then goes.
    EXPECT_TRUE(scans->progress().contains(library.id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->progress().contains(library.id); }, 3000));
}

// A failed scan's entry says so past the linger of ended jobs, never giving
// way to "all up to date", until the library's next scan takes it over.
TEST_F(ScanCoordinatorTest, AFailedScanEndsFailedAndIsNotStamped)
{
    const Library library = addLibrary(QStringLiteral("L"));
    nextPhases = {ScanProgress::Preparing{}, ScanProgress::Failed{QStringLiteral("Could not reopen this folder: gone")}};
    auto scans = coordinator();
    scans->scan(library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->isRunning(library.id); }, 5000));
    EXPECT_EQ(scans->progress().value(library.id).phase, Phase(ScanProgress::Failed{QStringLiteral("Could not reopen this folder: gone")}));
    EXPECT_EQ(lastScanAt(library), std::nullopt);
    // Three times the linger is 900 ms, by which time the entry of a successful job would have
    // gone.
    QTest::qWait(int(scans->linger.count()) * 3);
    EXPECT_EQ(scans->progress().value(library.id).phase, Phase(ScanProgress::Failed{QStringLiteral("Could not reopen this folder: gone")}));

    // The next scan replaces the failure, and its own entry then goes after the usual linger.
    nextPhases = {ScanProgress::Preparing{}, ScanProgress::Finished{}};
    scans->scan(library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->isRunning(library.id); }, 5000));
    EXPECT_EQ(scans->progress().value(library.id).phase, Phase(ScanProgress::Finished{}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->progress().contains(library.id); }, 5000));
}

TEST_F(ScanCoordinatorTest, AScanThatDidNotReachTheFolderFinishesButIsNotStamped)
{
    // The scanner found the root unreachable and took the clips offline.
    const Library library = addLibrary(QStringLiteral("L"));
    // The false marks a scan that did not reach the folder. The job counts as finished and not as
    // failed, yet it must not stamp the library, since nothing in the folder was looked at.
    nextPhases = {ScanProgress::Preparing{}, ScanProgress::Finished{ScanSummary{}, false}};
    auto scans = coordinator();
    scans->scan(library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->isRunning(library.id); }, 5000));
    // The entry says so, so that nothing shows it as a scan that went well.
    EXPECT_EQ(scans->progress().value(library.id).phase, Phase(ScanProgress::Finished{ScanSummary{}, false}));
    EXPECT_EQ(lastScanAt(library), std::nullopt);
}

// The scan named clips whose sidecars fell behind their work (a write that
// failed in a program that has quit): the job writes them, in their turns,
// before it goes on.
TEST_F(ScanCoordinatorTest, SidecarsTheScanFoundBehindAreWrittenAgain)
{
    // A real folder and a real clip are needed here, because the job writes a file beside the
    // clip.
    QTemporaryDir folder;
    const QString clipPath = folder.filePath(QStringLiteral("A001 \u00e9t\u00e9.mov"));
    QFile clipFile(clipPath);
    ASSERT_TRUE(clipFile.open(QIODevice::WriteOnly));
    clipFile.write("clip");
    clipFile.close();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The bookmark is made from the folder, so that the job can open it again. The placeholder
    // used by addLibrary would not lead there.
    Library library{QUuid::createUuid(), QStringLiteral("L"), SecurityScopedAccess::makeBookmark(folder.path()), folder.path(), std::nullopt,
                    true, 1800, std::nullopt, std::nullopt, now, now, std::nullopt, SyncState::local};
    Asset clip{QUuid::createUuid(), library.id, MediaKind::video, QStringLiteral("A001 \u00e9t\u00e9.mov"), QStringLiteral("A001 \u00e9t\u00e9.mov"),
               QStringLiteral("f").repeated(64), 4, std::nullopt, AssetAvailability::online, now, now, now, now, std::nullopt, SyncState::local, now};
    // Inserted from the owner down: the clip refers to the library's id and the review to the
    // clip's.
    database.pool->writeSync([&](db::Connection& db) {
        db::insert(db, library);
        db::insert(db, clip);
        db::insert(db, AssetReview{clip.id, 4, QStringLiteral("hero"), now});
    });
    nextPhases = {ScanProgress::Preparing{}, ScanProgress::Finished{ScanSummary{}, true}};
    // The fake reports the clip by its id alone. What goes into the sidecar, the rating 4 and the
    // note, has to come from the catalogue.
    nextBehind = {clip.id};
    // Built by hand because the helper's repository has no writer. Without an ingest, the sidecar
    // is the work left to do after the scan.
    auto scans = std::make_unique<ScanCoordinator>(database, LibraryRepository(database, std::make_shared<SidecarWriter>()),
                                                   ScanCoordinator::Ingest::none, workers);
    scans->scan(library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->isRunning(library.id); }, 5000));
    const std::optional<SidecarDocument> written = SidecarStore().read(clipPath);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->rating, 4);
    EXPECT_EQ(written->notes, QStringLiteral("hero"));
    // Stamped with the clip's last work: the next scan takes it for the program's own.
    EXPECT_EQ(QFileInfo(SidecarStore::sidecarPath(clipPath)).lastModified().toMSecsSinceEpoch(), now.toMSecsSinceEpoch());
}

// Takes both options through the same steps, first a re-read and then a scan, and checks what ran,
// what was announced and how the scan ended.
TEST_F(ScanCoordinatorTest, TheIngestOptionDecidesWhetherScansIngestAndRereadsRun)
{
    using Ingest = ScanCoordinator::Ingest;
    nextPhases = {ScanProgress::Preparing{}, ScanProgress::Finished{}};
    ingestReports = {8};
    // The expected results for one option, counted over the re-read and the scan together. With
    // ingests on, the re-read comes first and refreshes, hence true before false.
    const struct {
        Ingest ingest;
        int ingests;
        QList<bool> refreshes; // of the ingests made, in order
        int previewAnnouncements;
    } cases[] = {
        {Ingest::afterEachScan, 2, {true, false}, 4}, // each ingest: its report of clip 8, its end
        {Ingest::none, 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ingest == Ingest::none ? "none" : "afterEachScan");
        // A new library for each case, so the stamp checked at the end cannot be left over from
        // the case before.
        const Library library = addLibrary(QStringLiteral("L"));
        // The fixture is shared by both cases, so its counters start again here.
        ingestCount = 0;
        refreshes.clear();
        auto scans = coordinator(c.ingest);
        QSignalSpy previews(scans.get(), &ScanCoordinator::previewsChanged);
        QList<ScanProgress> seen;
        QObject::connect(scans.get(), &ScanCoordinator::progressChanged, [&] {
            if (scans->progress().contains(library.id))
                seen.append(scans->progress().value(library.id));
        });

        scans->rereadMetadata(library);
        if (c.ingest == Ingest::none) {
            // Dropped: no job, no entry.
            EXPECT_FALSE(scans->isRunning(library.id));
            EXPECT_TRUE(scans->progress().isEmpty());
        }
        // Returns at once when the re-read was dropped, as nothing is running then.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->isRunning(library.id); }, 5000));
        // Forgets the entries of the re-read, so the search for an ingesting phase below looks at
        // the scan alone.
        seen.clear();
        scans->scan(library);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->isRunning(library.id); }, 5000));

        EXPECT_EQ(ingestCount, c.ingests);
        // As vectors: Qt's QList<bool> == hands memcmp the null data of two empty lists (UBSan).
        EXPECT_EQ(std::vector<bool>(refreshes.cbegin(), refreshes.cend()), std::vector<bool>(c.refreshes.cbegin(), c.refreshes.cend()));
        EXPECT_EQ(previews.count(), c.previewAnnouncements);
        const bool ingested = std::any_of(seen.cbegin(), seen.cend(), [](const ScanProgress& p) {
            return std::holds_alternative<ScanProgress::Ingesting>(p.phase);
        });
        EXPECT_EQ(ingested, c.ingest == Ingest::afterEachScan);
        // Either way the scan ends finished and is stamped.
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.last().phase, Phase(ScanProgress::Finished{}));
        EXPECT_TRUE(lastScanAt(library).has_value());
    }
}

TEST_F(ScanCoordinatorTest, RereadsRefreshOrFail)
{
    const Library library = addLibrary(QStringLiteral("L"));
    auto scans = coordinator();
    ingestReports = {};
    scans->rereadMetadata(library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->isRunning(library.id); }, 5000));
    // With no reports the fake returns 0, and that number is what the entry shows.
    EXPECT_EQ(scans->progress().value(library.id).phase, Phase(ScanProgress::Refreshed{0}));
    EXPECT_EQ(refreshes, QList<bool>({true}));
    EXPECT_EQ(lastScanAt(library), std::nullopt); // a re-read never stamps

    // Waits until the first entry has gone, so the failed phase checked below can belong only to
    // the second re-read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->progress().contains(library.id); }, 3000));
    log::LogCapture logs;
    ingestFailure = QStringLiteral("Could not reopen this folder: x");
    scans->rereadMetadata(library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->isRunning(library.id); }, 5000));
    EXPECT_EQ(scans->progress().value(library.id).phase, Phase(ScanProgress::Failed{*ingestFailure}));
    EXPECT_TRUE(logs.contains(QStringLiteral("scan-coordinator"), QStringLiteral("Metadata refresh failed: Could not reopen this folder: x")));
}

// A re-read that fails says why: our own failure in its words, the catalogue's
// in one plain sentence that says whether it could not be read or refused a
// change, with the whole text in the log.
TEST_F(ScanCoordinatorTest, AFailedRereadSaysWhyInPlainWords)
{
    // One failure with the text that the user sees and the text that the log keeps. For our own
    // errors the two share their words, for the catalogue's they differ.
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString shown;
        QString logged;
    };
    // The database error without an access argument is shown as a refused change, the one marked
    // as a read and the decoding error as a catalogue that cannot be read.
    const Case cases[] = {
        {"ours", std::make_exception_ptr(Error(QStringLiteral("Could not reopen this folder: x"))),
         QStringLiteral("Could not reopen this folder: x"), QStringLiteral("Metadata refresh failed: Could not reopen this folder: x")},
        {"catalogue", std::make_exception_ptr(db::DatabaseError(8, 8, QStringLiteral("attempt to write a readonly database"))),
         QStringLiteral("Vellumtrove can't save changes to its catalogue right now."),
         QStringLiteral("Metadata refresh failed: attempt to write a readonly database")},
        {"catalogue read",
         std::make_exception_ptr(db::DatabaseError(11, 11, QStringLiteral("database disk image is malformed"), QStringLiteral("SELECT 1"),
                                                   db::DatabaseError::Access::read)),
         QStringLiteral("Vellumtrove can't read its catalogue right now."), QStringLiteral("Metadata refresh failed: database disk image is malformed")},
        {"a row that cannot be read", std::make_exception_ptr(db::DecodingError(QStringLiteral("column width holds text"))),
         QStringLiteral("Vellumtrove can't read its catalogue right now."), QStringLiteral("Metadata refresh failed: column width holds text")},
    };
    const Library library = addLibrary(QStringLiteral("L"));
    auto scans = coordinator();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ingestError = c.error;
        log::LogCapture logs;
        scans->rereadMetadata(library);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->isRunning(library.id); }, 5000));
        EXPECT_EQ(scans->progress().value(library.id).phase, Phase(ScanProgress::Failed{c.shown}));
        EXPECT_TRUE(logs.contains(QStringLiteral("scan-coordinator"), c.logged));
        // Removes the failed entry, which would otherwise stay past the linger, so that the next
        // case cannot pass on an old phase.
        scans->cancel(library.id);
    }
}

// An announcement of changed previews comes from a report that reaches a multiple of eight and
// from the end of a successful ingest. The counts below take these two sources apart.
TEST_F(ScanCoordinatorTest, PreviewsChangeOnlyByIngestReportsAndIngestsThatSucceeded)
{
    const Library library = addLibrary(QStringLiteral("L"));
    nextPhases = {ScanProgress::Preparing{}, ScanProgress::Finished{}};
    auto scans = coordinator();
    QSignalSpy previews(scans.get(), &ScanCoordinator::previewsChanged);
    // Clears the spy first, so the result counts the announcements of this one job. The request
    // has to mark the library as running before it returns, or the wait would end at once.
    const auto runToEnd = [&](auto request) {
        previews.clear();
        request();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !scans->isRunning(library.id); }, 5000));
        return previews.count();
    };

    // A failed ingest announces what its reports stored (clip 8), not its end.
    log::LogCapture logs;
    // Of 3, 8 and 9 just the 8 is announced. The failure takes away the announcement at the end,
    // so the total is 1 and not 2.
    ingestReports = {3, 8, 9};
    ingestFailure = QStringLiteral("disk full");
    EXPECT_EQ(runToEnd([&] { scans->scan(library); }), 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("scan-coordinator"), QStringLiteral("Ingest failed: disk full")));
    EXPECT_EQ(runToEnd([&] { scans->rereadMetadata(library); }), 1);

    // Without reports on an eighth clip only the end of a successful ingest counts.
    ingestReports = {1, 2};
    ingestFailure.reset();
    EXPECT_EQ(runToEnd([&] { scans->scan(library); }), 1);
    EXPECT_EQ(runToEnd([&] { scans->rereadMetadata(library); }), 1);
    ingestReports = {};
    // An ingest without any clips still announces its end.
    EXPECT_EQ(runToEnd([&] { scans->rereadMetadata(library); }), 1);
}

// Cancelling clears what is shown straight away, although the scan itself takes longer to come
// back. A new job for the same library must wait for it, so that two scanners never work on one
// folder.
TEST_F(ScanCoordinatorTest, CancelClearsAtOnceAndANewJobWaitsForTheCancelledOne)
{
    const Library library = addLibrary(QStringLiteral("L"));
    nextPhases = {ScanProgress::Preparing{}, ScanProgress::Enumerating{3}};
    holdScans = true;
    auto scans = coordinator();
    scans->scan(library);
    // Once an entry shows, the scanner exists, and the pointer to it can be followed below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans->progress().contains(library.id); }, 3000));
    scans->cancel(library.id);
    EXPECT_FALSE(scans->isRunning(library.id));
    EXPECT_FALSE(scans->progress().contains(library.id));
    // Written with this-> because the local coordinator hides the fixture's list of the same name.
    ASSERT_FALSE(this->scans.isEmpty());
    // The pointer is still good: the event loop has not turned since the cancel, so the job has
    // not come back to release its scan.
    EXPECT_TRUE(this->scans.first()->cancelled);

    holdScans = false;
    // The one added clip marks this job's result, so the entry checked below cannot be mistaken
    // for something the cancelled job left.
    nextPhases = {ScanProgress::Preparing{}, ScanProgress::Finished{ScanSummary{1, 0, 0, 0, 0, 0}}};
    scans->scan(library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->isRunning(library.id); }, 5000));
    EXPECT_EQ(scanCount, 2);
    // The cancelled job never wrote over the new one's entry.
    EXPECT_EQ(scans->progress().value(library.id).phase, Phase(ScanProgress::Finished{ScanSummary{1, 0, 0, 0, 0, 0}}));

    // Cancelling a lingering entry removes it at once.
    scans->cancel(library.id);
    // The linger is cut short: no event loop turn lies between the cancel and this check.
    EXPECT_FALSE(scans->progress().contains(library.id));
}

TEST_F(ScanCoordinatorTest, AJobCancelledWhileWaitingForItsPredecessorNeverRuns)
{
    const Library library = addLibrary(QStringLiteral("L"));
    nextPhases = {ScanProgress::Preparing{}};
    holdScans = true;
    auto scans = coordinator();
    scans->scan(library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans->progress().contains(library.id); }, 3000));
    scans->cancel(library.id);
    // Counts as running although no scanner has been made for it yet.
    scans->scan(library); // waits for the cancelled scan to end
    EXPECT_TRUE(scans->isRunning(library.id));
    // The first job is already cancelled, so this ends the one that waits. It has to notice that
    // when its turn comes and give up before asking for a scanner.
    scans->cancel(library.id);
    EXPECT_FALSE(scans->isRunning(library.id));

    holdScans = false;
    nextPhases = {ScanProgress::Preparing{}, ScanProgress::Finished{}};
    scans->scan(library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->isRunning(library.id); }, 5000));
    EXPECT_EQ(scanCount, 2); // the first and the last: the one cancelled while waiting made no scanner
}

TEST_F(ScanCoordinatorTest, StoppingEndsEveryJobAndDestroyingThenRunsNoLoop)
{
    const Library held = addLibrary(QStringLiteral("Held"));
    const Library done = addLibrary(QStringLiteral("Done"));
    const Library waiting = addLibrary(QStringLiteral("Waiting"));
    // Declared before the coordinator, so it is destroyed later and the coordinator's pointer to
    // it stays good.
    JobTracker tracker;
    auto scans = coordinator();
    scans->setJobTracker(&tracker);
    // Far longer than the test runs, so the entry of the finished job is still lingering when
    // everything is stopped. Stopping must not wait for it.
    scans->linger = std::chrono::minutes(10);
    nextPhases = {ScanProgress::Preparing{}, ScanProgress::Finished{}};
    scans->scan(done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->isRunning(done.id); }, 5000));
    EXPECT_TRUE(scans->progress().contains(done.id)); // lingering

    nextPhases = {ScanProgress::Preparing{}};
    holdScans = true;
    scans->scan(held);
    scans->scan(waiting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans->progress().contains(held.id) && scans->progress().contains(waiting.id); }, 3000));
    ASSERT_EQ(liveScans, 2);
    // Two and not three: the job that is done no longer counts, even though its entry still shows.
    EXPECT_EQ(tracker.count(JobTracker::Kind::scan), 2);

    // Stopping cancels every job, starts no new one, and tells once each job
    // has come back from its work and let go of its scan.
    QSignalSpy ended(scans.get(), &ScanCoordinator::jobsEnded);
    scans->stopAll();
    // Empty at once, while the jobs themselves are still on their way back. That is why the live
    // counts are checked only after jobsEnded.
    EXPECT_TRUE(scans->runningLibraries().isEmpty());
    // Requests made after the stop are dropped and not kept for later. The scanner count of 3
    // below, one for each library, confirms it.
    scans->scan(done);
    scans->rereadMetadata(done);
    EXPECT_TRUE(scans->runningLibraries().isEmpty());
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(scans->liveJobCount(), 0);
    EXPECT_EQ(liveScans, 0);
    EXPECT_TRUE(tracker.isIdle());
    EXPECT_EQ(scanCount, 3);

    test::EventLoopProbe probe;
    // No job is left, so destroying the coordinator has nothing to wait for. A turn counted by the
    // probe would mean that the destructor ran an event loop of its own.
    scans.reset();
    EXPECT_EQ(probe.turns(), 0);
}

// Skips stopAll, so the coordinator goes while a job is still suspended. It must cancel the job
// and return without turning the event loop.
TEST_F(ScanCoordinatorTest, DestroyingWithAJobStillOutCancelsItAndNeverWaits)
{
    const Library held = addLibrary(QStringLiteral("Held"));
    JobTracker tracker;
    auto scans = coordinator();
    scans->setJobTracker(&tracker);
    nextPhases = {ScanProgress::Preparing{}};
    holdScans = true;
    scans->scan(held);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans->progress().contains(held.id); }, 3000));
    ASSERT_EQ(liveScans, 1);

    log::LogCapture capture;
    {
        test::EventLoopProbe probe;
        scans.reset();
        EXPECT_EQ(probe.turns(), 0);
    }
    EXPECT_TRUE(scans == nullptr);
    // Going with a job still out leaves one message in the log, unlike an orderly stop.
    EXPECT_EQ(capture.messages(QStringLiteral("scan-coordinator")).size(), 1);
    // The job was cancelled; it comes back later, finds the coordinator gone and ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return liveScans == 0 && tracker.isIdle(); }, 5000));
}

// The tracker reaches the coordinator's jobs without knowing their libraries. The entry goes at
// once, as with a direct cancel, and the tracker becomes idle later, when the job has come back.
TEST_F(ScanCoordinatorTest, CancellingThroughTheTrackerStopsJobsAndTheirIngests)
{
    const Library scanned = addLibrary(QStringLiteral("Scanned"));
    JobTracker tracker;
    auto scans = coordinator();
    scans->setJobTracker(&tracker);
    nextPhases = {ScanProgress::Preparing{}};
    holdScans = true;
    scans->scan(scanned);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans->progress().contains(scanned.id); }, 3000));

    tracker.cancelAll();
    EXPECT_FALSE(scans->isRunning(scanned.id));
    EXPECT_TRUE(scans->progress().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tracker.isIdle(); }, 5000));
    EXPECT_EQ(liveScans, 0);
    EXPECT_EQ(ingestCount, 0); // a cancelled scan is not ingested
}

TEST_F(ScanCoordinatorTest, RequestsDuringAJobBecomeOneFollowUpScan)
{
    const Library library = addLibrary(QStringLiteral("L"));
    nextPhases = {ScanProgress::Preparing{}, ScanProgress::Finished{}};
    auto scans = coordinator();
    scans->scan(library);
    scans->scan(library);
    // Leaves the same mark as the second request, so the total is one scan running plus one to
    // follow, which makes 2.
    scans->rememberRescan(library.id); // still one follow-up, never two scanners at once
    // Both conditions are needed: the first job may have ended before the second has made its
    // scanner, and the second may still be running after it has.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scanCount == 2 && !scans->isRunning(library.id); }, 5000));
    // The coordinator comes to rest: the last job's entry goes when its linger ends,
    // which a further job would have taken over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scans->progress().contains(library.id); }, 5000));
    EXPECT_FALSE(scans->isRunning(library.id));
    EXPECT_EQ(scanCount, 2);
}

// The library with automatic scans turned off has to be left out, so three of the four are
// running.
TEST_F(ScanCoordinatorTest, LaunchScansEveryAutoSyncLibrary)
{
    addLibrary(QStringLiteral("A"));
    addLibrary(QStringLiteral("B"));
    addLibrary(QStringLiteral("C"));
    addLibrary(QStringLiteral("Manual"), false);
    nextPhases = {ScanProgress::Preparing{}};
    // Keeps the scans open, so that none has ended by the time they are counted.
    holdScans = true;
    auto scans = coordinator();
    // Turns the asynchronous start into a plain call, so that all the jobs have been requested
    // before the count.
    blockingWait(scans->scanAutoSyncLibraries());
    EXPECT_EQ(scans->runningLibraries().size(), 3);
    for (const QUuid& id : scans->runningLibraries())
        scans->cancel(id);
    // The coordinator does not wait for its jobs when it goes: let them come back first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scans->liveJobCount() == 0; }, 5000));
}

} // namespace
} // namespace vt
