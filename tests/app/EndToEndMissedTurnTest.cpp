// The real program scanning while a clip's sidecar turn cannot be taken: another program is
// at the sidecar, or the lock file's place, its permissions or the catalogue's drive stand in
// the way. The scan says so where scan failures are shown, naming what to do, and the clip is
// read once the way is free.

#include "app/EndToEndSupport.h"
#include "catalogue/AppDatabase.h"
#include "catalogue/ReadOnlyFolder.h"
#include "catalogue/RecordMappings.h"
#include "platform/db/DatabasePool.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarTurn.h"
#include "support-ui/CatalogueBuilder.h"
#include "support/MediaFixtures.h"
#include "tags/TagRepository.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <unistd.h>

namespace vt {
namespace {

using EndToEnd = test::EndToEndFixture;

// The names of the clip's tags as the catalogue holds them.
QStringList catalogueTagsOf(AppDatabase& database, const QUuid& clip)
{
    return database.pool->readSync([&](db::Connection& c) {
        QStringList names;
        for (const TagSuggestion& tag : TagRepository::tagsForAsset(c, clip, QStringLiteral("en")))
            names.append(tag.displayName);
        return names;
    });
}

// Whether the catalogue holds the media of `clips` clips and every library's last scan ended.
bool scannedAndRead(AppDatabase& database, qint64 clips)
{
    return database.pool->readSync([&](db::Connection& c) {
        return db::fetchCount<AssetMedia>(c) == clips && db::fetchCount<Library>(c, QStringLiteral("last_scan_at IS NULL")) == 0;
    });
}

// Another computer adds `tag` to the clip's sidecar, written by a program without lineages.
void tagElsewhere(const QString& clipPath, const Asset& clip, const QString& tag)
{
    SidecarDocument elsewhere = SidecarStore().read(clipPath).value_or(SidecarDocument{});
    elsewhere.updatedAt = QDateTime::currentDateTimeUtc();
    elsewhere.fingerprint = clip.fingerprint;
    elsewhere.filename = clip.filename;
    elsewhere.lineage.reset();
    elsewhere.tags.append(tag);
    elsewhere.tagsListed = true;
    SidecarStore().write(elsewhere, clipPath);
}

// A file system mounted at a folder for the test (which takes root), unmounted however
// the test ends: lazily where a program still has a file open on it.
class Mount {
public:
    explicit Mount(QString at)
        : m_at(std::move(at))
    {
    }
    ~Mount() { unmount(); }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    /// mount with `options`, then the folder; whether it is mounted.
    bool mount(const QStringList& options)
    {
        m_mounted = QProcess::execute(QStringLiteral("mount"), options + QStringList{m_at}) == 0;
        return m_mounted;
    }
    /// The folder covered by a mount of itself that only reads: what is open goes on.
    bool coverReadOnly()
    {
        if (!mount({QStringLiteral("--bind"), m_at}))
            return false;
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), m_at}) == 0)
            return true;
        unmount();
        return false;
    }
    void unmount()
    {
        if (m_mounted && QProcess::execute(QStringLiteral("umount"), {m_at}) != 0)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_at});
        m_mounted = false;
    }

private:
    QString m_at;
    bool m_mounted = false;
};

// The launch scan finds a clip's sidecar changed by another computer while another program
// holds the clip's turn past the scan's wait. The window's activity control says so in the
// user's words, naming the clip, and keeps saying it past the linger of ended scans; once the
// turn is free the clip is read by itself: the other computer's tag reaches the catalogue and
// the inspector, and the message goes.
TEST_F(EndToEnd, ALaunchScanThatMissesAClipsTurnSaysSoAndReadsTheClipOnceTheTurnIsFree)
{
    if (!test::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed: the test makes real clips with it";
    const UserFolders user;
    Library shoot;
    {
        AppDatabase database{user.home.makeCatalogueFolder()};
        shoot = test::CatalogueBuilder(database, user.footage.path()).addLibrary(QStringLiteral("Shoot")); // scanned at start
    }
    ASSERT_NO_FATAL_FAILURE(test::makeClips(shoot.rootPathHint, {QStringLiteral("A001.mp4")}, test::testPicture() + test::h264()));
    const QString clipPath = shoot.rootPathHint + QStringLiteral("/A001.mp4");
    AppDatabase database{user.home.makeCatalogueFolder()};
    const auto catalogued = [&] {
        return database.pool->readSync([&](db::Connection& c) {
            return db::fetchOne<Asset>(c, QStringLiteral("WHERE library_id = ? AND relative_path = ?"), db::args(shoot.id, QStringLiteral("A001.mp4")));
        });
    };

    // A first start catalogues the clip.
    {
        Run run;
        ASSERT_NO_FATAL_FAILURE(start(run, user.launch()));
        ASSERT_TRUE(test::waitUntil([&] { return scannedAndRead(database, 1); }, 60000, 200)) << printed(run);
        ASSERT_NO_FATAL_FAILURE(quit(run));
    }
    const std::optional<Asset> clip = catalogued();
    ASSERT_TRUE(clip);
    const QString otherTag = QStringLiteral("Fishing boats");
    ASSERT_FALSE(catalogueTagsOf(database, clip->id).contains(otherTag));

    // Another computer tags the clip in its sidecar; another program is at that sidecar when
    // the program starts, and stays there past the scan's wait.
    tagElsewhere(clipPath, *clip, otherTag);
    auto heldElsewhere = std::make_unique<SidecarTurn>(database.folder, clip->id);

    Run run;
    Launch launch = user.launch();
    // What the scan missed and when it scanned again, for a failure's message.
    launch.loggingRules = QStringLiteral("com.vellumtrove.Vellumtrove.scanner.info=true\ncom.vellumtrove.Vellumtrove.scan-coordinator.info=true");
    ASSERT_NO_FATAL_FAILURE(start(run, launch));
    const QString missed = QStringLiteral("The file beside A001.mp4 that holds your tags, rating and notes wasn't read. Another program was "
                                          "using it. Vellumtrove reads it again as soon as it is free; if this stays, close other programs "
                                          "that use this library, then scan again.");
    ASSERT_TRUE(test::waitUntil([&] { return activityDescription() == missed; }, 60000, 200))
        << "the window does not say the clip was not read\n"
        << test::describeTree(accessibility.showing()).toStdString() << printed(run);
    screenshot(QStringLiteral("launch-scan-missed-a-turn"));

    // Its row in the popover says all of it.
    const QString popover = openActivityPopover();
    ASSERT_FALSE(popover.isEmpty()) << "no activity popover";
    EXPECT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QRegularExpression::escape(missed)), 10000))
        << test::describeTree(accessibility.showing()).toStdString();
    screenshot(QStringLiteral("missed-turn-in-the-popover"));
    keys(popover, {QStringLiteral("Escape")});
    EXPECT_TRUE(waitForWindowToClose(QStringLiteral("Background Activity")));

    // Said on, past the few seconds an ended scan stays, while the turn is held.
    ASSERT_TRUE(selectClip(QStringLiteral("Shoot"), QStringLiteral("A001.mp4"))) << printed(run);
    QTest::qWait(6000);
    EXPECT_TRUE(activityDescription() == missed) << "the message went while the clip was still not read";
    EXPECT_FALSE(catalogueTagsOf(database, clip->id).contains(otherTag));
    const auto chipShown = [&] {
        for (const test::AccessibleNode& node : accessibility.showing())
            if (node.name == otherTag && inInspector(run.window, node))
                return true;
        return false;
    };
    EXPECT_FALSE(chipShown());

    // The turn is free: the clip is read without the user asking, and the message goes.
    heldElsewhere.reset();
    EXPECT_TRUE(test::waitUntil([&] { return catalogueTagsOf(database, clip->id).contains(otherTag); }, 30000, 200))
        << "the clip was not read again: " << printed(run);
    EXPECT_TRUE(test::waitUntil(chipShown, 10000)) << "the inspector does not show the other computer's tag\n"
                                                   << test::describeTree(accessibility.showing()).toStdString();
    // Something else said, not the control gone.
    EXPECT_TRUE(test::waitUntil([&] { return activityDescription().value_or(missed) != missed; }, 15000))
        << "the message stayed after the clip was read";
    for (const test::AccessibleNode& node : accessibility.showing())
        EXPECT_NE(node.name, missed) << "still shown by " << node.role.toStdString();
    screenshot(QStringLiteral("clip-read-again"));
    ASSERT_NO_FATAL_FAILURE(quit(run));
}

// A scan asked for in the window ("Scan Now") that cannot take a clip's turn for what stands
// in the lock file's way, not for another program: each cause is said as what it is, with what
// the user can do about it, in the activity control and its popover; once it is mended, the
// next scan reads the clip and the message goes. One program runs through the causes in turn,
// each a change another computer made to the clip's sidecar.
//
// As root, the catalogue lives on a small drive of its own, whose files can run out; a drive
// still holding the open catalogue cannot be turned read-only, so the data folder is covered
// by a read-only mount of itself: the open catalogue goes on, whatever is opened anew meets a
// read-only drive (the program cannot open a catalogue on one at all, so never scans there).
// Root opens any file whatever its mode: its lock file is made immutable instead, which it
// may not open for writing either. Mounts take root: without it those causes are not tried.
TEST_F(EndToEnd, AScanThatCannotTakeAClipsTurnSaysWhatStandsInTheWayAndReadsTheClipOnceMended)
{
    if (!test::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed: the test makes real clips with it";
    const bool asRoot = ::geteuid() == 0;
    const UserFolders user;
    const QString folder = user.home.catalogueFolder();
    const QString lock = SidecarTurn::lockPath(folder);
    ASSERT_TRUE(QDir().mkpath(folder));
    Mount catalogueDrive(folder);
    const bool onASmallDrive =
        asRoot
        && catalogueDrive.mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                 QStringLiteral("size=64m,nr_inodes=256,mode=0700"), QStringLiteral("tmpfs")});
    Library shoot;
    {
        test::CatalogueBuilder catalogue(AppDatabase{user.home.makeCatalogueFolder()}, user.footage.path());
        shoot = catalogue.addLibrary(QStringLiteral("Shoot"));
        catalogue.turnOffAutoSync(); // scanned only when asked
    }
    ASSERT_NO_FATAL_FAILURE(test::makeClips(shoot.rootPathHint, {QStringLiteral("A001.mp4")}, test::testPicture() + test::h264()));
    const QString clipPath = shoot.rootPathHint + QStringLiteral("/A001.mp4");
    AppDatabase database{user.home.makeCatalogueFolder()};
    // Outlives the program, so that it has ended before its data folder is let go.
    Mount readOnlyCover(folder);

    Run run;
    Launch launch = user.launch();
    launch.loggingRules = QStringLiteral("com.vellumtrove.Vellumtrove.scanner.info=true");
    ASSERT_NO_FATAL_FAILURE(start(run, launch));
    const auto scanNow = [&] {
        const std::optional<test::AccessibleNode> item = libraryMenuItem(QStringLiteral("Shoot"), QStringLiteral("Scan Now"));
        ASSERT_TRUE(item) << "no \"Scan Now\" for the library\n"
                          << test::describeTree(accessibility.showing()).toStdString();
        click(*item);
    };
    ASSERT_NO_FATAL_FAILURE(scanNow());
    ASSERT_TRUE(test::waitUntil([&] { return scannedAndRead(database, 1); }, 60000, 200)) << printed(run);
    const std::optional<Asset> clip = database.pool->readSync([&](db::Connection& c) {
        return db::fetchOne<Asset>(c, QStringLiteral("WHERE relative_path = ?"), db::args(QStringLiteral("A001.mp4")));
    });
    ASSERT_TRUE(clip);

    std::optional<test::ReadOnlyFolder> lockedLock;
    const QString filler = folder + QStringLiteral("/filler");
    struct Cause {
        const char* name;
        // Puts the cause in the way; false where it cannot be staged here.
        std::function<bool()> stage;
        std::function<void()> mend;
        QString said;
    };
    const Cause causes[] = {
        {"a folder in the lock file's place",
         [&] {
             QFile::remove(lock);
             return QDir().mkdir(lock);
         },
         [&] { QDir().rmdir(lock); },
         QStringLiteral("Something other than a file stands in the place of Vellumtrove's lock file, %1. Move it away, then scan again.")
             .arg(lock)},
        {"a lock file that may not be opened",
         [&] {
             QFile made(lock);
             if (!made.open(QIODevice::Append))
                 return false;
             made.close();
             lockedLock.emplace(lock);
             return lockedLock->active();
         },
         [&] { lockedLock.reset(); },
         QStringLiteral("Vellumtrove isn't allowed to use its lock file, %1. Check the permissions of that file and its folder, then scan "
                        "again.")
             .arg(lock)},
        {"a catalogue drive with no file left",
         [&] {
             if (!onASmallDrive)
                 return false;
             QFile::remove(lock);
             if (!QDir().mkdir(filler))
                 return false;
             for (int n = 0; n < 1000; ++n) {
                 const int fd = ::open(QFile::encodeName(filler + QStringLiteral("/%1").arg(n)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                 if (fd < 0)
                     return errno == ENOSPC;
                 ::close(fd);
             }
             return false;
         },
         [&] { QDir(filler).removeRecursively(); },
         QStringLiteral("The disk holding Vellumtrove's data folder, %1, is full. Free some space on it, then scan again.").arg(folder)},
        {"a read-only catalogue drive",
         [&] {
             return asRoot && readOnlyCover.coverReadOnly();
         },
         [&] { readOnlyCover.unmount(); },
         QStringLiteral("The disk holding Vellumtrove's data folder, %1, is read-only. Make it writable, then scan again.").arg(folder)},
    };
    int round = 0;
    for (const Cause& cause : causes) {
        SCOPED_TRACE(cause.name);
        const QString otherTag = QStringLiteral("Harbour %1").arg(++round);
        tagElsewhere(clipPath, *clip, otherTag);
        if (!cause.stage()) {
            cause.mend();
            std::cout << "Not tried, it cannot be staged here" << (asRoot ? "" : " (it takes root)") << ": " << cause.name << '\n';
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(scanNow());
        const QString missed = QStringLiteral("The file beside A001.mp4 that holds your tags, rating and notes wasn't read. ") + cause.said;
        EXPECT_TRUE(test::waitUntil([&] { return activityDescription() == missed; }, 60000, 200))
            << "the window does not say what stood in the way\n"
            << test::describeTree(accessibility.showing()).toStdString() << printed(run);
        const QString popover = openActivityPopover();
        EXPECT_FALSE(popover.isEmpty()) << "no activity popover";
        EXPECT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QRegularExpression::escape(missed)), 10000))
            << test::describeTree(accessibility.showing()).toStdString();
        screenshot(QStringLiteral("missed-for-%1").arg(round));
        if (!popover.isEmpty()) {
            keys(popover, {QStringLiteral("Escape")});
            EXPECT_TRUE(waitForWindowToClose(QStringLiteral("Background Activity")));
        }
        EXPECT_FALSE(catalogueTagsOf(database, clip->id).contains(otherTag));

        // Mended, the next scan reads the clip and the message goes.
        cause.mend();
        ASSERT_NO_FATAL_FAILURE(scanNow());
        EXPECT_TRUE(test::waitUntil([&] { return catalogueTagsOf(database, clip->id).contains(otherTag); }, 30000, 200))
            << "the clip was not read once mended: " << printed(run);
        // Something else said, not the control gone.
        EXPECT_TRUE(test::waitUntil([&] { return activityDescription().value_or(missed) != missed; }, 15000))
            << "the message stayed after the clip was read";
    }
    ASSERT_NO_FATAL_FAILURE(quit(run));
}

// Fifty clips rated at once while another program holds one clip's sidecar turn, then Ctrl+Q:
// the held clip waits at the back, so every other clip's sidecar is written before the program
// ends; only the held one is left, and the next start writes it once the turn is free.
TEST_F(EndToEnd, QuittingRightAfterRatingFiftyClipsWritesEverySidecarWhoseTurnIsFree)
{
    const UserFolders user;
    constexpr int many = 50;
    Library disk;
    QList<Asset> clips;
    {
        AppDatabase database{user.home.makeCatalogueFolder()};
        // Stand-in clips without files, catalogued as a scan leaves them; nothing scans them at start.
        test::CatalogueBuilder catalogue(database, user.footage.path());
        disk = catalogue.addLibrary(QStringLiteral("Disk"));
        clips = catalogue.addClips(disk, many, QStringLiteral("B"));
        catalogue.turnOffAutoSync();
    }
    const auto pathOf = [&](const Asset& clip) { return disk.rootPathHint + QLatin1Char('/') + clip.relativePath; };
    const Asset& held = clips[many / 3];
    const auto ratedSidecars = [&] {
        QList<QUuid> rated;
        for (const Asset& clip : std::as_const(clips))
            if (test::sidecarRating(pathOf(clip)) == 3)
                rated.append(clip.id);
        return rated;
    };

    Run run;
    ASSERT_NO_FATAL_FAILURE(start(run, user.launch()));
    const QString& window = run.window;
    AppDatabase database{user.home.makeCatalogueFolder()};
    const auto tile = findAccessible(QStringLiteral("list item"), QRegularExpression(QStringLiteral("B[0-9]+\\.mov")), 30000);
    ASSERT_TRUE(tile) << "no clip tiles: " << printed(run);
    click(*tile);
    keys(window, {QStringLiteral("ctrl+a")}, 100);
    ASSERT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QStringLiteral("50 clips selected")), 10000))
        << "the inspector did not turn to the fifty clips";
    std::optional<test::AccessibleNode> stars;
    ASSERT_TRUE(test::waitUntil([&] { return (stars = inspectorStars(window)).has_value(); }, 10000)) << "no stars for the selection";

    // Another program is at one clip's sidecar, and stays there.
    auto heldElsewhere = std::make_unique<SidecarTurn>(database.folder, held.id);
    clickStar(*stars, 3);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return database.pool->readSync(
                [&](db::Connection& c) { return db::fetchCount<AssetReview>(c, QStringLiteral("rating = 3")) == many; });
        },
        30000, 50))
        << "the ratings did not reach the catalogue: " << printed(run);
    const qsizetype writtenAtQuit = ratedSidecars().size();
    keys(window, {QStringLiteral("ctrl+q")}, 0);
    QElapsedTimer since;
    since.start();
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(run, 30000));
    std::cout << writtenAtQuit << " of " << many << " sidecars written at Ctrl+Q; the program ended after " << since.elapsed() << " ms\n";
    const QList<QUuid> written = ratedSidecars();
    EXPECT_EQ(written.size(), many - 1) << "sidecars written before the program ended";
    EXPECT_FALSE(written.contains(held.id));

    // The turn is free: the next start writes the held clip's sidecar.
    heldElsewhere.reset();
    Run next;
    ASSERT_NO_FATAL_FAILURE(start(next, user.launch()));
    EXPECT_TRUE(test::waitUntil([&] { return test::sidecarRating(pathOf(held)) == 3; }, 30000))
        << "the next start did not write the held clip's sidecar: " << printed(next);
    ASSERT_NO_FATAL_FAILURE(quit(next));
}

} // namespace
} // namespace vt
