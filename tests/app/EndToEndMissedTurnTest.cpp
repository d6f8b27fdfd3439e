// The real program starting while another program is at a clip's sidecar: the launch scan
// cannot read it, says so where scan failures are shown, and reads it once it is free.

#include "app/EndToEndSupport.h"
#include "catalogue/AppDatabase.h"
#include "catalogue/RecordMappings.h"
#include "platform/db/DatabasePool.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarTurn.h"
#include "support-ui/CatalogueBuilder.h"
#include "support/MediaFixtures.h"
#include "tags/TagRepository.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>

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
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return database.pool->readSync([](db::Connection& c) {
                    return db::fetchCount<AssetMedia>(c) == 1 && db::fetchCount<Library>(c, QStringLiteral("last_scan_at IS NULL")) == 0;
                });
            },
            60000, 200))
            << printed(run);
        ASSERT_NO_FATAL_FAILURE(quit(run));
    }
    const std::optional<Asset> clip = catalogued();
    ASSERT_TRUE(clip);
    const QString otherTag = QStringLiteral("Fishing boats");
    ASSERT_FALSE(catalogueTagsOf(database, clip->id).contains(otherTag));

    // Another computer tags the clip in its sidecar; another program is at that sidecar when
    // the program starts, and stays there past the scan's wait.
    SidecarDocument elsewhere = SidecarStore().read(clipPath).value_or(SidecarDocument{});
    elsewhere.updatedAt = QDateTime::currentDateTimeUtc();
    elsewhere.fingerprint = clip->fingerprint;
    elsewhere.filename = clip->filename;
    elsewhere.lineage.reset(); // written by a program without lineages
    elsewhere.tags.append(otherTag);
    elsewhere.tagsListed = true;
    SidecarStore().write(elsewhere, clipPath);
    auto heldElsewhere = std::make_unique<SidecarTurn>(database.folder, clip->id);

    Run run;
    Launch launch = user.launch();
    // What the scan missed and when it scanned again, for a failure's message.
    launch.loggingRules = QStringLiteral("com.vellumtrove.Vellumtrove.scanner.info=true\ncom.vellumtrove.Vellumtrove.scan-coordinator.info=true");
    ASSERT_NO_FATAL_FAILURE(start(run, launch));
    const QString missed = QStringLiteral("The file beside A001.mp4 that holds your tags, rating and notes wasn't read. Another program was "
                                          "using it. Vellumtrove reads it again as soon as it is free; if this stays, close other programs "
                                          "that use this library, then scan again.");
    // The activity control tells a screen reader what its tooltip shows.
    const auto activity = [&]() -> std::optional<test::AccessibleNode> {
        for (const test::AccessibleNode& node : accessibility.showing())
            if (node.role == QStringLiteral("filler") && node.name == QStringLiteral("Background Activity"))
                return node;
        return std::nullopt;
    };
    const auto said = [&](const QString& text) {
        const std::optional<test::AccessibleNode> control = activity();
        return control && control->description == text;
    };
    ASSERT_TRUE(test::waitUntil([&] { return said(missed); }, 60000, 200))
        << "the window does not say the clip was not read\n"
        << test::describeTree(accessibility.showing()).toStdString() << printed(run);
    screenshot(QStringLiteral("launch-scan-missed-a-turn"));

    // Its row in the popover says all of it.
    const std::optional<test::AccessibleNode> control = activity();
    ASSERT_TRUE(control);
    QString popover;
    for (int tries = 0; tries < 3 && popover.isEmpty(); ++tries) {
        click(*control);
        popover = findWindow(QStringLiteral("Background Activity"), 1000);
    }
    ASSERT_FALSE(popover.isEmpty()) << "no activity popover";
    EXPECT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QRegularExpression::escape(missed)), 10000))
        << test::describeTree(accessibility.showing()).toStdString();
    screenshot(QStringLiteral("missed-turn-in-the-popover"));
    keys(popover, {QStringLiteral("Escape")});
    EXPECT_TRUE(waitForWindowToClose(QStringLiteral("Background Activity")));

    // Said on, past the few seconds an ended scan stays, while the turn is held.
    ASSERT_TRUE(selectClip(QStringLiteral("Shoot"), QStringLiteral("A001.mp4"))) << printed(run);
    QTest::qWait(6000);
    EXPECT_TRUE(said(missed)) << "the message went while the clip was still not read";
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
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const std::optional<test::AccessibleNode> now = activity();
            return now && now->description != missed;
        },
        15000))
        << "the message stayed after the clip was read";
    for (const test::AccessibleNode& node : accessibility.showing())
        EXPECT_NE(node.name, missed) << "still shown by " << node.role.toStdString();
    screenshot(QStringLiteral("clip-read-again"));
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
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const test::AccessibleNode& node : accessibility.showing())
                if (node.role == QStringLiteral("slider") && node.name == QStringLiteral("Rating") && inInspector(window, node))
                    stars = node;
            return stars.has_value();
        },
        10000))
        << "no stars for the selection";
    test::AccessibleNode third = *stars;
    third.extents = QRect(stars->extents.x() + stars->extents.width() * 5 / 10 - 1, stars->extents.y(), 2, stars->extents.height());

    // Another program is at one clip's sidecar, and stays there.
    auto heldElsewhere = std::make_unique<SidecarTurn>(database.folder, held.id);
    click(third);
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
