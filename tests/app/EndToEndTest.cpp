// The real program on a real X server, driven from outside the process.

#include "catalogue/RecordMappings.h"
#include "catalogue/SidecarStore.h"
#include "support-ui/CatalogueBuilder.h"
#include "support/MediaFixtures.h"
#include "support/ScratchEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSettings>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vt {
namespace {

// An Xvfb server on a display of its own for the test's lifetime.
class VirtualDisplay {
public:
    bool start(const QString& xvfb)
    {
        for (int number = 100 + getpid() % 300, tries = 0; tries < 50; ++number, ++tries) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            m_server.start(xvfb, {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"),
                                  QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!m_server.waitForStarted(5000))
                return false;
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            QElapsedTimer waited;
            waited.start();
            while (!QFileInfo::exists(socket) && m_server.state() == QProcess::Running && waited.elapsed() < 10000)
                QThread::msleep(20);
            if (QFileInfo::exists(socket) && m_server.state() == QProcess::Running) {
                m_name = QStringLiteral(":%1").arg(number);
                return true;
            }
            m_server.kill();
            m_server.waitForFinished();
        }
        return false;
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }
    const QString& name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

struct ToolRun {
    int exitCode = -1;
    QString out;
};

class EndToEnd : public ::testing::Test {
protected:
    // xdotool on the test's display; --sync searches wait up to `timeoutMs`.
    ToolRun xdotool(const QStringList& arguments, int timeoutMs = 20000)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        process.setProcessEnvironment(environment);
        process.start(m_xdotool, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
    }

    // The first window whose name is exactly `name`, waiting for it to appear.
    QString findWindow(const QString& name) { return findWindowMatching(QStringLiteral("^%1$").arg(QRegularExpression::escape(name))); }
    // The main window, named after what its grid shows ("All Libraries — Vellumtrove" at first).
    QString findMainWindow() { return findWindowMatching(QStringLiteral("^All Libraries .+ Vellumtrove$")); }

    // The first window whose name matches `pattern`, waiting for it to appear.
    QString findWindowMatching(const QString& pattern)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            const ToolRun found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern});
            if (found.exitCode == 0 && !found.out.isEmpty())
                return found.out.section(QLatin1Char('\n'), 0, 0);
            QThread::msleep(100);
        }
        return {};
    }

    void SetUp() override
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it): the end-to-end test needs an X server";
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        ASSERT_FALSE(m_xdotool.isEmpty()) << "xdotool is not installed: run scripts/setup.sh";
        ASSERT_TRUE(display.start(xvfb)) << "could not start Xvfb";
    }

    // Starts the program on the test's display over the given data and configuration folders.
    void startProgram(QProcess& app, const QString& dataHome, const QString& configHome, const QString& loggingRules = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        if (!loggingRules.isEmpty())
            environment.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(VT_VELLUMTROVE_PATH), {});
    }

    // Types keys into the window, one xdotool call per key, with a pause after each.
    void type(const QString& window, const QStringList& keys, int pauseMs = 250)
    {
        for (const QString& key : keys) {
            ASSERT_EQ(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).exitCode, 0);
            ASSERT_EQ(xdotool({QStringLiteral("key"), key}).exitCode, 0) << key.toStdString();
            QThread::msleep(pauseMs);
        }
    }

    VirtualDisplay display;
    QString m_xdotool;
};

TEST_F(EndToEnd, CtrlNFromOutsideReachesTheNewLibraryCommandAndTheWindowClosesCleanly)
{
    QTemporaryDir data, config;
    QProcess app;
    startProgram(app, data.path(), config.path(), QStringLiteral("com.vellumtrove.Vellumtrove.app.debug=true"));
    ASSERT_TRUE(app.waitForStarted(10000));

    const QString window = findMainWindow();
    ASSERT_FALSE(window.isEmpty()) << "the main window never appeared: " << app.readAll().toStdString();
    EXPECT_TRUE(QFileInfo::exists(data.path() + QStringLiteral("/Vellumtrove/library.sqlite"))) << "not the temporary catalogue";

    // No window manager runs here: give the window the keyboard directly, then type.
    ASSERT_EQ(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).exitCode, 0);
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")}).exitCode, 0);
    const QString sheet = findWindow(QStringLiteral("New Library"));
    EXPECT_FALSE(sheet.isEmpty()) << "no new-library sheet after Ctrl+N";

    // Dismiss the sheet, then quit from the main window's keyboard as a user would.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
    ASSERT_TRUE(app.waitForFinished(30000)) << "the program did not end after its window closed";
    const QString log = QString::fromUtf8(app.readAll());
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(app.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Command posted: com.vellumtrove.requestNewLibrary"))) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Command posted: com.vellumtrove.requestNewLibrary")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Database ready"))) << log.toStdString();
}

TEST_F(EndToEnd, ReviewModeStepsWithArrowsAndRatesWithAltDigitsTypedFromOutside)
{
    test::ScratchDataHome home;
    QTemporaryDir folders, config;
    Library shoot;
    QList<Asset> clips;
    {
        auto database = std::make_shared<AppDatabase>();
        test::CatalogueBuilder catalogue(database, folders.path());
        shoot = catalogue.addLibrary(QStringLiteral("Shoot"));
        for (int i = 0; i < 3; ++i) {
            test::CatalogueBuilder::Clip clip;
            clip.relativePath = QStringLiteral("clip-%1.mov").arg(i);
            clip.addedSeconds = i;
            clips.append(catalogue.addClip(shoot, clip));
        }
        // No start-up scan: the test is about the keys, not about the files.
        database->writer->writeSync([](db::Connection& c) { c.execute(QStringLiteral("UPDATE library SET auto_sync = 0")); });
    }
    {
        QSettings settings(config.filePath(QStringLiteral("Vellumtrove/Vellumtrove.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("hasSeenOnboarding"), true);
    }
    // The grid lists the newest clip first, and review opens on it.
    const Asset& newest = clips[2];
    const Asset& middle = clips[1];
    const Asset& oldest = clips[0];

    QProcess app;
    startProgram(app, home.path(), config.path(), QStringLiteral("com.vellumtrove.Vellumtrove.app.debug=true"));
    ASSERT_TRUE(app.waitForStarted(10000));
    const QString window = findMainWindow();
    ASSERT_FALSE(window.isEmpty()) << "the main window never appeared: " << app.readAll().toStdString();
    auto database = std::make_shared<AppDatabase>();
    auto rating = [&](const Asset& clip) {
        return database->writer->readSync([&](db::Connection& c) -> std::optional<qint64> {
            const auto review = db::fetchOne<AssetReview>(c, QStringLiteral("WHERE asset_id = ?"), db::args(clip.id));
            return review ? review->rating : std::nullopt;
        });
    };
    auto sidecarRating = [&](const Asset& clip) -> std::optional<qint64> {
        const auto document = SidecarStore().read(shoot.rootPathHint + QLatin1Char('/') + clip.relativePath);
        return document ? document->rating : std::nullopt;
    };

    // Ctrl+R opens review once the grid has its list and the keys go live a moment later:
    // until the first rating arrives, ask again (a second Ctrl+R keeps the open review).
    bool live = false;
    for (int attempt = 0; attempt < 10 && !live; ++attempt) {
        type(window, {QStringLiteral("ctrl+r")}, 500);
        type(window, {QStringLiteral("alt+3")});
        live = QTest::qWaitFor([&] { return rating(newest) == 3; }, 2000);
    }
    ASSERT_TRUE(live) << "review mode never rated its first clip: " << app.readAll().toStdString();
    type(window, {QStringLiteral("Right"), QStringLiteral("alt+5"), QStringLiteral("Right"), QStringLiteral("Right"),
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
    type(window, {QStringLiteral("Escape"), QStringLiteral("ctrl+q")});
    ASSERT_TRUE(app.waitForFinished(30000)) << "the program did not end after its window closed";
    const QString log = QString::fromUtf8(app.readAll());
    EXPECT_EQ(app.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Command posted: com.vellumtrove.startReview"))) << log.toStdString();
}

TEST_F(EndToEnd, ANewLibraryFromTheRealFolderDialogIsScannedAndItsEndShownInTheActivityPopover)
{
    if (!test::haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed: the test makes real clips with it";
    test::ScratchDataHome home;
    QTemporaryDir config, footage;
    // The quick tour would cover the window: this user has seen it.
    QDir().mkpath(config.path() + QStringLiteral("/Vellumtrove"));
    QFile settings(config.path() + QStringLiteral("/Vellumtrove/Vellumtrove.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nhasSeenOnboarding=true\n");
    settings.close();
    const QString clips = footage.path() + QStringLiteral("/Shoot");
    ASSERT_TRUE(QDir().mkpath(clips + QStringLiteral("/Day 1")));
    for (const QString& name : {QStringLiteral("A001.mp4"), QStringLiteral("A002.mp4"), QStringLiteral("Day 1/B001.mov")})
        ASSERT_FALSE(test::makeClip(clips, name, test::testPicture() + test::h264()).isEmpty());

    QProcess app;
    startProgram(app, home.path(), config.path());
    ASSERT_TRUE(app.waitForStarted(10000));
    auto finish = qScopeGuard([&] {
        app.kill();
        app.waitForFinished();
    });

    const QString window = findMainWindow();
    ASSERT_FALSE(window.isEmpty()) << "the main window never appeared: " << app.readAll().toStdString();
    ASSERT_EQ(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).exitCode, 0);
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")}).exitCode, 0);
    const QString sheet = findWindow(QStringLiteral("New Library"));
    ASSERT_FALSE(sheet.isEmpty()) << "no new-library sheet after Ctrl+N";
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), sheet});

    // The name field has the keyboard; Tab leads to "Choose…".
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Trip")});
    xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("space")});
    const QString picker = findWindow(QStringLiteral("Choose the folder Vellumtrove should watch."));
    ASSERT_FALSE(picker.isEmpty()) << "the folder dialog did not open";
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), picker});
    // Its file-name field has the keyboard: select what it holds and type the path over it.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), clips});
    // Return may first take the completer's suggestion (the same path); then it accepts.
    for (int tries = 0; tries < 5; ++tries) {
        QThread::msleep(300);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QThread::msleep(300);
        const ToolRun open = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                      QStringLiteral("^Choose the folder Vellumtrove should watch\\.$")});
        if (open.out.isEmpty())
            break;
    }

    // Back in the sheet: Return presses "Create Library".
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), sheet});
    QThread::msleep(300);
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000 && !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^New Library$")}).out.isEmpty())
        QThread::msleep(100);
    ASSERT_TRUE(xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^New Library$")}).out.isEmpty())
        << "the sheet did not close: " << app.readAll().toStdString();

    // Open the activity popover while the scan runs. The control sits in the grid's toolbar
    // under the menu bar, left of the thumbnail-size slider: the toolbar's 12 px margin, the
    // slider's 110 px and the 8 px between them, then the control's icon grows leftwards.
    const ToolRun geometry = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    const int width = QRegularExpression(QStringLiteral("WIDTH=(\\d+)")).match(geometry.out).captured(1).toInt();
    ASSERT_GT(width, 400) << geometry.out.toStdString();
    const QString x = QString::number(width - 12 - 110 - 8 - 12);
    QString popover;
    // The toolbar's middle, a little above and below it for other fonts' menu bars.
    for (const char* y : {"36", "32", "40"}) {
        if (!popover.isEmpty())
            break;
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, x, QString::fromLatin1(y), QStringLiteral("click"), QStringLiteral("1")});
        QThread::msleep(300);
        const ToolRun found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Background Activity$")});
        popover = found.out.section(QLatin1Char('\n'), 0, 0);
    }
    if (popover.isEmpty() && !qEnvironmentVariable("VT_SCREENSHOT_DIR").isEmpty())
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-display"), display.name(), QStringLiteral("-window"), QStringLiteral("root"),
                                                      qEnvironmentVariable("VT_SCREENSHOT_DIR") + QStringLiteral("/end-to-end-no-popover.png")});
    ASSERT_FALSE(popover.isEmpty()) << "no activity popover";

    const test::VtdevResult listed = test::runVtdev({QStringLiteral("libraries")});
    const QList<QJsonObject> libraries = test::jsonLines(listed.out);
    ASSERT_EQ(libraries.size(), 1) << listed.err.toStdString();
    EXPECT_EQ(libraries[0].value(QStringLiteral("name")).toString(), QStringLiteral("Trip"));
    EXPECT_EQ(libraries[0].value(QStringLiteral("rootPathHint")).toString(), clips);

    // The scan ends: the clips are catalogued and the library stamped while the popover stays open on its row.
    waited.restart();
    bool scanned = false;
    while (!scanned && waited.elapsed() < 60000) {
        const QList<QJsonObject> now = test::jsonLines(test::runVtdev({QStringLiteral("libraries")}).out);
        scanned = now.size() == 1 && !now[0].value(QStringLiteral("lastScanAt")).isNull() && !now[0].value(QStringLiteral("lastScanAt")).isUndefined();
        if (!scanned)
            QThread::msleep(200);
    }
    ASSERT_TRUE(scanned) << app.readAll().toStdString();
    EXPECT_FALSE(xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Background Activity$")}).out.isEmpty())
        << "the popover closed before the finished scan could be seen";
    const QString shots = qEnvironmentVariable("VT_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-display"), display.name(), QStringLiteral("-window"), QStringLiteral("root"),
                                                      shots + QStringLiteral("/end-to-end-activity.png")});
    }
    const QString libraryID = libraries[0].value(QStringLiteral("id")).toString();
    EXPECT_EQ(test::jsonLines(test::runVtdev({QStringLiteral("clips"), libraryID}).out).size(), 3);
}

} // namespace
} // namespace vt
