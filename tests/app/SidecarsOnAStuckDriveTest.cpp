// A library on a drive that stops answering in the middle of a sidecar write
// (a network share gone quiet), stood in for by a store whose writes into
// that library's folder wait until the test lets them go: the program's other
// libraries, its other background work and its quit go on.
#include "AppTestSupport.h"

#include "app/MainWindow.h"

#include "catalogue/LibraryRepository.h"
#include "platform/Coro.h"
#include "platform/FollowUpWork.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/ScanCoordinator.h"
#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarRetrySchedule.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarWriter.h"
#include "support-ui/CatalogueBuilder.h"
#include "support/ScratchEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFuture>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace vt {
namespace {

// A drive that stops answering writes into one folder until it is let go, then
// fails them as a drive that gave up does.
class StuckDrive {
public:
    explicit StuckDrive(QString folder)
        : m_folder(std::move(folder) + QLatin1Char('/'))
    {
    }

    /// Puts the drive under the store's writes.
    void install(SidecarStore& store)
    {
        store.writeBytes = [this](int fd, const QByteArray& bytes) {
            if (!pathOf(fd).startsWith(m_folder)) {
                if (m_othersFull) {
                    errno = ENOSPC;
                    return false;
                }
                std::this_thread::sleep_for(m_othersSlow.load());
                const bool written = writeAll(fd, bytes);
                const std::lock_guard lock(m_mutex);
                m_lastOtherWrite.start();
                return written;
            }
            std::unique_lock lock(m_mutex);
            ++m_waiting;
            m_changed.wait(lock, [&] { return m_letGo; });
            --m_waiting;
            errno = EIO;
            return false;
        };
    }
    /// Other folders' writes fail as on a full drive while set.
    void setOthersFull(bool full) { m_othersFull = full; }
    /// Other folders' writes each take this long first, as on a slow drive.
    void setOthersSlow(std::chrono::milliseconds each) { m_othersSlow = each; }
    /// Milliseconds since the last write into another folder ended.
    qint64 sinceOtherWrite() const
    {
        const std::lock_guard lock(m_mutex);
        return m_lastOtherWrite.elapsed();
    }
    int waiting() const
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    void letGo()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_letGo = true;
        }
        m_changed.notify_all();
    }

private:
    static QString pathOf(int fd)
    {
        return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
    }
    static bool writeAll(int fd, const QByteArray& bytes)
    {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (written < 0 && errno != EINTR)
                return false;
            done += std::max<ssize_t>(written, 0);
        }
        return true;
    }

    const QString m_folder;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_letGo = false;
    std::atomic<bool> m_othersFull{false};
    std::atomic<std::chrono::milliseconds> m_othersSlow{std::chrono::milliseconds(0)};
    QElapsedTimer m_lastOtherWrite;
};

std::optional<qint64> sidecarRating(const Library& library, const Asset& clip)
{
    const std::optional<SidecarDocument> document = SidecarStore().read(library.rootPathHint + QLatin1Char('/') + clip.relativePath);
    return document ? document->rating : std::nullopt;
}

// One library's sidecar writes hang on its drive. The other library's edits
// still reach their sidecars, work on Qt's shared threads still starts, and
// quitting ends in a bounded time, leaving the stuck threads to the process's
// end. The sidecar that was not written is found behind at the next start and
// written then.
TEST(SidecarsOnAStuckDrive, HoldUpOnlyTheirOwnLibraryAndNeverTheQuit)
{
    test::ScratchDataHome home;
    QTemporaryDir folders;
    Library share, local;
    QList<Asset> shared, locals;
    {
        test::CatalogueBuilder catalogue(AppDatabase{home.makeCatalogueFolder()}, folders.path());
        share = catalogue.addLibrary(QStringLiteral("Share"));
        local = catalogue.addLibrary(QStringLiteral("Local"));
        for (int i = 0; i < 2; ++i)
            shared.append(catalogue.addClip(share, QStringLiteral("share-%1.mov").arg(i)));
        // More than Qt's shared threads, one write each.
        for (int i = 0; i < QThreadPool::globalInstance()->maxThreadCount() + 4; ++i)
            locals.append(catalogue.addClip(local, QStringLiteral("local-%1.mov").arg(i)));
    }
    AppEnvironment::Sources sources = AppEnvironment::Sources::defaults();
    sources.seedVocabulary = {};
    StuckDrive drive(share.rootPathHint);
    // However the test ends, the drive gives up in the end.
    const std::shared_ptr<void> givingUp(nullptr, [&](void*) { drive.letGo(); });
    {
        test::TestApp app(false, sources);
        VellumtroveApp& vellumtrove = *app.app;
        const LibraryRepository& repository = *vellumtrove.environment().repository();
        drive.install(static_cast<SidecarWriter&>(*repository.sidecarWriter).store);

        // The windows rate and let go of their tasks: the share's writes hang.
        for (const Asset& clip : std::as_const(shared)) {
            QCoro::Task<SidecarOutcome> edit = repository.setRating(4, {clip.id});
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return drive.waiting() == shared.size(); }, 10000));

        for (const Asset& clip : std::as_const(locals)) {
            QCoro::Task<SidecarOutcome> edit = repository.setRating(5, {clip.id});
        }
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return std::all_of(locals.cbegin(), locals.cend(), [&](const Asset& clip) { return sidecarRating(local, clip) == 5; });
        },
                                    10000));
        QFuture<bool> elsewhere = QtConcurrent::run([] { return true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return elsewhere.isFinished(); }, 3000)) << "work on Qt's shared threads starts";
        EXPECT_EQ(drive.waiting(), shared.size());

        QElapsedTimer quitting;
        quitting.start();
        QSignalSpy ended(&vellumtrove, &VellumtroveApp::quitEnded);
        vellumtrove.requestQuit();
        ASSERT_TRUE(ended.wait(5000));
        EXPECT_FALSE(ended.first().first().toBool()) << "work was left behind";
        app.app.reset();
        EXPECT_LT(quitting.elapsed(), 5000);
        // What Qt's own end waits for: none of the stuck writes is on its shared threads.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(1000));
        EXPECT_EQ(drive.waiting(), shared.size());
    }

    // The drive gives up long after the program ended. A program that had
    // ended would never learn of it: the clips it puts into the backlog are
    // taken out again, so that the next start finds them behind by itself.
    drive.letGo();
    ASSERT_TRUE(QTest::qWaitFor([] { return FollowUpWork::runningCount() == 0; }, 10000));
    QFile::remove(home.catalogueFolder() + QStringLiteral("/sidecars-to-write"));
    for (const Asset& clip : std::as_const(shared))
        ASSERT_FALSE(sidecarRating(share, clip));

    test::TestApp next(false, sources);
    ScanCoordinator* scans = next.app->environment().scanCoordinator();
    QCoro::Task<void> launchScans = scans->scanAutoSyncLibraries();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return std::all_of(shared.cbegin(), shared.cend(), [&](const Asset& clip) { return sidecarRating(share, clip) == 4; });
    },
                                20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return scans->runningLibraries().isEmpty(); }, 20000));
}

// Two libraries, one on a drive that stops answering, each with clips of its
// own; with no scan at start-up, as the clips are stand-ins.
struct TwoLibraries {
    test::ScratchDataHome home;
    QTemporaryDir folders;
    Library share, local;
    QList<Asset> shared, locals;

    // `rating`: work the clips hold that no sidecar has yet.
    explicit TwoLibraries(int clips, std::optional<qint64> rating = {})
    {
        test::CatalogueBuilder catalogue(AppDatabase{home.makeCatalogueFolder()}, folders.path());
        share = catalogue.addLibrary(QStringLiteral("Share"));
        local = catalogue.addLibrary(QStringLiteral("Local"));
        for (int i = 0; i < clips; ++i) {
            test::CatalogueBuilder::Clip clip;
            clip.rating = rating;
            clip.relativePath = QStringLiteral("share-%1.mov").arg(i);
            shared.append(catalogue.addClip(share, clip));
            clip.relativePath = QStringLiteral("local-%1.mov").arg(i);
            locals.append(catalogue.addClip(local, clip));
        }
        catalogue.turnOffAutoSync();
    }
    bool localsRated(qint64 rating) const
    {
        return std::all_of(locals.cbegin(), locals.cend(), [&](const Asset& clip) { return sidecarRating(local, clip) == rating; });
    }
};

AppEnvironment::Sources unseeded()
{
    AppEnvironment::Sources sources = AppEnvironment::Sources::defaults();
    sources.seedVocabulary = {};
    return sources;
}

// One edit of clips in both libraries, the stuck drive's first: the other
// library's sidecars are written while the stuck one waits, each library's
// clips one after the other, and the edit says it failed once every clip was
// tried. A retry of both libraries' clips, likewise.
TEST(SidecarsOnAStuckDrive, OneEditOrRetryOverTwoLibrariesWritesTheOtherLibraryMeanwhile)
{
    TwoLibraries libraries(2);
    StuckDrive drive(libraries.share.rootPathHint);
    const std::shared_ptr<void> givingUp(nullptr, [&](void*) { drive.letGo(); });
    test::TestApp app(false, unseeded());
    const LibraryRepository& repository = *app.app->environment().repository();
    auto& writer = static_cast<SidecarWriter&>(*repository.sidecarWriter);
    drive.install(writer.store);

    const QList<Asset>& shared = libraries.shared;
    const QList<Asset>& locals = libraries.locals;
    std::optional<SidecarOutcome> outcome;
    QCoro::Task<SidecarOutcome> edit = repository.setRating(4, {shared[0].id, locals[0].id, shared[1].id, locals[1].id});
    QCoro::Task<void> ending = edit.then([&](SidecarOutcome done) { outcome = std::move(done); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return libraries.localsRated(4); }, 10000)) << "the local library's sidecars waited for the stuck drive";
    EXPECT_EQ(drive.waiting(), 1) << "the stuck library's clips are written one after the other";
    EXPECT_FALSE(outcome) << "the edit ended before every clip was tried";

    // A retry of clips of both libraries, the stuck one's first.
    std::optional<int> written;
    QCoro::Task<int> retry = writer.writeAgain(repository.locator(), {shared[0].id, locals[0].id, locals[1].id});
    QCoro::Task<void> retried = retry.then([&](int count) { written = count; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return drive.waiting() == 1 && writer.queue->pendingCount(locals[1].id) == 0; }, 10000));
    EXPECT_FALSE(written);

    drive.letGo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome && written; }, 10000));
    EXPECT_FALSE(outcome->succeeded()) << "the stuck clips' failure is reported";
    EXPECT_EQ(written, 2);
    EXPECT_TRUE(libraries.localsRated(4));
}

// The start-up retry is a pass of each library's own: while the stuck drive's
// clips wait, a clip of the other library that failed meanwhile is written
// again at the next try.
TEST(SidecarsOnAStuckDrive, TheRetryOfOneLibraryDoesNotWaitForAnotherLibrarysPass)
{
    TwoLibraries libraries(1, 3); // the clips hold work no sidecar has: behind at start-up
    StuckDrive drive(libraries.share.rootPathHint);
    const std::shared_ptr<void> givingUp(nullptr, [&](void*) { drive.letGo(); });
    // The local library's writes fail as on a full drive until the test frees it.
    drive.setOthersFull(true);
    test::TestApp app(false, unseeded());
    AppEnvironment& environment = app.app->environment();
    const LibraryRepository& repository = *environment.repository();
    drive.install(static_cast<SidecarWriter&>(*repository.sidecarWriter).store);

    // The first pass after the availability's first refresh: the share's clip hangs,
    // the local one fails for want of room.
    ASSERT_TRUE(QTest::qWaitFor([&] { return drive.waiting() == 1 && environment.sidecarBacklog()->failures() > 0; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return environment.sidecarRetry()->waiting().has_value(); }, 10000));
    EXPECT_FALSE(sidecarRating(libraries.local, libraries.locals[0]));

    // Room again; the next try writes the local clip while the share's still hangs.
    drive.setOthersFull(false);
    environment.sidecarRetry()->fire();
    EXPECT_TRUE(QTest::qWaitFor([&] { return libraries.localsRated(3); }, 10000))
        << "the local library's retry waited for the stuck drive's";
    EXPECT_EQ(drive.waiting(), 1);
}

// Quitting right after one edit of many clips, some on a slow drive and some
// on one that stopped answering: it waits while the slow drive's sidecars are
// written, however long that takes, saying how many are left, and ends within
// its bound once none gets written any more.
TEST(SidecarsOnAStuckDrive, QuittingWaitsWhileSidecarWritesGetOnAndSaysHowManyAreLeft)
{
    constexpr int clips = 12;
    TwoLibraries libraries(clips);
    StuckDrive drive(libraries.share.rootPathHint);
    const std::shared_ptr<void> givingUp(nullptr, [&](void*) { drive.letGo(); });
    // The local clips take four times the bound in all, each well within it.
    const std::chrono::milliseconds bound(300);
    drive.setOthersSlow(bound * 4 / clips);
    test::TestApp app(false, unseeded());
    VellumtroveApp& vellumtrove = *app.app;
    AppEnvironment& environment = vellumtrove.environment();
    environment.jobsShutdownLimit = bound;
    vellumtrove.finishingDelay = std::chrono::milliseconds(0);
    MainWindow& window = vellumtrove.mainWindow();
    window.show();
    const LibraryRepository& repository = *environment.repository();
    drive.install(static_cast<SidecarWriter&>(*repository.sidecarWriter).store);
    // The retry of clips behind, after the availability's first look, finds none
    // yet; its writes would join the edit's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return environment.availability()->reachable().size() == 2; }, 10000));
    QTest::qWait(100);

    QList<QUuid> all;
    for (int i = 0; i < clips; ++i)
        all << libraries.shared[i].id << libraries.locals[i].id;
    QCoro::Task<SidecarOutcome> edit = repository.setRating(4, all);
    ASSERT_TRUE(QTest::qWaitFor([&] { return drive.waiting() == 1; }, 10000));

    QSignalSpy left(&environment, &AppEnvironment::sidecarWritesLeftChanged);
    QSignalSpy ended(&vellumtrove, &VellumtroveApp::quitEnded);
    vellumtrove.requestQuit();
    QLabel* note = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        note = window.findChild<QLabel*>(QStringLiteral("finishingLabel"));
        return note && note->isVisible() && note->text().startsWith(QStringLiteral("Saving "));
    },
                                2000))
        << "the window does not say it is saving";
    ASSERT_TRUE(note);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Saving [0-9]+ metadata files…$")).match(note->text()).hasMatch())
        << qPrintable(note->text());
    EXPECT_EQ(note->accessibleName(), note->text());
    EXPECT_EQ(note->textFormat(), Qt::PlainText);

    ASSERT_TRUE(ended.wait(10000));
    const qint64 sinceLastWrite = drive.sinceOtherWrite();
    EXPECT_FALSE(ended.first().first().toBool()) << "the stuck drive's writes were left behind";
    EXPECT_TRUE(libraries.localsRated(4)) << "quitting ended while the slow drive's sidecars were still being written";
    EXPECT_LT(sinceLastWrite, bound.count() + 1500) << "quitting went on long after the last write";
    // The count went down as the local sidecars were written, to the stuck library's clips.
    ASSERT_GE(left.size(), 2);
    for (qsizetype i = 1; i < left.size(); ++i)
        EXPECT_LT(left[i].first().toInt(), left[i - 1].first().toInt());
    EXPECT_EQ(left.last().first().toInt(), clips);
    EXPECT_EQ(note->text(), QStringLiteral("Saving %1 metadata files…").arg(clips));
}

} // namespace
} // namespace vt
