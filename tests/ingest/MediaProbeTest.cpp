/*
 * Checks what MediaProbe reports for clips that the fixtures generate at run time, so expected
 * values follow from the encoder arguments written next to them. The clip tests build a file,
 * sometimes patch its bytes, probe it and compare the resulting AssetMedia with a table row or
 * with a second way of reading the same file. probeNow gives its result directly, while probe
 * returns a task that QCoro::waitFor runs to its end; both are exercised. Two further tests call
 * the code-to-text functions below the probe without any file. Clips share one folder, so each
 * clip name is distinct.
 */
#include "ingest/MediaProbe.h"
#include "ingest/media/ColorNames.h"
#include "ingest/media/FrameGrabber.h"
#include "ingest/media/MediaFile.h"
#include "ingest/media/MediaTrack.h"
#include "platform/LogCapture.h"
#include "support/MediaFixtures.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

using namespace vt;

namespace {

using test::words;

class MediaProbeTest : public test::MediaClipSuite {
protected:
    // Shortens the suite's folder accessor; the tests build paths in it both through makeClip and
    // by hand.
    static QString dir() { return folder(); }
};

// One row of expected facts, filled by position, so the member order matters to the tables below.
// An empty optional means the probe must leave that field unset, not that the field is ignored.
// The codec, size and frame rate describe the video track: an AAC-only clip expects all of them
// empty.
struct Expected {
    std::optional<double> duration; // within 0.1 s
    std::optional<qint64> width, height;
    std::optional<double> frameRate;
    std::optional<QString> codec;
    // The exact rate depends on the encoder, so presence is compared and a present value must be
    // above zero. In Expected{} this becomes false.
    bool hasBitRate;
    std::optional<QString> primaries, transfer, matrix;
    std::optional<qint64> depth;
    std::optional<qint64> channels;
    std::optional<double> sampleRate;
};

// The name serves as file name and as trace label, and its extension decides the container ffmpeg
// writes.
struct ClipCase {
    const char* name;
    QStringList args;
    Expected expected;
};

// Compares each fact with its expectation. A failed ASSERT here leaves this helper but not the
// calling test, so a loop over clips still goes on to the next one.
void expectMedia(const AssetMedia& media, const Expected& want)
{
    // Has to stop the helper on a mismatch, because the comparison below dereferences the measured
    // duration whenever one is expected.
    ASSERT_EQ(media.durationSeconds.has_value(), want.duration.has_value());
    if (want.duration) {
        // Encoded length can miss the requested second slightly: at 48000 Hz, one second is 46.875
        // AAC frames of 1024 samples, and 47 whole frames last about 1.003 s.
        EXPECT_NEAR(*media.durationSeconds, *want.duration, 0.1);
    }
    EXPECT_EQ(media.width, want.width);
    EXPECT_EQ(media.height, want.height);
    // Compared exactly, without tolerance, so a row must hold the very double the probe stores.
    // Comparing optionals checks presence and value together.
    EXPECT_EQ(media.frameRate, want.frameRate);
    EXPECT_EQ(media.codec, want.codec);
    EXPECT_EQ(media.bitRate.has_value(), want.hasBitRate);
    if (media.bitRate) {
        EXPECT_GT(*media.bitRate, 0);
    }
    EXPECT_EQ(media.colorPrimaries, want.primaries);
    EXPECT_EQ(media.transferFunction, want.transfer);
    EXPECT_EQ(media.ycbcrMatrix, want.matrix);
    EXPECT_EQ(media.bitDepth, want.depth);
    EXPECT_EQ(media.audioChannels, want.channels);
    EXPECT_EQ(media.audioSampleRate, want.sampleRate);
    // Holds for every clip, readable or not: the probe leaves this field unset.
    EXPECT_FALSE(media.isVariableFrameRate.has_value());
}

} // namespace

TEST_F(MediaProbeTest, ReadsEveryFieldOfGeneratedClips)
{
    const QString s709 = QStringLiteral("ITU_R_709_2");
    const QStringList tone = test::testTone(48000, 1.0);
    // Rows vary container, codec, colour tags and audio one at a time where possible. The depth of
    // 24 is the container's figure and not bits per component: the 10-bit HEVC and ProRes rows in
    // .mov expect it too, and the .ts rows, which have no such entry, expect none. The .ts rows
    // also expect no bit rate.
    const ClipCase cases[] = {
        {"h264_aac.mp4",
         test::testPicture() + tone + words("-ac 2") + test::h264()
             + words("-color_primaries bt709 -color_trc bt709 -colorspace bt709 -c:a aac -shortest"),
         {1.0, 64, 36, 25.0, QStringLiteral("avc1"), true, s709, s709, s709, 24, 2, 48000.0}},
        {"hevc10_hlg.mov",
         test::testPicture()
             + words("-c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -tag:v hvc1 -x265-params log-level=error "
                     "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc"),
         {1.0, 64, 36, 25.0, QStringLiteral("hvc1"), true, QStringLiteral("ITU_R_2020"), QStringLiteral("ITU_R_2100_HLG"), QStringLiteral("ITU_R_2020"), 24, {}, {}}},
        // 30000/1001 arrives as a 32-bit float and is stored widened.
        {"prores_hq.mov",
         test::testPicture(64, 36, QStringLiteral("30000/1001")) + tone
             + words("-ac 4 -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -c:a pcm_s24le -shortest"),
         {1.0, 64, 36, double(29.970029830932617), QStringLiteral("apch"), true, {}, {}, {}, 24, 4, 48000.0}},
        {"audio_only.m4a", tone + words("-c:a aac"), {1.0, {}, {}, {}, {}, false, {}, {}, {}, {}, 1, 48000.0}},
        // Cover art is a still picture, not a video track.
        {"cover_art.m4a",
         test::testTone(44100, 1.0) + words("-f lavfi -i color=c=red:s=32x32:d=1 -map 0 -map 1 -frames:v 1 -c:a aac "
                                            "-c:v mjpeg -disposition:v:0 attached_pic"),
         {1.0, {}, {}, {}, {}, false, {}, {}, {}, {}, 1, 44100.0}},
        // A 2:1 pixel aspect gives the natural (display) width.
        {"anamorphic.mov", test::testPicture() + words("-vf setsar=2") + test::h264(), {1.0, 128, 36, 25.0, QStringLiteral("avc1"), true, {}, {}, {}, 24, {}, {}}},
        // Without a 'colr' box the colour comes from the bitstream, here the matrix alone.
        {"vui_only.mp4", test::testPicture() + test::h264() + words("-colorspace bt709"), {1.0, 64, 36, 25.0, QStringLiteral("avc1"), true, {}, {}, s709, 24, {}, {}}},
        {"vui_hlg.ts",
         test::testPicture()
             + words("-c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -x265-params log-level=error "
                     "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc"),
         {1.0, 64, 36, 25.0, QStringLiteral("hev1"), false, QStringLiteral("ITU_R_2020"), QStringLiteral("ITU_R_2100_HLG"), QStringLiteral("ITU_R_2020"), {}, {}, {}}},
        // MPEG-TS carries no sample-description code: the codec is named as QuickTime would.
        {"transport.ts", test::testPicture() + test::h264(), {1.0, 64, 36, 25.0, QStringLiteral("avc1"), false, {}, {}, {}, {}, {}, {}}},
        // Only the first video track counts.
        {"two_tracks.mov",
         test::testPicture() + test::testPicture(32, 18, QStringLiteral("50")) + words("-map 0 -map 1") + test::h264(),
         {1.0, 64, 36, 25.0, QStringLiteral("avc1"), true, {}, {}, {}, 24, {}, {}}},
    };
    for (const ClipCase& clip : cases) {
        SCOPED_TRACE(clip.name);
        const QString path = test::makeClip(dir(), QString::fromUtf8(clip.name), clip.args);
        // An empty path means the clip was not made; stopping here keeps a missing encoder from
        // looking like a probe error.
        ASSERT_FALSE(path.isEmpty());
        // A fresh id for each clip shows that the record carries the id passed in.
        const QUuid id = QUuid::createUuid();
        const AssetMedia media = MediaProbe().probeNow(path, id);
        EXPECT_EQ(media.assetID, id);
        expectMedia(media, clip.expected);
    }
}

// A rotation lives in the track matrix and leaves the coded picture alone, so the probe must not
// swap width and height for it.
TEST_F(MediaProbeTest, RotatedClipReportsStoredSize)
{
    const QString path = test::makeClip(dir(), QStringLiteral("rotated.mov"), test::testPicture() + test::h264());
    ASSERT_FALSE(path.isEmpty());
    // A quarter turn in file order: the first entries are 16.16 fixed point, where 0x10000 is 1.0,
    // and the last is 2.30, where 0x40000000 is 1.0. It maps x to 36 - y and y to x, so the corner
    // (64, 36) lands on (0, 64). The shift of 36 brings the turned picture back to non-negative
    // coordinates.
    ASSERT_TRUE(test::setTrackMatrix(path, {0, 0x10000, 0, -0x10000, 0, 0, 36 << 16, 0, 0x40000000}));
    const AssetMedia media = MediaProbe().probeNow(path, QUuid::createUuid());
    // The displayed picture would be 36 by 64; these are the stored numbers.
    EXPECT_EQ(media.width, 64);
    EXPECT_EQ(media.height, 36);
}

// Covers three ways to fail: content that is no movie, a path that does not exist and a file that
// is not a regular one. All must end in a normal record holding just the id, not in an exception
// or a hang.
TEST_F(MediaProbeTest, UnopenableFileGivesIdOnlyRecordAndLogsTheName)
{
    const QString notMedia = QDir(dir()).filePath(QStringLiteral("notes.mov"));
    QFile file(notMedia);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a movie\n");
    // Closing flushes the text to disk before the probe opens the file.
    file.close();
    const QString missing = QDir(dir()).filePath(QStringLiteral("missing.mp4"));
    // A FIFO named like a clip would block the opening thread forever.
    const QString fifo = QDir(dir()).filePath(QStringLiteral("pipe.mov"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    for (const QString& path : {notMedia, missing, fifo}) {
        SCOPED_TRACE(path.toStdString());
        // Created before the probe starts and anew for each path, so a message logged for an
        // earlier path cannot satisfy this check.
        log::LogCapture capture;
        const QUuid id = QUuid::createUuid();
        const AssetMedia media = QCoro::waitFor(MediaProbe().probe(path, id));
        EXPECT_EQ(media.assetID, id);
        expectMedia(media, Expected{});
        // The message names the file without its folder, hence fileName() and not the full path.
        EXPECT_TRUE(capture.contains(QStringLiteral("probe"),
                                     QStringLiteral("Duration unreadable for %1").arg(QFileInfo(path).fileName())))
            << capture.messages(QStringLiteral("probe")).join(QLatin1Char('|')).toStdString();
    }
}

TEST(MediaLayer, FourCharacterCodeTextKeepsPrintableBytesOnly)
{
    // Bytes are read from the highest down: 0x61, 0x76, 0x63, 0x31 spell a, v, c, 1. A space
    // counts as printable and stays, so a padded code keeps its four characters, while 0x00 and
    // 0x03 are dropped and shorten the text.
    EXPECT_EQ(media::fourCCText(0x61766331), QStringLiteral("avc1"));
    EXPECT_EQ(media::fourCCText(0x71742020), QStringLiteral("qt  "));
    EXPECT_EQ(media::fourCCText(0x61000331), QStringLiteral("a1"));
    EXPECT_EQ(media::fourCCText(0), QString());
}

TEST(MediaLayer, ColourCodePointsMapToTheTextsTheColourDecisionReads)
{
    struct Case {
        // A function pointer lets one table drive all three mappings, which share this signature.
        std::optional<QString> (*map)(int);
        int value;
        std::optional<QString> text;
    };
    // Codes that say nothing usable, such as unspecified, reserved or the RGB matrix, must give no
    // text, so that a caller can tell them from a known colour.
    const Case cases[] = {
        {media::colorPrimariesName, AVCOL_PRI_BT709, QStringLiteral("ITU_R_709_2")},
        {media::colorPrimariesName, AVCOL_PRI_BT2020, QStringLiteral("ITU_R_2020")},
        {media::colorPrimariesName, AVCOL_PRI_SMPTE432, QStringLiteral("P3_D65")},
        {media::colorPrimariesName, AVCOL_PRI_SMPTE431, QStringLiteral("DCI_P3")},
        {media::colorPrimariesName, AVCOL_PRI_SMPTE170M, QStringLiteral("SMPTE_C")},
        {media::colorPrimariesName, AVCOL_PRI_BT470BG, QStringLiteral("EBU_3213")},
        {media::colorPrimariesName, AVCOL_PRI_UNSPECIFIED, std::nullopt},
        {media::colorPrimariesName, AVCOL_PRI_RESERVED, std::nullopt},
        {media::transferFunctionName, AVCOL_TRC_SMPTE2084, QStringLiteral("SMPTE_ST_2084_PQ")},
        {media::transferFunctionName, AVCOL_TRC_ARIB_STD_B67, QStringLiteral("ITU_R_2100_HLG")},
        {media::transferFunctionName, AVCOL_TRC_BT2020_10, QStringLiteral("ITU_R_2020")},
        {media::transferFunctionName, AVCOL_TRC_BT709, QStringLiteral("ITU_R_709_2")},
        {media::transferFunctionName, AVCOL_TRC_IEC61966_2_1, QStringLiteral("IEC_sRGB")},
        {media::transferFunctionName, AVCOL_TRC_LINEAR, QStringLiteral("Linear")},
        {media::transferFunctionName, AVCOL_TRC_UNSPECIFIED, std::nullopt},
        {media::ycbcrMatrixName, AVCOL_SPC_BT709, QStringLiteral("ITU_R_709_2")},
        {media::ycbcrMatrixName, AVCOL_SPC_SMPTE170M, QStringLiteral("ITU_R_601_4")},
        {media::ycbcrMatrixName, AVCOL_SPC_BT2020_NCL, QStringLiteral("ITU_R_2020")},
        {media::ycbcrMatrixName, AVCOL_SPC_UNSPECIFIED, std::nullopt},
        {media::ycbcrMatrixName, AVCOL_SPC_RGB, std::nullopt},
    };
    // The printed number alone does not tell which mapping failed, since the three enumerations
    // reuse values: BT.709 is 1 in each.
    for (const Case& c : cases)
        EXPECT_EQ(c.map(c.value), c.text) << c.value;
}

TEST_F(MediaProbeTest, ConcurrentProbesAgreeWithSequentialOnes)
{
    // The ingest keeps several clips in flight; probes share nothing but the logger.
    QStringList clips;
    for (int i = 0; i < 6; ++i) {
        // Each clip gets its own size, from 32x18 up to 112x28, so a result delivered to the wrong
        // task shows up as a wrong width.
        const QString path = test::makeClip(dir(), QStringLiteral("parallel%1.mov").arg(i),
                                            test::testPicture(32 + 16 * i, 18 + 2 * i) + test::h264()
                                                + words("-movflags use_metadata_tags -metadata com.apple.quicktime.make=Cam"));
        ASSERT_FALSE(path.isEmpty());
        clips << path;
    }
    // QCoro tasks start running when they are created, so all 24 probes are begun before the first
    // one is waited for. The id plays no part here, hence the null one.
    std::vector<QCoro::Task<AssetMedia>> tasks;
    const MediaProbe probe;
    for (int round = 0; round < 4; ++round)
        for (const QString& clip : clips)
            tasks.push_back(probe.probe(clip, QUuid()));
    for (int i = 0; i < int(tasks.size()); ++i) {
        const AssetMedia concurrent = QCoro::waitFor(std::move(tasks[i]));
        // Tasks were added round by round in clip order, so the remainder finds the clip: task 13
        // belongs to clip 1, whose width is 48.
        const AssetMedia sequential = probe.probeNow(clips[i % clips.size()], QUuid());
        EXPECT_EQ(concurrent.width, sequential.width);
        EXPECT_EQ(concurrent.height, sequential.height);
        EXPECT_EQ(concurrent.codec, sequential.codec);
        // Checks against the size asked for, as the two probes could agree on the same wrong
        // answer.
        EXPECT_EQ(concurrent.width, 32 + 16 * (i % clips.size()));
    }
}

namespace {

// Overwrites the payload of the file's top-level 'mdat' box with zeros: the
// sample descriptions stay, no picture can be decoded any more.
bool blankMediaData(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // Reads the whole file to find the box; the zeros are later written through the same open
    // file, which closes on return, before the caller probes.
    const QByteArray bytes = file.readAll();
    qsizetype at = 0;
    // A box header takes 8 bytes, a 4-byte size and a 4-byte type, so the walk ends when fewer
    // remain.
    while (at + 8 <= bytes.size()) {
        // The size is big-endian and counts the header. The cast to quint8 comes first because a
        // signed char of 0x80 or more would otherwise spread its sign bit over the upper bytes.
        const quint32 size = (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16)
                             | (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
        // Sizes 0 (box runs to the end of the file) and 1 (a 64-bit size follows) are not handled.
        // Giving up also keeps a size of 0 from looping here forever.
        if (size < 8)
            return false;
        if (bytes.mid(at + 4, 4) == "mdat") {
            // Writing starts after the header and covers exactly size - 8 bytes, so the box keeps
            // its length and the offsets of everything behind it stay valid.
            file.seek(at + 8);
            return file.write(QByteArray(qsizetype(size) - 8, '\0')) == qsizetype(size) - 8;
        }
        at += size;
    }
    return false;
}

} // namespace

TEST_F(MediaProbeTest, ColourDeclaredInTheParameterSetsIsReadWithoutAPicture)
{
    // HEVC declares its colour in the sequence parameters the sample description
    // carries: the probe reads it there, also when no picture of the clip decodes
    // (decoding one at 6K holds hundreds of megabytes).
    struct Case {
        const char* name;
        // Handed to x265 itself, so the encoder writes these values into the bitstream's parameter
        // sets.
        const char* x265;
        const char* primaries;
        const char* transfer;
        const char* matrix;
    };
    const Case cases[] = {
        {"hlg_blank.mp4", "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc", "ITU_R_2020", "ITU_R_2100_HLG",
         "ITU_R_2020"},
        {"pq_blank.mov", "colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc", "ITU_R_2020", "SMPTE_ST_2084_PQ",
         "ITU_R_2020"},
        {"bt709_blank.mp4", "colorprim=bt709:transfer=bt709:colormatrix=bt709", "ITU_R_709_2", "ITU_R_709_2", "ITU_R_709_2"},
    };
    for (const Case& clip : cases) {
        SCOPED_TRACE(clip.name);
        const QString path = test::makeClip(
            dir(), QString::fromUtf8(clip.name),
            test::testPicture()
                + words("-c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -tag:v hvc1 -x265-params")
                + QStringList{QStringLiteral("log-level=error:") + QString::fromUtf8(clip.x265)});
        ASSERT_FALSE(path.isEmpty());
        // Must come before the probe, which then has no picture data to fall back on.
        ASSERT_TRUE(blankMediaData(path));
        const AssetMedia media = MediaProbe().probeNow(path, QUuid::createUuid());
        EXPECT_EQ(media.codec, QStringLiteral("hvc1"));
        EXPECT_EQ(media.colorPrimaries, QString::fromUtf8(clip.primaries));
        EXPECT_EQ(media.transferFunction, QString::fromUtf8(clip.transfer));
        EXPECT_EQ(media.ycbcrMatrix, QString::fromUtf8(clip.matrix));
    }
}

// Reads the same clip twice, once through the probe and once through a file and grabber put
// together by hand, and requires equal colour facts.
TEST_F(MediaProbeTest, AGrabberOverTheOpenClipReadsTheBitstreamsColourAsTheProbeDoes)
{
    // The ingest opens a clip once and lets the grabber's decoder read the colour the
    // bitstream declares: from the parameter sets where the decoder reads them when it
    // opens (HEVC; no picture is decoded, none could be here), else from the first frame
    // (H.264). Either way the facts are the probe's own.
    const struct {
        const char* name;
        QStringList args;
        bool blank;   // the media data is zeroed: no picture decodes
        int pictures; // decoded for the colour
    } cases[] = {
        {"grab_pq.mp4",
         test::testPicture()
             + words("-c:v libx265 -preset ultrafast -pix_fmt yuv420p10le -tag:v hvc1 -x265-params "
                     "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc"),
         true, 0},
        {"grab_vui.mp4", test::testPicture() + test::h264() + words("-colorspace bt709"), false, 1},
    };
    for (const auto& clip : cases) {
        SCOPED_TRACE(clip.name);
        const QString path = test::makeClip(dir(), QString::fromUtf8(clip.name), clip.args);
        ASSERT_FALSE(path.isEmpty());
        if (clip.blank) {
            ASSERT_TRUE(blankMediaData(path));
        }
        const AssetMedia probed = MediaProbe().probeNow(path, QUuid::createUuid());

        media::MediaFileOptions options;
        // Keeps the open from reading the bitstream's colour, so that the grabber's decoder does
        // it below.
        options.readBitstreamColour = false;
        const std::unique_ptr<media::MediaFile> file = media::MediaFile::open(path, options);
        AssetMedia grabbed;
        {
            media::FrameGrabber grabber(*file, media::FrameGrabberOptions());
            // Has to run before describe, which copies the facts from the file. The inner block
            // ends the grabber's life first, while the file it refers to is still open.
            file->readBitstreamColour(grabber);
            // Shows which route was taken: 0 when the parameter sets were enough, 1 when the first
            // frame had to be decoded.
            EXPECT_EQ(grabber.picturesDecoded(), clip.pictures);
        }
        MediaProbe::describe(*file, grabbed);
        EXPECT_EQ(grabbed.colorPrimaries, probed.colorPrimaries);
        EXPECT_EQ(grabbed.transferFunction, probed.transferFunction);
        EXPECT_EQ(grabbed.ycbcrMatrix, probed.ycbcrMatrix);
        // Two empty values would also compare equal; both clips declare a matrix, so one must have
        // been found.
        EXPECT_TRUE(grabbed.ycbcrMatrix.has_value());
    }
}
