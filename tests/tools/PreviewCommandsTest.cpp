/*
 * Runs the `vtdev` tool's `previews` command on clips made for each test and checks what it
 * prints, the files it leaves and its exit code. The printed JSON leads to the images: the paths
 * in it are compared with the expected cache layout, then opened. A sound-only clip and a missing
 * file cover the failures.
 */
#include "support/MediaFixtures.h"
#include "support/ScratchEnvironment.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

class PreviewCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, since every test starts by making a
        // clip.
        if (!vt::test::haveFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
    }
    // The expected cache paths are built from this object's catalogue folder, so it has to exist
    // before the body runs the command.
    vt::test::ScratchDataHome home;
    QTemporaryDir dir;
};

} // namespace

TEST_F(PreviewCommands, MakesBothPreviewsInTheCacheAndPrintsTheirPaths)
{
    QStringList args = vt::test::testPicture(320, 180, QStringLiteral("25"), 2.0);
    args << vt::test::h264();
    const QString clip = vt::test::makeClip(dir.path(), QStringLiteral("clip.mp4"), args);
    ASSERT_FALSE(clip.isEmpty());
    // Given in lower case on purpose: the tool must upper-case it, and the folder is its first two
    // characters, so a1b2... lands in A1/A1B2....jpg.
    const QString id = QStringLiteral("a1b2c3d4-0000-4000-8000-00000000abcd");
    const auto run = vt::test::runVtdev({QStringLiteral("previews"), clip, QStringLiteral("--id"), id});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    const QString cache = home.catalogueFolder() + QStringLiteral("/media-cache");
    const QString name = id.toUpper() + QStringLiteral(".jpg");
    EXPECT_EQ(json[QStringLiteral("id")].toString(), id.toUpper());
    EXPECT_EQ(json[QStringLiteral("thumbnail")].toString(), cache + QStringLiteral("/thumbnails/A1/") + name);
    EXPECT_EQ(json[QStringLiteral("contactSheet")].toString(), cache + QStringLiteral("/contact-sheets/A1/") + name);

    QImageReader thumbnail(json[QStringLiteral("thumbnail")].toString());
    EXPECT_EQ(thumbnail.format(), "jpeg");
    EXPECT_EQ(thumbnail.size(), QSize(320, 180));
    QImageReader sheet(json[QStringLiteral("contactSheet")].toString());
    EXPECT_EQ(sheet.format(), "jpeg");
    EXPECT_EQ(sheet.size(), QSize(1800, 113));
}

TEST_F(PreviewCommands, AClipWithoutPicturesFailsWithNoFrame)
{
    // Only a tone goes in, so the clip is readable but has no video stream.
    QStringList args = vt::test::testTone();
    args << QStringLiteral("-c:a") << QStringLiteral("aac");
    const QString audio = vt::test::makeClip(dir.path(), QStringLiteral("tone.m4a"), args);
    ASSERT_FALSE(audio.isEmpty());
    const auto run = vt::test::runVtdev({QStringLiteral("previews"), audio});
    EXPECT_EQ(run.exitCode, 1);
    // Other lines (Qt's own notices) may come before the error.
    EXPECT_EQ(run.err.trimmed().split('\n').last(), QByteArray("No frame could be read from this clip.")) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());

    // This path was never created in the temporary folder.
    const auto missing = vt::test::runVtdev({QStringLiteral("previews"), dir.filePath(QStringLiteral("gone.mp4"))});
    EXPECT_EQ(missing.exitCode, 1);
}
