// The real program with a library on a FUSE drive whose server stops answering
// (a network share gone quiet, a failing card reader), beside a library on the
// local disk: the stuck drive holds up its own clips' sidecars only.

#include "app/EndToEndSupport.h"
#include "catalogue/AppDatabase.h"
#include "catalogue/RecordMappings.h"
#include "platform/db/DatabasePool.h"
#include "sidecars/SidecarStore.h"
#include "support-ui/CatalogueBuilder.h"
#include "support/FuseDriveMount.h"
#include "support/MediaFixtures.h"
#include "support/ScratchEnvironment.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace vt {
namespace {

using EndToEnd = test::EndToEndFixture;

// The clip a scan catalogued at `relativePath` of `library`.
std::optional<Asset> scannedClip(AppDatabase& database, const Library& library, const QString& relativePath)
{
    return database.pool->readSync([&](db::Connection& c) {
        return db::fetchOne<Asset>(c, QStringLiteral("WHERE library_id = ? AND relative_path = ?"), db::args(library.id, relativePath));
    });
}

// The clip's rating as the catalogue holds it.
std::optional<qint64> storedRating(AppDatabase& database, const QUuid& clip)
{
    return database.pool->readSync([&](db::Connection& c) -> std::optional<qint64> {
        const auto review = db::fetchOne<AssetReview>(c, QStringLiteral("WHERE asset_id = ?"), db::args(clip));
        return review ? review->rating : std::nullopt;
    });
}

// The drive stops answering while clips of both libraries are selected. Their
// rating reaches the catalogue; the drive's sidecar writes wait on it while
// the local clip's is written. The window keeps answering, the local clip is
// rated again and its sidecar written, and Ctrl+Q ends the program in a
// bounded time. Once the drive answers again, the next start finds the stuck
// clips' sidecars behind and writes them. Nothing of the test's own touches
// the drive while it is stopped: it would wait as long as the drive does.
TEST_F(EndToEnd, ALibraryOnADriveThatStopsAnsweringHoldsUpNeitherTheWindowTheOtherLibraryNorTheQuit)
{
    if (!test::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed: the test makes real clips with it";
    const UserFolders user;
    QTemporaryDir cardFolder;
    // Declared before the runs: each program has ended (or been killed) before
    // the drive is let go and unmounted, however the test ends.
    test::FuseDriveMount drive(test::FuseDriveMount::Kind::fat32, cardFolder.path());
    if (drive.unavailable())
        GTEST_SKIP() << "no FUSE drive can be mounted here: " << qPrintable(*drive.unavailable());

    // Both libraries are scanned when the program starts.
    Library card, disk;
    {
        AppDatabase database{user.home.makeCatalogueFolder()};
        card = test::CatalogueBuilder(database, drive.mountPoint()).addLibrary(QStringLiteral("Camera"));
        disk = test::CatalogueBuilder(database, user.footage.path()).addLibrary(QStringLiteral("Disk"));
    }
    const QStringList picture = test::testPicture(320, 180, QStringLiteral("25"), 2.0) + test::h264();
    ASSERT_NO_FATAL_FAILURE(test::makeClips(card.rootPathHint, {QStringLiteral("A001.mp4"), QStringLiteral("A002.mp4")}, picture));
    ASSERT_NO_FATAL_FAILURE(test::makeClips(disk.rootPathHint, {QStringLiteral("B001.mp4")}, picture));
    const QString stuckPath = card.rootPathHint + QStringLiteral("/A001.mp4");
    const QString otherStuckPath = card.rootPathHint + QStringLiteral("/A002.mp4");
    const QString localPath = disk.rootPathHint + QStringLiteral("/B001.mp4");

    Run run;
    ASSERT_NO_FATAL_FAILURE(start(run, user.launch()));
    const QString& window = run.window;
    AppDatabase database{user.home.makeCatalogueFolder()};
    // Scanned and read: no scan or reading of the files is under way when the drive stops.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return database.pool->readSync([](db::Connection& c) {
                return db::fetchCount<AssetMedia>(c) == 3 && db::fetchCount<Library>(c, QStringLiteral("last_scan_at IS NULL")) == 0;
            });
        },
        60000, 200))
        << printed(run);
    const std::optional<Asset> stuck = scannedClip(database, card, QStringLiteral("A001.mp4"));
    const std::optional<Asset> local = scannedClip(database, disk, QStringLiteral("B001.mp4"));
    ASSERT_TRUE(stuck && local);

    // Everything the window is clicked at while the drive is stuck is looked up
    // first: if the program stopped answering, reading its accessibility tree
    // would wait on it too. The clips of both libraries are selected at once
    // (the grid shows all libraries at first).
    const auto cardTile = findAccessible(QStringLiteral("list item"), QRegularExpression(QStringLiteral("A001\\.mp4")), 10000);
    ASSERT_TRUE(cardTile) << "no tile for the clip of the drive";
    click(*cardTile);
    keys(window, {QStringLiteral("ctrl+a")}, 100);
    ASSERT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QStringLiteral("3 clips selected")), 10000))
        << "the inspector did not turn to the three clips";
    std::optional<test::AccessibleNode> stars;
    ASSERT_TRUE(test::waitUntil([&] { return (stars = inspectorStars(window)).has_value(); }, 10000)) << "no stars for the selection";
    const auto allRow = findAccessible(QStringLiteral("list item"), QRegularExpression(QStringLiteral("All Libraries.*")));
    const auto diskRow = findAccessible(QStringLiteral("list item"), QRegularExpression(QStringLiteral("Disk.*")));
    ASSERT_TRUE(allRow && diskRow) << "no rows for all libraries and the local library in the sidebar";
    // The window is named after what its grid shows.
    const QString allTitle = QStringLiteral("All Libraries — Vellumtrove");
    const QString libraryTitle = QStringLiteral("Library — Vellumtrove");
    ASSERT_TRUE(windowShown(allTitle));

    // One edit over both libraries: the local clip's sidecar is written while
    // the drive's clips wait on it.
    drive.stopAnswering();
    clickStar(*stars, 4);
    EXPECT_TRUE(test::waitUntil([&] { return storedRating(database, stuck->id) == 4; }, 10000))
        << "the rating of the clip on the stuck drive did not reach the catalogue: " << printed(run);
    EXPECT_TRUE(test::waitUntil([&] { return test::sidecarRating(localPath) == 4; }, 10000))
        << "the local clip's sidecar of the edit over both libraries waited for the drive: "
        << test::sidecarRating(localPath).value_or(0);
    screenshot(QStringLiteral("both-libraries-rated"));

    // The window answers: the grid turns to the local library, to all libraries,
    // then to the local one again. Seconds to spare for a loaded machine; a
    // window waiting on the drive never answers.
    const auto answers = [&](const test::AccessibleNode& row, const QString& title) {
        click(row);
        return test::waitUntil([&] { return windowShown(title); }, 5000, 50);
    };
    EXPECT_TRUE(answers(*diskRow, libraryTitle)) << "the window did not show the local library within 5 s of the click";
    EXPECT_TRUE(answers(*allRow, allTitle)) << "the window did not show all libraries within 5 s of the click";
    const bool answered = answers(*diskRow, libraryTitle);
    screenshot(QStringLiteral("drive-stuck"));
    ASSERT_TRUE(answered) << "the window did not show the local library within 5 s of the click: " << printed(run);

    // The local clip is rated and its sidecar written meanwhile.
    const auto tile = findAccessible(QStringLiteral("list item"), QRegularExpression(QStringLiteral("B001\\.mp4")), 10000);
    ASSERT_TRUE(tile) << "no tile for the local clip";
    click(*tile);
    ASSERT_TRUE(test::waitUntil([&] { return (stars = inspectorStars(window)) && stars->value.value_or(0) == 4; }, 10000))
        << "the inspector did not turn to the local clip";
    clickStar(*stars, 2);
    EXPECT_TRUE(test::waitUntil([&] { return storedRating(database, local->id) == 2 && test::sidecarRating(localPath) == 2; }, 10000))
        << "the local clip's rating: catalogue " << storedRating(database, local->id).value_or(0) << ", sidecar "
        << test::sidecarRating(localPath).value_or(0);
    screenshot(QStringLiteral("local-rated"));

    // The quit waits a bounded time for the stuck write and ends the program.
    keys(window, {QStringLiteral("ctrl+q")}, 0);
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(run, 5000));
    // It left the write behind rather than finding nothing to wait for.
    EXPECT_TRUE(run.log.contains(QStringLiteral("Background work did not end in time"))) << run.log.toStdString();

    // The drive answers again: the writes the program gave up never reached it.
    drive.answerAgain();
    ASSERT_NE(test::sidecarRating(stuckPath), 4) << "the stuck write went on after the program ended";
    ASSERT_NE(test::sidecarRating(otherStuckPath), 4) << "the stuck write went on after the program ended";

    // The next start finds it behind and writes it; the other clips keep what they had.
    Run next;
    ASSERT_NO_FATAL_FAILURE(start(next, user.launch()));
    EXPECT_TRUE(test::waitUntil([&] { return test::sidecarRating(stuckPath) == 4 && test::sidecarRating(otherStuckPath) == 4; }, 30000))
        << "the next start did not write the stuck clips' sidecars: " << printed(next);
    EXPECT_EQ(test::sidecarRating(localPath), 2);
    EXPECT_EQ(storedRating(database, stuck->id), 4);
    ASSERT_NO_FATAL_FAILURE(quit(next));
}

// Two thousand clips of the local disk and a few of a drive rated at once,
// then Ctrl+Q while the drive has stopped answering: the quit waits while the
// local sidecars are written, saying how many are left, until every one is;
// then the stuck drive's writes keep it no longer than a few seconds.
TEST_F(EndToEnd, QuittingRightAfterRatingThousandsOfClipsWaitsWhileTheirSidecarsAreWritten)
{
    const UserFolders user;
    QTemporaryDir cardFolder;
    // Where no FUSE drive can be mounted, the local clips alone.
    test::FuseDriveMount drive(test::FuseDriveMount::Kind::fat32, cardFolder.path());
    const bool withDrive = !drive.unavailable();
    if (!withDrive)
        std::cerr << "Without the stuck drive: no FUSE drive can be mounted here: " << qPrintable(*drive.unavailable()) << std::endl;

    // Stand-in clips without files, catalogued as a scan leaves them; nothing scans them at start.
    constexpr int many = 2000;
    const int onCard = withDrive ? 5 : 0;
    Library disk;
    QList<Asset> locals;
    {
        AppDatabase database{user.home.makeCatalogueFolder()};
        if (withDrive) {
            test::CatalogueBuilder cardCatalogue(database, drive.mountPoint());
            cardCatalogue.addClips(cardCatalogue.addLibrary(QStringLiteral("Camera")), onCard, QStringLiteral("A"));
        }
        test::CatalogueBuilder diskCatalogue(database, user.footage.path());
        disk = diskCatalogue.addLibrary(QStringLiteral("Disk"));
        locals = diskCatalogue.addClips(disk, many, QStringLiteral("B"));
        diskCatalogue.turnOffAutoSync();
    }
    QStringList localPaths;
    for (const Asset& clip : std::as_const(locals))
        localPaths.append(disk.rootPathHint + QLatin1Char('/') + clip.relativePath);
    const auto sidecarsWritten = [&] {
        return std::count_if(localPaths.cbegin(), localPaths.cend(),
                             [](const QString& clip) { return QFileInfo::exists(SidecarStore::sidecarPath(clip)); });
    };

    Run run;
    ASSERT_NO_FATAL_FAILURE(start(run, user.launch()));
    const QString& window = run.window;
    AppDatabase database{user.home.makeCatalogueFolder()};

    // Every clip of all libraries selected: the grid brought to its end until it
    // holds them all, then Ctrl+A.
    const auto tile = findAccessible(QStringLiteral("list item"), QRegularExpression(QStringLiteral("[AB][0-9]+\\.mov")), 30000);
    ASSERT_TRUE(tile) << "no clip tiles: " << printed(run);
    click(*tile);
    const QString count = QString::number(many + onCard);
    const QRegularExpression allSelected(count.first(1) + QStringLiteral(",?") + count.sliced(1) + QStringLiteral(" clips selected"));
    bool selected = false;
    for (int tries = 0; tries < 30 && !selected; ++tries) {
        keys(window, {QStringLiteral("ctrl+End")}, 300);
        keys(window, {QStringLiteral("ctrl+a")}, 100);
        selected = findAccessible(QStringLiteral("label"), allSelected, 1000).has_value();
    }
    ASSERT_TRUE(selected) << "the inspector never showed every clip selected";
    std::optional<test::AccessibleNode> stars;
    ASSERT_TRUE(test::waitUntil([&] { return (stars = inspectorStars(window)).has_value(); }, 10000)) << "no stars for the selection";

    if (withDrive)
        drive.stopAnswering();
    clickStar(*stars, 3);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return database.pool->readSync(
                [&](db::Connection& c) { return db::fetchCount<AssetReview>(c, QStringLiteral("rating = 3")) == many + onCard; });
        },
        30000, 100))
        << "the ratings did not reach the catalogue: " << printed(run);
    keys(window, {QStringLiteral("ctrl+q")}, 0);
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    const qsizetype writtenAtQuit = sidecarsWritten();
    qsizetype written = writtenAtQuit;
    const auto counted = [&] {
        const qsizetype now = sidecarsWritten();
        if (now != written) {
            written = now;
            sinceProgress.restart();
        }
    };

    // The window says it is saving; the test counts the sidecars as they come
    // until the program ends.
    const auto saying = findAccessible(QStringLiteral("label"), QRegularExpression(QStringLiteral("Saving [0-9,]+ metadata files…")), 5000);
    screenshot(QStringLiteral("saving"));
    EXPECT_TRUE(saying) << "the window did not say it was saving (" << writtenAtQuit << " of " << many << " written at Ctrl+Q)";
    counted();
    while (run.app.state() != QProcess::NotRunning && !run.app.waitForFinished(100)) {
        counted();
        ASSERT_LT(sinceProgress.elapsed(), 20000) << "the program did not end: " << printed(run);
    }
    const qint64 endedAfterProgress = sinceProgress.elapsed();
    run.log = QString::fromUtf8(run.app.readAll());
    EXPECT_EQ(run.app.exitStatus(), QProcess::NormalExit) << run.log.toStdString();
    EXPECT_EQ(run.app.exitCode(), 0) << run.log.toStdString();
    EXPECT_LT(writtenAtQuit, many) << "every sidecar was written before Ctrl+Q: the quit was not put to the test";
    EXPECT_LT(endedAfterProgress, 5000) << "the program ended " << endedAfterProgress << " ms after the last sidecar was written";
    if (withDrive) {
        EXPECT_TRUE(run.log.contains(QStringLiteral("Background work did not end in time"))) << "the stuck drive's writes were not waited for";
        drive.answerAgain();
    } else {
        EXPECT_FALSE(run.log.contains(QStringLiteral("Background work did not end in time"))) << run.log.toStdString();
    }

    // Every local sidecar was written before the program ended, with the rating.
    const qsizetype rated =
        std::count_if(localPaths.cbegin(), localPaths.cend(), [](const QString& clip) { return test::sidecarRating(clip) == 3; });
    EXPECT_EQ(rated, many);
}

} // namespace
} // namespace vt
