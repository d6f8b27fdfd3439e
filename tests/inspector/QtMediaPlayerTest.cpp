#include "inspector/QtMediaPlayer.h"

#include "support/MediaFixtures.h"

#include <QTest>
#include <QVideoWidget>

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

    QVideoWidget output;
    output.resize(160, 90);
    output.show();
    QtMediaPlayer player(path);
    player.setVideoOutput(&output);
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

} // namespace
} // namespace vt
