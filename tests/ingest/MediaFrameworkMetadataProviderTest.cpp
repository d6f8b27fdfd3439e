/*
 * Checks how metadata items from a movie file become capture fields, first on items built in
 * memory and then on clips made for the test. The in-memory tests call the provider's static steps
 * one at a time: finding an item's key, reading its value, applying it to a
 * PartialCaptureMetadata, and the passes over common, format, timed and orientation data. The file
 * tests go through extract or extractNow, which run those steps together. Order matters
 * throughout, because most fields keep the first value they get while some are replaced by later
 * items.
 */
#include "ingest/MediaFrameworkMetadataProvider.h"
#include "support/MediaFixtures.h"

#include "IngestTestSupport.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vt;
using media::MetadataItem;
using Provider = MediaFrameworkMetadataProvider;

namespace {

// The item has no number or date of its own, so a test that expects one from it exercises the
// parsing of the text.
MetadataItem text(const QString& identifier, const QString& value)
{
    MetadataItem item;
    item.identifier = identifier;
    item.stringValue = value;
    return item;
}

// Without a string value, a text field filled from this item must come from formatting the number.
MetadataItem number(const QString& identifier, double value)
{
    MetadataItem item;
    item.identifier = identifier;
    item.numberValue = value;
    return item;
}

// The identifier is the same for all of these, so what tells them apart is the common key. A
// missing value stands for an item that has no text.
MetadataItem common(const char* key, std::optional<QString> value)
{
    MetadataItem item;
    item.identifier = QStringLiteral("udta/x");
    item.commonKey = QString::fromLatin1(key);
    item.stringValue = value;
    return item;
}

// Applies the items in list order to one running result, so a later item meets the fields that
// earlier ones filled. The start value is taken by copy and the caller's own stays as it was.
PartialCaptureMetadata applied(const QList<MetadataItem>& items, PartialCaptureMetadata start = {})
{
    for (const MetadataItem& item : items)
        Provider::apply(item, item.identifier, start);
    return start;
}

using test::utc;

} // namespace

TEST(MediaFrameworkMetadataProvider, ItemKeyIsTheLastNonEmptyComponent)
{
    // The key is searched from the end, past empty components: "a//b//" splits into a, nothing, b
    // and two more nothings, which gives b. "///" has no component to offer, so the whole
    // identifier is returned.
    const struct {
        const char* identifier;
        const char* key;
    } cases[] = {
        {"mdta/com.apple.quicktime.make", "com.apple.quicktime.make"},
        {"whole", "whole"},
        {"udta/©mak/", "©mak"},
        {"a//b//", "b"},
        {"///", "///"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Provider::itemKey(QString::fromUtf8(c.identifier)), QString::fromUtf8(c.key)) << c.identifier;
}

TEST(MediaFrameworkMetadataProvider, EachRuleFillsItsField)
{
    using M = PartialCaptureMetadata;
    // Each case starts from empty metadata, so the field it checks can only come from its own
    // item. Empty text is treated in three ways: a matched field such as the make stores it,
    // software keeps it among the extras, and an unmatched item with empty text is dropped. A
    // number that can't be taken whole, such as "800 " or 1e300 for the ISO, leaves the field
    // unset.
    const struct {
        MetadataItem item;
        std::function<bool(const M&)> check;
        const char* what;
    } cases[] = {
        {text("mdta/com.apple.quicktime.make", "Apple"), [](const M& m) { return m.cameraMake == "Apple"; }, "make"},
        {text(QString::fromUtf8("udta/©mak"), "Sony"), [](const M& m) { return m.cameraMake == "Sony"; }, "udta make"},
        {text(QString::fromUtf8("udta/©mod"), "FX3"), [](const M& m) { return m.cameraModel == "FX3"; }, "model"},
        {text("mdta/com.apple.quicktime.creationdate", "2024-05-17T10:20:30Z"),
         [](const M& m) { return m.capturedAt == utc(2024, 5, 17, 10, 20, 30); }, "date"},
        {text("mdta/x.lens_model", "FE 24-70"), [](const M& m) { return m.lensModel == "FE 24-70"; }, "lens"},
        {number("exif/FNumber", 2.8), [](const M& m) { return m.aperture == 2.8; }, "aperture"},
        {text("mdta/x.lens_irisfnumber", "4"), [](const M& m) { return m.aperture == 4.0; }, "iris"},
        // "focal_length.35mm" wins over the plain focal length rule after it.
        {number("mdta/x.focal_length.35mm", 35), [](const M& m) { return m.focalLength35mm == 35.0 && !m.focalLengthMm; },
         "35mm"},
        {number("exif/FocalLength", 24), [](const M& m) { return m.focalLengthMm == 24.0; }, "focal"},
        {number("exif/ISOSpeedRatings", 400), [](const M& m) { return m.iso == 400; }, "iso number"},
        {text("mdta/x.iso_speed", "800"), [](const M& m) { return m.iso == 800; }, "iso text"},
        {text("mdta/x.iso_speed", "800 "), [](const M& m) { return !m.iso; }, "iso with trailing blank"},
        {number("mdta/x.iso_speed", 1e300), [](const M& m) { return !m.iso; }, "iso out of range"},
        // A number read as text keeps its shortest decimal form.
        {number("mdta/x.exposure_time", 0.008), [](const M& m) { return m.shutterSpeed == "0.008"; }, "shutter"},
        {text("mdta/camera.gamma", "S-Log3"), [](const M& m) { return m.pictureProfile == "S-Log3"; }, "gamma"},
        {text("mdta/com.apple.quicktime.software", ""), [](const M& m) { return m.extras.value("software") == ""
                                                                                && m.extras.contains("software"); },
         "empty software"},
        {number("mdta/com.apple.quicktime.video-orientation", 6), [](const M& m) { return m.rotationDegrees == 90; },
         "orientation 6"},
        {number("mdta/com.apple.quicktime.video-orientation", 2), [](const M& m) { return !m.rotationDegrees; },
         "orientation 2"},
        {text("mdta/com.example.title", "Beach"),
         [](const M& m) { return m.extras.value("com.example.title") == "Beach"; }, "unmatched"},
        {text("mdta/com.example.empty", ""), [](const M& m) { return m.extras.isEmpty(); }, "unmatched empty"},
        {text("mdta/com.apple.quicktime.make", ""), [](const M& m) { return m.cameraMake == ""; }, "empty make"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.check(applied({c.item}))) << c.what;
}

TEST(MediaFrameworkMetadataProvider, FilledFieldsLeaveItemsAloneExceptLocationAndSoftware)
{
    // Each of these values collides with one of the items below, which shows for each field
    // whether the stored value or the new item wins.
    PartialCaptureMetadata start;
    start.cameraMake = QStringLiteral("Canon");
    start.rotationDegrees = 180;
    start.gpsLatitude = 1.0;
    start.extras.insert(QStringLiteral("software"), QStringLiteral("old"));
    // The location text splits at its signs into 10.5, -20.25 and 100. The latitude is already
    // set, so just the other two are taken from it.
    const PartialCaptureMetadata m = applied({text("mdta/com.apple.quicktime.make", "Apple"),
                                              number("mdta/com.apple.quicktime.video-orientation", 6),
                                              text("mdta/com.apple.quicktime.location.ISO6709", "+10.5-020.25+100/"),
                                              text("mdta/com.apple.quicktime.software", "new")},
                                             start);
    EXPECT_EQ(m.cameraMake, "Canon");
    EXPECT_EQ(m.rotationDegrees, 180);
    EXPECT_EQ(m.gpsLatitude, 1.0);     // never replaced
    EXPECT_EQ(m.gpsLongitude, -20.25); // but the missing coordinates are added
    EXPECT_EQ(m.gpsAltitude, 100.0);
    // The software entry is replaced under its own key; the skipped make and orientation items do
    // not end up among the extras instead.
    EXPECT_EQ(m.extras.size(), 1);
    EXPECT_EQ(m.extras.value("software"), "new");
}

TEST(MediaFrameworkMetadataProvider, ExtrasStopGrowingAtForty)
{
    PartialCaptureMetadata m;
    // The keys run from k0 to k44. With room for forty, k39 is the last to get in and k40 the
    // first to be turned away.
    for (int i = 0; i < 45; ++i)
        Provider::apply(text(QStringLiteral("mdta/k%1").arg(i), "v"), QStringLiteral("mdta/k%1").arg(i), m);
    EXPECT_EQ(m.extras.size(), 40);
    EXPECT_FALSE(m.extras.contains("k40"));
    // The limit holds for unmatched items. Software has a rule of its own and is stored although
    // forty entries are there already.
    Provider::apply(text("mdta/com.apple.quicktime.software", "s"), "mdta/com.apple.quicktime.software", m);
    EXPECT_EQ(m.extras.value("software"), "s");
}

TEST(MediaFrameworkMetadataProvider, ValueReadersPreferTheNativeForm)
{
    // The item carries both forms, and "text" is no number, so 400 can only come from the native
    // value.
    MetadataItem both = number("x/y", 400);
    both.stringValue = QStringLiteral("text");
    EXPECT_EQ(Provider::stringValue(both), "text");
    EXPECT_EQ(Provider::doubleValue(both), 400.0);

    // The text must be a full date and time with "T" and a zone, and nothing after it. An offset
    // is converted: 04:04:05+01:00 is 03:04:05 in UTC, the same moment as the first case.
    const struct {
        const char* text;
        std::optional<QDateTime> date;
    } dates[] = {
        {"2023-01-02T03:04:05Z", utc(2023, 1, 2, 3, 4, 5)},
        {"2023-01-02T04:04:05+01:00", utc(2023, 1, 2, 3, 4, 5)},
        {"2023-01-02T03:04:05.250Z", utc(2023, 1, 2, 3, 4, 5, 250)},
        {"2023-01-02T03:04:05", std::nullopt},  // no zone designator
        {"2023-01-02 03:04:05Z", std::nullopt}, // no "T"
        {"2023-02-30T03:04:05Z", std::nullopt}, // no such day
        {"2023-01-02T03:04:05Z trailing", std::nullopt},
    };
    for (const auto& d : dates)
        EXPECT_EQ(Provider::dateValue(text("x/y", QString::fromUtf8(d.text))), d.date) << d.text;

    // Text and native date lie years apart, so the result shows which of them was read.
    MetadataItem dated = text("x/y", "2023-01-02T03:04:05Z");
    dated.dateValue = utc(2020, 6, 1, 0, 0, 0);
    EXPECT_EQ(Provider::dateValue(dated), utc(2020, 6, 1, 0, 0, 0));
}

TEST(MediaFrameworkMetadataProvider, Iso6709NeedsTwoNumbers)
{
    // A latitude alone is not a position: "+48.8584/" leaves all three fields unset rather than
    // filling the first. The altitude is optional, and its absence doesn't spoil the other two.
    const struct {
        const char* text;
        std::optional<double> lat, lon, alt;
    } cases[] = {
        {"+48.8584+002.2945+035.000/", 48.8584, 2.2945, 35.0},
        {"-33.8688+151.2093/", -33.8688, 151.2093, std::nullopt},
        {"+48.8584/", std::nullopt, std::nullopt, std::nullopt},
        {"garbage", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        PartialCaptureMetadata m;
        Provider::applyISO6709(QString::fromUtf8(c.text), m);
        EXPECT_EQ(m.gpsLatitude, c.lat) << c.text;
        EXPECT_EQ(m.gpsLongitude, c.lon) << c.text;
        EXPECT_EQ(m.gpsAltitude, c.alt) << c.text;
    }
}

TEST(MediaFrameworkMetadataProvider, CommonItemsAssignEvenWhenEmpty)
{
    // The second make has no text and wipes out "First". This pass assigns whatever it finds,
    // whereas apply leaves a filled make alone.
    PartialCaptureMetadata m;
    Provider::readCommonMetadata({common(media::commonKey::make, QStringLiteral("First")),
                                  common(media::commonKey::make, std::nullopt),
                                  common(media::commonKey::software, QStringLiteral("App 1.0")),
                                  common(media::commonKey::location, QStringLiteral("+1.5+2.5/"))},
                                 m);
    EXPECT_FALSE(m.cameraMake.has_value());
    EXPECT_EQ(m.extras.value("software"), "App 1.0");
    EXPECT_EQ(m.gpsLatitude, 1.5);
    // The cleared make is then free for a format item.
    Provider::readFormatMetadata({{text(QString::fromUtf8("udta/©mak"), "Later")}}, m);
    EXPECT_EQ(m.cameraMake, "Later");
}

TEST(MediaFrameworkMetadataProvider, OrientationFromTheDisplayMatrix)
{
    // The result is the angle of the vector (a, b), brought into the range from 0 up to 360: (0,
    // -1) points to -90 degrees and gives 270. Angles between the quarter turns are kept, as the
    // 45 shows.
    const struct {
        double a, b;
        qint64 degrees;
    } cases[] = {{1, 0, 0}, {0, 1, 90}, {0, -1, 270}, {-1, 0, 180}, {0.7071, 0.7071, 45}};
    for (const auto& c : cases)
        EXPECT_EQ(Provider::rotationDegrees(c.a, c.b), c.degrees) << c.a << "," << c.b;

    // The transform replaces what an orientation item gave.
    PartialCaptureMetadata m = applied({number("mdta/com.apple.quicktime.video-orientation", 6)});
    // Matrix entries are fixed point with 16 fractional bits, so -0x10000 is -1.0. The first two
    // entries are a = -1 and b = 0, a half turn, which takes the place of the 90 degrees from the
    // item.
    Provider::readOrientation(std::array<qint32, 9>{-0x10000, 0, 0, 0, -0x10000, 0, 0, 0, 0x40000000}, m);
    EXPECT_EQ(m.rotationDegrees, 180);
}

TEST(MediaFrameworkMetadataProvider, TimedMetadataTakesTheFirst24GroupsOfEachTrack)
{
    QList<QList<MetadataItem>> groups;
    // One group has one item with its own key, so the number of extras tells how many groups were
    // read.
    for (int i = 0; i < 100; ++i)
        groups.append({text(QStringLiteral("mdta/g%1").arg(i), "v")});
    PartialCaptureMetadata m;
    Provider::readTimedMetadata({groups, {{text("mdta/second-track", "v")}}}, m);
    // 24 groups from the first track and one from the second: the limit starts afresh with each
    // track. The total stays below the forty extras that apply allows, so that limit can't blur
    // the count.
    EXPECT_EQ(m.extras.size(), 25);
    EXPECT_TRUE(m.extras.contains("g23"));
    EXPECT_FALSE(m.extras.contains("g24"));
    EXPECT_TRUE(m.extras.contains("second-track"));
}

namespace {

// Works on real files made in the suite's shared folder, so each clip needs a name of its own.
class MediaFrameworkMetadataProviderFiles : public vt::test::MediaClipSuite {
protected:
    // The extra arguments come after the picture and the codec, so they apply to the output file.
    // An empty path means that no clip was made, which callers check before reading.
    static QString clip(const QString& name, const QStringList& extra)
    {
        QStringList args = test::testPicture();
        args << test::h264() << extra;
        return test::makeClip(folder(), name, args);
    }
};

} // namespace

TEST_F(MediaFrameworkMetadataProviderFiles, ReadsQuickTimeMetadataKeys)
{
    // The use_metadata_tags flag makes ffmpeg write the given names as they are into the QuickTime
    // metadata keys. The test below leaves it out and gets the older user data entries.
    const QString path = clip(QStringLiteral("mdta.mov"),
                              {"-movflags", "use_metadata_tags", "-metadata", "com.apple.quicktime.make=Apple",
                               "-metadata", "com.apple.quicktime.model=iPhone 15", "-metadata",
                               "com.apple.quicktime.location.ISO6709=+48.8584+002.2945+035.000/", "-metadata",
                               "com.apple.quicktime.creationdate=2023-01-02T04:04:05+0100", "-metadata",
                               "com.apple.quicktime.software=17.1", "-metadata", "com.example.scene=Harbour"});
    ASSERT_FALSE(path.isEmpty());
    const PartialCaptureMetadata m = QCoro::waitFor(Provider().extract(path));
    EXPECT_EQ(m.cameraMake, "Apple");
    EXPECT_EQ(m.cameraModel, "iPhone 15");
    // The file says 04:04:05 at +0100, without a colon in the offset, and the result is the same
    // moment in UTC.
    EXPECT_EQ(m.capturedAt, utc(2023, 1, 2, 3, 4, 5));
    EXPECT_EQ(m.gpsLatitude, 48.8584);
    EXPECT_EQ(m.gpsLongitude, 2.2945);
    EXPECT_EQ(m.gpsAltitude, 35.0);
    EXPECT_EQ(m.extras.value("software"), "17.1");
    EXPECT_EQ(m.extras.value("com.example.scene"), "Harbour");
    // A video track that isn't turned gives a known rotation of 0; a file without video gives none
    // at all.
    EXPECT_EQ(m.rotationDegrees, 0);
    EXPECT_FALSE(m.timezoneOffset.has_value());
}

TEST_F(MediaFrameworkMetadataProviderFiles, ReadsQuickTimeUserData)
{
    const QString path = clip(QStringLiteral("udta.mov"),
                              {"-metadata", "make=ProbeCam", "-metadata", "model=PC-2", "-metadata",
                               "location=-33.8688+151.2093/", "-metadata", "date=2024-05-17T10:20:30Z"});
    ASSERT_FALSE(path.isEmpty());
    // extractNow does the reading directly and needs no event loop, unlike the coroutine that the
    // test above waits for.
    const PartialCaptureMetadata m = Provider::extractNow(path);
    EXPECT_EQ(m.cameraMake, "ProbeCam");
    EXPECT_EQ(m.cameraModel, "PC-2");
    EXPECT_EQ(m.capturedAt, utc(2024, 5, 17, 10, 20, 30));
    EXPECT_EQ(m.gpsLatitude, -33.8688);
    EXPECT_EQ(m.gpsLongitude, 151.2093);
    EXPECT_FALSE(m.gpsAltitude.has_value());
}

TEST_F(MediaFrameworkMetadataProviderFiles, RotationComesFromTheFirstVideoTrack)
{
    // The first two entries decide the angle: (0, 1) gives 90, (-1, 0) gives 180 and (0, -1) gives
    // 270. The seventh and eighth shift the turned picture back into view, in the same fixed point
    // form, and have no part in the angle.
    const struct {
        const char* name;
        std::array<qint32, 9> matrix;
        qint64 degrees;
    } cases[] = {
        {"portrait.mov", {0, 0x10000, 0, -0x10000, 0, 0, 36 << 16, 0, 0x40000000}, 90},
        {"upside_down.mov", {-0x10000, 0, 0, 0, -0x10000, 0, 64 << 16, 36 << 16, 0x40000000}, 180},
        {"left.mov", {0, -0x10000, 0, 0x10000, 0, 0, 0, 64 << 16, 0x40000000}, 270},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = clip(QString::fromUtf8(c.name), {});
        ASSERT_FALSE(path.isEmpty());
        // The matrix is written into the finished clip, so the encoded picture is the same in all
        // three cases.
        ASSERT_TRUE(test::setTrackMatrix(path, c.matrix));
        EXPECT_EQ(Provider::extractNow(path).rotationDegrees, c.degrees);
    }
}

TEST_F(MediaFrameworkMetadataProviderFiles, AudioOnlyAndUnreadableFiles)
{
    const QString audio = test::makeClip(folder(), QStringLiteral("tone.m4a"),
                                         test::testTone() << "-c:a"
                                                          << "aac"
                                                          << "-metadata"
                                                          << "title=Tone");
    ASSERT_FALSE(audio.isEmpty());
    const PartialCaptureMetadata m = Provider::extractNow(audio);
    EXPECT_FALSE(m.rotationDegrees.has_value()); // no video track, no rotation
    // No rule claims the title, so it lands among the extras under its item key, with the leading
    // sign kept.
    EXPECT_EQ(m.extras.value(QString::fromUtf8("©nam")), "Tone");

    const QString junk = folder() + QStringLiteral("/junk.mov");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a movie");
    file.close();
    // A file that can't be parsed and one that doesn't exist both give empty metadata, not an
    // exception.
    EXPECT_TRUE(Provider::extractNow(junk).isEmpty());
    EXPECT_TRUE(QCoro::waitFor(Provider().extract(folder() + QStringLiteral("/missing.mov"))).isEmpty());
    // canRead says yes even to junk, so a yes is no promise that extract will find anything.
    EXPECT_TRUE(Provider().canRead(junk));
    EXPECT_EQ(Provider().priority(), 10);
    EXPECT_EQ(Provider().identifier(), "avfoundation");
}

TEST_F(MediaFrameworkMetadataProviderFiles, ReadsTheFirstGroupsOfTimedMetadataTracks)
{
    // The last number gives the form of the value and has to fit the samples below: 67 goes with
    // the big endian integer, 23 with the float and 1 with text.
    const QList<test::TimedKey> keys{
        {1, "mdta", "com.apple.quicktime.video-orientation", 67},
        {2, "mdta", "com.apple.quicktime.camera.lens_model", 1},
        {3, "mdta", "com.apple.quicktime.camera.focal_length.35mm_equivalent", 23},
        {4, "mdta", "com.example.early", 1},
        {5, "mdta", "com.example.late", 1},
    };
    // The first group also has a value under id 99, which no key declares; it must be passed over
    // without spoiling the rest of the group.
    QList<QList<test::TimedValue>> samples{
        {{1, test::bigEndian32(6)}, {3, test::bigEndianFloat(26.0f)}, {4, "first"}, {99, "unknown id"}},
        {{2, "Back Camera"}, {4, "second"}},
    };
    // Fills up to exactly 24 groups, the number read per track. The lens these name must not
    // replace "Back Camera", which the second group set first.
    while (samples.size() < 24)
        samples.append({{2, "later lens"}});
    samples.append({{5, "25th group"}}); // past the groups that are read
    const QString path = folder() + QStringLiteral("/timed.mov");
    ASSERT_TRUE(test::writeTimedMetadataMovie(path, keys, samples));

    const PartialCaptureMetadata m = Provider::extractNow(path);
    EXPECT_EQ(m.rotationDegrees, 90); // no video track, so the item's code stands
    EXPECT_EQ(m.lensModel, "Back Camera");
    EXPECT_EQ(m.focalLength35mm, 26.0);
    EXPECT_EQ(m.extras.value("com.example.early"), "second"); // unmatched items replace
    EXPECT_FALSE(m.extras.contains("com.example.late"));
}
