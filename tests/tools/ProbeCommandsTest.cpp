/*
 * Drives the `probe`, `metadata` and `frame` commands of `vtdev` on clips whose properties are set
 * through encoder arguments, then looks for those same properties in the output. Results are read
 * from standard output as JSON or plain text, and errors from the exit code and standard error.
 * The clips and extracted frames live in a temporary folder that goes away with each test.
 */
#include "support/MediaFixtures.h"
#include "support/ScratchEnvironment.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

using Outcome = vt::test::VtdevResult;

Outcome vtdev(const QStringList& args) { return vt::test::runVtdev(args); }

class ProbeCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vt::test::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ProbeCommands, ProbePrintsTheMediaRecordWithItsFieldNames)
{
    // Picture and tone go into one file so that the video and audio fields both have something to
    // report; -shortest ends it with the shorter stream. The bt709 tags feed the colour checks
    // below.
    QStringList args = vt::test::testPicture();
    args << vt::test::testTone() << vt::test::h264() << "-c:a"
         << "aac"
         << "-shortest"
         << "-color_primaries"
         << "bt709"
         << "-color_trc"
         << "bt709"
         << "-colorspace"
         << "bt709";
    const QString clip = vt::test::makeClip(dir.path(), QStringLiteral("clip.mp4"), args);
    ASSERT_FALSE(clip.isEmpty());
    const QUuid id = QUuid::createUuid();
    const Outcome run = vtdev({QStringLiteral("probe"), clip, QStringLiteral("--id"), id.toString(QUuid::WithoutBraces)});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    const QStringList fields{"assetID", "durationSeconds", "width", "height", "frameRate", "codec", "bitRate",
                             "isVariableFrameRate", "colorPrimaries", "transferFunction", "ycbcrMatrix", "bitDepth",
                             "audioChannels", "audioSampleRate"};
    // An equal count together with every name being present means the record has exactly these 14
    // fields. A field added to the output must be added to the list too.
    EXPECT_EQ(json.keys().size(), fields.size());
    for (const QString& field : fields)
        EXPECT_TRUE(json.contains(field)) << field.toStdString();
    // Qt writes the id in lower case, while the record carries it in upper case.
    EXPECT_EQ(json["assetID"].toString(), id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(json["width"].toInt(), 64);
    EXPECT_EQ(json["codec"].toString(), "avc1");
    EXPECT_EQ(json["ycbcrMatrix"].toString(), "ITU_R_709_2");
    EXPECT_EQ(json["audioSampleRate"].toDouble(), 48000.0);
    // Null is not the same as absent: Qt gives an undefined value for a missing key, and isNull()
    // is false for that. The field must be printed even when it has no value.
    EXPECT_TRUE(json["isVariableFrameRate"].isNull());
    EXPECT_EQ(json["colorPrimaries"].toString(), "ITU_R_709_2");
}

TEST_F(ProbeCommands, MediaFrameworkProviderAndFrameCommands)
{
    QStringList args = vt::test::testPicture();
    args << vt::test::h264() << "-metadata"
         << "make=ProbeCam"
         << "-metadata"
         << "location=+10.5-020.25/";
    const QString clip = vt::test::makeClip(dir.path(), QStringLiteral("clip.mov"), args);
    ASSERT_FALSE(clip.isEmpty());

    const Outcome meta = vtdev({QStringLiteral("metadata"), QStringLiteral("--providers"), QStringLiteral("avfoundation"), clip});
    ASSERT_EQ(meta.exitCode, 0) << meta.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(meta.out).object();
    EXPECT_EQ(json["cameraMake"].toString(), "ProbeCam");
    // The location tag holds latitude then longitude, each with its sign: +10.5 and -020.25, so
    // the longitude reads as -20.25.
    EXPECT_EQ(json["gpsLongitude"].toDouble(), -20.25);
    EXPECT_EQ(json["rotationDegrees"].toInt(), 0);

    const QString image = dir.filePath(QStringLiteral("frame.png"));
    // The arguments are the clip, the time, the output image and the box to fit. The picture keeps
    // its shape inside the box, so 32x32 gives 32x18 and not a stretched square.
    const Outcome frame = vtdev({QStringLiteral("frame"), clip, QStringLiteral("0.5"), image, QStringLiteral("--fit"),
                                 QStringLiteral("32x32")});
    ASSERT_EQ(frame.exitCode, 0) << frame.err.toStdString();
    EXPECT_EQ(frame.out.trimmed(), "32x18");
    EXPECT_EQ(QImage(image).size(), QSize(32, 18));
}

TEST_F(ProbeCommands, MissingFileIsAnError)
{
    for (const char* command : {"probe", "frame"}) {
        QStringList args{QString::fromLatin1(command), dir.filePath(QStringLiteral("missing.mov"))};
        // `frame` also needs a time and an output path; with them present, the missing clip is
        // what makes it fail.
        if (QByteArray(command) == "frame")
            args << QStringLiteral("1") << dir.filePath(QStringLiteral("out.png"));
        const Outcome run = vtdev(args);
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_TRUE(run.out.isEmpty()) << command;
        EXPECT_TRUE(run.err.contains("No such file")) << command;
    }
}
