// Files that fail to be read during a scan: gone with their folder, gone on
// their own, or there but unreadable. Scans run through the coordinator, which
// stamps `last_scan_at` only for a scan that reached the library's folder.
#include "ScannerFixture.h"

#include "catalogue/LibraryRepository.h"
#include "platform/LogCapture.h"
#include "scanning/ScanCoordinator.h"

#include <QTest>

#include <functional>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace vt::test {
namespace {

// The application's scan run, with the scanner's options of the test.
struct ScannerRun : ScanCoordinator::ScanRun {
    std::shared_ptr<LibraryScanner> scanner;
    QCoro::AsyncGenerator<ScanProgress> progress(const Library& library) override { return scanner->scan(library); }
    void cancel() override { scanner->cancel(); }
};

class ScanReadFailureTest : public ScannerFixture {
protected:
    static constexpr int clipCount = 300;

    static QString clipName(int i) { return QStringLiteral("Day 1/A%1.mov").arg(i, 3, 10, QLatin1Char('0')); }

    /// One whole scan job; the library's `last_scan_at` afterwards.
    std::optional<QDateTime> scanJob(const Library& library, LibraryScanner::Options options = {})
    {
        ScanCoordinator::Workers workers;
        workers.makeScan = [this, options] {
            auto run = std::make_unique<ScannerRun>();
            run->scanner = makeScanner(options);
            return run;
        };
        workers.makeIngest = [] { return std::unique_ptr<ScanCoordinator::IngestRun>(); };
        ScanCoordinator coordinator(database, LibraryRepository(database, nullptr), ScanCoordinator::Ingest::none, workers);
        coordinator.scan(library);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator.isRunning(library.id); }, 60000));
        return lastScanAt(library);
    }

    std::optional<QDateTime> lastScanAt(const Library& library) const
    {
        return database.pool
            ->readSync([&](db::Connection& db) { return db::fetchOne<Library>(db, QStringLiteral("WHERE id = ?"), db::args(library.id)); })
            ->lastScanAt;
    }

    void setLastScanAt(const Library& library, const QDateTime& when) const
    {
        database.pool->writeSync([&](db::Connection& db) { LibraryRepository::markScanned(db, library.id, when); });
    }
};

// A library folder that goes away between the walk and the reads, or a file
// that does, or a file the scanner cannot open. Tests run as root, where mode
// 000 does not stop a read: a FIFO or a folder put in a clip's place after the
// walk is a file that is there and cannot be read for anyone.
TEST_F(ScanReadFailureTest, OnlyAFileThatIsGoneFromAReachableRootGoesMissing)
{
    enum class Expect {
        rootLost,
        keptAsItWas,
        missing
    };
    struct Case {
        const char* name;
        bool allChanged; // every file changed, so every one is read; else only the target
        bool afterRead;  // the change comes after the target's read instead of before
        std::function<void(const QString& clipPath, const QString& root)> change;
        Expect expect;
    };
    const auto moveRootAway = [](const QString&, const QString& root) {
        ASSERT_TRUE(QDir().rename(root, root + QStringLiteral(" moved")));
    };
    const bool privileged = ::geteuid() == 0;
    const Case cases[] = {
        {"the library folder is moved away after the walk", true, false, moveRootAway, Expect::rootLost},
        // Every read succeeded; a clip that the walk did not list would go missing,
        // but by then the root is gone.
        {"the library folder is moved away after the last read", false, true, moveRootAway, Expect::rootLost},
        {"a FIFO in the clip's place",
         false, false,
         [](const QString& clip, const QString&) {
             ASSERT_TRUE(QFile::remove(clip));
             ASSERT_EQ(::mkfifo(QFile::encodeName(clip).constData(), 0644), 0);
         },
         Expect::keptAsItWas},
        {"a folder in the clip's place",
         false, false,
         [](const QString& clip, const QString&) {
             ASSERT_TRUE(QFile::remove(clip));
             ASSERT_TRUE(QDir().mkdir(clip));
         },
         Expect::keptAsItWas},
        {"a file without read permission (needs an ordinary user)",
         false, false,
         [](const QString& clip, const QString&) { ASSERT_EQ(::chmod(QFile::encodeName(clip).constData(), 0), 0); },
         Expect::keptAsItWas},
        {"the file is deleted after the walk",
         false, false, [](const QString& clip, const QString&) { ASSERT_TRUE(QFile::remove(clip)); }, Expect::missing},
    };

    const QString trees = tree.path();
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (privileged && std::string_view(c.name).find("ordinary user") != std::string_view::npos)
            continue; // root reads any mode; the FIFO and folder rows stand for it
        root = QStringLiteral("%1/Library %2").arg(trees).arg(++number);
        for (int i = 0; i < clipCount; ++i)
            writeClip(clipName(i));
        const Library library = addLibrary();
        ASSERT_TRUE(scanJob(library).has_value());
        ASSERT_EQ(clips(library).size(), clipCount);

        // The target changed (so that it is read); a clip the walk will not list,
        // which goes missing when the scan completes.
        const QString target = clipName(7);
        setModified(pathOf(target), at(3600));
        if (c.allChanged) {
            for (int i = 0; i < clipCount; ++i)
                setModified(pathOf(clipName(i)), at(3600));
        }
        const QString unlisted = clipName(0);
        ASSERT_TRUE(QFile::remove(pathOf(unlisted)));
        const QMap<QString, Asset> before = clips(library);
        setLastScanAt(library, at(0));

        std::once_flag once;
        const QString libraryRoot = root;
        LibraryScanner::Options options;
        options.fingerprint = [&](const QString& path) {
            if (c.allChanged || path.endsWith(target)) {
                if (c.afterRead) {
                    const QString fingerprint = ClipFingerprint::compute(path);
                    std::call_once(once, [&] { c.change(path, libraryRoot); });
                    return fingerprint;
                }
                std::call_once(once, [&] { c.change(path, libraryRoot); });
            }
            return ClipFingerprint::compute(path);
        };
        log::LogCapture capture;
        const std::optional<QDateTime> stamp = scanJob(library, options);
        const QMap<QString, Asset> after = clips(library);
        const QStringList logged = capture.messages(QStringLiteral("scanner"));

        ASSERT_EQ(after.keys(), before.keys());
        for (const QString& path : before.keys()) {
            if (c.expect == Expect::missing && (path == target || path == unlisted))
                continue;
            if (c.expect == Expect::keptAsItWas && path == unlisted)
                continue;
            EXPECT_EQ(after.value(path), before.value(path)) << qPrintable(path);
        }
        switch (c.expect) {
        case Expect::rootLost:
            EXPECT_EQ(stamp, at(0)) << "a scan that lost its folder is not recorded";
            EXPECT_EQ(logged.filter(QStringLiteral("Root became unreachable during the scan; no clip was marked missing")).size(), 1);
            break;
        case Expect::keptAsItWas:
            EXPECT_NE(stamp, at(0));
            EXPECT_EQ(after.value(unlisted).availability, AssetAvailability::missing);
            EXPECT_EQ(logged.filter(QStringLiteral("Could not read ") + target + QStringLiteral(", left as it was: ")).size(), 1)
                << qPrintable(logged.join(QLatin1Char('\n')));
            break;
        case Expect::missing:
            EXPECT_NE(stamp, at(0));
            EXPECT_EQ(after.value(unlisted).availability, AssetAvailability::missing);
            EXPECT_EQ(after.value(target).availability, AssetAvailability::missing);
            EXPECT_TRUE(logged.filter(QStringLiteral("Could not read")).isEmpty());
            break;
        }
    }
}

// The scan's own report: a root lost on the way ends the scan as one that did
// not reach the folder, with nothing counted, like a root found unreachable at the start.
TEST_F(ScanReadFailureTest, ARootLostMidScanFinishesWithoutReachingTheFolder)
{
    for (int i = 0; i < 3; ++i)
        writeClip(clipName(i));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), (ScanSummary{3, 0, 0, 0, 0, 0}));
    for (int i = 0; i < 3; ++i)
        setModified(pathOf(clipName(i)), at(3600));

    std::once_flag once;
    LibraryScanner::Options options;
    options.fingerprint = [&](const QString& path) {
        std::call_once(once, [&] { QDir().rename(root, root + QStringLiteral(" moved")); });
        return ClipFingerprint::compute(path);
    };
    const ScanRun run = scan(library, options);
    ASSERT_FALSE(run.progress.isEmpty());
    const auto* finished = std::get_if<ScanProgress::Finished>(&run.progress.last().phase);
    ASSERT_NE(finished, nullptr);
    EXPECT_FALSE(finished->reachedFolder);
    EXPECT_EQ(finished->summary, ScanSummary{});
    for (const Asset& asset : clips(library))
        EXPECT_EQ(asset.availability, AssetAvailability::online) << qPrintable(asset.relativePath);
}

} // namespace
} // namespace vt::test
