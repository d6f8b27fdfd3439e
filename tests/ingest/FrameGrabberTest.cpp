#include "ingest/media/FrameBufferPool.h"
#include "ingest/media/FrameGrabber.h"
#include "ingest/media/MediaError.h"
#include "ingest/media/MediaFile.h"
#include "platform/LogCapture.h"
#include "support/MediaFixtures.h"
#include "support/WholeDecode.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using vt::media::FrameGrabber;
using vt::media::FrameGrabberOptions;
using vt::media::MediaError;

namespace {

using vt::test::words;

class FrameGrabberTest : public vt::test::MediaClipSuite {
protected:
    static QString clip(const QString& name, const QString& args)
    {
        return vt::test::makeClip(folder(), name, words(args));
    }
};

::testing::AssertionResult near(QColor actual, QColor expected, int tolerance)
{
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", want "
                                         << expected.name().toStdString();
}

// One grab at `seconds` within `tolerance`, and the colour the middle of its picture shows.
struct Grab {
    double seconds;
    double tolerance;
    QColor colour;

    std::string trace() const { return QStringLiteral("%1 s ± %2").arg(seconds).arg(tolerance).toStdString(); }
};

::testing::AssertionResult grabs(FrameGrabber& grabber, const Grab& grab)
{
    return near(grabber.frameAt(grab.seconds, {}, grab.tolerance).pixelColor(32, 18), grab.colour, 12);
}

// Makes the grabs in turn with the one grabber, so each starts where the one before left it.
void expectGrabs(FrameGrabber& grabber, std::span<const Grab> inTurn)
{
    for (const Grab& grab : inTurn) {
        SCOPED_TRACE(grab.trace());
        EXPECT_TRUE(grabs(grabber, grab));
    }
}

} // namespace

TEST_F(FrameGrabberTest, DecodesTheFrameShownAtTheRequestedTime)
{
    // Red for one second, then blue, in one long GOP, so a grab in the blue part has to
    // decode forward from the key frame at the start.
    const QString path = clip(QStringLiteral("red_blue.mp4"),
                              QStringLiteral("-f lavfi -i color=c=red:s=64x36:r=25:d=1 -f lavfi -i color=c=blue:s=64x36:r=25:d=1 "
                                             "-filter_complex [0][1]concat=n=2:v=1 -c:v libx264 -preset ultrafast -g 250 "
                                             "-pix_fmt yuv420p"));
    ASSERT_FALSE(path.isEmpty());
    FrameGrabber grabber(path);
    ASSERT_TRUE(grabber.durationSeconds().has_value());
    EXPECT_NEAR(*grabber.durationSeconds(), 2.0, 0.1);
    const struct {
        double seconds;
        QColor colour;
    } cases[] = {{0.0, Qt::red}, {0.5, Qt::red}, {1.5, Qt::blue}, {0.9, Qt::red}, {30.0, Qt::blue}, {-3.0, Qt::red}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const QImage image = grabber.frameAt(c.seconds);
        ASSERT_EQ(image.size(), QSize(64, 36));
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        EXPECT_TRUE(near(image.pixelColor(32, 18), c.colour, 12));
    }
}

TEST_F(FrameGrabberTest, ConvertsWithTheMatrixAndRangeTheClipDeclares)
{
    // Lossless clips of one colour, encoded with different matrices and ranges. Decoding
    // with the wrong matrix misses this colour by 10 to 30 levels.
    const QColor colour(192, 40, 60);
    const struct {
        const char* name;
        const char* encode;
    } cases[] = {
        {"bt709.mp4", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p -colorspace bt709 -color_range tv"},
        {"bt601.mp4", "scale=out_color_matrix=bt601:out_range=tv,format=yuv420p -colorspace smpte170m -color_range tv"},
        {"bt2020.mp4", "scale=out_color_matrix=bt2020:out_range=tv,format=yuv420p -colorspace bt2020nc -color_range tv"},
        {"full_range.mp4", "scale=out_color_matrix=bt709:out_range=pc,format=yuv420p -colorspace bt709 -color_range pc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = clip(QString::fromUtf8(c.name),
                                  QStringLiteral("-f lavfi -i color=c=0xC0283C:s=64x36:r=25:d=0.2 -vf %1 -c:v libx264 "
                                                 "-preset ultrafast -qp 0")
                                      .arg(QString::fromUtf8(c.encode)));
        ASSERT_FALSE(path.isEmpty());
        const QImage image = FrameGrabber(path).frameAt(0.0);
        EXPECT_TRUE(near(image.pixelColor(32, 18), colour, 4));
    }
}

TEST_F(FrameGrabberTest, ScalesToFitAndAppliesThePixelAspect)
{
    const QString wide = clip(QStringLiteral("wide.mov"), QStringLiteral("-f lavfi -i testsrc2=size=320x180:rate=25:duration=0.2 "
                                                                         "-c:v libx264 -preset ultrafast -pix_fmt yuv420p"));
    const QString anamorphic = clip(QStringLiteral("anamorphic.mov"),
                                    QStringLiteral("-f lavfi -i testsrc2=size=64x36:rate=25:duration=0.2 -vf setsar=2 "
                                                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p"));
    ASSERT_FALSE(wide.isEmpty());
    ASSERT_FALSE(anamorphic.isEmpty());
    const struct {
        QString path;
        QSize fit;
        QSize expected;
    } cases[] = {
        {wide, QSize(), QSize(320, 180)},
        {wide, QSize(64, 64), QSize(64, 36)},
        {wide, QSize(1000, 1000), QSize(320, 180)}, // never enlarged
        {anamorphic, QSize(), QSize(128, 36)},
    };
    for (const auto& c : cases) {
        FrameGrabber grabber(c.path);
        EXPECT_EQ(grabber.frameAt(0.1, c.fit).size(), c.expected) << c.path.toStdString();
    }
}

TEST_F(FrameGrabberTest, RefusesWhatItCannotOrMustNotDecode)
{
    const QString small = clip(QStringLiteral("small.mp4"), QStringLiteral("-f lavfi -i testsrc2=size=64x36:rate=25:duration=0.2 "
                                                                           "-c:v libx264 -preset ultrafast -pix_fmt yuv420p"));
    const QString audio = clip(QStringLiteral("tone.m4a"), QStringLiteral("-f lavfi -i sine=duration=0.2 -c:a aac"));
    ASSERT_FALSE(small.isEmpty());
    ASSERT_FALSE(audio.isEmpty());

    FrameGrabberOptions capped;
    capped.maxPixels = 64 * 36 - 1;
    EXPECT_THROW(FrameGrabber(small, capped), MediaError);
    capped.maxPixels = 64 * 36;
    EXPECT_NO_THROW(FrameGrabber(small, capped).frameAt(0.0));

    EXPECT_THROW(FrameGrabber{audio}, MediaError);
    EXPECT_THROW(FrameGrabber{folder() + QStringLiteral("/missing.mp4")}, MediaError);
}

TEST_F(FrameGrabberTest, TurnsFramesByTheDisplayMatrixWhenAsked)
{
    // Left half red, right half blue; the matrix turns the picture a quarter clockwise.
    const QString path = clip(QStringLiteral("portrait.mov"),
                              QStringLiteral("-f lavfi -i color=c=red:s=32x36:r=25:d=0.2 -f lavfi -i color=c=blue:s=32x36:r=25:d=0.2 "
                                             "-filter_complex [0][1]hstack -c:v libx264 -preset ultrafast -pix_fmt yuv420p"));
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(vt::test::setTrackMatrix(path, {0, 0x10000, 0, -0x10000, 0, 0, 36 << 16, 0, 0x40000000}));

    FrameGrabber stored(path);
    EXPECT_EQ(stored.rotationDegrees(), 90);
    EXPECT_EQ(stored.frameAt(0.0).size(), QSize(64, 36));

    FrameGrabberOptions options;
    options.applyRotation = true;
    FrameGrabber upright(path, options);
    const QImage image = upright.frameAt(0.0);
    ASSERT_EQ(image.size(), QSize(36, 64));
    EXPECT_TRUE(near(image.pixelColor(18, 8), Qt::red, 12)); // the left edge is now on top
    EXPECT_TRUE(near(image.pixelColor(18, 56), Qt::blue, 12));
    EXPECT_EQ(upright.frameAt(0.0, QSize(18, 18)).size(), QSize(10, 18));
}

TEST_F(FrameGrabberTest, ATolerancePermitsAnEarlierFrameWithinIt)
{
    // Red for one second, then blue, in one GOP: with the tolerance reaching back into the
    // red part, decoding stops at the first frame inside the window.
    const QString path = clip(QStringLiteral("red_blue_tolerance.mp4"),
                              QStringLiteral("-f lavfi -i color=c=red:s=64x36:r=25:d=1 -f lavfi -i color=c=blue:s=64x36:r=25:d=1 "
                                             "-filter_complex [0][1]concat=n=2:v=1 -c:v libx264 -preset ultrafast -g 250 "
                                             "-pix_fmt yuv420p"));
    ASSERT_FALSE(path.isEmpty());
    FrameGrabber grabber(path);
    const Grab cases[] = {
        {1.5, 0.0, Qt::blue},  // exact: the frame on screen
        {1.5, 0.3, Qt::blue},  // the window starts in the blue part
        {1.5, 0.6, Qt::red},   // the window reaches back to 0.9 s, still red
        {0.5, 5.0, Qt::red},   // a tolerance longer than the time stops at the start
        {1.5, -1.0, Qt::blue}, // a negative tolerance counts as none
    };
    expectGrabs(grabber, cases);
}

TEST_F(FrameGrabberTest, SuccessiveGrabsDecodeOnOrSeekBackAsNeeded)
{
    // A tenth of a second per colour step at 10 frames a second, in one GOP: later times
    // are reached by decoding on, earlier ones by seeking back.
    const QString path = clip(QStringLiteral("steps.mp4"),
                              QStringLiteral("-f lavfi -i color=c=red:s=64x36:r=10:d=1 -f lavfi -i color=c=lime:s=64x36:r=10:d=1 "
                                             "-f lavfi -i color=c=blue:s=64x36:r=10:d=1 -filter_complex [0][1][2]concat=n=3:v=1 "
                                             "-c:v libx264 -preset ultrafast -g 1000 -bf 2 -pix_fmt yuv420p"));
    ASSERT_FALSE(path.isEmpty());
    FrameGrabber grabber(path);
    const Grab steps[] = {
        {0.5, 0.1, Qt::red},
        {0.95, 0.02, Qt::red},
        {1.05, 0.02, Qt::green},
        {1.5, 0.1, Qt::green},
        {2.5, 0.1, Qt::blue},
        {0.3, 0.1, Qt::red},
        {1.9, 0.0, Qt::green},
        {2.05, 0.02, Qt::blue},
        {2.9, 0.1, Qt::blue},
        {1.2, 0.1, Qt::green},
    };
    expectGrabs(grabber, steps);
}

TEST_F(FrameGrabberTest, FfmpegsOwnMessagesGoToTheMediaLog)
{
    // 600 damaged bytes a third into an MPEG-2 clip make the decoder complain on its way to 2.5 s.
    const QString path = clip(QStringLiteral("damaged.mpg"),
                              QStringLiteral("-f lavfi -i testsrc2=size=64x36:rate=10:duration=3 -c:v mpeg2video -g 1000 -q:v 2"));
    ASSERT_FALSE(path.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    for (qsizetype i = bytes.size() / 3; i < bytes.size() / 3 + 600; ++i)
        bytes[i] = char((i * 37) & 0xFF);
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();

    // A decoder on a shared frame pool is told as ours too.
    FrameGrabberOptions pooled;
    pooled.framePool = std::make_shared<vt::media::FrameBufferPool>();
    for (const FrameGrabberOptions& options : {FrameGrabberOptions{}, pooled}) {
        SCOPED_TRACE(options.framePool ? "pooled" : "alone");
        vt::log::LogCapture capture;
        try {
            FrameGrabber(path, options).frameAt(2.5);
        } catch (const MediaError&) {
            // Whether a frame survives does not matter here.
        }
        const QStringList lines = capture.messages(QStringLiteral("media"));
        ASSERT_FALSE(lines.isEmpty());
        for (const QString& line : lines) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("FFmpeg: [mpeg2video @ "))) << line.toStdString();
            EXPECT_FALSE(line.endsWith(QLatin1Char('\n')));
        }
        EXPECT_TRUE(capture.messages(QStringLiteral("media-framework")).isEmpty()) << "our own decoder's, not the framework's";
    }
}

TEST(FfmpegLogging, MessagesAboutWorkNotOursAreTheMediaFrameworksAtDebugLevel)
{
    vt::media::installFfmpegLogging();
    // What the media framework's player makes in this process: contexts this layer never marked.
    AVCodecContext* decoder = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    AVFormatContext* demuxer = avformat_alloc_context();
    ASSERT_TRUE(decoder && demuxer);
    const struct {
        const char* what;
        void* object;
        QString prefix;
    } cases[] = {
        {"a decoder", decoder, QStringLiteral("FFmpeg: [h264 @ ")},
        {"a demuxer", demuxer, QStringLiteral("FFmpeg: [")},
        {"no context", nullptr, QStringLiteral("FFmpeg: hardware")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vt::log::LogCapture capture;
        av_log(c.object, AV_LOG_ERROR, "hardware decoding could not be set up\n");
        av_log(c.object, AV_LOG_INFO, "chatter below the level FFmpeg is kept at\n");
        EXPECT_TRUE(capture.messages(QStringLiteral("media")).isEmpty());
        const QList<vt::log::CapturedLine> lines = capture.lines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0].category, QStringLiteral("com.vellumtrove.Vellumtrove.media-framework"));
        EXPECT_EQ(lines[0].type, QtDebugMsg) << "quiet unless asked for";
        EXPECT_TRUE(lines[0].message.startsWith(c.prefix)) << lines[0].message.toStdString();
        EXPECT_TRUE(lines[0].message.endsWith(QStringLiteral("hardware decoding could not be set up")));
    }
    avformat_free_context(demuxer);
    avcodec_free_context(&decoder);
}

TEST_F(FrameGrabberTest, AFrameBeforeAnEmptyWindowIsFoundAmongTheSkippableFrames)
{
    // 23 red frames, one lime B-frame that no other frame refers to, then a blue one
    // two seconds later: a window that falls into the gap gets the lime frame, which
    // decoding skips on its way to a window when it can.
    const QString path = clip(QStringLiteral("gap.mp4"),
                              QStringLiteral("-f lavfi -i color=c=red:s=64x36:r=25:d=0.92 -f lavfi -i color=c=lime:s=64x36:r=25:d=0.04 "
                                             "-f lavfi -i color=c=blue:s=64x36:r=25:d=0.04 "
                                             "-filter_complex [0][1][2]concat=n=3:v=1,setpts=if(lt(N\\,24)\\,N/25/TB\\,3/TB) "
                                             "-fps_mode passthrough -c:v libx264 -preset ultrafast -bf 1 -g 250 -pix_fmt yuv420p"));
    ASSERT_FALSE(path.isEmpty());
    const Grab cases[] = {
        {2.5, 0.5, Qt::green}, // the window [2.0, 2.5] holds no frame: the one on screen is lime
        {0.5, 0.3, Qt::red},
        {3.5, 0.3, Qt::blue},
        {2.9, 1.0, Qt::green},
        {0.95, 0.0, Qt::green},
    };
    for (const Grab& c : cases) {
        SCOPED_TRACE(c.trace());
        // A fresh grabber, and one that has decoded a stretch before.
        FrameGrabber fresh(path);
        EXPECT_TRUE(grabs(fresh, c));
        FrameGrabber used(path);
        used.frameAt(0.2, {}, 0.1);
        EXPECT_TRUE(grabs(used, c));
    }
}

TEST_F(FrameGrabberTest, FrameMemoryServesTheNextDecoderAndLeavesWithTheLast)
{
    const QString path = clip(QStringLiteral("pool.mp4"),
                              QStringLiteral("-f lavfi -i testsrc2=s=320x240:r=25:d=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p"));
    ASSERT_FALSE(path.isEmpty());
    const auto pool = std::make_shared<vt::media::FrameBufferPool>();
    FrameGrabberOptions pooled;
    pooled.framePool = pool;
    ASSERT_EQ(pool->idleBytes(), 0u);
    {
        FrameGrabber first(path, pooled);
        {
            FrameGrabber second(path, pooled);
            second.frameAt(0.5);
            // A decoder without the pool keeps its frames to itself.
            FrameGrabber(path).frameAt(0.5);
        }
        // The second decoder's frames wait for the next one, within the cap.
        const std::size_t idle = pool->idleBytes();
        EXPECT_GT(idle, 0u);
        EXPECT_LE(idle, vt::media::FrameBufferPool::idleCap);
        // and serve it: its frames come from what is idle.
        first.frameAt(0.5);
        EXPECT_LT(pool->idleBytes(), idle);
    }
    EXPECT_EQ(pool->idleBytes(), 0u);
}

TEST_F(FrameGrabberTest, DecodersOfSeparatePoolsShareNothingAndOutliveTheirOwners)
{
    const QString path = clip(QStringLiteral("pools.mp4"),
                              QStringLiteral("-f lavfi -i testsrc2=s=320x240:r=25:d=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p"));
    ASSERT_FALSE(path.isEmpty());
    auto mine = std::make_shared<vt::media::FrameBufferPool>();
    const auto other = std::make_shared<vt::media::FrameBufferPool>();
    FrameGrabberOptions mineOptions;
    mineOptions.framePool = mine;
    FrameGrabberOptions otherOptions;
    otherOptions.framePool = other;
    FrameGrabber keeper(path, otherOptions);
    const std::weak_ptr<vt::media::FrameBufferPool> watched = mine;
    {
        FrameGrabber grabber(path, mineOptions);
        // The owner lets go while a decoder still draws on the pool: it lives on with it.
        mineOptions.framePool.reset();
        mine.reset();
        EXPECT_FALSE(watched.expired());
        const QImage image = grabber.frameAt(0.5);
        EXPECT_FALSE(image.isNull());
        FrameGrabber(path, otherOptions).frameAt(0.5);
    }
    EXPECT_TRUE(watched.expired());
    EXPECT_GT(other->idleBytes(), 0u);
}

TEST_F(FrameGrabberTest, ThreadsFollowTheFrameSizeWhenAskedToAndFramesStillDecode)
{
    // One slice thread per `pixelsPerThread` pixels of the frame, at least one, at most
    // decoderThreads; without a size per thread, decoderThreads as given.
    const QString small = clip(QStringLiteral("threads_small.mov"), QStringLiteral("-f lavfi -i testsrc2=size=64x36:rate=25:duration=1 "
                                                                                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p"));
    const QString large = clip(QStringLiteral("threads_large.mov"),
                               QStringLiteral("-f lavfi -i testsrc2=size=640x360:rate=25:duration=1 -c:v libx265 -preset "
                                              "ultrafast -pix_fmt yuv420p10le -tag:v hvc1 -x265-params log-level=error"));
    ASSERT_FALSE(small.isEmpty());
    ASSERT_FALSE(large.isEmpty());
    struct Case {
        const QString* path;
        int decoderThreads;
        qint64 pixelsPerThread;
        int expected;
    };
    const Case cases[] = {
        {&small, 4, 0, 4},
        {&small, 4, 64 * 36, 1},
        {&small, 4, 1000, 3},
        {&large, 4, 640 * 360 / 2, 2},
        {&large, 4, 640 * 360 / 5, 4},
        {&large, 3, 100, 3},
        {&large, 1, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, %2 threads, %3 pixels each")
                         .arg(QFileInfo(*c.path).fileName())
                         .arg(c.decoderThreads)
                         .arg(c.pixelsPerThread)
                         .toStdString());
        FrameGrabberOptions options;
        options.decoderThreads = c.decoderThreads;
        options.pixelsPerThread = c.pixelsPerThread;
        FrameGrabber grabber(*c.path, options);
        EXPECT_EQ(grabber.decoderThreads(), c.expected);
        EXPECT_EQ(grabber.frameAt(0.5, QSize(32, 32)).width(), 32);
    }
}

TEST_F(FrameGrabberTest, AKeyFrameWithinTheToleranceIsDecodedAlone)
{
    // Red, blue, then lime, a second each, a key frame every second and B-frames between.
    const QString path = clip(QStringLiteral("keyed.mp4"),
                              QStringLiteral("-f lavfi -i color=c=red:s=320x180:r=25:d=1 -f lavfi -i color=c=blue:s=320x180:r=25:d=1 "
                                             "-f lavfi -i color=c=lime:s=320x180:r=25:d=1 -filter_complex [0][1][2]concat=n=3:v=1 "
                                             "-c:v libx264 -preset ultrafast -bf 2 -g 25 -keyint_min 25 -sc_threshold 0 "
                                             "-pix_fmt yuv420p"));
    ASSERT_FALSE(path.isEmpty());
    const auto pool = std::make_shared<vt::media::FrameBufferPool>();
    const struct {
        double seconds;
        double tolerance;
        bool keyFrame; // a key frame starts within the tolerance before the time
        QColor colour;
    } cases[] = {
        {1.3, 0.5, true, Qt::blue},   // the key frame at 1 s, not the first frame of the window
        {2.0, 0.25, true, Qt::green}, // the key frame at the time itself
        {0.4, 0.5, true, Qt::red},    // the clip's first frame
        {1.7, 0.5, false, Qt::blue},  // none in [1.2, 1.7]: decoded forward from 1 s
        {2.9, 0.2, false, Qt::green},
        {1.3, 0.0, false, Qt::blue}, // no tolerance: the frame on screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 s ± %2").arg(c.seconds).arg(c.tolerance).toStdString());
        FrameGrabberOptions options;
        options.keyFramesWithinTolerance = true;
        options.framePool = pool;
        FrameGrabber grabber(path, options);
        EXPECT_EQ(grabber.hasKeyFrameWithin(c.seconds, c.tolerance), c.keyFrame && c.tolerance > 0.0);
        pool->resetPeak();
        EXPECT_TRUE(near(grabber.frameAt(c.seconds, {}, c.tolerance).pixelColor(160, 90), c.colour, 12));
        // A key frame alone is one picture; decoding forward holds its references as well.
        const qint64 onePicture = grabber.frameMemory(true);
        if (c.keyFrame)
            EXPECT_LE(qint64(pool->peakLiveBytes()), onePicture);
        else
            EXPECT_GT(qint64(pool->peakLiveBytes()), onePicture);
    }
}

TEST_F(FrameGrabberTest, FrameMemoryCountsThePicturesADecoderHolds)
{
    const QString longGop = clip(QStringLiteral("memory_gop.mp4"), QStringLiteral("-f lavfi -i testsrc2=s=320x180:r=25:d=0.4 -c:v libx264 "
                                                                                  "-preset ultrafast -pix_fmt yuv420p"));
    const QString wider = clip(QStringLiteral("memory_wide.mp4"), QStringLiteral("-f lavfi -i testsrc2=s=640x180:r=25:d=0.4 -c:v libx264 "
                                                                                 "-preset ultrafast -pix_fmt yuv420p"));
    const QString intra = clip(QStringLiteral("memory_intra.avi"), QStringLiteral("-f lavfi -i testsrc2=s=320x180:r=25:d=0.4 -c:v mjpeg "
                                                                                  "-pix_fmt yuvj420p"));
    ASSERT_FALSE(longGop.isEmpty());
    ASSERT_FALSE(wider.isEmpty());
    ASSERT_FALSE(intra.isEmpty());
    FrameGrabberOptions sliceThreads;
    sliceThreads.decoderThreads = 4;
    sliceThreads.pixelsPerThread = 1;
    FrameGrabber gop(longGop, sliceThreads);
    FrameGrabber wide(wider, sliceThreads);
    FrameGrabber jpeg(intra, sliceThreads);
    FrameGrabberOptions frameThreads;
    frameThreads.decoderThreads = 3;
    FrameGrabber threaded(longGop, frameThreads);

    const qint64 picture = gop.frameMemory(true);
    EXPECT_GE(picture, 320 * 180 * 3 / 2);
    EXPECT_EQ(gop.frameMemory(false), picture * (1 + FrameGrabber::forwardPictures));
    EXPECT_EQ(wide.frameMemory(false), 2 * gop.frameMemory(false));
    // Intra-only frames refer to none: forward or not, one picture without motion tables.
    EXPECT_EQ(jpeg.frameMemory(false), jpeg.frameMemory(true));
    EXPECT_LT(jpeg.frameMemory(true), picture);
    // Each frame thread holds a picture of its own.
    if (threaded.decoderThreads() > 1) {
        EXPECT_EQ(threaded.frameMemory(true), picture * (1 + threaded.decoderThreads()));
    }
}

TEST_F(FrameGrabberTest, AGrabberOverAnOpenFileReadsAfterSittingIdlePastTheReadBudget)
{
    // Large enough that a later grab reads beyond what the first reads buffered.
    const QString path = clip(QStringLiteral("idle.mp4"), QStringLiteral("-f lavfi -i testsrc2=s=640x360:r=25:d=3 -c:v libx264 "
                                                                         "-preset ultrafast -qp 4 -g 10 -pix_fmt yuv420p"));
    ASSERT_FALSE(path.isEmpty());
    vt::media::MediaFileOptions fileOptions;
    fileOptions.deadline = std::chrono::milliseconds(200);
    auto file = vt::media::MediaFile::open(path, fileOptions);
    FrameGrabberOptions options;
    options.deadline = std::chrono::milliseconds(200);
    FrameGrabber grabber(*file, options);
    // Longer than the budget for one read, as a clip waiting for its turn to decode sits.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(grabber.frameAt(2.5, QSize(64, 64), 0.1).size(), QSize(64, 36));
}

namespace {

// The most frame memory a bare single-threaded decoder holds decoding every frame of the
// clip, letting go of each frame as soon as it has it.
std::size_t decoderPeak(const QString& path)
{
    const auto pool = std::make_shared<vt::media::FrameBufferPool>();
    if (vt::test::decodeEveryFrame(path, [&](AVCodecContext* decoder) { pool->attach(decoder); }) < 0)
        return 0;
    const std::size_t peak = pool->peakLiveBytes();
    pool->detach();
    return peak;
}

} // namespace

TEST_F(FrameGrabberTest, GrabsDecodingForwardHoldNoFrameBesideTheDecoders)
{
    // One key frame, then references and B-frames to the end: a contact sheet's times after
    // the first two are reached by decoding forward, each grab going on from the last.
    const QString hevc = clip(QStringLiteral("forward.mp4"),
                              QStringLiteral("-f lavfi -i testsrc2=size=320x180:rate=25:duration=1 -c:v libx265 -preset ultrafast "
                                             "-pix_fmt yuv420p10le -x265-params log-level=error:keyint=25"));
    const QString avc = clip(QStringLiteral("forward.mov"),
                             QStringLiteral("-f lavfi -i testsrc2=size=320x180:rate=25:duration=1 -c:v libx264 -preset veryfast "
                                            "-bf 3 -b_strategy 0 -g 25 -pix_fmt yuv420p"));
    ASSERT_FALSE(hevc.isEmpty());
    ASSERT_FALSE(avc.isEmpty());
    const struct {
        const QString* path;
        double tolerance;
    } cases[] = {
        {&hevc, 0.25},
        {&hevc, 0.1},
        {&avc, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 ± %2").arg(QFileInfo(*c.path).fileName()).arg(c.tolerance).toStdString());
        const std::size_t needed = decoderPeak(*c.path);
        ASSERT_GT(needed, 0u);
        FrameGrabberOptions options;
        options.decoderThreads = 1;
        options.keyFramesWithinTolerance = true;
        options.framePool = std::make_shared<vt::media::FrameBufferPool>();
        FrameGrabber grabber(*c.path, options);
        for (int i = 0; i < 9; ++i) {
            const double seconds = i * 0.12 + 0.02;
            SCOPED_TRACE(seconds);
            EXPECT_FALSE(grabber.frameAt(seconds, QSize(64, 64), c.tolerance).isNull());
            EXPECT_LE(options.framePool->peakLiveBytes(), needed);
        }
    }
}

TEST_F(FrameGrabberTest, FramesAskedTogetherAreThePicturesOfSeparateGrabsEachDecodedOnce)
{
    // Long groups of pictures with B-frames: one key frame for the whole clip (HEVC 10-bit,
    // as cameras record), a key frame a second (H.264, where windows meet key frames), and a
    // transport stream, whose seeks go by bytes and whose frames are grabbed one by one.
    const QString oneKey = clip(QStringLiteral("together_hevc.mp4"),
                                QStringLiteral("-f lavfi -i testsrc2=size=320x180:rate=25:duration=3 -c:v libx265 -preset ultrafast "
                                               "-pix_fmt yuv420p10le -x265-params log-level=error:keyint=1000:min-keyint=1000:scenecut=0"));
    const QString keyed = clip(QStringLiteral("together_avc.mov"),
                               QStringLiteral("-f lavfi -i testsrc2=size=320x180:rate=25:duration=4 -c:v libx264 -preset veryfast "
                                              "-bf 3 -g 25 -keyint_min 25 -sc_threshold 0 -pix_fmt yuv420p"));
    const QString stream = clip(QStringLiteral("together.ts"),
                                QStringLiteral("-f lavfi -i testsrc2=size=320x180:rate=25:duration=3 -c:v libx264 -preset ultrafast "
                                               "-bf 2 -g 50 -pix_fmt yuv420p"));
    ASSERT_FALSE(oneKey.isEmpty());
    ASSERT_FALSE(keyed.isEmpty());
    ASSERT_FALSE(stream.isEmpty());

    // A preview's ten frames: the thumbnail's at a fifth of the clip within half a second
    // (asked first, though it lies among the sheet's), then the sheet's nine in time order;
    // and some that overlap, repeat, go back or ask for the exact frame.
    auto previews = [](double duration) {
        QList<vt::media::FrameRequest> requests{{0.2 * duration, QSize(640, 1 << 24), 0.5}};
        const double tolerance = std::max(0.25, duration / 9.0 * 0.5);
        for (int i = 0; i < 9; ++i)
            requests.append({(i * 0.125 * 0.96 + 0.02) * duration, QSize(200, 1 << 24), tolerance});
        return requests;
    };
    const QList<vt::media::FrameRequest> mixed{
        {2.9, QSize(), 0.3},
        {0.5, QSize(100, 100), 0.3},
        {0.5, QSize(), 0.3},
        {1.02, QSize(), 0.0},
        {10.0, QSize(), 0.5},
        {0.0, QSize(), 0.25},
    };
    const struct {
        const QString* path;
        double duration;
        int frames; // in the whole clip
    } clips[] = {
        {&oneKey, 3.0, 75},
        {&keyed, 4.0, 100},
        {&stream, 3.0, 75},
    };
    for (const auto& c : clips) {
        for (const bool keyFrames : {true, false}) {
            for (const QList<vt::media::FrameRequest>& requests : {previews(c.duration), mixed}) {
                SCOPED_TRACE(QStringLiteral("%1, key frames %2, %3 requests")
                                 .arg(QFileInfo(*c.path).fileName())
                                 .arg(keyFrames)
                                 .arg(requests.size())
                                 .toStdString());
                FrameGrabberOptions options;
                options.applyRotation = true;
                options.keyFramesWithinTolerance = keyFrames;
                FrameGrabber together(*c.path, options);
                const QList<vt::media::GrabbedFrame> grabbed = together.framesAt(requests);
                ASSERT_EQ(grabbed.size(), requests.size());
                for (qsizetype i = 0; i < requests.size(); ++i) {
                    const vt::media::FrameRequest& request = requests.at(i);
                    SCOPED_TRACE(QStringLiteral("%1 s ± %2").arg(request.seconds).arg(request.toleranceSeconds).toStdString());
                    FrameGrabber alone(*c.path, options);
                    const QImage expected = alone.frameAt(request.seconds, request.fitWithin, request.toleranceSeconds);
                    ASSERT_TRUE(grabbed.at(i).image.has_value()) << grabbed.at(i).error.toStdString();
                    EXPECT_EQ(*grabbed.at(i).image, expected);
                }
                // The previews' frames lie in order within groups of pictures: one decode
                // forward each, no picture decoded twice. Once the sheet's first window (a
                // frame or two wide) has its frame, B-frames before the later windows are
                // not decoded.
                if (requests.size() == 10 && c.path != &stream) {
                    EXPECT_LE(together.picturesDecoded(), c.frames);
                }
                if (requests.size() == 10 && c.path == &oneKey) {
                    EXPECT_LT(together.picturesDecoded(), c.frames * 3 / 4);
                }
            }
        }
    }
}

TEST_F(FrameGrabberTest, ADecoderOpenedAtTheFirstGrabIsReckonedAndGrabsAsOneOpenedAtOnce)
{
    const QString path = clip(QStringLiteral("later.mp4"), QStringLiteral("-f lavfi -i testsrc2=s=640x360:r=25:d=1 -c:v libx264 "
                                                                          "-preset veryfast -bf 2 -g 25 -pix_fmt yuv420p"));
    ASSERT_FALSE(path.isEmpty());
    // Frame threads, slice threads by frame size, and one thread.
    FrameGrabberOptions frameThreads;
    frameThreads.decoderThreads = 3;
    FrameGrabberOptions sliceThreads;
    sliceThreads.decoderThreads = 4;
    sliceThreads.pixelsPerThread = 640 * 360 / 2;
    FrameGrabberOptions oneThread;
    oneThread.decoderThreads = 1;
    for (FrameGrabberOptions options : {frameThreads, sliceThreads, oneThread}) {
        SCOPED_TRACE(QStringLiteral("%1 threads, %2 pixels each").arg(options.decoderThreads).arg(options.pixelsPerThread).toStdString());
        options.framePool = std::make_shared<vt::media::FrameBufferPool>();
        FrameGrabber now(path, options);
        options.openDecoderLater = true;
        FrameGrabber later(path, options);
        EXPECT_EQ(later.decoderThreads(), now.decoderThreads());
        EXPECT_EQ(later.frameMemory(false), now.frameMemory(false));
        EXPECT_EQ(later.frameMemory(true), now.frameMemory(true));
        const QImage expected = now.frameAt(0.5, QSize(160, 90), 0.2);
        EXPECT_EQ(later.frameAt(0.5, QSize(160, 90), 0.2), expected);
        EXPECT_EQ(later.decoderThreads(), now.decoderThreads());
    }

    // Asked for several frames at once, the grabber opens its decoder too.
    FrameGrabberOptions options;
    options.openDecoderLater = true;
    FrameGrabber later(path, options);
    const QList<vt::media::GrabbedFrame> grabbed = later.framesAt({{0.1, QSize(64, 36), 0.1}, {0.8, QSize(64, 36), 0.1}});
    ASSERT_EQ(grabbed.size(), 2);
    EXPECT_TRUE(grabbed.at(0).image.has_value()) << grabbed.at(0).error.toStdString();
    EXPECT_TRUE(grabbed.at(1).image.has_value()) << grabbed.at(1).error.toStdString();
}

TEST_F(FrameGrabberTest, PooledFrameMemoryTheDecoderNeverWritesCostsNothingAndReadsAsZero)
{
    // 720 rows, coded in blocks of 16 and allocated as 736 to align them: the last sixteen
    // rows of each picture are never written, nor the padding after them.
    const QString path = clip(QStringLiteral("aligned.mp4"), QStringLiteral("-f lavfi -i testsrc2=s=1280x720:r=25:d=0.2 -c:v libx265 "
                                                                            "-preset ultrafast -x265-params log-level=error -pix_fmt yuv420p"));
    ASSERT_FALSE(path.isEmpty());
    AVFormatContext* demuxer = nullptr;
    ASSERT_GE(avformat_open_input(&demuxer, QFile::encodeName(path).constData(), nullptr, nullptr), 0);
    const std::shared_ptr<AVFormatContext> closeDemuxer(demuxer, [](AVFormatContext* d) { avformat_close_input(&d); });
    ASSERT_GE(avformat_find_stream_info(demuxer, nullptr), 0);
    const int index = av_find_best_stream(demuxer, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(index, 0);
    const AVCodec* codec = avcodec_find_decoder(demuxer->streams[index]->codecpar->codec_id);
    const auto pool = std::make_shared<vt::media::FrameBufferPool>();
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    const std::shared_ptr<AVCodecContext> freeDecoder(decoder, [&pool](AVCodecContext* d) {
        avcodec_free_context(&d);
        pool->detach();
    });
    ASSERT_GE(avcodec_parameters_to_context(decoder, demuxer->streams[index]->codecpar), 0);
    decoder->thread_count = 1;
    pool->attach(decoder);
    ASSERT_GE(avcodec_open2(decoder, codec, nullptr), 0);

    const std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    const std::shared_ptr<AVPacket> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    bool decoded = false;
    while (!decoded && av_read_frame(demuxer, packet.get()) >= 0) {
        if (packet->stream_index == index)
            avcodec_send_packet(decoder, packet.get());
        av_packet_unref(packet.get());
        decoded = avcodec_receive_frame(decoder, frame.get()) == 0;
    }
    if (!decoded) {
        avcodec_send_packet(decoder, nullptr);
        decoded = avcodec_receive_frame(decoder, frame.get()) == 0;
    }
    ASSERT_TRUE(decoded);
    ASSERT_GT(pool->liveBytes(), 0u) << "the frame is the pool's";

    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    std::size_t pagesPast = 0;
    for (int plane = 0; plane < 3; ++plane) {
        SCOPED_TRACE(plane);
        const AVBufferRef* buffer = frame->buf[plane];
        ASSERT_NE(buffer, nullptr);
        // What follows the rows the decoder codes (the picture's rows rounded up to its blocks).
        const int rows = plane == 0 ? decoder->coded_height : (decoder->coded_height + 1) / 2;
        const auto start = reinterpret_cast<std::uintptr_t>(frame->data[plane]) + std::uintptr_t(frame->linesize[plane]) * rows;
        const auto end = reinterpret_cast<std::uintptr_t>(buffer->data) + buffer->size;
        ASSERT_LT(start, end);
        const std::uintptr_t first = (start + page - 1) / page * page;
        const std::uintptr_t last = end / page * page;
        if (first < last) {
            std::vector<unsigned char> resident((last - first) / page);
            ASSERT_EQ(mincore(reinterpret_cast<void*>(first), last - first, resident.data()), 0);
            for (unsigned char r : resident)
                EXPECT_EQ(r & 1, 0) << "a page the decoder never wrote is in memory";
            pagesPast += resident.size();
        }
        const std::span<const std::uint8_t> tail(reinterpret_cast<const std::uint8_t*>(start), end - start);
        EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b == 0; }));
    }
    EXPECT_GT(pagesPast, 0u) << "no whole page lies past the coded rows";
}

TEST_F(FrameGrabberTest, AClosedDecodersFramesAreKeptNoFurtherThanThePoolsCapWhileAnotherDecoderUsesIt)
{
    // 4K pictures with B-frames and several references: the decoder holds more frame
    // memory at once than the pool keeps for the next decoder.
    const QString path = clip(QStringLiteral("closing_4k.mp4"), QStringLiteral("-f lavfi -i testsrc2=s=3840x2160:r=25:d=0.6 -c:v libx264 "
                                                                               "-preset ultrafast -bf 3 -refs 8 -g 50 -pix_fmt yuv420p"));
    ASSERT_FALSE(path.isEmpty());
    const auto pool = std::make_shared<vt::media::FrameBufferPool>();
    FrameGrabberOptions options;
    options.decoderThreads = 1;
    options.framePool = pool;
    FrameGrabber other(path, options); // attached, decoding nothing yet
    {
        FrameGrabber closing(path, options);
        EXPECT_FALSE(closing.frameAt(0.5, QSize(64, 36)).isNull());
        ASSERT_GT(pool->liveBytes(), vt::media::FrameBufferPool::idleCap);
    }
    EXPECT_EQ(pool->liveBytes(), 0u);
    EXPECT_LE(pool->idleBytes(), vt::media::FrameBufferPool::idleCap);
    // What is kept serves the other decoder.
    EXPECT_FALSE(other.frameAt(0.5, QSize(64, 36)).isNull());
}
