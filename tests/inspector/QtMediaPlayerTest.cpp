#include "inspector/QtMediaPlayer.h"

#include "inspector/PlayerView.h"
#include "support/MediaFixtures.h"
#include "support-ui/Screenshots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <cmath>

namespace vt {
namespace {

class QtMediaPlayerTest : public test::MediaClipSuite {};

TEST_F(QtMediaPlayerTest, PlaysARealClipAndItsPositionAdvances)
{
    // The FFmpeg backend, unless the environment chose one already (scripts/test.sh sets it).
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    const QString path = test::makeClip(folder(), QStringLiteral("two-seconds.mp4"),
                                        test::testPicture(160, 90, QStringLiteral("25"), 2.0) + test::h264());
    ASSERT_FALSE(path.isEmpty());

    QVideoSink output;
    QtMediaPlayer player(path);
    player.setVideoSink(&output);
    EXPECT_FALSE(player.isPlaying());

    player.play();
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.currentSeconds() > 0.5; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::isfinite(player.durationSeconds()); }, 5000));
    EXPECT_NEAR(player.durationSeconds(), 2.0, 0.2);

    player.pause();
    EXPECT_FALSE(player.isPlaying());
    player.seek(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.currentSeconds() < 0.5; }, 5000));
}

TEST_F(QtMediaPlayerTest, AFileTheBackendCannotPlayReportsWhy)
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QByteArray noise(8192, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    for (const Case& c : {Case{"empty.mov", {}}, Case{"noise.mp4", noise}}) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(folder()).filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        QtMediaPlayer player(path);
        int failures = 0;
        QObject::connect(&player, &MediaPlayer::failed, &player, [&failures] { ++failures; });
        player.play();
        ASSERT_TRUE(QTest::qWaitFor([&] { return failures > 0; }, 15000)) << "no failure announced";
        EXPECT_FALSE(player.errorText().isEmpty());
        EXPECT_FALSE(player.isPlaying());
    }
}

TEST_F(QtMediaPlayerTest, EachBackendPlaysSilentlyWithoutAnAudioServerAndSurvives)
{
    // Picture and sound, as cameras record.
    const QString path = test::makeClip(folder(), QStringLiteral("with-sound.mp4"),
                                        test::testPicture(160, 90, QStringLiteral("25"), 2.0) + test::testTone(48000, 2.0) + test::h264() + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")});
    ASSERT_FALSE(path.isEmpty());
    // No sound server can be reached from the child, whatever this machine runs.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());

    int ran = 0;
    for (const char* backend : {"ffmpeg", "gstreamer"}) {
        SCOPED_TRACE(backend);
        const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/multimedia/lib%1mediaplugin.so").arg(QString::fromLatin1(backend));
        if (!QFileInfo::exists(plugin))
            continue; // only the backends this machine has
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_MEDIA_BACKEND"), QString::fromLatin1(backend));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + runtime.filePath(QStringLiteral("none")));
        environment.insert(QStringLiteral("PIPEWIRE_REMOTE"), runtime.filePath(QStringLiteral("none")));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (QByteArrayView(backend) == "gstreamer" && environment.contains(QStringLiteral("ASAN_OPTIONS"))) {
            // GStreamer's plugins keep what they allocate at start-up (the device monitor's
            // PulseAudio context, GLib's buffers) until the process ends. This child checks
            // that playing survives; the FFmpeg child and the suites check our own leaks.
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        }
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral(VT_PLAYER_CHECK_PATH), {path});
        ASSERT_TRUE(child.waitForFinished(90000));
        const QString report = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "the player crashed:\n"
                                                            << report.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << report.toStdString();
        for (const char* step : {"audio no", "played past 1", "paused", "sought to 0", "ended"})
            EXPECT_TRUE(report.contains(QString::fromLatin1(step))) << step << "\n"
                                                                    << report.toStdString();
        ++ran;
    }
    EXPECT_GT(ran, 0) << "no media backend is installed";
}

TEST_F(QtMediaPlayerTest, ThePlayerViewPaintsTheMovingPictureUnderItsControls)
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    const QString path = test::makeClip(folder(), QStringLiteral("moving.mp4"),
                                        test::testPicture(320, 180, QStringLiteral("25"), 2.0) + test::h264());
    ASSERT_FALSE(path.isEmpty());
    QtMediaPlayer player(path);
    PlayerView view(&player);
    view.resize(480, 270);
    view.show();
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.currentSeconds() > 0.3; }, 15000));
    const QImage early = test::keepScreenshot(view, QStringLiteral("player-view-real-early.png")).toImage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.currentSeconds() > 1.2; }, 15000));
    const QImage later = test::keepScreenshot(view, QStringLiteral("player-view-real-later.png")).toImage();
    EXPECT_EQ(player.errorText(), QString());

    // The picture is there (not the black behind it) and it moved; the controls lie over it.
    const QRect picture(view.width() / 4, view.height() / 8, view.width() / 2, view.height() / 2);
    int coloured = 0;
    int changed = 0;
    for (int y = picture.top(); y < picture.bottom(); y += 4) {
        for (int x = picture.left(); x < picture.right(); x += 4) {
            const QColor a = early.pixelColor(x, y);
            if (a.lightness() > 40)
                ++coloured;
            if (a != later.pixelColor(x, y))
                ++changed;
        }
    }
    EXPECT_GT(coloured, 100);
    EXPECT_GT(changed, 20);
    view.setPlayer(nullptr);
}

} // namespace
} // namespace vt
