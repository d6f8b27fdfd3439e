// The real program on a real X server, driven from outside the process.

#include "app/EndToEndSupport.h"
#include "catalogue/RecordMappings.h"
#include "platform/db/DatabasePool.h"
#include "support-ui/CatalogueBuilder.h"
#include "support/MediaFixtures.h"
#include "support/ScratchEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace vt {
namespace {

using EndToEnd = test::EndToEndFixture;

// The clip's rating as the catalogue holds it.
std::optional<qint64> catalogueRating(AppDatabase& database, const Asset& clip)
{
    return database.pool->readSync([&](db::Connection& c) -> std::optional<qint64> {
        const auto review = db::fetchOne<AssetReview>(c, QStringLiteral("WHERE asset_id = ?"), db::args(clip.id));
        return review ? review->rating : std::nullopt;
    });
}

QString clipPath(const Library& library, const Asset& clip) { return library.rootPathHint + QLatin1Char('/') + clip.relativePath; }

TEST_F(EndToEnd, CtrlNFromOutsideReachesTheNewLibraryCommandAndTheWindowClosesCleanly)
{
    QTemporaryDir data, config;
    Run run;
    ASSERT_NO_FATAL_FAILURE(start(run, {data.path(), config.path(), QStringLiteral("com.vellumtrove.Vellumtrove.app.debug=true")}));
    const QString& window = run.window;
    EXPECT_TRUE(QFileInfo::exists(data.path() + QStringLiteral("/Vellumtrove/library.sqlite"))) << "not the temporary catalogue";

    // No window manager runs here: give the window the keyboard directly, then type.
    ASSERT_EQ(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).exitCode, 0);
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")}).exitCode, 0);
    const QString sheet = findWindow(QStringLiteral("New Library"));
    EXPECT_FALSE(sheet.isEmpty()) << "no new-library sheet after Ctrl+N";

    // Dismiss the sheet, then quit from the main window's keyboard as a user would.
    // Ctrl+Q typed while the sheet is still up would go to the sheet.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitForWindowToClose(QStringLiteral("New Library"))) << "the sheet stayed after Escape";
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(run));
    const QString& log = run.log;
    EXPECT_TRUE(log.contains(QStringLiteral("Command posted: com.vellumtrove.requestNewLibrary"))) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Command posted: com.vellumtrove.requestNewLibrary")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Database ready"))) << log.toStdString();
}

TEST_F(EndToEnd, AtTwiceTheScaleTheMainWindowOpensWithinItsScreen)
{
    // The server's screen is 1600 × 1000 pixels: at twice the scale the default
    // 1440 × 900 would take 2880 × 1800 and be cut off.
    QTemporaryDir data, config;
    test::markTourSeen(config.path());
    Run run;
    Launch launch;
    launch.dataHome = data.path();
    launch.configHome = config.path();
    launch.environment = {QStringLiteral("QT_SCALE_FACTOR=2")};
    ASSERT_NO_FATAL_FAILURE(start(run, launch));
    const QRect screen(0, 0, 1600, 1000);
    QRect window;
    ASSERT_TRUE(test::waitUntil([&] { return !(window = windowGeometry(run.window)).isEmpty(); }, 10000));
    EXPECT_TRUE(screen.contains(window)) << window.x() << "," << window.y() << " " << window.width() << " × " << window.height();
    screenshot(QStringLiteral("twice-the-scale"));
    ASSERT_NO_FATAL_FAILURE(quit(run));
}

// A 1280 × 720 screen under a window manager, which frames the window only once it has
// shown: the frame must fit the screen too, at every scale factor.
class EndToEndSmallScreen : public test::EndToEndFixture, public ::testing::WithParamInterface<int> {
protected:
    EndToEndSmallScreen() { screenSize = QSize(1280, 720); }
};

TEST_P(EndToEndSmallScreen, TheMainWindowWithItsFrameFitsTheScreen)
{
    test::WindowManager manager;
    ASSERT_TRUE(manager.start(display.name())) << "openbox did not start (scripts/setup.sh installs it)";
    QTemporaryDir data, config;
    test::markTourSeen(config.path());
    Run run;
    Launch launch;
    launch.dataHome = data.path();
    launch.configHome = config.path();
    launch.environment = {QStringLiteral("QT_SCALE_FACTOR=%1").arg(GetParam())};
    ASSERT_NO_FATAL_FAILURE(start(run, launch));
    const QRect screen(QPoint(0, 0), screenSize);
    // The frame comes as the window manager maps the window, and the window fits it after.
    std::optional<QRect> frame;
    EXPECT_TRUE(test::waitUntil([&] { return (frame = manager.frameGeometry(run.window)) && screen.contains(*frame); }, 10000));
    ASSERT_TRUE(frame.has_value()) << "openbox never framed the window";
    // And it stays there.
    QThread::msleep(300);
    frame = manager.frameGeometry(run.window);
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(screen.contains(*frame)) << frame->x() << "," << frame->y() << " " << frame->width() << " × " << frame->height();
    // Not shrunk past need: it takes the screen's height whole.
    EXPECT_GE(frame->height(), screen.height() - 2);
    screenshot(QStringLiteral("small-screen"));
    ASSERT_NO_FATAL_FAILURE(quit(run));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, EndToEndSmallScreen, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return QStringLiteral("Scale%1").arg(info.param).toStdString(); });

// The help window on a 1600 × 1000 screen under a window manager: with its frame it lies
// whole on the screen, and Ctrl+Q typed in it quits the program as it does in the main window.
TEST_F(EndToEnd, TheHelpWindowWithItsFrameFitsTheScreenAndCtrlQInItQuits)
{
    ASSERT_EQ(screenSize, QSize(1600, 1000));
    test::WindowManager manager;
    ASSERT_TRUE(manager.start(display.name())) << "openbox did not start (scripts/setup.sh installs it)";
    QTemporaryDir data, config;
    test::markTourSeen(config.path());
    Run run;
    ASSERT_NO_FATAL_FAILURE(start(run, {.dataHome = data.path(), .configHome = config.path()}));
    keys(run.window, {QStringLiteral("ctrl+question")});
    const QString help = findWindow(QStringLiteral("Vellumtrove Help"));
    ASSERT_FALSE(help.isEmpty()) << "no help window after Ctrl+?\n"
                                 << printed(run);
    const QRect screen(QPoint(0, 0), screenSize);
    // Framed as it is mapped, then fitted again to the frame.
    std::optional<QRect> frame;
    EXPECT_TRUE(test::waitUntil([&] { return (frame = manager.frameGeometry(help)) && screen.contains(*frame); }, 10000));
    ASSERT_TRUE(frame.has_value()) << "openbox never framed the help window";
    QThread::msleep(300);
    frame = manager.frameGeometry(help);
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(screen.contains(*frame)) << frame->x() << "," << frame->y() << " " << frame->width() << " × " << frame->height();
    screenshot(QStringLiteral("help-window"));

    keys(help, {QStringLiteral("ctrl+q")});
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(run, 10000));
}

// A clip with ten tags: the inspector shows every chip, in rows above the tag field and
// within the window, at every scale. The chips' places are those a screen reader reads.
class EndToEndManyTags : public test::EndToEndFixture, public ::testing::WithParamInterface<int> {};

TEST_P(EndToEndManyTags, TheInspectorShowsEveryChipAboveTheTagField)
{
    const int scale = GetParam();
    const QStringList names{QStringLiteral("Beach"), QStringLiteral("Sunset"), QStringLiteral("Golden hour"),
                            QStringLiteral("Drone"), QStringLiteral("Harbour wall"), QStringLiteral("Fishing boats"),
                            QStringLiteral("Dog"), QStringLiteral("Crowd"), QStringLiteral("Interview"),
                            QStringLiteral("Slow motion")};
    test::ScratchDataHome home;
    QTemporaryDir folders, config;
    {
        test::CatalogueBuilder catalogue(AppDatabase{home.makeCatalogueFolder()}, folders.path());
        const Library shoot = catalogue.addLibrary(QStringLiteral("Shoot"));
        const Asset clip = catalogue.addClip(shoot, QStringLiteral("harbour.mov"));
        for (const QString& name : names)
            catalogue.tagClips(catalogue.addTag(name), {clip});
        // No start-up scan: the file is a stand-in.
        catalogue.turnOffAutoSync();
    }
    test::markTourSeen(config.path());

    Run run;
    Launch launch{.dataHome = home.path(), .configHome = config.path(), .accessible = true};
    launch.environment = {QStringLiteral("QT_SCALE_FACTOR=%1").arg(scale)};
    ASSERT_NO_FATAL_FAILURE(start(run, launch));
    const QString& window = run.window;
    // The accessibility bridge gives places in device-independent pixels: on the screen
    // they are `scale` times as far and as large.
    const auto onScreen = [&](test::AccessibleNode node) {
        node.extents = QRect(node.extents.topLeft() * scale, node.extents.size() * scale);
        return node;
    };
    const auto tile = findAccessible(QStringLiteral("list item"), QRegularExpression(QStringLiteral("harbour\\.mov")), 30000);
    ASSERT_TRUE(tile) << "no tile for the clip";
    click(onScreen(*tile));
    auto field = findAccessible(QStringLiteral("text"), QRegularExpression(QStringLiteral("Add tag")));

    // The inspector is the window's right-hand 320 points; the sidebar lists the tags too.
    const QRect shown = windowGeometry(window);
    const QRect inspector(shown.right() + 1 - 320 * scale, shown.top(), 320 * scale, shown.height());
    const auto chips = [&] {
        QMap<QString, QRect> found;
        for (const test::AccessibleNode& node : accessibility.showing())
            if (const QRect place = onScreen(node).extents; names.contains(node.name) && inspector.contains(place.center()))
                found.insert(node.name, place);
        return found;
    };
    QMap<QString, QRect> places;
    EXPECT_TRUE(test::waitUntil([&] { return (places = chips()).size() == names.size(); }, 10000))
        << "chips in the inspector: " << QStringList(places.keys()).join(QStringLiteral(", ")).toStdString();
    screenshot(QStringLiteral("ten-chips"));
    ASSERT_TRUE(field) << "the inspector has no tag entry";
    field = onScreen(*field);
    ASSERT_TRUE(inspector.contains(field->extents)) << "the tag field is not in the inspector";

    QList<QRect> placed;
    for (auto it = places.cbegin(); it != places.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QRect& chip = it.value();
        EXPECT_TRUE(inspector.contains(chip)) << "not whole in the inspector";
        EXPECT_LE(chip.bottom(), field->extents.top()) << "not above the tag field";
        for (const QRect& other : std::as_const(placed))
            EXPECT_FALSE(chip.intersects(other)) << "overlaps another chip";
        placed.append(chip);
    }
    ASSERT_NO_FATAL_FAILURE(quit(run));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, EndToEndManyTags, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return QStringLiteral("Scale%1").arg(info.param).toStdString(); });

TEST_F(EndToEnd, WithoutASessionBusTheProgramStartsNoneAndOpensItsWindow)
{
    // libdbus would fork the program to run dbus-launch for a bus of its own, and a child
    // forked beside busy threads can hang before it runs anything, with the window
    // waiting on it. This dbus-launch only notes that it ran.
    QTemporaryDir data, config, tools, runtime;
    test::markTourSeen(config.path());
    const QString ran = tools.filePath(QStringLiteral("dbus-launch-ran"));
    QFile launcher(tools.filePath(QStringLiteral("dbus-launch")));
    ASSERT_TRUE(launcher.open(QIODevice::WriteOnly));
    launcher.write(QStringLiteral("#!/bin/sh\ntouch '%1'\nexit 1\n").arg(ran).toUtf8());
    launcher.close();
    launcher.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    Run run;
    Launch launch;
    launch.dataHome = data.path();
    launch.configHome = config.path();
    launch.environment = {QStringLiteral("-DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("XDG_RUNTIME_DIR=") + runtime.path(),
                          QStringLiteral("PATH=") + tools.path() + QLatin1Char(':') + qEnvironmentVariable("PATH")};
    ASSERT_NO_FATAL_FAILURE(start(run, launch));
    EXPECT_FALSE(QFileInfo::exists(ran)) << "the program ran dbus-launch";
    ASSERT_NO_FATAL_FAILURE(quit(run));
    EXPECT_FALSE(QFileInfo::exists(ran)) << "the program ran dbus-launch";
}

TEST_F(EndToEnd, ReviewModeStepsWithArrowsAndRatesWithAltDigitsTypedFromOutside)
{
    test::ScratchDataHome home;
    QTemporaryDir folders, config;
    Library shoot;
    QList<Asset> clips;
    {
        test::CatalogueBuilder catalogue(AppDatabase{home.makeCatalogueFolder()}, folders.path());
        shoot = catalogue.addLibrary(QStringLiteral("Shoot"));
        for (int i = 0; i < 3; ++i) {
            test::CatalogueBuilder::Clip clip;
            clip.relativePath = QStringLiteral("clip-%1.mov").arg(i);
            clip.addedSeconds = i;
            clips.append(catalogue.addClip(shoot, clip));
        }
        // No start-up scan: the test is about the keys, not about the files.
        catalogue.turnOffAutoSync();
    }
    test::markTourSeen(config.path());
    // The grid lists the newest clip first, and review opens on it.
    const Asset& newest = clips[2];
    const Asset& middle = clips[1];
    const Asset& oldest = clips[0];

    Run run;
    ASSERT_NO_FATAL_FAILURE(start(run, {home.path(), config.path(), QStringLiteral("com.vellumtrove.Vellumtrove.app.debug=true")}));
    const QString& window = run.window;
    AppDatabase database{home.makeCatalogueFolder()};
    auto rating = [&](const Asset& clip) { return catalogueRating(database, clip); };
    auto sidecarRating = [&](const Asset& clip) { return test::sidecarRating(clipPath(shoot, clip)); };

    // Ctrl+R opens review once the grid has its list and the keys go live a moment later:
    // until the first rating arrives, ask again (a second Ctrl+R keeps the open review).
    bool live = false;
    for (int attempt = 0; attempt < 10 && !live; ++attempt) {
        keys(window, {QStringLiteral("ctrl+r")}, 500);
        keys(window, {QStringLiteral("alt+3")});
        live = QTest::qWaitFor([&] { return rating(newest) == 3; }, 2000);
    }
    ASSERT_TRUE(live) << "review mode never rated its first clip: " << printed(run);
    keys(window, {QStringLiteral("Right"), QStringLiteral("alt+5"), QStringLiteral("Right"), QStringLiteral("Right"),
                  QStringLiteral("alt+1"), QStringLiteral("Left"), QStringLiteral("Left"), QStringLiteral("alt+4")});

    // The newest was rated 3, then 4 on the way back; Right on the last clip did not wrap.
    const bool stored = QTest::qWaitFor(
        [&] {
            return rating(newest) == 4 && rating(middle) == 5 && rating(oldest) == 1 && sidecarRating(newest) == 4
                   && sidecarRating(middle) == 5 && sidecarRating(oldest) == 1;
        },
        20000);
    EXPECT_TRUE(stored) << "catalogue " << rating(newest).value_or(0) << rating(middle).value_or(0) << rating(oldest).value_or(0)
                        << ", sidecars " << sidecarRating(newest).value_or(0) << sidecarRating(middle).value_or(0)
                        << sidecarRating(oldest).value_or(0);

    // Escape leaves review mode; Ctrl+Q then reaches the window's menu and ends the program.
    keys(window, {QStringLiteral("Escape")});
    ASSERT_NO_FATAL_FAILURE(quit(run));
    EXPECT_TRUE(run.log.contains(QStringLiteral("Command posted: com.vellumtrove.startReview"))) << run.log.toStdString();
}

TEST_F(EndToEnd, ANewLibraryFromTheRealFolderDialogIsScannedAndItsEndShownInTheActivityPopover)
{
    if (!test::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed: the test makes real clips with it";
    const UserFolders user;
    ASSERT_NO_FATAL_FAILURE(test::makeClips(user.shoot, {QStringLiteral("A001.mp4"), QStringLiteral("A002.mp4"), QStringLiteral("Day 1/B001.mov")},
                                            test::testPicture() + test::h264()));

    Run run;
    ASSERT_NO_FATAL_FAILURE(start(run, user.launch()));
    const QString& window = run.window;
    createLibrary(window, QStringLiteral("Trip"), user.shoot);

    // Open the activity popover while the scan runs: the control is found by its accessible name.
    const QString popover = openActivityPopover();
    if (popover.isEmpty())
        screenshot(QStringLiteral("no-popover"));
    ASSERT_FALSE(popover.isEmpty()) << "no activity popover";

    const test::VtdevResult listed = test::runVtdev({QStringLiteral("libraries")});
    const QList<QJsonObject> libraries = test::jsonLines(listed.out);
    ASSERT_EQ(libraries.size(), 1) << listed.err.toStdString();
    EXPECT_EQ(libraries[0].value(QStringLiteral("name")).toString(), QStringLiteral("Trip"));
    EXPECT_EQ(libraries[0].value(QStringLiteral("rootPathHint")).toString(), user.shoot);

    // The scan ends: the clips are catalogued and the library stamped while the popover stays open on its row.
    ASSERT_TRUE(waitForFirstScan()) << printed(run);
    EXPECT_TRUE(windowShown(QStringLiteral("Background Activity"))) << "the popover closed before the finished scan could be seen";
    screenshot(QStringLiteral("activity"));
    const QString libraryID = libraries[0].value(QStringLiteral("id")).toString();
    EXPECT_EQ(test::jsonLines(test::runVtdev({QStringLiteral("clips"), libraryID}).out).size(), 3);
}

// The library's folder moved away while a clip of it is selected, with no
// mount event: the inspector and review mode stop taking edits within
// seconds, and take them again once the folder is back, where the rating
// given just before the move is in the clip's sidecar.
TEST_F(EndToEnd, ALibraryWhoseFolderIsMovedAwayIsBlockedAtOnceAndFreedWhenItReturns)
{
    test::ScratchDataHome home;
    QTemporaryDir folders, config;
    // No scans: the files are stand-ins, and the test is about the folder going away.
    const test::LibraryWithClip shoot =
        test::makeUnscannedLibrary(home.makeCatalogueFolder(), folders.path(), QStringLiteral("Shoot"), QStringLiteral("d.mov"));
    const Asset& clip = shoot.clip;
    test::markTourSeen(config.path());
    const QString root = shoot.library.rootPathHint;
    const QString away = root + QStringLiteral(" (moved)");
    auto putBack = qScopeGuard([&] {
        if (QFileInfo::exists(away))
            QDir().rename(away, root);
    });

    Run run;
    ASSERT_NO_FATAL_FAILURE(start(run, {.dataHome = home.path(), .configHome = config.path(), .accessible = true}));
    const QString& window = run.window;
    AppDatabase database{home.makeCatalogueFolder()};
    auto rating = [&] { return catalogueRating(database, clip); };
    auto sidecarRating = [&] { return test::sidecarRating(root + QStringLiteral("/d.mov")); };
    const QRegularExpression notice(QStringLiteral("This library isn.t connected\\..*"));
    auto shows = [&](const QString& role, const QString& name) {
        for (const test::AccessibleNode& node : accessibility.showing())
            if (node.role == role && node.name == name)
                return true;
        return false;
    };

    // The clip selected; a rating given in review mode, then review left.
    const auto tile = findAccessible(QStringLiteral("list item"), QRegularExpression(QStringLiteral("d\\.mov")));
    ASSERT_TRUE(tile) << "no tile for the clip";
    click(*tile);
    ASSERT_TRUE(findAccessible(QStringLiteral("text"), QRegularExpression(QStringLiteral("Add tag")))) << "the inspector has no tag entry";
    bool rated = false;
    for (int attempt = 0; attempt < 10 && !rated; ++attempt) {
        keys(window, {QStringLiteral("ctrl+r")}, 500);
        keys(window, {QStringLiteral("alt+2")});
        rated = test::waitUntil([&] { return rating() == 2; }, 2000);
    }
    ASSERT_TRUE(rated) << "review mode never rated the clip";
    keys(window, {QStringLiteral("Escape")});
    ASSERT_TRUE(test::waitUntil([&] { return !shows(QStringLiteral("push button"), QStringLiteral("Done")); }, 10000));

    // The folder goes, without a mount event.
    ASSERT_TRUE(QDir().rename(root, away));
    EXPECT_TRUE(findAccessible(QStringLiteral("label"), notice, 10000)) << "no notice within 10 s of the folder going";
    EXPECT_TRUE(test::waitUntil([&] { return !shows(QStringLiteral("text"), QStringLiteral("Add tag")); }, 10000))
        << "the tag entry still takes tags";
    screenshot(QStringLiteral("folder-moved-away"));
    // The stars take no click.
    const auto stars = inspectorStars(window);
    ASSERT_TRUE(stars) << "no stars in the inspector";
    clickStar(*stars, 5);
    // Review mode shows the notice and refuses Alt+3. Leaving it is the
    // sign that the key before was handled.
    keys(window, {QStringLiteral("ctrl+r")}, 500);
    ASSERT_TRUE(findAccessible(QStringLiteral("push button"), QRegularExpression(QStringLiteral("^Done$")), 10000)) << "review mode did not open";
    screenshot(QStringLiteral("review-blocked"));
    keys(window, {QStringLiteral("alt+3"), QStringLiteral("Escape")});
    ASSERT_TRUE(test::waitUntil([&] { return !shows(QStringLiteral("push button"), QStringLiteral("Done")); }, 10000));
    EXPECT_EQ(rating(), 2) << "an edit reached a library whose folder is gone";

    // The folder comes back: edits work again, and the sidecar holds the rating.
    ASSERT_TRUE(QDir().rename(away, root));
    EXPECT_TRUE(findAccessible(QStringLiteral("text"), QRegularExpression(QStringLiteral("Add tag")), 10000))
        << "the tag entry did not come back within 10 s";
    EXPECT_TRUE(test::waitUntil([&] { return !findAccessible(QStringLiteral("label"), notice, 0); }, 10000)) << "the notice stayed";
    EXPECT_TRUE(test::waitUntil([&] { return sidecarRating() == 2; }, 10000)) << "the rating is not in the clip's sidecar";
    screenshot(QStringLiteral("folder-back"));
    const auto freed = inspectorStars(window);
    ASSERT_TRUE(freed);
    clickStar(*freed, 5);
    EXPECT_TRUE(test::waitUntil([&] { return rating() == 5 && sidecarRating() == 5; }, 10000)) << "the stars took no click after the folder came back";

    ASSERT_NO_FATAL_FAILURE(quit(run));
}

TEST_F(EndToEnd, AFirstScanShowsTheProbeResultsOnTheTilesAndInTheInspectorWithoutNavigating)
{
    if (!test::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed: the test makes real clips with it";
    const UserFolders user;
    // Three seconds at 1280 × 720: the badge reads 0:03.
    ASSERT_NO_FATAL_FAILURE(test::makeClips(user.shoot, {QStringLiteral("A001.mp4"), QStringLiteral("A002.mp4")},
                                            test::testPicture(1280, 720, QStringLiteral("25"), 3.0) + test::h264()));

    // The scan ends; from here on nothing is navigated: no other selection, no restart.
    Run run;
    ASSERT_NO_FATAL_FAILURE(startWithScannedLibrary(run, user.launch(), QStringLiteral("Trip"), user.shoot));

    // Each tile shows the duration badge the probe wrote after the first read of the list.
    const auto badge = [&](const QString& name) {
        const auto tile = findAccessible(QStringLiteral("list item"), QRegularExpression(QRegularExpression::escape(name)), 0);
        return tile ? tile->description : QString();
    };
    const bool badges = test::waitUntil([&] { return badge(QStringLiteral("A001.mp4")) == QStringLiteral("0:03")
                                                     && badge(QStringLiteral("A002.mp4")) == QStringLiteral("0:03"); },
                                        30000, 250);
    screenshot(QStringLiteral("tiles"));
    ASSERT_TRUE(badges) << "tiles read \"" << badge(QStringLiteral("A001.mp4")).toStdString() << "\" and \""
                        << badge(QStringLiteral("A002.mp4")).toStdString() << "\"";

    // The inspector of a selected clip shows its duration, resolution and codec.
    const auto tile = findAccessible(QStringLiteral("list item"), QRegularExpression(QStringLiteral("A001\\.mp4")));
    ASSERT_TRUE(tile);
    click(*tile);
    for (const char* fact : {"Duration", "Resolution", "Codec"})
        EXPECT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QString::fromLatin1(fact)))) << "no " << fact;
    EXPECT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QStringLiteral("1280 \u00d7 720"))));
    screenshot(QStringLiteral("inspector"));
}

// One run, nothing navigated and no restart: what the user changes in one view, and what
// happens to the library's folder, shows in every view of the same clip.
TEST_F(EndToEnd, EveryViewFollowsTheCatalogueThroughARatingAFolderMovedAwayAndBackAndATagMerge)
{
    if (!test::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed: the test makes real clips with it";
    const UserFolders user;
    ASSERT_NO_FATAL_FAILURE(test::makeClips(user.shoot, {QStringLiteral("A001.mp4"), QStringLiteral("A002.mp4")},
                                            test::testPicture(320, 180, QStringLiteral("25"), 3.0) + test::h264()));
    const QString away = user.shoot + QStringLiteral(" (moved)");
    auto putBack = qScopeGuard([&] {
        if (QFileInfo::exists(away))
            QDir().rename(away, user.shoot);
    });

    Launch launch = user.launch();
    launch.loggingRules = QStringLiteral("com.vellumtrove.Vellumtrove.watcher.info=true\ncom.vellumtrove.Vellumtrove.scanner.info=true");
    Run run;
    ASSERT_NO_FATAL_FAILURE(startWithScannedLibrary(run, launch, QStringLiteral("Trip"), user.shoot));
    const QString& window = run.window;

    // Two look-alike tags, "seabirds" the more used: the tag sheet offers to fold "seabird" into it.
    const QString libraryID = test::jsonLines(test::runVtdev({QStringLiteral("libraries")}).out).value(0).value(QStringLiteral("id")).toString();
    QMap<QString, QString> clipIDs;
    for (const QJsonObject& item : test::jsonLines(test::runVtdev({QStringLiteral("clips"), libraryID}).out)) {
        const QJsonObject asset = item.value(QStringLiteral("asset")).toObject();
        clipIDs.insert(asset.value(QStringLiteral("filename")).toString(), asset.value(QStringLiteral("id")).toString());
    }
    ASSERT_EQ(clipIDs.size(), 2);
    const QString first = clipIDs.value(QStringLiteral("A001.mp4"));
    const QString second = clipIDs.value(QStringLiteral("A002.mp4"));
    ASSERT_EQ(test::runVtdev({QStringLiteral("tags"), QStringLiteral("apply"), first, second, QStringLiteral("--"), QStringLiteral("seabirds")}).exitCode, 0);
    ASSERT_EQ(test::runVtdev({QStringLiteral("tags"), QStringLiteral("apply"), first, QStringLiteral("--"), QStringLiteral("seabird")}).exitCode, 0);

    const auto tileDescription = [&](const QString& name) {
        const auto tile = findAccessible(QStringLiteral("list item"), QRegularExpression(QRegularExpression::escape(name)), 0);
        return tile ? tile->description : QString();
    };
    const auto chips = [&] {
        QStringList names;
        for (const test::AccessibleNode& node : accessibility.showing())
            if ((node.name == QStringLiteral("seabird") || node.name == QStringLiteral("seabirds")) && inInspector(window, node) && !names.contains(node.name))
                names.append(node.name);
        names.sort();
        return names;
    };
    const auto shows = [&](const QString& role, const QString& name) {
        for (const test::AccessibleNode& node : accessibility.showing())
            if (node.role == role && node.name == name)
                return true;
        return false;
    };

    const auto tile = findAccessible(QStringLiteral("list item"), QRegularExpression(QStringLiteral("A001\\.mp4")), 30000);
    ASSERT_TRUE(tile);
    click(*tile);
    const auto tagEntry = findAccessible(QStringLiteral("text"), QRegularExpression(QStringLiteral("Add tag")));
    ASSERT_TRUE(tagEntry) << "the inspector has no tag entry";
    EXPECT_TRUE(test::waitUntil([&] { return chips() == QStringList{QStringLiteral("seabird"), QStringLiteral("seabirds")}; }, 10000))
        << "chips: " << chips().join(QStringLiteral(", ")).toStdString();

    // 1. The fourth star, then the tag field: the stars keep four, and review mode shows four.
    const auto stars = inspectorStars(window);
    ASSERT_TRUE(stars) << "no stars in the inspector";
    clickStar(*stars, 4);
    EXPECT_TRUE(test::waitUntil([&] { const auto now = inspectorStars(window); return now && now->value == 4; }, 10000))
        << "the stars do not read 4 after the click";
    click(*tagEntry);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const QList<QJsonObject> now = test::jsonLines(test::runVtdev({QStringLiteral("clips"), libraryID}).out);
            for (const QJsonObject& item : now)
                if (item.value(QStringLiteral("asset")).toObject().value(QStringLiteral("id")).toString() == first)
                    return item.value(QStringLiteral("review")).toObject().value(QStringLiteral("rating")).toInt() == 4;
            return false;
        },
        10000))
        << "the rating did not reach the catalogue";
    const auto afterTagField = inspectorStars(window);
    ASSERT_TRUE(afterTagField);
    EXPECT_EQ(afterTagField->value, 4) << "the stars lost the rating once the tag field took the keyboard";
    screenshot(QStringLiteral("rated-four"));

    keys(window, {QStringLiteral("Escape"), QStringLiteral("ctrl+r")}, 500);
    ASSERT_TRUE(findAccessible(QStringLiteral("push button"), QRegularExpression(QStringLiteral("^Done$")), 10000)) << "review mode did not open";
    const auto reviewRating = [&]() -> std::optional<double> {
        for (const test::AccessibleNode& node : accessibility.showing())
            if (node.name == QStringLiteral("Rating") && node.value)
                return node.value;
        return std::nullopt;
    };
    EXPECT_TRUE(test::waitUntil([&] { return reviewRating() == 4.0; }, 10000))
        << "review mode shows " << reviewRating().value_or(-1) << " stars";
    screenshot(QStringLiteral("review-four"));
    keys(window, {QStringLiteral("Escape")});
    ASSERT_TRUE(test::waitUntil([&] { return !shows(QStringLiteral("push button"), QStringLiteral("Done")); }, 10000));

    // 2. The folder goes: the tiles say so and the inspector shows its notice; it comes back: both are online.
    // The budget is for a loaded machine, where each look through the accessibility
    // tree takes seconds of its own: one CI run went past 10 s.
    constexpr int followMs = 30000;
    const QRegularExpression notice(QStringLiteral("This library isn.t connected\\..*"));
    const auto tilesOffline = [&] {
        return tileDescription(QStringLiteral("A001.mp4")).contains(QStringLiteral("connected"))
               && tileDescription(QStringLiteral("A002.mp4")).contains(QStringLiteral("connected"));
    };
    ASSERT_TRUE(QDir().rename(user.shoot, away));
    EXPECT_TRUE(test::waitUntil(tilesOffline, followMs, 250))
        << "tiles read \"" << tileDescription(QStringLiteral("A001.mp4")).toStdString() << "\" and \""
        << tileDescription(QStringLiteral("A002.mp4")).toStdString() << "\" " << followMs / 1000 << " s after the folder went";
    EXPECT_TRUE(findAccessible(QStringLiteral("label"), notice, followMs)) << "no notice in the inspector within " << followMs / 1000
                                                                           << " s of the folder going";
    screenshot(QStringLiteral("folder-away"));

    ASSERT_TRUE(QDir().rename(away, user.shoot));
    const auto tilesOnline = [&] {
        return tileDescription(QStringLiteral("A001.mp4")) == QStringLiteral("0:03") && tileDescription(QStringLiteral("A002.mp4")) == QStringLiteral("0:03");
    };
    EXPECT_TRUE(test::waitUntil(tilesOnline, followMs, 250))
        << "tiles read \"" << tileDescription(QStringLiteral("A001.mp4")).toStdString() << "\" and \""
        << tileDescription(QStringLiteral("A002.mp4")).toStdString() << "\" " << followMs / 1000 << " s after the folder came back\n"
        << printed(run);
    EXPECT_TRUE(test::waitUntil([&] { return !findAccessible(QStringLiteral("label"), notice, 0); }, followMs)) << "the notice stayed";
    EXPECT_TRUE(findAccessible(QStringLiteral("text"), QRegularExpression(QStringLiteral("Add tag")), 10000)) << "the tag entry did not come back";
    screenshot(QStringLiteral("folder-back"));

    // 3. Manage Tags (Ctrl+Shift+T) merges "seabird" into "seabirds": the inspector's chips follow.
    keys(window, {QStringLiteral("ctrl+shift+t")});
    const QString sheet = findWindow(QStringLiteral("Manage Tags"));
    ASSERT_FALSE(sheet.isEmpty()) << "no tag management sheet after Ctrl+Shift+T";
    std::optional<test::AccessibleNode> pairList;
    test::waitUntil(
        [&] {
            for (const test::AccessibleNode& node : accessibility.showing())
                if (node.name == QStringLiteral("Possible duplicates") && node.extents.height() > 0 && node.extents.height() < 100)
                    pairList = node;
            return pairList.has_value();
        },
        20000);
    ASSERT_TRUE(pairList) << "the sheet offers no pair to merge:\n"
                          << test::describeTree(accessibility.showing()).toStdString();
    screenshot(QStringLiteral("manage-tags"));
    // The one row's "Merge" button stands at its right end.
    test::AccessibleNode merge = *pairList;
    merge.extents = QRect(pairList->extents.right() - 35, pairList->extents.center().y() - 1, 2, 2);
    click(merge);
    // The merged pair leaves the list once the merge is done.
    EXPECT_TRUE(test::waitUntil([&] { return !shows(pairList->role, QStringLiteral("Possible duplicates")); }, 20000))
        << "the pair is still offered";
    keys(sheet, {QStringLiteral("Escape")});
    ASSERT_TRUE(waitForWindowToClose(QStringLiteral("Manage Tags")));
    // The sheet listed the tags too: the chips are read once it has gone.
    EXPECT_TRUE(test::waitUntil([&] { return chips() == QStringList{QStringLiteral("seabirds")}; }, 10000))
        << "chips after the merge: " << chips().join(QStringLiteral(", ")).toStdString();
    screenshot(QStringLiteral("merged"));

    ASSERT_NO_FATAL_FAILURE(quit(run));
}

TEST_F(EndToEnd, SpacePlaysTheSelectedClipAndAnEmptyFileSaysItCannotBeRead)
{
    if (!test::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    test::ScratchDataHome home;
    QTemporaryDir folders, config;
    {
        // The start-up scan finds both files and reads them.
        AppDatabase database{home.makeCatalogueFolder()};
        test::CatalogueBuilder catalogue(database, folders.path());
        catalogue.addLibrary(QStringLiteral("Shoot"));
    }
    const QString shoot = folders.filePath(QStringLiteral("Shoot"));
    ASSERT_FALSE(test::makeClip(shoot, QStringLiteral("harbour.mp4"),
                                test::testPicture(320, 180, QStringLiteral("25"), 10.0) + test::h264())
                     .isEmpty());
    QFile empty(shoot + QStringLiteral("/empty.mov"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    test::markTourSeen(config.path());
    const auto literally = [](const QString& text) { return QRegularExpression(QRegularExpression::escape(text)); };

    Run run;
    const Launch launch{.dataHome = home.path(), .configHome = config.path(), .accessible = true};
    const PlaybackUnderSanitizers playback;
    ASSERT_NO_FATAL_FAILURE(start(run, launch));
    const QString& window = run.window;
    // Both files catalogued and read (the empty one as unreadable).
    AppDatabase database{home.makeCatalogueFolder()};
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return database.pool->readSync([](db::Connection& c) { return db::fetchCount<AssetMedia>(c); }) == 2;
        },
        60000))
        << printed(run);

    // Select the clip in the library's own list, read now that the files have been read, and
    // press Space: it plays in the preview, its time runs and its picture moves.
    ASSERT_TRUE(selectClip(QStringLiteral("Shoot"), QStringLiteral("harbour.mp4")));
    ASSERT_TRUE(findAccessible(QStringLiteral("push button"), literally(QStringLiteral("Play"))));
    keys(window, {QStringLiteral("space")});
    const auto position = findAccessible(QStringLiteral("slider"), literally(QStringLiteral("Position")), 20000);
    ASSERT_TRUE(position) << "no player after Space: " << printed(run);
    // Read as often as the machine lets the tree be walked: the time runs past a second,
    // then further on.
    const auto early = findAccessible(QStringLiteral("label"), QRegularExpression(QStringLiteral("Elapsed time 0:0[1-4]")), 20000);
    ASSERT_TRUE(early) << "the time did not run";
    const QImage first = screenshot(QStringLiteral("playing"));
    const auto later = findAccessible(QStringLiteral("label"), QRegularExpression(QStringLiteral("Elapsed time 0:0[5-9]")), 20000);
    ASSERT_TRUE(later) << "the time did not advance";
    const QImage second = screenshot(QStringLiteral("played on"));
    // The picture above the controls.
    const QRect picture(position->extents.left(), position->extents.top() - 90, position->extents.width(), 70);
    ASSERT_FALSE(first.isNull());
    EXPECT_NE(first.copy(picture), second.copy(picture)) << "the preview's picture did not change";

    // The empty file: its tile and the inspector say it cannot be read, and nothing offers to play it.
    const auto emptyTile = findAccessible(QStringLiteral("list item"), literally(QStringLiteral("empty.mov")));
    ASSERT_TRUE(emptyTile);
    click(*emptyTile);
    // The pointer rests on the tile, as a user's would.
    EXPECT_TRUE(findAccessible(QStringLiteral("label"), literally(QStringLiteral("This file could not be read"))));
    EXPECT_TRUE(findAccessible(QStringLiteral("label"),
                               literally(QStringLiteral("This file could not be read. It may be empty, cut short or not a video."))));
    EXPECT_FALSE(findAccessible(QStringLiteral("push button"), QRegularExpression(QStringLiteral("Play")), 0));
    EXPECT_FALSE(findAccessible(QStringLiteral("slider"), literally(QStringLiteral("Position")), 0));
    // The tile's picture says it too (painted: read from the screen, light words on the dark picture).
    const QImage screen = screenshot(QStringLiteral("unreadable"));
    const QImage tilePicture = screen.copy(emptyTile->extents.adjusted(0, 0, 0, -emptyTile->extents.height() / 3));
    int lit = 0;
    for (int y = 0; y < tilePicture.height(); ++y)
        for (int x = 0; x < tilePicture.width(); ++x)
            lit += qGray(tilePicture.pixel(x, y)) > 80 && qGray(tilePicture.pixel(x, y)) < 200 ? 1 : 0;
    EXPECT_GT(lit, 20) << "no sign on the unreadable tile";

    ASSERT_NO_FATAL_FAILURE(quit(run));
}

TEST_F(EndToEnd, AMatroskaClipWithANameOutsideAsciiPlaysSeeksAndShowsItsLength)
{
    if (!test::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    test::ScratchDataHome home;
    QTemporaryDir folders, config;
    {
        AppDatabase database{home.makeCatalogueFolder()};
        test::CatalogueBuilder catalogue(database, folders.path());
        catalogue.addLibrary(QStringLiteral("Shoot"));
    }
    const QString shoot = folders.filePath(QStringLiteral("Shoot"));
    const QString name = QStringLiteral("Belém – take 2.mkv");
    ASSERT_FALSE(test::makeClip(shoot, name,
                                test::testPicture(320, 180, QStringLiteral("25"), 20.0) + test::testTone(48000, 20.0) + test::h264() + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")})
                     .isEmpty());
    test::markTourSeen(config.path());
    const auto literally = [](const QString& text) { return QRegularExpression(QRegularExpression::escape(text)); };
    // How much of a button's place is drawn nearly white: its symbol.
    const auto symbolPixels = [](const QImage& image) {
        int lit = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                lit += qGray(image.pixel(x, y)) > 200 ? 1 : 0;
        return lit;
    };

    // As users start it: the backend the program picks itself.
    const QByteArray backend = qgetenv("QT_MEDIA_BACKEND");
    const auto restore = qScopeGuard([&] {
        if (!backend.isEmpty())
            qputenv("QT_MEDIA_BACKEND", backend);
    });
    qunsetenv("QT_MEDIA_BACKEND");
    const PlaybackUnderSanitizers playback;
    Run run;
    ASSERT_NO_FATAL_FAILURE(start(run, {.dataHome = home.path(), .configHome = config.path(), .accessible = true}));
    const QString& window = run.window;
    AppDatabase database{home.makeCatalogueFolder()};
    ASSERT_TRUE(test::waitUntil(
        [&] { return database.pool->readSync([](db::Connection& c) { return db::fetchCount<AssetMedia>(c); }) == 1; }, 60000))
        << printed(run);

    ASSERT_TRUE(selectClip(QStringLiteral("Shoot"), name));
    ASSERT_TRUE(findAccessible(QStringLiteral("push button"), literally(QStringLiteral("Play"))));

    // Space plays it: the time runs and the total is the clip's length.
    keys(window, {QStringLiteral("space")});
    const auto position = findAccessible(QStringLiteral("slider"), literally(QStringLiteral("Position")), 20000);
    ASSERT_TRUE(position) << "no player after Space: " << printed(run);
    EXPECT_TRUE(findAccessible(QStringLiteral("label"), literally(QStringLiteral("Total time 0:20")), 20000))
        << "the total time is not the clip's length";
    ASSERT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QStringLiteral("Elapsed time 0:0[1-6]")), 20000))
        << "the time did not run: " << printed(run);
    const auto pauseButton = findAccessible(QStringLiteral("push button"), literally(QStringLiteral("Pause")), 10000);
    ASSERT_TRUE(pauseButton) << "no pause button while playing";
    const QImage playing = screenshot(QStringLiteral("playing")).copy(pauseButton->extents);

    // Space again pauses it; the button draws the other symbol.
    keys(window, {QStringLiteral("space")});
    const auto playButton = findAccessible(QStringLiteral("push button"), literally(QStringLiteral("Play")), 10000);
    ASSERT_TRUE(playButton) << "no play button once paused";
    const auto pausedAt = findAccessible(QStringLiteral("label"), QRegularExpression(QStringLiteral("Elapsed time 0:0[0-8]")), 5000);
    ASSERT_TRUE(pausedAt);
    const QImage paused = screenshot(QStringLiteral("paused")).copy(playButton->extents);
    EXPECT_GT(symbolPixels(playing), 8) << "no symbol on the button while playing";
    EXPECT_GT(symbolPixels(paused), 8) << "no symbol on the button once paused";
    EXPECT_NE(playing, paused) << "the button draws the same while playing and paused";

    // A click at the slider's middle moves the time there.
    click(*position);
    EXPECT_TRUE(findAccessible(QStringLiteral("label"), QRegularExpression(QStringLiteral("Elapsed time 0:(09|10|11)")), 10000))
        << "the click did not seek to the middle (paused at " << pausedAt->name.toStdString() << ")";
    screenshot(QStringLiteral("sought"));

    ASSERT_NO_FATAL_FAILURE(quit(run));
}

// Quitting while the start-up scan ingests many clips, from the keyboard or
// by a termination signal: the work stops and the program ends within 5 s,
// with exit code 0. One program per case, each on a display of its own.
enum class QuitBy {
    ctrlQ,
    sigterm
};

class EndToEndQuitDuringScan : public test::EndToEndFixture, public ::testing::WithParamInterface<QuitBy> {};

TEST_P(EndToEndQuitDuringScan, EndsTheProgramWithinFiveSeconds)
{
    if (!test::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed: the test makes real clips with it";
    test::ScratchDataHome home;
    QTemporaryDir made, folders, config;
    test::markTourSeen(config.path());
    Library shoot;
    {
        AppDatabase database{home.makeCatalogueFolder()};
        shoot = test::CatalogueBuilder(database, folders.path()).addLibrary(QStringLiteral("Shoot")); // auto-sync: scanned at start
    }
    // Each clip a file of its own, so the ingest has seconds of work.
    const QString clip = test::makeClip(made.path(), QStringLiteral("clip.mp4"), test::testPicture() + test::h264());
    ASSERT_FALSE(clip.isEmpty());
    ASSERT_NO_FATAL_FAILURE(test::makeDistinctCopies(clip, shoot.rootPathHint, 0, 299));

    Run run;
    ASSERT_NO_FATAL_FAILURE(start(run, {home.path(), config.path()}));
    const QString libraryID = shoot.id.toString(QUuid::WithoutBraces);
    // The scanner has written the clips: the ingest is under way.
    ASSERT_TRUE(test::waitUntil([&] { return test::jsonLines(test::runVtdev({QStringLiteral("clips"), libraryID}).out).size() == 300; }, 30000,
                                100))
        << printed(run);

    if (GetParam() == QuitBy::sigterm)
        run.app.terminate();
    else
        keys(run.window, {QStringLiteral("ctrl+q")}, 0);
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(run, 5000));
    // It was quit during the scan: the scan never recorded its end.
    const QList<QJsonObject> libraries = test::jsonLines(test::runVtdev({QStringLiteral("libraries")}).out);
    ASSERT_EQ(libraries.size(), 1);
    EXPECT_TRUE(libraries[0].value(QStringLiteral("lastScanAt")).isNull() || libraries[0].value(QStringLiteral("lastScanAt")).isUndefined())
        << run.log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, EndToEndQuitDuringScan, ::testing::Values(QuitBy::ctrlQ, QuitBy::sigterm),
                         [](const ::testing::TestParamInfo<QuitBy>& info) {
                             return std::string(info.param == QuitBy::sigterm ? "BySigterm" : "ByCtrlQ");
                         });

// A rating given from the keyboard right before quitting is in the catalogue
// and in the clip's sidecar once the program has ended.
TEST_F(EndToEnd, ARatingGivenJustBeforeQuittingIsInTheCatalogueAndTheSidecar)
{
    test::ScratchDataHome home;
    QTemporaryDir folders, config;
    test::markTourSeen(config.path());
    const test::LibraryWithClip shoot =
        test::makeUnscannedLibrary(home.makeCatalogueFolder(), folders.path(), QStringLiteral("Shoot"), QStringLiteral("clip.mov"));
    AppDatabase database{home.makeCatalogueFolder()};
    auto rating = [&] { return catalogueRating(database, shoot.clip); };
    auto sidecarRating = [&] { return test::sidecarRating(clipPath(shoot.library, shoot.clip)); };

    Run run;
    ASSERT_NO_FATAL_FAILURE(start(run, {home.path(), config.path()}));
    const QString& window = run.window;
    // Review mode takes keys once the grid has its list: ask until a first rating lands.
    bool live = false;
    for (int attempt = 0; attempt < 10 && !live; ++attempt) {
        keys(window, {QStringLiteral("ctrl+r")}, 500);
        keys(window, {QStringLiteral("alt+2")});
        live = QTest::qWaitFor([&] { return rating() == 2 && sidecarRating() == 2; }, 2000);
    }
    ASSERT_TRUE(live) << "review mode never rated the clip: " << printed(run);

    // The last rating and the quit in one breath.
    keys(window, {QStringLiteral("alt+5"), QStringLiteral("Escape"), QStringLiteral("ctrl+q")}, 0);
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(run, 5000));
    EXPECT_EQ(rating(), 5);
    EXPECT_EQ(sidecarRating(), 5);
}

} // namespace
} // namespace vt
