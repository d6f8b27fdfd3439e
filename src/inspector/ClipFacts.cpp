/*
 * Turns a clip's optional values into rows of label and text. capture() and file() append in
 * display order through add(), which drops a missing or empty text, so they test for themselves
 * only the values they must unwrap to format. The camera, focal length and location rules are
 * separate functions that return nothing when there is nothing to show. No state is kept between
 * calls.
 */
#include "inspector/ClipFacts.h"

#include "ui/ByteCountFormat.h"
#include "ui/DateTimeFormat.h"
#include "ui/DurationFormat.h"

#include <QCoreApplication>

#include <cmath>

namespace vt {

namespace {

QString label(const char* key)
{
    // Labels are looked up at run time in the "ClipFacts" context; a key without a translation
    // comes back unchanged.
    return QCoreApplication::translate("ClipFacts", key);
}

// Adds the fact when it has something to show.
void add(QList<InspectorFact>& facts, const char* key, const std::optional<QString>& value)
{
    if (value && !value->isEmpty())
        facts.append({label(key), *value});
}

// Makes an empty text count as missing, so camera() with make "" and model "X1" gives "X1" without
// a leading space.
std::optional<QString> present(const std::optional<QString>& text)
{
    if (text && !text->isEmpty())
        return text;
    return std::nullopt;
}

} // namespace

std::optional<QString> ClipFacts::camera(const std::optional<QString>& make, const std::optional<QString>& model)
{
    const std::optional<QString> maker = present(make);
    const std::optional<QString> name = present(model);
    if (maker && name) {
        // Case-insensitive by Unicode folding, not the user's locale: a Turkish
        // locale would otherwise keep "NIKON" apart from "Nikon".
        if (name->contains(*maker, Qt::CaseInsensitive))
            return name;
        return *maker + QLatin1Char(' ') + *name;
    }
    // At most one of the two is present here; with neither, this returns the empty optional.
    return maker ? maker : name;
}

std::optional<QString> ClipFacts::focalLength(std::optional<double> millimetres, std::optional<double> equivalent35mm)
{
    // 4.2 and 26 differ by 21.8 and give "4 mm (26 mm equiv.)". 50 and 50.4 differ by 0.4, so the
    // equivalent is left out and the next branch gives "50 mm". A difference of exactly 0.5 still
    // counts as equal.
    if (millimetres && equivalent35mm && std::abs(*millimetres - *equivalent35mm) > 0.5)
        return QString::asprintf("%.0f mm (%.0f mm equiv.)", *millimetres, *equivalent35mm);
    if (millimetres)
        return QString::asprintf("%.0f mm", *millimetres);
    if (equivalent35mm)
        return QString::asprintf("%.0f mm equiv.", *equivalent35mm);
    return std::nullopt;
}

std::optional<QString> ClipFacts::location(std::optional<double> latitude, std::optional<double> longitude,
                                           const std::optional<QString>& placeName)
{
    if (!latitude || !longitude)
        return std::nullopt;
    if (placeName)
        return placeName;
    // Four decimals place the clip to about 11 metres in latitude.
    return QString::asprintf("%.4f, %.4f", *latitude, *longitude);
}

QList<InspectorFact> ClipFacts::capture(const std::optional<AssetCapture>& capture, const QLocale& locale)
{
    QList<InspectorFact> facts;
    if (!capture)
        return facts;
    const AssetCapture& c = *capture;
    add(facts, "Camera", camera(c.cameraMake, c.cameraModel));
    add(facts, "Lens", c.lensModel);
    add(facts, "Focal Length", focalLength(c.focalLengthMm, c.focalLength35mm));
    if (c.aperture)
        add(facts, "Aperture", QString::asprintf("f/%.1f", *c.aperture));
    if (c.iso)
        add(facts, "ISO", QString::number(*c.iso));
    add(facts, "Shutter", c.shutterSpeed);
    if (c.capturedAt)
        add(facts, "Captured", DateTimeFormat::abbreviated(*c.capturedAt, locale));
    add(facts, "Location", location(c.gpsLatitude, c.gpsLongitude, c.locationName));
    return facts;
}

QList<InspectorFact> ClipFacts::file(const AssetListItem& item, const QLocale& locale)
{
    QList<InspectorFact> facts;
    // Without media details the first five rows drop out, while size and date are still listed.
    if (const std::optional<AssetMedia>& media = item.media) {
        if (media->durationSeconds)
            add(facts, "Duration", formatDuration(*media->durationSeconds));
        // One dimension alone makes no row.
        if (media->width && media->height)
            add(facts, "Resolution", QString::number(*media->width) + QStringLiteral(" \u00d7 ") + QString::number(*media->height));
        if (media->frameRate)
            add(facts, "Frame Rate", QString::asprintf("%.2f fps", *media->frameRate));
        add(facts, "Codec", media->codec);
        // Decimal megabits, divided as double to keep the fraction: 12500000 gives "12.5 Mbit/s".
        if (media->bitRate)
            add(facts, "Bit Rate", QString::asprintf("%.1f Mbit/s", double(*media->bitRate) / 1'000'000));
    }
    add(facts, "Size", ByteCountFormat::file(item.asset.fileSize, locale));
    add(facts, "Added", DateTimeFormat::abbreviated(item.asset.addedAt, locale));
    return facts;
}

} // namespace vt
