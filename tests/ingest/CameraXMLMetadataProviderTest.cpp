/*
 * Checks the path from camera XML to capture metadata in three stages: parsing the document,
 * parsing its dates, and the provider that finds the XML for a clip and maps its names through the
 * registry. The parser tests work on bytes alone, while the provider tests build a clip and its
 * neighbours in a temporary folder. XML inside the clip comes first, then four file names beside
 * it in a fixed order. The first usable source decides the result, even when it yields nothing.
 */
#include "ingest/CameraAcquisitionXML.h"
#include "ingest/CameraXMLMetadataProvider.h"
#include "ingest/EmbeddedMetadataReader.h"

#include "IngestTestSupport.h"
#include "support/ScratchEnvironment.h"
#include "support/TimeZoneScope.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vt {
namespace {

QByteArray fixture(const char* name)
{
    QFile file(test::testDataPath(QStringLiteral("ingest/") + QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A small fixed registry, so that the provider tests do not depend on the shipped data file. The
// mixed-case keys also exercise the lookup that ignores letter case.
CameraProfileRegistry cameraXmlRegistry()
{
    return CameraProfileRegistry({{QStringLiteral("S-Log3-Cine"), QStringLiteral("S-Log3")},
                                  {QStringLiteral("canon log 3"), QStringLiteral("C-Log3")}},
                                 {{QStringLiteral("s-gamut3.cine"), QStringLiteral("S-Gamut3.Cine")}},
                                 {{QStringLiteral("ILME-FX3"), QStringLiteral("Sony FX3")}});
}

using test::utc;

TEST(CameraAcquisitionXML, ReadsSonyAttributesAndItems)
{
    const auto xml = CameraAcquisitionXML::parse(fixture("sony-nonrealtime.xml"));
    // An assertion that ends the test, because the lines below dereference the optional.
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml->cameraMake, QStringLiteral("Sony"));
    EXPECT_EQ(xml->cameraModel, QStringLiteral("ILME-FX3"));
    EXPECT_EQ(xml->cameraSerial, std::nullopt); // 4294967295 means "not set"
    EXPECT_EQ(xml->lensModel, QStringLiteral("FE 24-70mm F2.8 GM II"));
    EXPECT_EQ(xml->capturedAt, utc(2024, 5, 17, 8, 20, 30));
    EXPECT_EQ(xml->gammaEquation, QStringLiteral("s-log3-cine"));
    EXPECT_EQ(xml->colorPrimaries, QStringLiteral("S-Gamut3.Cine"));
    EXPECT_EQ(xml->codingEquations, QStringLiteral("rec709"));
}

TEST(CameraAcquisitionXML, ReadsElementTextWithFirstValueWinsAndLensContext)
{
    // POSIX zone strings count westward, so "XYZ-3" lies three hours east of UTC. The scope must
    // exist before the parse, which reads the system zone for dates without one.
    test::TimeZoneScope zone("XYZ-3"); // UTC+3, so "local" and UTC readings differ
    const auto xml = CameraAcquisitionXML::parse(fixture("element-text-camera.xml"));
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml->cameraMake, QStringLiteral("Canon"));
    EXPECT_EQ(xml->cameraModel, QStringLiteral("EOS C70"));
    EXPECT_EQ(xml->cameraSerial, QStringLiteral("243051000123"));
    EXPECT_EQ(xml->lensModel, QStringLiteral("CN-E 24mm T1.5 L F"));
    // "yyyy:MM:dd HH:mm:ss" is local time (UTC+3 here); the first, unreadable date did not block it.
    EXPECT_EQ(xml->capturedAt, utc(2024, 5, 17, 7, 20, 30));
    EXPECT_EQ(xml->gammaEquation, QStringLiteral("Canon Log 3"));
    EXPECT_EQ(xml->colorPrimaries, QStringLiteral("Cinema Gamut"));
    EXPECT_EQ(xml->codingEquations, std::nullopt); // a prefixed name matches nothing
}

TEST(CameraAcquisitionXML, NameFormsAndRules)
{
    // The whole record is compared, so a value that lands in a second field fails the case just as
    // a missing one does.
    struct Case {
        const char* name;
        QByteArray xml;
        std::optional<CameraAcquisitionMetadata> expected;
    };
    // Builds an expected record from an empty one by setting only what the case names. It returns
    // an optional because parse() gives nullopt when a document has no usable content.
    auto with = [](auto set) {
        CameraAcquisitionMetadata m;
        set(m);
        return std::optional<CameraAcquisitionMetadata>(m);
    };
    // Text is dropped when a child element starts, so "lost" never becomes the model. In the
    // malformed case Make was closed before the error and survives, while GH6 is lost because its
    // end tag is cut off. Serial, gamut and matrix together are still not enough to make a record.
    // A lens context turns a model into the lens model, but a make found there is ignored and
    // leaves room for the camera's.
    const Case cases[] = {
        {"item with key/val", R"(<r><Property key="ModelName" val=" FX6 "/></r>)",
         with([](auto& m) { m.cameraModel = QStringLiteral("FX6"); })},
        {"field form", R"(<r><field name="make" value="RED"/></r>)",
         with([](auto& m) { m.cameraMake = QStringLiteral("RED"); })},
        {"item model inside a lens element", R"(<r><LensUnit><Item name="Model" value="Zeiss"/></LensUnit></r>)",
         with([](auto& m) { m.lensModel = QStringLiteral("Zeiss"); })},
        {"item whose key names a lens", R"(<r><Item name="LensModelName" value="Sigma"/></r>)",
         with([](auto& m) { m.lensModel = QStringLiteral("Sigma"); })},
        {"value attribute of an alias element", R"(<r><GammaMode value="HLG"/></r>)",
         with([](auto& m) { m.gammaEquation = QStringLiteral("HLG"); })},
        {"only the text right before the end counts", "<r><Model>lost<x/></Model></r>", std::nullopt},
        {"serial alone is no content", "<r><SerialNo>123</SerialNo><Gamut>S-Gamut3</Gamut><Matrix>709</Matrix></r>",
         std::nullopt},
        {"manufacturer in a lens context is ignored", R"(<r><Lens make="Zeiss"/><Camera make="ARRI"/></r>)",
         with([](auto& m) { m.cameraMake = QStringLiteral("ARRI"); })},
        {"malformed XML keeps what came before the error", "<r><Make>Panasonic</Make><Model>GH6</Mo",
         with([](auto& m) { m.cameraMake = QStringLiteral("Panasonic"); })},
        {"CDATA counts as text", "<r><Model><![CDATA[ FX3 ]]></Model></r>",
         with([](auto& m) { m.cameraModel = QStringLiteral("FX3"); })},
        {"entities are decoded", "<r><Model>A&amp;B</Model></r>", with([](auto& m) { m.cameraModel = QStringLiteral("A&B"); })},
        {"not XML at all", "just text", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CameraAcquisitionXML::parse(c.xml), c.expected) << c.name;
}

TEST(CameraAcquisitionXML, DateForms)
{
    test::TimeZoneScope zone("XYZ-3"); // UTC+3, so "local" and UTC readings differ
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    // An offset is subtracted to reach UTC: 10:20:30.125 at -01:30 becomes 11:50:30.125. The
    // separators decide how a date without a zone is read: dashes with a T mean UTC, colons with a
    // blank mean the system zone, so 10:20:30 becomes 07:20:30. Mixing the two forms, an
    // impossible day or trailing text gives nullopt.
    const Case cases[] = {
        {"2024-05-17T10:20:30Z", utc(2024, 5, 17, 10, 20, 30)},
        {"2024-05-17T10:20:30+02:00", utc(2024, 5, 17, 8, 20, 30)},
        {"2024-05-17T10:20:30.125-01:30", utc(2024, 5, 17, 11, 50, 30, 125)},
        {"2024-05-17T10:20:30", utc(2024, 5, 17, 10, 20, 30)}, // no zone: UTC
        {"2024:05:17 10:20:30", utc(2024, 5, 17, 7, 20, 30)},  // system zone (UTC+3)
        {"2024-02-30T10:20:30Z", std::nullopt},
        {"2024-05-17 10:20:30", std::nullopt},
        {"0000:00:00 00:00:00", std::nullopt},
        {"2024-05-17T10:20:30Z trailing", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CameraAcquisitionXML::parseDate(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(CameraAcquisitionXML, NoExternalEntitiesAndBoundedExpansion)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    ASSERT_TRUE(test::writeFile(secret, "TOPSECRET"));
    // Model stands before the entity on purpose: it has to survive whether the parser stops at the
    // entity or skips it. Make may not receive the file's text.
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret.toUtf8()
                                + "\">]><r><Model>FX3</Model><Make>&e;</Make></r>";
    const auto xml = CameraAcquisitionXML::parse(external);
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml->cameraModel, QStringLiteral("FX3"));
    EXPECT_EQ(xml->cameraMake, std::nullopt);

    // Each level repeats the one below ten times, so l11 would expand to 10^11 copies of "ha",
    // about 200 GB of text.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 12; ++i)
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" + QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
    laughs += "]><r><Model>FX3</Model><Make>&l11;</Make></r>";
    QElapsedTimer timer;
    timer.start();
    const auto bomb = CameraAcquisitionXML::parse(laughs);
    // The limit is generous for slow machines, yet far below what a full expansion would take.
    EXPECT_LT(timer.elapsed(), 5000);
    ASSERT_TRUE(bomb);
    EXPECT_EQ(bomb->cameraModel, QStringLiteral("FX3"));
    EXPECT_EQ(bomb->cameraMake, std::nullopt);
}

class CameraXMLProviderTest : public ::testing::Test {
protected:
    // The default contents hold no XML box, which sends the provider on to the files beside the
    // clip. The name is fixed, so a second call replaces the earlier clip, and the neighbours must
    // start with A001C002 to be found.
    QString clip(const QByteArray& contents = "not a box file")
    {
        const QString path = dir.filePath(QStringLiteral("A001C002.MP4"));
        EXPECT_TRUE(test::writeFile(path, contents));
        return path;
    }
    // Writing a name again replaces its contents, which lets one test feed the same clip several
    // documents in turn.
    QString beside(const char* name, const QByteArray& contents)
    {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(test::writeFile(path, contents));
        return path;
    }
    // A new provider is built for each call, so no state carries over from one extraction to the
    // next within a test.
    PartialCaptureMetadata extract(const QString& path)
    {
        return QCoro::waitFor(CameraXMLMetadataProvider(cameraXmlRegistry()).extract(path));
    }
    // The file names used here as models are not in the registry, so they come through unchanged
    // and tell which source was read.
    static QByteArray model(const char* name) { return "<r><ModelName>" + QByteArray(name) + "</ModelName></r>"; }

    // GoogleTest builds a new fixture object for each test, so each one starts with an empty
    // folder that is removed afterwards.
    QTemporaryDir dir;
};

TEST_F(CameraXMLProviderTest, MapsThroughTheRegistry)
{
    const QString path = clip();
    beside("A001C002M01.XML", fixture("sony-nonrealtime.xml"));
    const PartialCaptureMetadata m = extract(path);
    EXPECT_EQ(m.cameraMake, QStringLiteral("Sony"));
    EXPECT_EQ(m.cameraModel, QStringLiteral("Sony FX3"));
    EXPECT_EQ(m.cameraSerial, std::nullopt);
    EXPECT_EQ(m.lensModel, QStringLiteral("FE 24-70mm F2.8 GM II"));
    EXPECT_EQ(m.capturedAt, utc(2024, 5, 17, 8, 20, 30));
    EXPECT_EQ(m.pictureProfile, QStringLiteral("S-Log3"));
    // Mapping does not lose the original names: the raw model and gamma are kept here beside the
    // mapped camera model and picture profile. Comparing the whole map also catches an unexpected
    // key.
    const QMap<QString, QString> extras{{QStringLiteral("colorGamut"), QStringLiteral("S-Gamut3.Cine")},
                                        {QStringLiteral("codingEquations"), QStringLiteral("rec709")},
                                        {QStringLiteral("cameraModelRaw"), QStringLiteral("ILME-FX3")},
                                        {QStringLiteral("gammaEquation"), QStringLiteral("s-log3-cine")}};
    EXPECT_EQ(m.extras, extras);
    EXPECT_FALSE(m.iso || m.aperture || m.gpsLatitude || m.containerBrand || m.timezoneOffset);

    // Names the registry does not know: the model trimmed, no profile, no gamut.
    beside("A001C002M01.XML", "<r><ModelName> Mystery Cam </ModelName><Gamma>odd</Gamma><Gamut>odd</Gamut></r>");
    // The raw gamma "odd" still reaches the extras, but an unknown gamut leaves no colorGamut
    // entry at all, unlike the camera model, which falls back to its trimmed text.
    const PartialCaptureMetadata unknown = extract(path);
    EXPECT_EQ(unknown.cameraModel, QStringLiteral("Mystery Cam"));
    EXPECT_EQ(unknown.pictureProfile, std::nullopt);
    EXPECT_FALSE(unknown.extras.contains(QStringLiteral("colorGamut")));
    EXPECT_EQ(unknown.extras.value(QStringLiteral("gammaEquation")), QStringLiteral("odd"));
}

TEST_F(CameraXMLProviderTest, TriesTheNamesBesideTheClipInOrder)
{
    const QString path = clip();
    // The M01 names come before the plain ones, and within each pair the upper-case extension
    // comes first.
    EXPECT_EQ(CameraXMLMetadataProvider::candidatePaths(path),
              (QStringList{dir.filePath(QStringLiteral("A001C002M01.XML")), dir.filePath(QStringLiteral("A001C002M01.xml")),
                           dir.filePath(QStringLiteral("A001C002.XML")), dir.filePath(QStringLiteral("A001C002.xml"))}));
    const char* names[] = {"A001C002M01.XML", "A001C002M01.xml", "A001C002.XML", "A001C002.xml"};
    // Two pairs differ only in letter case, so this needs a file system that keeps such names
    // apart; otherwise the second file of a pair would replace the first.
    for (const char* name : names)
        beside(name, model(name));
    // Deleting the winner after each round uncovers the next name, and once all four are gone the
    // record is empty.
    for (const char* name : names) {
        EXPECT_EQ(extract(path).cameraModel, QLatin1String(name));
        QFile::remove(dir.filePath(QLatin1String(name)));
    }
    EXPECT_TRUE(extract(path).isEmpty());
}

TEST_F(CameraXMLProviderTest, EmbeddedXmlWinsEvenWhenItDoesNotParse)
{
    // This neighbour stays in place for the whole test, so each empty result below shows that the
    // provider did not fall back to it.
    beside("A001C002.XML", model("beside"));
    EXPECT_EQ(extract(clip(test::box("moov", test::fullBox("xml ", model("inside"))))).cameraModel,
              QStringLiteral("inside"));
    // A serial number alone is no content for the parser, yet the embedded document still counts
    // as the source.
    EXPECT_TRUE(extract(clip(test::fullBox("xml ", "<r><SerialNo>1</SerialNo></r>"))).isEmpty());

    // Trailing blanks are harmless in XML, so only the size of 4,000,000 bytes can keep this
    // document from being read.
    QByteArray huge = model("inside");
    huge.append(QByteArray(4'000'000 - huge.size(), ' '));
    EXPECT_TRUE(extract(clip(test::fullBox("xml ", huge))).isEmpty());
}

TEST_F(CameraXMLProviderTest, ReadsOnlyRegularFilesUpToTheCap)
{
    const QString path = clip();
    // A FIFO would block a plain read forever, a folder cannot be read, and a
    // link may point at any file of the machine; all are passed over.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("A001C002M01.XML"))).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("A001C002M01.xml")));
    // The link's target is a regular file with a valid model, so only being reached through a link
    // can rule it out.
    QTemporaryDir outside;
    const QString elsewhere = outside.filePath(QStringLiteral("elsewhere.xml"));
    ASSERT_TRUE(test::writeFile(elsewhere, model("through a link")));
    ASSERT_TRUE(QFile::link(elsewhere, dir.filePath(QStringLiteral("A001C002.XML"))));
    EXPECT_TRUE(extract(path).isEmpty());
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("A001C002.XML"))));
    // 3,999,999 bytes is the largest size still read. The link had to be removed first, because
    // writing through it would have changed the file outside and left the link in place.
    QByteArray atCap = model("at the cap");
    atCap.append(QByteArray(3'999'999 - atCap.size(), ' '));
    beside("A001C002.XML", atCap);
    beside("A001C002.xml", model("never reached"));
    EXPECT_EQ(extract(path).cameraModel, QStringLiteral("at the cap"));

    // One byte more and the file is the document, unparsable: the last name is not tried.
    beside("A001C002.XML", atCap + ' ');
    EXPECT_TRUE(extract(path).isEmpty());
}

} // namespace
} // namespace vt
