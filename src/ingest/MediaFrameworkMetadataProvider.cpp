/*
 * Collects capture details of a clip, such as camera, lens, date, position and rotation, from the
 * metadata its container carries. extract() moves the work to a worker, where extractNow() opens
 * the file and runs the reading steps in a fixed order on one shared result. The common metadata
 * assigns its fields directly; the format and timed items then go through apply(), which mostly
 * fills fields that are still empty, so earlier sources win. The orientation step comes last and
 * sets the rotation from the video track. An exception ends the reading and keeps what was found
 * by then.
 */
#include "ingest/MediaFrameworkMetadataProvider.h"

#include "platform/Error.h"
#include "platform/Logging.h"

#include <QFileInfo>
#include <QCoro/QCoroFuture>
#include <QRegularExpression>
#include <QtConcurrent>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace vt {

using media::MetadataItem;

namespace {

// A whole number cut toward zero; none when the value has no 64-bit integer.
std::optional<qint64> wholeNumber(std::optional<double> value)
{
    // The finite check matters because strtod also accepts texts such as "inf" and "nan", which
    // would otherwise reach the cast.
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    const double cut = std::trunc(*value);
    // 9.2e18 lies a little inside the signed 64-bit limit of about 9.22e18, so the cast below is
    // defined for every value that passes.
    if (cut < -9.2e18 || cut > 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(cut);
}

// strtod in the C locale, whatever locale the application runs in.
std::optional<double> parseCDouble(const QString& text)
{
    // strtod skips leading white space by itself, so a text such as " 2.8" has to be turned away
    // here.
    if (text.isEmpty() || text.front().isSpace())
        return std::nullopt;
    // Created once and kept for the life of the process. With it "2.8" reads as 2.8 even where the
    // application's locale writes a decimal comma.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    const QByteArray bytes = text.toUtf8();
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    // The number must use up the whole text: "24" passes, while "24mm" stops at the "m" and gives
    // nothing.
    if (end == bytes.constData() || end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

// RFC 3339 date-time: full date, "T", full time with optional fraction, "Z" or a ±hh:mm offset.
std::optional<QDateTime> parseInternetDateTime(const QString& text)
{
    // Each thread compiles the pattern once and keeps its own copy, so workers that run side by
    // side share no expression object.
    static thread_local const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(\\.\\d+)?(Z|([+-])(\\d{2}):(\\d{2}))$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    int milliseconds = 0;
    if (match.hasCaptured(7))
        milliseconds = int(std::lround(match.captured(7).toDouble() * 1000.0)); // ".5" -> 500
    // QTime accepts seconds from 0 to 59, so a leap second written as ":60" makes the time invalid
    // and the whole text gives nothing.
    QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // ".9996" rounds to 1000 milliseconds. Without the cap, 23:59:59.9996 would wrap to midnight
    // while the date stayed the same, almost a full day too early.
    time = time.addMSecs(std::min(milliseconds, 999));
    int offsetSeconds = 0;
    if (match.captured(8) != QLatin1String("Z")) {
        const int hours = match.captured(10).toInt();
        const int minutes = match.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // The sign applies to hours and minutes together: "-05:30" gives -(5 * 3600 + 30 * 60) =
        // -19800 seconds.
        offsetSeconds = (hours * 3600 + minutes * 60) * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    QDateTime result(date, time, Qt::OffsetFromUTC, offsetSeconds);
    if (!result.isValid())
        return std::nullopt;
    // "2024-05-01T12:00:00+02:00" comes back as 10:00 UTC, so texts with different offsets can be
    // compared directly.
    return result.toUTC();
}

// `known` tells a real 0 degrees (code 1) from a code without an entry here, which returns 0 as
// well.
qint64 orientationCodeToDegrees(qint64 code, bool& known)
{
    known = true;
    switch (code) {
    case 1: return 0;
    case 3: return 180;
    case 6: return 90;
    case 8: return 270;
    default: known = false; return 0;
    }
}

} // namespace

MediaFrameworkMetadataProvider::MediaFrameworkMetadataProvider(int priority, QString identifier)
    : m_priority(priority)
    , m_identifier(std::move(identifier))
{
}

bool MediaFrameworkMetadataProvider::canRead(const QString&) const { return true; }

// The path arrives by reference, so the worker's lambda copies it before the first suspension; the
// caller's string need not outlive the wait.
QCoro::Task<PartialCaptureMetadata> MediaFrameworkMetadataProvider::extract(const QString& filePath) const
{
    // GCC 12 mishandles temporaries inside a co_await expression: keep the future in a local.
    // Nothing here reads the colour, so no frame is decoded for it.
    QFuture<PartialCaptureMetadata> future = QtConcurrent::run([filePath] {
        media::MediaFileOptions options;
        options.readBitstreamColour = false;
        return extractNow(filePath, options);
    });
    PartialCaptureMetadata metadata = co_await future;
    co_return metadata;
}

// The order of the steps sets the precedence between sources. Make, model and date from the common
// metadata are plain assignments, so that step has to come first: run later, it would overwrite or
// clear what the others found. A file that cannot be opened gives an empty result, not an
// exception.
PartialCaptureMetadata MediaFrameworkMetadataProvider::extractNow(const QString& filePath,
                                                                  const media::MediaFileOptions& options)
{
    PartialCaptureMetadata metadata;
    std::unique_ptr<media::MediaFile> file;
    try {
        file = media::MediaFile::open(filePath, options);
    } catch (const std::exception& error) {
        qCDebug(log::probe, "No capture metadata from %s: %s", qUtf8Printable(QFileInfo(filePath).fileName()),
                qUtf8Printable(describe(error)));
        return metadata;
    }
    try {
        readCommonMetadata(file->commonMetadata(), metadata);
        // The list order is a ranking, because apply() keeps the first value found for a field.
        // All four lists are read before the call starts, so if one read throws, none of the four
        // is applied and just the common metadata remains.
        readFormatMetadata({file->metadata(media::MetadataFormat::QuickTimeMetadata),
                            file->metadata(media::MetadataFormat::QuickTimeUserData),
                            file->metadata(media::MetadataFormat::iTunesMetadata),
                            file->metadata(media::MetadataFormat::ISOUserData)},
                           metadata);
        // One entry per track. The groups of all tracks are gathered before any is applied, so a
        // failing track leaves out the timed items of the others too.
        QList<QList<QList<MetadataItem>>> timed;
        for (const media::MediaTrack& track : file->tracks())
            if (track.kind == media::TrackKind::Data || track.kind == media::TrackKind::Other)
                timed.append(file->timedMetadataGroups(track, maxTimedGroups));
        readTimedMetadata(timed, metadata);
        // This assigns the rotation even if an orientation item has already set one, so for a clip
        // with a video track the track's matrix decides.
        if (const media::MediaTrack* video = file->firstTrack(media::TrackKind::Video)) {
            // A track without a matrix has the identity transform.
            readOrientation(video->displayMatrix.value_or(std::array<qint32, 9>{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000}),
                            metadata);
        }
    } catch (const std::exception& error) {
        // A read that fails part-way keeps what the earlier steps found.
        qCDebug(log::probe, "Capture metadata of %s read in part: %s", qUtf8Printable(QFileInfo(filePath).fileName()),
                qUtf8Printable(describe(error)));
    }
    return metadata;
}

void MediaFrameworkMetadataProvider::readCommonMetadata(const QList<MetadataItem>& items, PartialCaptureMetadata& metadata)
{
    // Unlike apply(), make, model and date are replaced by each further item with the same key, so
    // the last one counts. Positions go through applyISO6709(), which keeps the first.
    for (const MetadataItem& item : items) {
        if (!item.commonKey)
            continue;
        const QString& key = *item.commonKey;
        if (key == QLatin1String(media::commonKey::make)) {
            metadata.cameraMake = stringValue(item);
        } else if (key == QLatin1String(media::commonKey::model)) {
            metadata.cameraModel = stringValue(item);
        } else if (key == QLatin1String(media::commonKey::creationDate)) {
            metadata.capturedAt = dateValue(item);
        } else if (key == QLatin1String(media::commonKey::software)) {
            if (const auto text = stringValue(item))
                metadata.extras.insert(QStringLiteral("software"), *text);
        } else if (key == QLatin1String(media::commonKey::location)) {
            if (const auto text = stringValue(item))
                applyISO6709(*text, metadata);
        }
    }
}

void MediaFrameworkMetadataProvider::readFormatMetadata(const QList<QList<MetadataItem>>& formats,
                                                        PartialCaptureMetadata& metadata)
{
    for (const QList<MetadataItem>& items : formats)
        for (const MetadataItem& item : items)
            if (!item.identifier.isEmpty())
                apply(item, item.identifier, metadata);
}

void MediaFrameworkMetadataProvider::readTimedMetadata(const QList<QList<QList<MetadataItem>>>& tracks,
                                                       PartialCaptureMetadata& metadata)
{
    for (const QList<QList<MetadataItem>>& groups : tracks) {
        int handled = 0;
        for (const QList<MetadataItem>& group : groups) {
            // The count starts anew for each track. extractNow() already asks for no more groups
            // than this; the check holds the limit for callers that pass longer lists.
            if (handled++ >= maxTimedGroups)
                break;
            for (const MetadataItem& item : group)
                if (!item.identifier.isEmpty())
                    apply(item, item.identifier, metadata);
        }
    }
}

qint64 MediaFrameworkMetadataProvider::rotationDegrees(double a, double b)
{
    return media::displayRotationDegrees(a, b);
}

// A first row of 0 and 0x10000 becomes a = 0, b = 1 and gives 90 degrees.
void MediaFrameworkMetadataProvider::readOrientation(const std::optional<std::array<qint32, 9>>& matrix,
                                                     PartialCaptureMetadata& metadata)
{
    if (!matrix)
        return;
    // a and b are 16.16 fixed point; their ratio is all that matters.
    metadata.rotationDegrees = rotationDegrees((*matrix)[0] / 65536.0, (*matrix)[1] / 65536.0);
}

// "a/b" and "a/b/" both give "b". An identifier made of slashes alone, or an empty one, comes back
// unchanged.
QString MediaFrameworkMetadataProvider::itemKey(const QString& identifier)
{
    const QStringList parts = identifier.split(QLatin1Char('/'));
    for (auto it = parts.crbegin(); it != parts.crend(); ++it)
        if (!it->isEmpty())
            return *it;
    return identifier;
}

// The rules are tried from top to bottom and the first match ends the search, so a narrow rule has
// to stand above a broader one that would also match. An item whose rule matches but whose field
// is already filled is dropped; it does not move on to the extras.
void MediaFrameworkMetadataProvider::apply(const MetadataItem& item, const QString& identifier,
                                           PartialCaptureMetadata& m)
{
    const QString key = itemKey(identifier);
    // The rule texts hold "©", so they are read as UTF-8, not Latin-1.
    auto ends = [&](const char* suffix) { return key.endsWith(QString::fromUtf8(suffix)); };
    // Both tests are case-sensitive: "FNumber" matches the aperture rule, "fnumber" alone does
    // not.
    auto has = [&](const char* part) { return key.contains(QString::fromUtf8(part)); };
    // Fills a still-empty field from a reader; a filled field leaves the item unread.
    auto fill = [&](auto& field, auto reader) {
        if (field)
            return;
        // A reader that finds nothing leaves the field empty, so a later item can still supply it.
        if (auto value = reader(item))
            field = *value;
    };

    if (ends("quicktime.make") || ends("©mak")) {
        fill(m.cameraMake, stringValue);
    } else if (ends("quicktime.model") || ends("©mod")) {
        fill(m.cameraModel, stringValue);
    } else if (ends("quicktime.creationdate") || ends("©day")) {
        fill(m.capturedAt, dateValue);
    } else if (ends("location.ISO6709")) {
        if (const auto text = stringValue(item))
            applyISO6709(*text, m);
    } else if (has("lens_model") || ends("LensModel")) {
        fill(m.lensModel, stringValue);
    } else if (has("lens_irisfnumber") || ends("FNumber") || ends("Aperture")) {
        fill(m.aperture, doubleValue);
    } else if (has("focal_length.35mm")) {
        // Must stay above the next rule, whose "focal_length" is also part of this key. In the
        // other order the 35 mm equivalent would land in the plain focal length.
        fill(m.focalLength35mm, doubleValue);
    } else if (has("focal_length") || ends("FocalLength")) {
        fill(m.focalLengthMm, doubleValue);
    } else if (ends("ISOSpeedRatings") || has("iso_speed")) {
        // A text or number such as 400.0 becomes 400, and a fraction is cut off, not rounded.
        fill(m.iso, [](const MetadataItem& i) { return wholeNumber(doubleValue(i)); });
    } else if (has("exposure_time") || ends("ShutterSpeedValue")) {
        fill(m.shutterSpeed, stringValue);
    } else if (has("picture_profile") || has("PictureProfile") || has("gamma")) {
        fill(m.pictureProfile, stringValue);
    } else if (ends("quicktime.software")) {
        // This entry is written whatever the size of the extras; the maxExtras limit applies to
        // the unmatched items in the last branch.
        if (const auto text = stringValue(item))
            m.extras.insert(QStringLiteral("software"), *text);
    } else if (ends("video-orientation")) {
        if (m.rotationDegrees)
            return;
        // A code that cannot be read or has no entry leaves the rotation empty, so a later
        // orientation item gets its chance.
        if (const auto code = wholeNumber(doubleValue(item))) {
            bool known = false;
            const qint64 degrees = orientationCodeToDegrees(*code, known);
            if (known)
                m.rotationDegrees = degrees;
        }
    } else {
        const auto text = stringValue(item);
        // The size is tested before the insertion: with 39 entries one more goes in, with 40 the
        // item is dropped, even if its key is already present.
        if (text && !text->isEmpty() && m.extras.size() < maxExtras)
            m.extras.insert(key, *text);
    }
}

std::optional<QString> MediaFrameworkMetadataProvider::stringValue(const MetadataItem& item)
{
    // A text that is present but empty is returned as it is and hides the number; apply() filters
    // such texts before they reach the extras.
    if (item.stringValue)
        return item.stringValue;
    // The shortest form that reads back to the same double: 2.8 gives "2.8" and 24.0 gives "24".
    if (item.numberValue)
        return QString::number(*item.numberValue, 'g', QLocale::FloatingPointShortest);
    return std::nullopt;
}

std::optional<double> MediaFrameworkMetadataProvider::doubleValue(const MetadataItem& item)
{
    if (item.numberValue)
        return item.numberValue;
    // A text with a prefix or unit, such as "f/2.8", gives nothing, which leaves the field free
    // for another item.
    if (item.stringValue)
        return parseCDouble(*item.stringValue);
    return std::nullopt;
}

std::optional<QDateTime> MediaFrameworkMetadataProvider::dateValue(const MetadataItem& item)
{
    // An invalid date counts as absent, so the item's text still gets a try.
    if (item.dateValue && item.dateValue->isValid())
        return item.dateValue;
    if (item.stringValue)
        return parseInternetDateTime(*item.stringValue);
    return std::nullopt;
}

// The signs separate the numbers: "+48.8584+002.2945+035.000/" splits into 48.8584, 2.2945 and 35.
// Digits without a sign in front are not picked up.
void MediaFrameworkMetadataProvider::applyISO6709(const QString& text, PartialCaptureMetadata& metadata)
{
    static thread_local const QRegularExpression number(QStringLiteral("([+-]\\d+\\.?\\d*)"));
    QList<double> numbers;
    for (auto it = number.globalMatch(text); it.hasNext();) {
        if (const auto value = parseCDouble(it.next().captured(1)))
            numbers.append(*value);
    }
    // A latitude without a longitude is no position, so fewer than two numbers change nothing.
    if (numbers.size() < 2)
        return;
    // Each field is tested on its own, so a later text may add just the altitude that an earlier
    // one lacked, while latitude and longitude keep their first values.
    if (!metadata.gpsLatitude)
        metadata.gpsLatitude = numbers[0];
    if (!metadata.gpsLongitude)
        metadata.gpsLongitude = numbers[1];
    if (numbers.size() >= 3 && !metadata.gpsAltitude)
        metadata.gpsAltitude = numbers[2];
}

} // namespace vt
