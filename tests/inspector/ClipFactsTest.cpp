/*
 * Checks the labelled facts shown for a clip, in one list about how it was captured and one about
 * its file. Tables fill a few fields of an otherwise empty record, build the list, and look up one
 * label in it, where a missing label means the fact was left out. Further tests fix the order of
 * the facts, the empty cases and the effect of the locale. Locales are passed in so that the
 * expected texts do not depend on the machine's settings.
 */
#include "inspector/ClipFacts.h"

#include "ui/DateTimeFormat.h"

#include <gtest/gtest.h>

#include <functional>

namespace vt {
namespace {

// The value a fact list holds under `label`; none when the fact is left out.
std::optional<QString> valueOf(const QList<InspectorFact>& facts, const QString& label)
{
    for (const InspectorFact& fact : facts) {
        if (fact.label == label)
            return fact.value;
    }
    return std::nullopt;
}

// Keeps the order of the list and any repeated label, so comparing the result checks the order,
// the number and the names of the facts at once.
QStringList labelsOf(const QList<InspectorFact>& facts)
{
    QStringList labels;
    for (const InspectorFact& fact : facts)
        labels.append(fact.label);
    return labels;
}

TEST(ClipFacts, CaptureFactsFollowTheirFormatsAndLeaveOutWhatIsUnknown)
{
    using Fill = std::function<void(AssetCapture&)>;
    // Each case names the one label it looks at. A make is put in front of the model only when the
    // model does not already contain it. For focal lengths, the 35 mm equivalent is added only
    // when it differs by more than half a millimetre: 50 and 50.4 give "50 mm", and so do 50 and
    // 50.5, while 24 and 36 give both. The difference is judged before rounding, which the format
    // does last, so 4.7 and 26.6 become 5 and 27.
    const struct {
        const char* name;
        Fill fill;
        const char* label;
        // No value means that the fact must be absent from the list, which is not the same as
        // being present with an empty text.
        std::optional<const char*> value;
    } cases[] = {
        // The camera rule: the model alone when it names the make, letter case aside.
        {"make in model", [](AssetCapture& c) { c.cameraMake = QStringLiteral("Sony"); c.cameraModel = QStringLiteral("SONY ILCE-7SM3"); },
         "Camera", "SONY ILCE-7SM3"},
        {"make in model, any case", [](AssetCapture& c) { c.cameraMake = QStringLiteral("NIKON"); c.cameraModel = QStringLiteral("Nikon Z 8"); },
         "Camera", "Nikon Z 8"},
        {"upper-case make in a lower-case model", [](AssetCapture& c) { c.cameraMake = QStringLiteral("FUJIFILM"); c.cameraModel = QStringLiteral("fujifilm X-H2S"); },
         "Camera", "fujifilm X-H2S"},
        {"make apart from model", [](AssetCapture& c) { c.cameraMake = QStringLiteral("Canon"); c.cameraModel = QStringLiteral("EOS R5"); },
         "Camera", "Canon EOS R5"},
        {"model only", [](AssetCapture& c) { c.cameraModel = QStringLiteral("FX3"); }, "Camera", "FX3"},
        {"make only", [](AssetCapture& c) { c.cameraMake = QStringLiteral("DJI"); }, "Camera", "DJI"},
        {"neither", [](AssetCapture& c) { c.lensModel = QStringLiteral("x"); }, "Camera", std::nullopt},
        {"lens as stored", [](AssetCapture& c) { c.lensModel = QStringLiteral("FE 24-70mm F2.8 GM II"); }, "Lens", "FE 24-70mm F2.8 GM II"},
        {"empty lens", [](AssetCapture& c) { c.lensModel = QString(); c.iso = 100; }, "Lens", std::nullopt},
        // The focal-length rule.
        {"equivalent apart", [](AssetCapture& c) { c.focalLengthMm = 24; c.focalLength35mm = 36; }, "Focal Length", "24 mm (36 mm equiv.)"},
        {"equivalent within half a mm", [](AssetCapture& c) { c.focalLengthMm = 50; c.focalLength35mm = 50.4; }, "Focal Length", "50 mm"},
        {"equivalent exactly half a mm off", [](AssetCapture& c) { c.focalLengthMm = 50; c.focalLength35mm = 50.5; }, "Focal Length", "50 mm"},
        {"real only", [](AssetCapture& c) { c.focalLengthMm = 35.4; }, "Focal Length", "35 mm"},
        {"equivalent only", [](AssetCapture& c) { c.focalLength35mm = 28; }, "Focal Length", "28 mm equiv."},
        {"fractions rounded by the format", [](AssetCapture& c) { c.focalLengthMm = 4.7; c.focalLength35mm = 26.6; }, "Focal Length", "5 mm (27 mm equiv.)"},
        {"no focal length", [](AssetCapture& c) { c.iso = 100; }, "Focal Length", std::nullopt},
        {"aperture", [](AssetCapture& c) { c.aperture = 2.8; }, "Aperture", "f/2.8"},
        {"whole aperture", [](AssetCapture& c) { c.aperture = 4; }, "Aperture", "f/4.0"},
        {"ISO without grouping", [](AssetCapture& c) { c.iso = 12800; }, "ISO", "12800"},
        {"shutter as stored", [](AssetCapture& c) { c.shutterSpeed = QStringLiteral("1/50"); }, "Shutter", "1/50"},
        // The location rule.
        {"coordinates", [](AssetCapture& c) { c.gpsLatitude = 48.137354; c.gpsLongitude = 11.575491; }, "Location", "48.1374, 11.5755"},
        {"southern and western", [](AssetCapture& c) { c.gpsLatitude = -33.8568; c.gpsLongitude = -151.21531; }, "Location", "-33.8568, -151.2153"},
        {"place name", [](AssetCapture& c) { c.gpsLatitude = 64.05; c.gpsLongitude = -16.18; c.locationName = QStringLiteral("Jökulsárlón"); },
         "Location", "Jökulsárlón"},
        {"latitude alone", [](AssetCapture& c) { c.gpsLatitude = 48.1; c.locationName = QStringLiteral("Munich"); }, "Location", std::nullopt},
        {"name without coordinates", [](AssetCapture& c) { c.locationName = QStringLiteral("Munich"); }, "Location", std::nullopt},
    };
    // The location cases need both coordinates before anything is shown. A place name then takes
    // the place of the numbers but cannot stand in for them, so "Munich" with a latitude alone
    // gives no fact. Numbers are rounded to four decimals, 48.137354 to 48.1374, and the sign
    // marks south and west.
    for (const auto& c : cases) {
        AssetCapture capture;
        c.fill(capture);
        // Each case starts from a fresh record, so nothing set by an earlier one can produce or
        // hide a fact here.
        const QList<InspectorFact> facts = ClipFacts::capture(capture, QLocale(QLocale::English, QLocale::UnitedStates));
        const std::optional<QString> expected = c.value ? std::optional(QString::fromUtf8(*c.value)) : std::nullopt;
        EXPECT_EQ(valueOf(facts, QString::fromLatin1(c.label)), expected) << c.name;
    }
}

TEST(ClipFacts, CaptureFactsComeInTheirOrderAndNoneWithoutACaptureRow)
{
    AssetCapture capture;
    capture.locationName = QStringLiteral("Munich");
    capture.gpsLatitude = 48.1;
    capture.gpsLongitude = 11.5;
    capture.capturedAt = QDateTime(QDate(2024, 3, 7), QTime(15, 4), Qt::LocalTime);
    capture.shutterSpeed = QStringLiteral("1/50");
    capture.iso = 800;
    capture.aperture = 1.8;
    capture.focalLengthMm = 35;
    capture.lensModel = QStringLiteral("Sigma 35mm");
    capture.cameraModel = QStringLiteral("FX3");
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QList<InspectorFact> facts = ClipFacts::capture(capture, locale);
    // The whole list is compared, so a fact out of place, missing or added fails.
    EXPECT_EQ(labelsOf(facts), (QStringList{QStringLiteral("Camera"), QStringLiteral("Lens"), QStringLiteral("Focal Length"),
                                            QStringLiteral("Aperture"), QStringLiteral("ISO"), QStringLiteral("Shutter"),
                                            QStringLiteral("Captured"), QStringLiteral("Location")}));
    // The expected date comes from the shared formatter, so this checks that the fact uses it with
    // the given locale, not how a date is spelled.
    EXPECT_EQ(valueOf(facts, QStringLiteral("Captured")), DateTimeFormat::abbreviated(*capture.capturedAt, locale));

    // No capture record at all is valid input and gives an empty list.
    EXPECT_TRUE(ClipFacts::capture(std::nullopt).isEmpty());
    // An empty text counts as unknown, so a record holding only that and a colour profile gives no
    // facts either.
    AssetCapture emptyShutter;
    emptyShutter.shutterSpeed = QString();
    emptyShutter.colorProfile = QStringLiteral("S-Log3"); // not a capture fact
    EXPECT_TRUE(ClipFacts::capture(emptyShutter).isEmpty());
}

TEST(ClipFacts, FileFactsFollowTheirFormatsAndAlwaysHoldSizeAndDate)
{
    using Fill = std::function<void(AssetListItem&)>;
    // Creates the media record on first use and then hands out the same one, so a case can set
    // width and height in two calls. The return type is spelled out as a reference because a
    // lambda would otherwise return a copy and the values would be lost. A case that never calls
    // it leaves the item without a media record.
    const auto media = [](AssetListItem& item) -> AssetMedia& {
        if (!item.media) {
            item.media.emplace();
            item.media->assetID = item.id();
        }
        return *item.media;
    };
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, hence "1:02:05". A negative duration still
    // gives a fact, with dashes, while an unset one gives none. Bit rates are divided by 1,000,000
    // and keep one decimal, so 7,500,000 becomes "7.5 Mbit/s". Sizes use decimal units:
    // 1,234,567,890 bytes are 1.23 GB. The lambdas hold the helper above by reference, so it has
    // to be declared first and outlive the table.
    const struct {
        const char* name;
        Fill fill;
        const char* label;
        std::optional<const char*> value;
    } cases[] = {
        {"duration", [&](AssetListItem& i) { media(i).durationSeconds = 75.2; }, "Duration", "1:15"},
        {"hour-long duration", [&](AssetListItem& i) { media(i).durationSeconds = 3725; }, "Duration", "1:02:05"},
        {"duration without a time", [&](AssetListItem& i) { media(i).durationSeconds = -3; }, "Duration", "--:--"},
        {"no duration", [&](AssetListItem& i) { media(i).codec = QStringLiteral("h264"); }, "Duration", std::nullopt},
        {"resolution", [&](AssetListItem& i) { media(i).width = 3840; media(i).height = 2160; }, "Resolution", "3840 \u00d7 2160"},
        {"width without height", [&](AssetListItem& i) { media(i).width = 3840; }, "Resolution", std::nullopt},
        {"frame rate", [&](AssetListItem& i) { media(i).frameRate = 23.976; }, "Frame Rate", "23.98 fps"},
        {"whole frame rate", [&](AssetListItem& i) { media(i).frameRate = 25; }, "Frame Rate", "25.00 fps"},
        {"codec as stored", [&](AssetListItem& i) { media(i).codec = QStringLiteral("apcn"); }, "Codec", "apcn"},
        {"empty codec", [&](AssetListItem& i) { media(i).codec = QString(); }, "Codec", std::nullopt},
        {"bit rate", [&](AssetListItem& i) { media(i).bitRate = 150'000'000; }, "Bit Rate", "150.0 Mbit/s"},
        {"small bit rate", [&](AssetListItem& i) { media(i).bitRate = 7'500'000; }, "Bit Rate", "7.5 Mbit/s"},
        {"size in words for zero", [](AssetListItem& i) { i.asset.fileSize = 0; }, "Size", "Zero bytes"},
        {"size", [](AssetListItem& i) { i.asset.fileSize = 1'234'567'890; }, "Size", "1.23 GB"},
        {"no media row", [](AssetListItem&) {}, "Frame Rate", std::nullopt},
    };
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    for (const auto& c : cases) {
        AssetListItem item;
        // The id has to be set before the fill runs, because the helper copies it into the media
        // record it creates.
        item.asset.id = QUuid::createUuid();
        item.asset.addedAt = QDateTime(QDate(2024, 3, 7), QTime(9, 30), Qt::UTC);
        c.fill(item);
        const QList<InspectorFact> facts = ClipFacts::file(item, locale);
        const std::optional<QString> expected = c.value ? std::optional(QString::fromUtf8(*c.value)) : std::nullopt;
        EXPECT_EQ(valueOf(facts, QString::fromLatin1(c.label)), expected) << c.name;
        // Size and Added close the list in every case, even without a media record, so the list
        // never has fewer than two entries and this index stays valid.
        EXPECT_EQ(facts.at(facts.size() - 2).label, QStringLiteral("Size")) << c.name;
        EXPECT_EQ(facts.constLast().label, QStringLiteral("Added")) << c.name;
        EXPECT_EQ(facts.constLast().value, DateTimeFormat::abbreviated(item.asset.addedAt, locale)) << c.name;
    }
}

TEST(ClipFacts, NumbersKeepTheirFullStopInEveryLocale)
{
    // German writes a decimal comma and groups thousands with a full stop. A number formatted with
    // this locale would therefore show up at once, as "29,97" or "12.000".
    const QLocale german(QLocale::German, QLocale::Germany);
    AssetListItem item;
    item.asset.fileSize = 1'500'000;
    item.media = AssetMedia{};
    item.media->frameRate = 29.97;
    item.media->bitRate = 7'500'000;
    item.media->width = 12000;
    item.media->height = 8000;
    AssetCapture capture;
    capture.aperture = 5.6;
    capture.iso = 25600;
    // Both lists get the German locale, so the plain numbers below show that it is deliberately
    // not applied to them.
    const QList<InspectorFact> file = ClipFacts::file(item, german);
    EXPECT_EQ(valueOf(file, QStringLiteral("Frame Rate")), QStringLiteral("29.97 fps"));
    EXPECT_EQ(valueOf(file, QStringLiteral("Bit Rate")), QStringLiteral("7.5 Mbit/s"));
    EXPECT_EQ(valueOf(file, QStringLiteral("Resolution")), QStringLiteral("12000 \u00d7 8000"));
    // The size follows the user's locale.
    EXPECT_EQ(valueOf(file, QStringLiteral("Size")), QStringLiteral("1,5 MB"));
    const QList<InspectorFact> facts = ClipFacts::capture(capture, german);
    EXPECT_EQ(valueOf(facts, QStringLiteral("Aperture")), QStringLiteral("f/5.6"));
    // Five digits are used so that grouping would be visible: it would turn this into "25.600".
    EXPECT_EQ(valueOf(facts, QStringLiteral("ISO")), QStringLiteral("25600"));
}

} // namespace
} // namespace vt
