/*
 * Runs the vtdev command on small inputs made in a temporary folder and checks its exit code and
 * the JSON it prints. The metadata test places a tiny clip and a sidecar file side by side and
 * reads the merged record; the colour-profile test passes one grey picture and adds hints that
 * change the decision. Both parse the output through json(), so a missing key and a key holding
 * null stay distinguishable.
 */
#include "IngestTestSupport.h"
#include "support/ScratchEnvironment.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vt {
namespace {

// Output that is not a JSON object gives an empty object, so the checks on its values fail instead
// of crashing.
QJsonObject json(const QByteArray& line)
{
    return QJsonDocument::fromJson(line).object();
}

TEST(MetadataVtdev, PrintsTheMergedRecordOfTheChosenProviders)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("C0001.MP4"));
    // The literal macro takes its size from the array, so the four zero bytes after the brand are
    // kept; a plain C string would end at the first one.
    ASSERT_TRUE(test::writeFile(clip, test::box("ftyp", QByteArrayLiteral("XAVC\0\0\0\0"))));
    // The command gets only the clip's path, so the sidecar has to be found through its place and
    // name beside the clip.
    QFile::copy(test::testDataPath(QStringLiteral("ingest/sony-nonrealtime.xml")), dir.filePath(QStringLiteral("C0001M01.XML")));

    const auto all = test::runVtdev({QStringLiteral("metadata"), clip});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    const QJsonObject record = json(all.out);
    EXPECT_EQ(record.value(QStringLiteral("cameraModel")).toString(), QStringLiteral("Sony FX3"));
    EXPECT_EQ(record.value(QStringLiteral("pictureProfile")).toString(), QStringLiteral("S-Log3"));
    EXPECT_EQ(record.value(QStringLiteral("containerBrand")).toString(), QStringLiteral("XAVC"));
    EXPECT_EQ(record.value(QStringLiteral("capturedAt")).toString(), QStringLiteral("2024-05-17T08:20:30.000Z"));
    // isNull() is false for an absent key, so this requires the key to be printed with a null
    // value.
    EXPECT_TRUE(record.value(QStringLiteral("timezoneOffset")).isNull());
    EXPECT_EQ(record.value(QStringLiteral("extras")).toObject().value(QStringLiteral("colorGamut")).toString(),
              QStringLiteral("S-Gamut3.Cine"));
    // Counts null fields too, so adding or dropping a key in the record changes this number.
    EXPECT_EQ(record.size(), 21);

    // With the sidecar's provider left out the model is null, while the make still follows from
    // the XAVC brand.
    const auto brandOnly = test::runVtdev({QStringLiteral("metadata"), QStringLiteral("--providers"),
                                           QStringLiteral("container-brand"), clip});
    ASSERT_EQ(brandOnly.exitCode, 0);
    EXPECT_TRUE(json(brandOnly.out).value(QStringLiteral("cameraModel")).isNull());
    EXPECT_EQ(json(brandOnly.out).value(QStringLiteral("cameraMake")).toString(), QStringLiteral("Sony"));

    EXPECT_EQ(test::runVtdev({QStringLiteral("metadata"), QStringLiteral("--providers"), QStringLiteral("nope"), clip}).exitCode, 1);
    EXPECT_EQ(test::runVtdev({QStringLiteral("metadata"), dir.filePath(QStringLiteral("missing.mp4"))}).exitCode, 1);
}

TEST(MetadataVtdev, PrintsTheColourProfileDecision)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("thumb.png"));
    QImage grey(64, 36, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    ASSERT_TRUE(grey.save(image));

    const auto log = test::runVtdev({QStringLiteral("colour-profile"), QStringLiteral("--thumbnail"), image});
    ASSERT_EQ(log.exitCode, 0) << log.err.toStdString();
    EXPECT_EQ(json(log.out).value(QStringLiteral("profile")).toString(), QStringLiteral("Log"));
    EXPECT_EQ(json(log.out).value(QStringLiteral("source")).toString(), QStringLiteral("heuristic"));
    EXPECT_EQ(json(log.out).value(QStringLiteral("confidence")).toDouble(), 1.0);

    // A given transfer function overrides the guess from the same picture, and no confidence is
    // reported with it.
    const auto pq = test::runVtdev({QStringLiteral("colour-profile"), QStringLiteral("--thumbnail"), image,
                                    QStringLiteral("--transfer"), QStringLiteral("SMPTE_ST_2084_PQ")});
    EXPECT_EQ(json(pq.out).value(QStringLiteral("profile")).toString(), QStringLiteral("HDR PQ"));
    EXPECT_TRUE(json(pq.out).value(QStringLiteral("confidence")).isNull());

    const auto camera = test::runVtdev({QStringLiteral("colour-profile"), QStringLiteral("--thumbnail"), image,
                                        QStringLiteral("--camera-profile"), QStringLiteral("V-Log")});
    EXPECT_EQ(json(camera.out).value(QStringLiteral("profile")).toString(), QStringLiteral("V-Log"));
    EXPECT_EQ(json(camera.out).value(QStringLiteral("source")).toString(), QStringLiteral("detected"));

    EXPECT_EQ(test::runVtdev({QStringLiteral("colour-profile")}).exitCode, 1);
}

} // namespace
} // namespace vt
