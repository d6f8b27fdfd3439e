/*
 * Checks the way from an XMP packet to capture metadata in its separate steps. The collector turns
 * XML into a flat map from prefixed names to text, and the provider picks known keys from that map
 * and reads their text as numbers, dates, coordinates and so on. Fixture packets drive both steps
 * together, while small tables exercise the value readers one by one. The last test runs the whole
 * path on a clip file built from boxes.
 */
#include "ingest/XMPMetadataProvider.h"
#include "ingest/XMPPropertyCollector.h"

#include "IngestTestSupport.h"
#include "support/ScratchEnvironment.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>

namespace vt {
namespace {

QByteArray xmpFixture(const char* name)
{
    QFile file(test::testDataPath(QStringLiteral("ingest/") + QLatin1String(name)));
    // EXPECT is used because the ASSERT macros return without a value, which does not compile in a
    // function that returns one. After a failed open the caller gets an empty array.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

using test::utc;

TEST(XMPPropertyCollector, FlattensAttributesElementsAndLists)
{
    const auto properties = XMPPropertyCollector::collect(xmpFixture("editor-xmp.xml"));
    EXPECT_EQ(properties.value(QStringLiteral("e:FNumber")), QStringLiteral("28/10"));
    EXPECT_EQ(properties.value(QStringLiteral("aux:Lens")), QStringLiteral("24-70mm"));
    EXPECT_EQ(properties.value(QStringLiteral("dc:title")), QStringLiteral("Harbour, Hafen"));
    EXPECT_EQ(properties.value(QStringLiteral("rdf:about")), QString());
    // Namespace declarations are written like attributes in XML, so they have to be filtered out
    // or they would show up as properties.
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        EXPECT_FALSE(it.key().startsWith(QLatin1String("xmlns"))) << it.key().toStdString();

    // Malformed XML keeps what was collected before the error.
    const auto cut = XMPPropertyCollector::collect(xmpFixture("drone-xmp.xml").left(890));
    // The packet was cut after 890 bytes. The make stands before that point and the focal length
    // after it, so one is kept and the other is missing.
    EXPECT_EQ(cut.value(QStringLiteral("tiff:Make")), QStringLiteral("DJI"));
    EXPECT_FALSE(cut.contains(QStringLiteral("exif:FocalLength")));

    const auto drone = XMPPropertyCollector::collect(xmpFixture("drone-xmp.xml"));
    // Several values under one name become a single text joined by a comma and a space. The
    // provider later takes the first number from it, which is why the drone's ISO is expected to
    // be 100.
    EXPECT_EQ(drone.value(QStringLiteral("exif:ISOSpeedRatings")), QStringLiteral("100, 200"));
    EXPECT_EQ(drone.value(QStringLiteral("tiff:Model")), QStringLiteral("FC3582"));
}

TEST(XMPPropertyCollector, HeadCheck)
{
    const QByteArray body = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"r\"><rdf:Description "
                            "tiff:Make=\"Sony\"/></rdf:RDF></x:xmpmeta>";
    EXPECT_FALSE(XMPPropertyCollector::collect(body).isEmpty());
    EXPECT_TRUE(XMPPropertyCollector::collect("<a><b tiff:Make=\"Sony\"/></a>").isEmpty()); // names neither
    EXPECT_TRUE(XMPPropertyCollector::collect("\xff\xfe" + body).isEmpty());                // not UTF-8

    // A three-byte character straddling byte 2048 of a valid packet must not reject it.
    const QByteArray open = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><!--";
    // The padding brings the text to exactly 2047 bytes whatever the length of the opening part,
    // so the three-byte character fills bytes 2047 to 2049, counted from 0. Only its first byte
    // lies within the first 2048.
    const QByteArray packet = open + QByteArray(2047 - open.size(), 'x') + "\xe2\x82\xac-->"
                              + "<rdf:RDF xmlns:rdf=\"r\"><rdf:Description tiff:Make=\"Sony\"/></rdf:RDF></x:xmpmeta>";
    // Guards the set-up: if the opening text or the padding changed and the character moved off
    // the boundary, the next check would pass without testing anything.
    ASSERT_EQ(packet.mid(2047, 3), QByteArray("\xe2\x82\xac"));
    EXPECT_EQ(XMPPropertyCollector::collect(packet).value(QStringLiteral("tiff:Make")), QStringLiteral("Sony"));
    // The tag is 11 bytes long, so 11 + 2035 puts the four-byte character at byte 2046. Two of its
    // bytes lie inside the head and two outside, a different split from the packet above.
    QByteArray cutAgain = "<x:xmpmeta>" + QByteArray(2048 - 11 - 2, 'x') + "\xf0\x9f\x8e\xa5";
    EXPECT_TRUE(XMPPropertyCollector::hasXmpHead(cutAgain));
    // A broken sequence inside the head still rejects the packet.
    EXPECT_FALSE(XMPPropertyCollector::hasXmpHead("<x:xmpmeta>\xe2\x82" + QByteArray(3000, 'x')));
}

TEST(XMPMetadataProvider, MapsADronePacket)
{
    const PartialCaptureMetadata m = XMPMetadataProvider::metadata(XMPPropertyCollector::collect(xmpFixture("drone-xmp.xml")));
    EXPECT_EQ(m.cameraMake, QStringLiteral("DJI"));
    EXPECT_EQ(m.cameraModel, QStringLiteral("FC3582"));
    EXPECT_EQ(m.lensModel, QStringLiteral("24.0 mm f/1.7"));
    EXPECT_DOUBLE_EQ(m.aperture.value_or(0), 1.7);
    EXPECT_DOUBLE_EQ(m.focalLengthMm.value_or(0), 6.72);
    // Taken from the text "100, 200", of which only the first number counts.
    EXPECT_EQ(m.iso, 100);
    EXPECT_EQ(m.shutterSpeed, QStringLiteral("1/1000"));
    EXPECT_EQ(m.capturedAt, utc(2024, 5, 17, 8, 20, 30, 250));
    EXPECT_NEAR(m.gpsLatitude.value_or(0), 48.858333333, 1e-9);
    EXPECT_NEAR(m.gpsLongitude.value_or(0), 2.295, 1e-9);
    EXPECT_DOUBLE_EQ(m.gpsAltitude.value_or(0), 123.4);
    // The map is compared as a whole, so a property that slips in unasked fails the test as much
    // as a missing one. Values stay as text, with their plus sign and trailing zeros.
    const QMap<QString, QString> extras{{QStringLiteral("drone-dji:GimbalPitchDegree"), QStringLiteral("-90.00")},
                                        {QStringLiteral("drone-dji:FlightYawDegree"), QStringLiteral("+12.30")},
                                        {QStringLiteral("creatorTool"), QStringLiteral("v01.02.0300")}};
    EXPECT_EQ(m.extras, extras);
    // An optional counts as true when it holds a value, so a single field set by mistake is enough
    // to fail this.
    EXPECT_FALSE(m.pictureProfile || m.whiteBalanceK || m.rotationDegrees || m.containerBrand || m.timezoneOffset);
}

TEST(XMPMetadataProvider, FirstPresentKeyWinsEvenWhenUnreadable)
{
    const PartialCaptureMetadata m = XMPMetadataProvider::metadata(XMPPropertyCollector::collect(xmpFixture("editor-xmp.xml")));
    EXPECT_EQ(m.aperture, std::nullopt);   // bound to the prefix "e", not "exif"
    EXPECT_EQ(m.capturedAt, std::nullopt); // DateTimeOriginal present but unreadable
    EXPECT_EQ(m.cameraSerial, QStringLiteral("AUX-42"));
    EXPECT_EQ(m.lensModel, QStringLiteral("24-70mm"));
    // ISO is an exception to the rule in the test's name: a key whose text has no digits is passed
    // over and the next one is tried.
    EXPECT_EQ(m.iso, 640); // no digits in ISOSpeedRatings: PhotographicSensitivity
    EXPECT_EQ(m.shutterSpeed, QStringLiteral("2s"));
    EXPECT_NEAR(m.exposureCompensation.value_or(0), -2.0 / 3.0, 1e-12);
    // A latitude without a readable longitude leaves all three unset.
    EXPECT_FALSE(m.gpsLatitude || m.gpsLongitude || m.gpsAltitude);

    QMap<QString, QString> focal{{QStringLiteral("exifEX:FocalLengthIn35mmFilm"), QStringLiteral("35")}};
    EXPECT_EQ(XMPMetadataProvider::metadata(focal).focalLength35mm, 35.0);
    // This field does not trim its text, unlike number(), which reads " \t4 " as 4. One leading
    // space is enough to leave it unset.
    focal[QStringLiteral("exifEX:FocalLengthIn35mmFilm")] = QStringLiteral(" 35");
    EXPECT_EQ(XMPMetadataProvider::metadata(focal).focalLength35mm, std::nullopt);
}

TEST(XMPMetadataProvider, ValueReaders)
{
    struct NumberCase {
        std::optional<QString> text;
        std::optional<double> expected;
    };
    // The whole text, apart from outer white space, has to be a number or a fraction of two
    // numbers: 28/10 gives 2.8. Units, prefixes, a zero divisor and a value too large for a double
    // all give no value instead of a partial or infinite one.
    const NumberCase numbers[] = {
        {QStringLiteral("28/10"), 2.8},
        {QStringLiteral("28/0"), std::nullopt},
        {QStringLiteral("2.8"), 2.8},
        {QStringLiteral("28/x"), std::nullopt},
        {QStringLiteral("24 mm"), std::nullopt},
        {QStringLiteral("f/2.8"), std::nullopt},
        {QStringLiteral(" \t4 "), 4.0},
        {QStringLiteral(""), std::nullopt},
        {std::nullopt, std::nullopt},
        {QStringLiteral("1e999"), std::nullopt},
    };
    for (const auto& c : numbers)
        EXPECT_EQ(XMPMetadataProvider::number(c.text), c.expected) << c.text.value_or(QStringLiteral("<none>")).toStdString();

    struct IntegerCase {
        const char* text;
        std::optional<qint64> expected;
    };
    // The first run of digits is taken from anywhere in the text, so "ISO 800" gives 800. The row
    // of twenty nines is beyond the range of qint64 and must give no value, not a wrapped or
    // clamped one.
    const IntegerCase integers[] = {
        {"100, 200", 100},
        {"ISO 800", 800},
        {"auto", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"\u0661\u0662", std::nullopt}, // Arabic-Indic digits are numeric but not ASCII
    };
    for (const auto& c : integers)
        EXPECT_EQ(XMPMetadataProvider::integer(QString::fromUtf8(c.text)), c.expected) << c.text;

    struct TextCase {
        const char* text;
        const char* expected;
    };
    // Only a fraction over 1 is rewritten, as whole seconds: "2/1" becomes "2s". Other texts keep
    // their form, and outer spaces are dropped before the check, so " 1/1 " becomes "1s".
    const TextCase shutters[] = {{"1/50", "1/50"}, {"2/1", "2s"}, {"0.5", "0.5"}, {"", ""}, {" 1/1 ", "1s"}};
    for (const auto& c : shutters)
        EXPECT_EQ(XMPMetadataProvider::shutterText(QString::fromLatin1(c.text)), QString::fromLatin1(c.expected)) << c.text;

    struct CoordinateCase {
        const char* text;
        std::optional<double> expected;
    };
    // Degrees and minutes are parted by a comma, and S or W in either case makes the result
    // negative: "33,51.5S" is -(33 + 51.5 / 60), about -33.8583. Minutes that cannot be read count
    // as none, but without degrees there is no value.
    const CoordinateCase coordinates[] = {
        {"48,51.5N", 48 + 51.5 / 60},
        {"33,51.5S", -(33 + 51.5 / 60)},
        {"48,51,30N", 48 + 51.0 / 60},
        {"2,17.7w", -(2 + 17.7 / 60)},
        {"48", 48.0},
        {"48,xN", 48.0},
        {"N", std::nullopt},
        {" ", std::nullopt},
    };
    for (const auto& c : coordinates) {
        const auto value = XMPMetadataProvider::coordinate(QString::fromLatin1(c.text));
        // Stops here when only one side has a value, so that the expected optional is never
        // dereferenced while empty.
        ASSERT_EQ(value.has_value(), c.expected.has_value()) << c.text;
        if (value) {
            EXPECT_NEAR(*value, *c.expected, 1e-12) << c.text;
        }
    }

    struct DateCase {
        const char* text;
        std::optional<QDateTime> expected;
    };
    // An offset is converted to UTC, so 10:20:30.5+02:00 becomes 08:20:30.500. Without an offset
    // the form decides: dashes with a space are read as UTC, colons in the date as local time, and
    // the form with a T is refused.
    const DateCase dates[] = {
        {"2024-05-17T10:20:30Z", utc(2024, 5, 17, 10, 20, 30)},
        {"2024-05-17T10:20:30.5+02:00", utc(2024, 5, 17, 8, 20, 30, 500)},
        {"2024-05-17 10:20:30", utc(2024, 5, 17, 10, 20, 30)},
        {"2024:05:17 10:20:30", QDateTime(QDate(2024, 5, 17), QTime(10, 20, 30), Qt::LocalTime)},
        {"2024-05-17T10:20:30", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto& c : dates)
        EXPECT_EQ(XMPMetadataProvider::date(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(XMPMetadataProvider, ReadsThePacketInsideAClip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DJI_0001.MP4"));
    // The packet sits in a top-level uuid box, whose payload starts with the identifier that tells
    // XMP from other uses of that box type.
    ASSERT_TRUE(test::writeFile(path, test::box("ftyp", "isom") + test::box("uuid", test::xmpUuid() + xmpFixture("drone-xmp.xml"))));
    const PartialCaptureMetadata m = QCoro::waitFor(XMPMetadataProvider().extract(path));
    EXPECT_EQ(m.cameraMake, QStringLiteral("DJI"));
    EXPECT_EQ(m.iso, 100);

    // The same path now holds a clip whose XMP_ box contains well-formed XML that is not a packet.
    // The result has to be empty metadata, not an error.
    ASSERT_TRUE(test::writeFile(path, test::box("moov", test::box("udta", test::box("XMP_", "<a>no packet</a>")))));
    EXPECT_TRUE(QCoro::waitFor(XMPMetadataProvider().extract(path)).isEmpty());
}

} // namespace
} // namespace vt
