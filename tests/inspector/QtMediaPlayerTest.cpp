#include "inspector/QtMediaPlayer.h"

#include "ingest/MediaProbe.h"
#include "ingest/media/ColorNames.h"
#include "ingest/media/FrameGrabber.h"
#include "inspector/EnlargedPlayerDialog.h"
#include "inspector/PlayerView.h"
#include "support/MediaFixtures.h"
#include "support-ui/Screenshots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMap>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <vector>

namespace vt {
namespace {

class QtMediaPlayerTest : public test::MediaClipSuite {};

TEST_F(QtMediaPlayerTest, PlaysARealClipAndItsPositionAdvances)
{
    const QString path = test::makeClip(folder(), QStringLiteral("two-seconds.mp4"),
                                        test::testPicture(160, 90, QStringLiteral("25"), 2.0) + test::h264());
    ASSERT_FALSE(path.isEmpty());

    QVideoSink output;
    QtMediaPlayer player(path);
    player.setVideoSink(&output);
    EXPECT_FALSE(player.isPlaying());

    player.play();
    EXPECT_TRUE(player.isPlaying());
    // GStreamer opens the file after the player is made (Qt 6.4's FFmpeg backend opens it
    // at once): still opening it, the player waits to play, and Play / Pause tells it to
    // play again.
    if (QtMediaPlayer::backend() == QLatin1String("gstreamer")) {
        EXPECT_TRUE(player.isWaitingToPlay());
        togglePlaying(player);
        EXPECT_TRUE(player.isPlaying());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.currentSeconds() > 0.5; }, 15000));
    EXPECT_FALSE(player.isWaitingToPlay());
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::isfinite(player.durationSeconds()); }, 5000));
    EXPECT_NEAR(player.durationSeconds(), 2.0, 0.2);

    // Playing on, whatever the backend says of its buffers, Play / Pause pauses it.
    togglePlaying(player);
    EXPECT_FALSE(player.isPlaying());
    player.seek(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.currentSeconds() < 0.5; }, 5000));
}

// Told to play, a player waits while its file opens or its data has run dry; Qt reports
// buffering while the clip plays on with data still arriving, and that one Play / Pause
// pauses.
TEST(QtMediaPlayerStatus, WaitsToPlayOnlyWhileLoadingOrStalled)
{
    struct Case {
        QMediaPlayer::MediaStatus status;
        bool waits;
    };
    const Case cases[] = {
        {QMediaPlayer::NoMedia, false},
        {QMediaPlayer::LoadingMedia, true},
        {QMediaPlayer::LoadedMedia, false},
        {QMediaPlayer::StalledMedia, true},
        {QMediaPlayer::BufferingMedia, false},
        {QMediaPlayer::BufferedMedia, false},
        {QMediaPlayer::EndOfMedia, false},
        {QMediaPlayer::InvalidMedia, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status));
        EXPECT_EQ(QtMediaPlayer::waitsToPlay(c.status), c.waits);
    }
}

TEST(QtMediaPlayerClock, RunsWithThePlaybackPositionWhileFramesComeLateOrNotAtAll)
{
    // A clip the machine cannot decode in real time: the backend drops the frames it
    // is late with, while its position runs on. Times in the backend's seconds, the
    // clip's first frame at 1.4 s (an MPEG stream's first time stamp).
    const double none = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        QtMediaPlayer::PictureTimes times;
        double expected;
    };
    const Case cases[] = {
        {"no frame yet: the start", {3.0, none, none, none, true}, 0.0},
        {"playing, every frame on time", {2.44, 1.4, 2.4, none, true}, 1.04},
        {"playing, no frame since the first", {3.4, 1.4, 1.4, none, true}, 2.0},
        {"playing, frames late", {4.9, 1.4, 3.0, none, true}, 3.5},
        {"playing, the position not known", {none, 1.4, 3.0, none, true}, 1.6},
        {"paused: the frame shown", {3.4, 1.4, 2.4, none, false}, 1.0},
        {"sought, no frame from there yet", {0.0, 1.4, 3.0, 2.0, true}, 0.6},
        {"sought while paused", {3.4, 1.4, 3.0, 2.0, false}, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(QtMediaPlayer::pictureClock(c.times), c.expected, 1e-9);
    }
}

TEST_F(QtMediaPlayerTest, AClipPlayedToItsEndTellsItsLengthLast)
{
    const QString path = test::makeClip(folder(), QStringLiteral("one-second.mp4"),
                                        test::testPicture(160, 90, QStringLiteral("25"), 1.0) + test::h264());
    ASSERT_FALSE(path.isEmpty());
    QVideoSink output;
    QtMediaPlayer player(path);
    player.setVideoSink(&output);
    QList<double> told;
    QObject::connect(&player, &MediaPlayer::positionChanged, [&] { told.append(player.currentSeconds()); });
    player.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }, 15000));
    QTest::qWait(100);
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(told.last(), player.totalSeconds()) << "the clock's last word is the length";
}

TEST_F(QtMediaPlayerTest, AFileTheBackendCannotPlayReportsWhy)
{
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

// One clip of each container and codec the scanner catalogues, as cameras and
// editors write them: picture and sound, four seconds, small.
struct FormatCase {
    const char* name;      ///< what the report calls it
    const char* extension; ///< of the file
    QStringList video;     ///< ffmpeg's picture settings
    QStringList audio;     ///< ffmpeg's sound settings
    int width = 320;
    int height = 180;
};

QList<FormatCase> formatCases()
{
    const auto args = [](const char* text) { return QString::fromLatin1(text).split(u' '); };
    const QStringList hevc10 = args("-c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -tag:v hvc1 -x265-params log-level=error");
    const QStringList prores = args("-c:v prores -profile:v 0");
    return {
        {"H.264 in MP4", "mp4", test::h264(), args("-c:a aac")},
        {"HEVC 10-bit in MP4", "mp4", hevc10, args("-c:a aac")},
        {"H.264 in MOV", "mov", test::h264(), args("-c:a aac")},
        {"HEVC 10-bit in MOV", "mov", hevc10, args("-c:a aac")},
        {"H.264 in Matroska", "mkv", test::h264(), args("-c:a aac")},
        {"ProRes in MOV", "mov", prores, args("-c:a pcm_s16le")},
        {"ProRes in MXF", "mxf", prores, args("-c:a pcm_s16le")},
        // DNxHD proper comes in broadcast sizes only: its smallest, 1080p at 36 Mbit/s.
        {"DNxHD in MOV", "mov", args("-c:v dnxhd -b:v 36M -pix_fmt yuv422p"), args("-c:a pcm_s16le"), 1920, 1080},
        {"DNxHR in MXF", "mxf", args("-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p"), args("-c:a pcm_s16le")},
        {"MJPEG in AVI", "avi", args("-c:v mjpeg -pix_fmt yuvj420p -q:v 5"), args("-c:a pcm_s16le")},
        {"VP9 in WebM", "webm", args("-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 300k"), args("-c:a libopus")},
        {"MPEG-2 program stream", "mpg", args("-c:v mpeg2video -b:v 1M -f vob"), args("-c:a mp2")},
    };
}

// What one backend made of every clip: "ok …" or why not, by clip.
struct BackendReport {
    QMap<int, QString> results;
    QString log;
    QString errors; ///< what the children wrote to their standard error
};

// Runs the player check under `backend` over `clips` ("seconds:path"), with no sound
// server within reach. A child that dies is run again without the clips it had in
// hand; each of those then runs alone, so the one the backend dies on is named.
BackendReport playUnder(const QString& backend, const QStringList& clips, const QString& runtime, int atOnce = 6)
{
    BackendReport report;
    QList<QStringList> pending{clips};
    QList<bool> alone{false};
    while (!pending.isEmpty()) {
        const QStringList batch = pending.takeFirst();
        const bool single = alone.takeFirst();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_MEDIA_BACKEND"), backend);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + runtime + QStringLiteral("/none"));
        environment.insert(QStringLiteral("PIPEWIRE_REMOTE"), runtime + QStringLiteral("/none"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (environment.contains(QStringLiteral("ASAN_OPTIONS"))) {
            // The backends' plugins keep what they allocate at start-up until the process
            // ends, and their media threads stall on slow unwinding: these children check
            // that playing works and survives; the in-process tests check our own leaks.
            environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":fast_unwind_on_malloc=1:detect_leaks=0"));
        }
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(VT_PLAYER_CHECK_PATH), QStringList{QStringLiteral("--batch"), QString::number(atOnce)} + batch);
        const bool finished = child.waitForFinished(240000);
        if (!finished)
            child.kill();
        child.waitForFinished();
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        report.log += output;
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        report.errors += errors;
        const bool died = !finished || child.exitStatus() != QProcess::NormalExit;

        // Which of `batch` each line speaks of: the child numbers its arguments from 0.
        const auto clipOf = [&](const QString& number) { return int(clips.indexOf(batch.value(number.toInt()))); };
        QList<int> inHand;
        for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList words = line.split(u' ');
            if (words.value(0) == QStringLiteral("batch")) {
                inHand.clear();
                for (const QString& number : words.mid(1))
                    inHand << clipOf(number);
            } else if (words.value(0) == QStringLiteral("ok") || words.value(0) == QStringLiteral("failed")) {
                const int clip = clipOf(words.value(1));
                report.results[clip] = words.value(0) + u' ' + words.mid(2).join(u' ');
                inHand.removeAll(clip);
            }
        }
        if (!died)
            continue;
        if (single) {
            const QStringList said = errors.split(u'\n', Qt::SkipEmptyParts);
            report.results[clips.indexOf(batch.front())] = QStringLiteral("crashed (%1) after: %2")
                                                               .arg(finished ? QStringLiteral("died") : QStringLiteral("hung"),
                                                                    said.isEmpty() ? QString() : said.back());
            continue;
        }
        QStringList rest;
        for (const QString& clip : batch)
            if (!report.results.contains(int(clips.indexOf(clip))) && !inHand.contains(int(clips.indexOf(clip))))
                rest << clip;
        for (int clip : inHand) {
            pending << QStringList{clips[clip]};
            alone << true;
        }
        if (!rest.isEmpty()) {
            pending << rest;
            alone << false;
        }
    }
    return report;
}

TEST_F(QtMediaPlayerTest, EveryCataloguedFormatPlaysUnderAnyNameWithoutAnAudioServer)
{
    // Each format under a plain name and under one with letters outside ASCII, a dash,
    // spaces, "#", "%" and "?".
    QTemporaryDir clipsFolder(QDir(folder()).filePath(QStringLiteral("formats-XXXXXX")));
    ASSERT_TRUE(clipsFolder.isValid());
    const QList<FormatCase> formats = formatCases();
    constexpr double seconds = 4.0;
    QStringList clips;
    QStringList names;
    std::vector<std::unique_ptr<QProcess>> makers;
    for (int i = 0; i < formats.size(); ++i) {
        const FormatCase& format = formats[i];
        const QString plain = clipsFolder.filePath(QStringLiteral("clip-%1.%2").arg(i).arg(QString::fromLatin1(format.extension)));
        QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")};
        args << test::testPicture(format.width, format.height, QStringLiteral("25"), seconds) << test::testTone(48000, seconds)
             << format.video << format.audio << plain;
        auto maker = std::make_unique<QProcess>();
        maker->setProcessChannelMode(QProcess::MergedChannels);
        maker->start(QStringLiteral("ffmpeg"), args);
        makers.push_back(std::move(maker));
        clips << plain << clipsFolder.filePath(QStringLiteral("Belém – take #2, 100% sure? %1.%2").arg(i).arg(QString::fromLatin1(format.extension)));
        names << QString::fromLatin1(format.name) << QString::fromLatin1(format.name) + QStringLiteral(" (odd name)");
    }
    for (size_t i = 0; i < makers.size(); ++i) {
        ASSERT_TRUE(makers[i]->waitForFinished(120000));
        ASSERT_EQ(makers[i]->exitCode(), 0) << formats[int(i)].name << ": " << makers[i]->readAll().toStdString();
        // The same bytes under the odd name.
        ASSERT_TRUE(QFile::copy(clips[int(2 * i)], clips[int(2 * i + 1)])) << clips[int(2 * i + 1)].toStdString();
    }
    // The catalogued duration goes with each clip, as the preview hands it to its player.
    QStringList arguments;
    for (const QString& clip : clips)
        arguments << QString::number(seconds) + u':' + clip;

    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString preferred = QString::fromLatin1(QtMediaPlayer::defaultBackend);
    int ran = 0;
    for (const QString& backend : {preferred, QStringLiteral("ffmpeg"), QStringLiteral("gstreamer")}) {
        if (ran > 0 && backend == preferred)
            continue;
        const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/multimedia/lib%1mediaplugin.so").arg(backend);
        if (!QFileInfo::exists(plugin)) {
            EXPECT_NE(backend, preferred) << "the default backend is not installed: " << plugin.toStdString();
            continue;
        }
        ++ran;
        BackendReport report = playUnder(backend, arguments, runtime.path());
        EXPECT_TRUE(report.log.contains(QStringLiteral("audio no"))) << report.log.toStdString();
        // Six players at once can starve a 1080p decoder on a busy machine; a clip that
        // failed among others is played again on its own, as a user plays it.
        QStringList again;
        for (int i = 0; i < clips.size(); ++i)
            if (!report.results.value(i).startsWith(QStringLiteral("ok ")) && !report.results.value(i).startsWith(QStringLiteral("crashed")))
                again << arguments[i];
        if (backend == preferred && !again.isEmpty()) {
            const BackendReport alone = playUnder(backend, again, runtime.path(), 1);
            report.log += alone.log;
            for (auto result = alone.results.begin(); result != alone.results.end(); ++result)
                report.results[int(arguments.indexOf(again[result.key()]))] = result.value();
        }
        QStringList cannot;
        for (int i = 0; i < clips.size(); ++i) {
            const QString result = report.results.value(i, QStringLiteral("no result"));
            if (!result.startsWith(QStringLiteral("ok ")))
                cannot << names[i] + QStringLiteral(": ") + result;
        }
        if (backend == preferred) {
            EXPECT_TRUE(cannot.isEmpty()) << "the default backend (" << backend.toStdString() << ") cannot play:\n"
                                          << cannot.join(u'\n').toStdString() << "\n"
                                          << report.log.toStdString();
        } else if (!cannot.isEmpty()) {
            // Said, not failed: users of this backend chose it themselves.
            std::cout << "[ note     ] the " << backend.toStdString() << " backend cannot play:\n  "
                      << cannot.join(QStringLiteral("\n  ")).toStdString() << std::endl;
        }
    }
}

TEST_F(QtMediaPlayerTest, TheClockRunsFromZeroToTheClipsLengthWhateverItsFirstTimeStamp)
{
    // MPEG transport and program streams start their time stamps well above zero.
    struct Container {
        const char* extension;
        const char* settings;
    };
    const Container containers[] = {
        {"mp4", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 5"},
        {"mov", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 5"},
        {"mkv", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 5"},
        {"mts", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 5 -f mpegts -mpegts_m2ts_mode 1"},
        {"ts", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 5"},
        {"mpg", "-c:v mpeg2video -b:v 1M -g 5 -f vob"},
    };
    // Qt 6.4's FFmpeg backend will not seek past the length counted from zero: three seconds
    // keep the seeks (a quarter in, the middle once ended) short of that with its 1.4 s start.
    constexpr double seconds = 3.0;
    QStringList arguments;
    std::vector<std::unique_ptr<QProcess>> makers;
    for (const Container& container : containers) {
        const QString path = QDir(folder()).filePath(QStringLiteral("clock.%1").arg(QString::fromLatin1(container.extension)));
        auto maker = std::make_unique<QProcess>();
        maker->setProcessChannelMode(QProcess::MergedChannels);
        maker->start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error")}
                                                   + test::testPicture(160, 90, QStringLiteral("25"), seconds)
                                                   + test::words(QString::fromLatin1(container.settings)) + QStringList{path});
        makers.push_back(std::move(maker));
        arguments << QString::number(seconds) + u':' + path;
    }
    for (size_t i = 0; i < makers.size(); ++i) {
        ASSERT_TRUE(makers[i]->waitForFinished(60000));
        ASSERT_EQ(makers[i]->exitCode(), 0) << containers[i].extension << ": " << makers[i]->readAll().toStdString();
    }

    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString preferred = QString::fromLatin1(QtMediaPlayer::defaultBackend);
    for (const QString& backend : {preferred, QStringLiteral("ffmpeg")}) {
        SCOPED_TRACE(backend.toStdString());
        const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/multimedia/lib%1mediaplugin.so").arg(backend);
        if (backend != preferred && !QFileInfo::exists(plugin))
            continue;
        // Each clip: its first frame at 0:00, a seek back while paused shows the frame asked for,
        // played on it ends at its length with its last frame shown, a seek after the end moves
        // the time; pausing it once it has ended (as choosing another clip does) prints no warning.
        BackendReport report = playUnder(backend, arguments, runtime.path());
        // Six players at once can starve each other on a busy machine (the sanitizer build
        // above all); a clip that failed among others is played again on its own.
        QStringList again;
        for (int i = 0; i < arguments.size(); ++i)
            if (!report.results.value(i).startsWith(QStringLiteral("ok ")) && !report.results.value(i).startsWith(QStringLiteral("crashed")))
                again << arguments[i];
        if (!again.isEmpty()) {
            const BackendReport alone = playUnder(backend, again, runtime.path(), 1);
            report.errors += alone.errors;
            for (auto result = alone.results.begin(); result != alone.results.end(); ++result)
                report.results[int(arguments.indexOf(again[result.key()]))] = result.value();
        }
        for (int i = 0; i < arguments.size(); ++i) {
            const QString result = report.results.value(i, QStringLiteral("no result"));
            // Qt 6.4's FFmpeg backend reports no duration for Matroska, never ends it and cannot
            // seek it.
            const QString extension = QString::fromLatin1(containers[i].extension);
            const bool matroskaUnderFfmpeg = backend == QStringLiteral("ffmpeg") && extension == QStringLiteral("mkv");
            EXPECT_TRUE(result.startsWith(QStringLiteral("ok ")) || (matroskaUnderFfmpeg && !result.startsWith(QStringLiteral("failed start "))))
                << containers[i].extension << ": " << result.toStdString();
        }
        EXPECT_FALSE(report.errors.contains(QStringLiteral("CRITICAL"))) << report.errors.toStdString();
    }
}

TEST_F(QtMediaPlayerTest, ThePlayerViewPaintsTheMovingPictureUnderItsControls)
{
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

// How far `painted` strays from FFmpeg's `reference` where the reference is even (not at
// the edge of a bar), over its upper half (above the player's controls). The two are of one size.
struct PictureDifference {
    int compared = 0; ///< pixels compared
    int worst = 0;    ///< the largest difference of one channel
    QString worstAt;  ///< where, and the two colours there
};

PictureDifference differenceFrom(const QImage& reference, const QImage& painted)
{
    PictureDifference difference;
    for (int y = 3; y < reference.height() / 2; y += 3) {
        for (int x = 3; x < reference.width() - 3; x += 3) {
            const QRgb want = reference.pixel(x, y);
            bool even = true;
            for (int dy = -3; dy <= 3 && even; ++dy)
                for (int dx = -3; dx <= 3 && even; ++dx) {
                    const QRgb near = reference.pixel(x + dx, y + dy);
                    even = std::abs(qRed(near) - qRed(want)) + std::abs(qGreen(near) - qGreen(want))
                               + std::abs(qBlue(near) - qBlue(want))
                           <= 6;
                }
            if (!even)
                continue;
            ++difference.compared;
            const QRgb got = painted.pixel(x, y);
            const int off = std::max({std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                                      std::abs(qBlue(got) - qBlue(want))});
            if (off > difference.worst) {
                difference.worst = off;
                difference.worstAt = QStringLiteral("(%1, %2): painted %3 %4 %5, decoded %6 %7 %8")
                                         .arg(x)
                                         .arg(y)
                                         .arg(qRed(got))
                                         .arg(qGreen(got))
                                         .arg(qBlue(got))
                                         .arg(qRed(want))
                                         .arg(qGreen(want))
                                         .arg(qBlue(want));
            }
        }
    }
    return difference;
}

// A clip of colour bars or of one colour, encoded with one matrix and tagged (or not) so.
struct ColourCase {
    const char* name;
    const char* file;
    QString picture;     ///< lavfi source
    QString encode;      ///< ffmpeg's output settings
    bool probed = false; ///< the player is handed the matrix the probe catalogues
};

QList<ColourCase> colourCases()
{
    const QString h264 = QStringLiteral("-c:v libx264 -preset ultrafast -pix_fmt yuv420p ");
    const QString bt709 = QStringLiteral(" -colorspace bt709 -color_primaries bt709 -color_trc bt709");
    const auto bars = [](int width, int height) {
        return QStringLiteral("smptehdbars=size=%1x%2:rate=25:duration=1").arg(width).arg(height);
    };
    return {
        {"BT.601 SD", "bt601.mp4", bars(320, 240),
         h264 + QStringLiteral("-vf scale=out_color_matrix=bt601 -colorspace smpte170m -color_primaries smpte170m "
                               "-color_trc smpte170m")},
        {"BT.709 HD, tagged", "bt709.mp4", bars(320, 180), h264 + QStringLiteral("-vf scale=out_color_matrix=bt709") + bt709},
        {"BT.709 HD, one colour", "bt709-red.mp4", QStringLiteral("color=c=0xC00000:size=320x180:rate=25:duration=1"),
         h264 + QStringLiteral("-vf scale=out_color_matrix=bt709") + bt709},
        // Untagged, a picture of 720 lines is taken as BT.709.
        {"BT.709 HD, untagged", "untagged-hd.mp4", bars(1280, 720), h264 + QStringLiteral("-vf scale=out_color_matrix=bt709")},
        {"BT.2020", "bt2020.mp4", bars(320, 180),
         h264 + QStringLiteral("-vf scale=out_color_matrix=bt2020 -colorspace bt2020nc -color_primaries bt2020 -color_trc bt2020-10")},
        // FFmpeg's ProRes encoders write no colour tags of their own.
        {"ProRes 422", "prores.mov", bars(320, 180),
         QStringLiteral("-c:v prores -profile:v 2 -pix_fmt yuv422p10le -vf scale=out_color_matrix=bt709 "
                        "-bsf:v prores_metadata=color_primaries=bt709:color_trc=bt709:colorspace=bt709")},
        // Untagged, a picture of fewer than 720 lines is BT.601 to FFmpeg, the thumbnails and the
        // catalogue, while the backend takes anything above 576 lines as BT.709.
        {"BT.601 640 lines, untagged, catalogued", "untagged-640.mp4", bars(960, 640),
         h264 + QStringLiteral("-vf scale=out_color_matrix=bt601"), true},
    };
}

TEST_F(QtMediaPlayerTest, ThePlayerViewPaintsTheColoursFfmpegDecodes)
{
    const QList<ColourCase> cases = colourCases();
    std::vector<std::unique_ptr<QProcess>> makers;
    QStringList paths;
    for (const ColourCase& c : cases) {
        paths << QDir(folder()).filePath(QString::fromLatin1(c.file));
        auto maker = std::make_unique<QProcess>();
        maker->setProcessChannelMode(QProcess::MergedChannels);
        maker->start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"),
                                                           QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                                           QStringLiteral("-i"), c.picture}
                                                   + test::words(c.encode) + QStringList{paths.back()});
        makers.push_back(std::move(maker));
    }
    // All play at once; each compares its first picture with FFmpeg's decode of it, as the
    // thumbnails are made, at the view's size.
    struct Playing {
        QImage reference;
        std::unique_ptr<QtMediaPlayer> player;
        std::unique_ptr<PlayerView> view;
        QImage painted;
    };
    std::vector<Playing> playing(size_t(cases.size()));
    for (int i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(makers[size_t(i)]->waitForFinished(60000));
        ASSERT_EQ(makers[size_t(i)]->exitCode(), 0) << cases[i].name << ": " << makers[size_t(i)]->readAll().toStdString();
        playing[size_t(i)].reference = media::FrameGrabber(paths[i]).frameAt(0, QSize(320, 180)).convertToFormat(QImage::Format_RGB32);
    }
    // Started only now: a player whose first frame waits on a busy main thread gives up on it.
    for (int i = 0; i < cases.size(); ++i) {
        Playing& p = playing[size_t(i)];
        p.player = std::make_unique<QtMediaPlayer>(paths[i]);
        if (cases[i].probed)
            p.player->setCataloguedMatrix(media::colorMatrixNamed(MediaProbe().probeNow(paths[i], QUuid::createUuid()).ycbcrMatrix));
        p.view = std::make_unique<PlayerView>(p.player.get());
        p.view->resize(p.reference.size());
        p.view->show();
        p.player->play();
    }
    // The clips show one picture throughout: whichever frame is painted first will do.
    const auto paintedSomething = [](Playing& p) {
        if (p.painted.isNull()) {
            const QImage grabbed = p.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
            if (p.view->hasPicture()) {
                p.painted = grabbed;
                p.player->pause();
            }
        }
        return !p.painted.isNull();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::all_of(playing.begin(), playing.end(), paintedSomething); }, 20000));

    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Playing& p = playing[size_t(i)];
        test::keepScreenshot(*p.view, QStringLiteral("player-colours-%1.png").arg(QString::fromLatin1(cases[i].file).section(u'.', 0, 0)));
        ASSERT_FALSE(p.painted.isNull()) << "nothing painted: " << p.player->errorText().toStdString();
        // Where the reference is even (not at the edge of a bar) and above the controls.
        const PictureDifference difference = differenceFrom(p.reference, p.painted);
        EXPECT_GT(difference.compared, 200);
        EXPECT_LE(difference.worst, 12) << difference.worstAt.toStdString();
    }
    for (Playing& p : playing)
        p.view->setPlayer(nullptr);
}

TEST_F(QtMediaPlayerTest, APausedSeekAfterTheEndShowsTheFrameThere)
{
    // Colour bars whose hues turn as the clip plays: every frame differs from the next.
    constexpr double seconds = 2.0;
    const QString path = QDir(folder()).filePath(QStringLiteral("turning.mp4"));
    QProcess maker;
    maker.setProcessChannelMode(QProcess::MergedChannels);
    maker.start(QStringLiteral("ffmpeg"),
                QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"),
                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("smptehdbars=size=320x180:rate=25:duration=%1").arg(seconds)}
                    + test::words(QStringLiteral("-vf hue=H=t*1.5,scale=out_color_matrix=bt709 -colorspace bt709 -color_primaries "
                                                 "bt709 -color_trc bt709 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 10"))
                    + QStringList{path});
    ASSERT_TRUE(maker.waitForFinished(60000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAll().toStdString();

    struct Case {
        const char* name;
        bool enlarged; ///< the view borrowed by the enlarged player, as the preview lends it
    };
    for (const Case& c : {Case{"the preview", false}, Case{"the enlarged player", true}}) {
        SCOPED_TRACE(c.name);
        QtMediaPlayer player(path);
        auto view = std::make_unique<PlayerView>(&player);
        view->resize(320, 180);
        std::unique_ptr<EnlargedPlayerDialog> enlarged;
        if (c.enlarged) {
            enlarged = std::make_unique<EnlargedPlayerDialog>(view.get(), QStringLiteral("turning.mp4"));
            enlarged->show();
        } else {
            view->show();
        }
        player.play();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasPicture(); }, 15000)) << player.errorText().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }, 15000)) << "never ended";
        ASSERT_EQ(player.currentSeconds(), player.totalSeconds());

        // The picture of the view: the clip fitted into it, centred, brought back to the clip's size.
        const QSize clipSize(320, 180);
        const QSize shown = clipSize.scaled(view->size(), Qt::KeepAspectRatio);
        const QRect picture(QPoint((view->width() - shown.width()) / 2, (view->height() - shown.height()) / 2), shown);
        const auto painted = [&] {
            return view->grab(picture).toImage().scaled(clipSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
        };

        // A click at the middle of the position slider, as the user seeks.
        auto* slider = view->findChild<QSlider*>(QStringLiteral("playerPosition"));
        ASSERT_NE(slider, nullptr);
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
        const double target = slider->value() / 1000.0;
        ASSERT_NEAR(target, seconds / 2, 0.25);
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(player.currentSeconds() - target) < 0.05; }, 10000))
            << player.currentSeconds();

        media::FrameGrabber grabber(path);
        const QImage last = grabber.frameAt(seconds).convertToFormat(QImage::Format_RGB32);
        const QImage middle = grabber.frameAt(target).convertToFormat(QImage::Format_RGB32);
        ASSERT_GT(differenceFrom(middle, last).worst, 40) << "the middle looks like the end";
        PictureDifference difference;
        const bool shownThere = QTest::qWaitFor(
            [&] {
                difference = differenceFrom(middle, painted());
                return difference.worst <= 12;
            },
            10000);
        EXPECT_TRUE(shownThere) << "the picture is not the frame at " << target;
        test::keepScreenshot(*view, QStringLiteral("player-sought-after-end-%1.png").arg(c.enlarged ? QStringLiteral("enlarged") : QStringLiteral("preview")));
        EXPECT_GT(difference.compared, 100);
        EXPECT_LE(difference.worst, 12) << difference.worstAt.toStdString();
        EXPECT_FALSE(player.isPlaying());
        // Taken back, as the preview does when the enlarged player closes.
        if (enlarged && enlarged->releasePlayerView())
            view->setParent(nullptr);
        view->setPlayer(nullptr);
    }
}

} // namespace
} // namespace vt
