/*
 * Reads capture facts from the XMP packet embedded in a clip. read() fetches the packet, has its
 * properties collected into a table of prefixed names and texts, and passes that to metadata(),
 * which picks the keys for each field and converts the texts. The converters take an optional text
 * and pass absence through as none, so lookups and conversions chain without checks in between.
 * The deadline is handed to both the packet reader and the collector; the conversion itself is not
 * timed.
 */
#include "ingest/XMPMetadataProvider.h"

#include "ingest/CaptureTextReaders.h"
#include "ingest/EmbeddedMetadataReader.h"
#include "ingest/XMPPropertyCollector.h"
#include "platform/TextRules.h"

#include <QStringList>

#include <cmath>
#include <initializer_list>

namespace vt {

namespace {

using Properties = QMap<QString, QString>;

// The first key present in the table, whether or not its value then reads.
std::optional<QString> firstPresent(const Properties& properties, std::initializer_list<const char*> keys)
{
    // The order of the list is the order of preference, so moving a key changes which source wins
    // when a clip carries several.
    for (const char* key : keys) {
        const auto it = properties.constFind(QLatin1String(key));
        if (it != properties.constEnd())
            return it.value();
    }
    return std::nullopt;
}

QStringList pieces(const QString& text, QChar separator, bool firstOnly)
{
    QStringList result;
    if (firstOnly) {
        const qsizetype at = text.indexOf(separator);
        if (at < 0)
            result = {text};
        else
            result = {text.left(at), text.mid(at + 1)};
    } else {
        result = text.split(separator);
    }
    // Without the empty pieces, the size tells callers whether both sides were there: with
    // firstOnly, "1/50" gives two pieces, "/50" one, and "1/2/3" the pair "1" and "2/3".
    result.removeAll(QString());
    return result;
}

} // namespace

XMPMetadataProvider::XMPMetadataProvider(int priority, QString identifier)
    : m_priority(priority)
    , m_identifier(std::move(identifier))
{
}

QCoro::Task<PartialCaptureMetadata> XMPMetadataProvider::extract(const QString& filePath) const
{
    // Nothing is awaited, so the file is read on the calling thread before the task is handed
    // back, and the path reference needs no copy.
    co_return read(filePath);
}

QCoro::Task<PartialCaptureMetadata> XMPMetadataProvider::extractWithin(const QString& filePath, QDeadlineTimer deadline) const
{
    co_return read(filePath, deadline);
}

PartialCaptureMetadata XMPMetadataProvider::read(const QString& filePath, QDeadlineTimer deadline)
{
    const auto packet = EmbeddedMetadataReader::xmpPacket(filePath, deadline);
    if (!packet)
        return {};
    const Properties properties = XMPPropertyCollector::collect(*packet, deadline);
    if (properties.isEmpty())
        return {};
    return metadata(properties);
}

PartialCaptureMetadata XMPMetadataProvider::metadata(const Properties& properties)
{
    PartialCaptureMetadata result;
    result.cameraMake = firstPresent(properties, {"tiff:Make"});
    result.cameraModel = firstPresent(properties, {"tiff:Model"});
    result.cameraSerial = firstPresent(properties, {"exifEX:BodySerialNumber", "aux:SerialNumber"});
    result.lensMake = firstPresent(properties, {"exifEX:LensMake"});
    result.lensModel = firstPresent(properties, {"exifEX:LensModel", "aux:Lens", "aux:LensModel"});
    result.focalLengthMm = number(firstPresent(properties, {"exif:FocalLength"}));
    // This text goes straight to parseDecimal, without the fraction handling of number().
    if (const auto text = firstPresent(properties, {"exifEX:FocalLengthIn35mmFilm"}))
        result.focalLength35mm = capture::parseDecimal(*text);
    result.aperture = number(firstPresent(properties, {"exif:FNumber"}));
    result.iso = integer(firstPresent(properties, {"exif:ISOSpeedRatings"}));
    // Unlike a list of keys, which stops at the first one present, this also tries the second key
    // when the first is present but gives no integer.
    if (!result.iso)
        result.iso = integer(firstPresent(properties, {"exifEX:PhotographicSensitivity"}));
    result.shutterSpeed = shutterText(firstPresent(properties, {"exif:ExposureTime"}));
    result.exposureCompensation = number(firstPresent(properties, {"exif:ExposureBiasValue"}));
    // A present but unreadable exif:DateTimeOriginal gives no date, even if xmp:CreateDate would
    // read.
    result.capturedAt = date(firstPresent(properties, {"exif:DateTimeOriginal", "xmp:CreateDate", "photoshop:DateCreated"}));

    const auto latitude = coordinate(firstPresent(properties, {"exif:GPSLatitude"}));
    const auto longitude = coordinate(firstPresent(properties, {"exif:GPSLongitude"}));
    // A position needs both halves. One without the other is dropped, and the altitude with it.
    if (latitude && longitude) {
        result.gpsLatitude = latitude;
        result.gpsLongitude = longitude;
        result.gpsAltitude = number(firstPresent(properties, {"exif:GPSAltitude"}));
    }

    // These keys keep their prefix in the extras, so they cannot collide with "creatorTool" below.
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        if (it.key().startsWith(QLatin1String("drone-dji:")))
            result.extras.insert(it.key(), it.value());
    }
    if (const auto tool = firstPresent(properties, {"xmp:CreatorTool"}))
        result.extras.insert(QStringLiteral("creatorTool"), *tool);
    return result;
}

std::optional<double> XMPMetadataProvider::number(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = TextRules::trimmedOfBlanks(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QStringList parts = pieces(trimmed, QLatin1Char('/'), true);
    if (parts.size() == 2) {
        const auto numerator = capture::parseDecimal(parts.at(0));
        const auto denominator = capture::parseDecimal(parts.at(1));
        // "28/10" gives 2.8 and "5/0" gives none. When either side is not a number, the whole text
        // is tried as a plain decimal below.
        if (numerator && denominator) {
            if (*denominator == 0)
                return std::nullopt;
            const double value = *numerator / *denominator;
            return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
        }
    }
    return capture::parseDecimal(trimmed);
}

std::optional<qint64> XMPMetadataProvider::integer(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    // A "numeric character" is any decimal digit; a run of non-ASCII digits does not read.
    qsizetype start = 0;
    // Only the first run of digits counts, whatever surrounds it: "ISO 800" gives 800 and "100,
    // 200" gives 100.
    while (start < text->size() && !text->at(start).isDigit())
        ++start;
    if (start == text->size())
        return std::nullopt;
    qsizetype end = start;
    while (end < text->size() && text->at(end).isDigit())
        ++end;
    qint64 value = 0;
    for (qsizetype i = start; i < end; ++i) {
        const char16_t c = text->at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Both steps are checked, since signed overflow is undefined: 9223372036854775808 passes
        // the multiplication, fails the last addition and gives none.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, qint64(c - u'0'), &value))
            return std::nullopt;
    }
    return value;
}

std::optional<QString> XMPMetadataProvider::shutterText(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = TextRules::trimmedOfBlanks(*text);
    const QStringList parts = pieces(trimmed, QLatin1Char('/'), true);
    // Only a denominator of exactly "1" is rewritten: "2/1" becomes "2s", while "1/50" and "10/50"
    // stay as written.
    if (parts.size() == 2 && parts.at(1) == u"1")
        return parts.at(0) + QLatin1Char('s');
    return trimmed;
}

std::optional<double> XMPMetadataProvider::coordinate(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = TextRules::trimmedOfBlanks(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    // back() needs at least one character, which the check above ensures. Upper-casing lets "n" or
    // "w" serve as the hemisphere letter too.
    const QChar last = trimmed.back().toUpper();
    const double sign = (last == u'S' || last == u'W') ? -1.0 : 1.0;
    if (last == u'N' || last == u'S' || last == u'E' || last == u'W')
        trimmed.chop(1);
    const QStringList parts = pieces(trimmed, QLatin1Char(','), false);
    // A lone "N" is empty once its letter is chopped off, and so leaves no pieces.
    if (parts.isEmpty())
        return std::nullopt;
    const auto degrees = capture::parseDecimal(parts.at(0));
    if (!degrees)
        return std::nullopt;
    const double minutes = parts.size() > 1 ? capture::parseDecimal(parts.at(1)).value_or(0.0) : 0.0;
    // "10,30W" gives -(10 + 30/60) = -10.5. The sign covers the whole sum, so the minutes count
    // away from zero; minutes that do not read count as 0.
    return sign * (*degrees + minutes / 60.0);
}

// Tries the readers in a fixed order and returns the first result. The last reader's answer is
// final, so a text that none of them accepts gives none.
std::optional<QDateTime> XMPMetadataProvider::date(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = TextRules::trimmedOfBlanks(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    // The readers take the text as trimmed; the formats themselves are strict.
    if (auto value = capture::parseInternetDate(trimmed, false))
        return value;
    if (auto value = capture::parseInternetDate(trimmed, true))
        return value;
    if (auto value = capture::parseZonelessIsoDate(trimmed, QLatin1Char(' ')))
        return value;
    return capture::parseExifLocalDate(trimmed);
}

} // namespace vt
