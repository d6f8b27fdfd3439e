/*
 * Turns a sidecar's document into JSON bytes and back, and tells whether two documents hold the
 * same work. decode() reads the bytes through Reader, whose checks throw SidecarDecodingError, so
 * a caller gets a whole document or none. Top-level keys it does not know go into otherMembers,
 * and encode() starts from those, so they survive a read followed by a write. The comparison works
 * on the decoded values, part by part, and brings tags, notes and markers into a common form
 * first, so differences of mere order or spelling of "nothing" do not count.
 */
#include "sidecars/SidecarDocument.h"

#include "platform/DateFormats.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <vector>

namespace vt {

namespace {

// Reading follows JSON types strictly: a value of the wrong type, anywhere,
// makes the whole file unreadable. Null reads like a missing key.
class Reader {
public:
    explicit Reader(QJsonObject object)
        : m_object(std::move(object))
    {
    }

    bool has(const char* key) const
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        return !value.isUndefined() && !value.isNull();
    }

    QJsonValue required(const char* key) const
    {
        // A key set to null throws here too, since has() counts it as missing. Optional keys are
        // therefore asked for with has() first.
        if (!has(key))
            throw SidecarDecodingError(QStringLiteral("No value for the key \"%1\".").arg(QLatin1String(key)));
        return m_object.value(QLatin1String(key));
    }

    static QString string(const QJsonValue& value, const QString& path)
    {
        if (!value.isString())
            throw wrongType(path, QStringLiteral("a string"));
        return value.toString();
    }

    static qint64 integer(const QJsonValue& value, const QString& path)
    {
        // QJsonValue keeps a whole number in the 64-bit range as an integer (2.0 included).
        const QCborValue cbor = QCborValue::fromJsonValue(value);
        // isDouble() holds for any JSON number, so 2.5 passes the first test; it stays a
        // floating-point value in CBOR and is turned down by the second.
        if (!value.isDouble() || !cbor.isInteger())
            throw wrongType(path, QStringLiteral("a whole number"));
        return cbor.toInteger();
    }

    static double number(const QJsonValue& value, const QString& path)
    {
        if (!value.isDouble())
            throw wrongType(path, QStringLiteral("a number"));
        return value.toDouble();
    }

    static QJsonObject object(const QJsonValue& value, const QString& path)
    {
        if (!value.isObject())
            throw wrongType(path, QStringLiteral("an object"));
        return value.toObject();
    }

    static QStringList strings(const QJsonValue& value, const QString& path)
    {
        if (!value.isArray())
            throw wrongType(path, QStringLiteral("an array of strings"));
        QStringList result;
        const QJsonArray array = value.toArray();
        // The index counts from zero: a number as third tag is reported as "tags[2]". A null
        // element is turned down as well; null stands for "missing" only as the value of a key.
        for (qsizetype i = 0; i < array.size(); ++i)
            result.append(string(array.at(i), QStringLiteral("%1[%2]").arg(path).arg(i)));
        return result;
    }

    std::optional<QString> optionalString(const char* key) const
    {
        // Only a missing or null key gives no value. An empty string comes back as a value, and
        // one of another type throws.
        if (!has(key))
            return std::nullopt;
        return string(m_object.value(QLatin1String(key)), QLatin1String(key));
    }

    static SidecarDecodingError wrongType(const QString& path, const QString& expected)
    {
        return SidecarDecodingError(QStringLiteral("The value of \"%1\" is not %2.").arg(path, expected));
    }

private:
    QJsonObject m_object;
};

SidecarDocument::Marker readMarker(const QJsonValue& value, const QString& path)
{
    const Reader marker(Reader::object(value, path));
    SidecarDocument::Marker result;
    result.positionSeconds = Reader::number(marker.required("positionSeconds"), path + QStringLiteral(".positionSeconds"));
    result.kind = marker.optionalString("kind");
    result.label = marker.optionalString("label");
    return result;
}

// An entry must hold both value and source, or the whole document fails to decode; confidence
// alone may be missing.
SidecarDocument::ColorProfileEntry readColorProfile(const QJsonValue& value)
{
    const QString path = QStringLiteral("colorProfile");
    const Reader entry(Reader::object(value, path));
    SidecarDocument::ColorProfileEntry result;
    result.value = Reader::string(entry.required("value"), path + QStringLiteral(".value"));
    result.source = Reader::string(entry.required("source"), path + QStringLiteral(".source"));
    if (entry.has("confidence"))
        result.confidence = Reader::number(entry.required("confidence"), path + QStringLiteral(".confidence"));
    return result;
}

// Makes tag lists comparable without regard to order or repeats: "b", "a", "b" and "a", "b" both
// become "a", "b". Letter case still counts.
QStringList tagSet(const QStringList& tags)
{
    QStringList keys = tags;
    keys.sort();
    keys.removeDuplicates();
    return keys;
}

// Empty notes and no notes are the same work, as in hasContent().
std::optional<QString> notesOf(const SidecarDocument& document)
{
    if (document.notes && document.notes->isEmpty())
        return std::nullopt;
    return document.notes;
}

using MarkerKey = std::tuple<double, QString, bool, QString, bool>;

// value_or() turns a missing kind and an empty one into the same text, so the flag beside each
// text keeps them apart. A marker at 1.5 without a kind gives (1.5, "", false, ...), one with an
// empty kind (1.5, "", true, ...).
MarkerKey markerKey(double position, const std::optional<QString>& kind, const std::optional<QString>& label)
{
    return {position, kind.value_or(QString()), kind.has_value(), label.value_or(QString()), label.has_value()};
}

// Sorted, so the order of markers does not matter, but repeats are kept, unlike with tags: two
// equal markers differ from one. Positions must match exactly, without a tolerance.
std::vector<MarkerKey> markerSet(const QList<SidecarDocument::Marker>& markers)
{
    std::vector<MarkerKey> keys;
    keys.reserve(size_t(markers.size()));
    for (const SidecarDocument::Marker& marker : markers)
        keys.push_back(markerKey(marker.positionSeconds, marker.kind, marker.label));
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool samePart(const SidecarDocument& a, const SidecarDocument& b, SidecarPart part)
{
    switch (part) {
    case SidecarPart::tags:
        return tagSet(a.tags) == tagSet(b.tags);
    case SidecarPart::rating:
        return a.rating == b.rating;
    case SidecarPart::notes:
        return notesOf(a) == notesOf(b);
    case SidecarPart::markers:
        return markerSet(a.markers) == markerSet(b.markers);
    case SidecarPart::colorProfile:
        return a.colorProfile == b.colorProfile;
    }
    // Reached only by a value outside the cases above, which then counts as no difference.
    return true;
}

// sameSidecarWork() looks at the parts listed here and no others. A new part needs an entry here
// and a case in samePart(), or its changes go unnoticed.
constexpr SidecarPart everyPart[] = {SidecarPart::tags, SidecarPart::rating, SidecarPart::notes, SidecarPart::markers,
                                     SidecarPart::colorProfile};

} // namespace

// Projects count as content, although work() does not carry them. A rating counts by being set,
// whatever its number, so 0 is content too.
bool SidecarDocument::hasContent() const
{
    return !tags.isEmpty() || !projects.isEmpty() || (notes && !notes->isEmpty()) || rating.has_value()
           || !markers.isEmpty() || colorProfile.has_value();
}

ClipWorkValues SidecarDocument::work() const
{
    return ClipWorkValues{tags, rating, notes, markers, colorProfile};
}

// Replaces all the work at once: a value that is unset in `work` clears the one held here.
// Projects, fingerprint, lineage and the unknown keys stay as they were.
void SidecarDocument::setWork(const ClipWorkValues& work)
{
    tags = work.tags;
    // An empty list set here means "no tags", not "tags not stated", which is what decode()
    // records for a file without the key.
    tagsListed = true;
    rating = work.rating;
    notes = work.notes;
    markers = work.markers;
    colorProfile = work.colorProfile;
}

// The one place that sets the form of the text. Changing an option changes the bytes encode()
// gives for an unchanged document.
JsonWriter SidecarDocument::makeEncoder()
{
    JsonWriter::Options options;
    options.keyOrder = JsonWriter::KeyOrder::byteWise;
    options.escapeSlash = true;
    options.layout = JsonWriter::Layout::pretty;
    return JsonWriter(options);
}

QByteArray SidecarDocument::encode() const
{
    // Known keys are set after the others, so they always hold this document's values.
    QJsonObject root = otherMembers;
    root.insert(QStringLiteral("schemaVersion"), schemaVersion);
    if (writtenBy)
        root.insert(QStringLiteral("writtenBy"), *writtenBy);
    root.insert(QStringLiteral("updatedAt"), rfc3339Text(updatedAt));
    root.insert(QStringLiteral("fingerprint"), fingerprint);
    root.insert(QStringLiteral("filename"), filename);
    // Written even when empty, as projects and markers are. A document decoded without the key
    // thus gains an empty list, and reads back with tagsListed set.
    root.insert(QStringLiteral("tags"), QJsonArray::fromStringList(tags));
    root.insert(QStringLiteral("projects"), QJsonArray::fromStringList(projects));
    if (notes)
        root.insert(QStringLiteral("notes"), *notes);
    if (rating)
        root.insert(QStringLiteral("rating"), *rating);
    QJsonArray markerArray;
    for (const Marker& marker : markers) {
        QJsonObject object;
        object.insert(QStringLiteral("positionSeconds"), marker.positionSeconds);
        if (marker.kind)
            object.insert(QStringLiteral("kind"), *marker.kind);
        if (marker.label)
            object.insert(QStringLiteral("label"), *marker.label);
        markerArray.append(object);
    }
    root.insert(QStringLiteral("markers"), markerArray);
    if (colorProfile) {
        QJsonObject object;
        object.insert(QStringLiteral("value"), colorProfile->value);
        object.insert(QStringLiteral("source"), colorProfile->source);
        if (colorProfile->confidence)
            object.insert(QStringLiteral("confidence"), *colorProfile->confidence);
        root.insert(QStringLiteral("colorProfile"), object);
    }
    // The other optional keys are merely left out when unset. This one is also taken out, so that
    // a lineage lying in otherMembers cannot reach the file as this document's own.
    if (lineage)
        root.insert(QStringLiteral("lineage"), lineage->toJson());
    else
        root.remove(QStringLiteral("lineage"));
    return makeEncoder().write(root);
}

SidecarDocument SidecarDocument::decode(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw SidecarDecodingError(QStringLiteral("The data is not valid JSON (%1 at offset %2).")
                                       .arg(parseError.errorString())
                                       .arg(parseError.offset));
    if (!json.isObject())
        throw SidecarDecodingError(QStringLiteral("The data is not a JSON object."));

    // Keys are read in a fixed order; the first failure names the key.
    const Reader reader(json.object());
    SidecarDocument document;
    // A file that names no version reads as version 1. A higher number is kept as it stands, and
    // encode() writes it back.
    document.schemaVersion = reader.has("schemaVersion")
                                 ? Reader::integer(reader.required("schemaVersion"), QStringLiteral("schemaVersion"))
                                 : 1;
    const QString updatedAtText = Reader::string(reader.required("updatedAt"), QStringLiteral("updatedAt"));
    const auto updatedAt = parseRfc3339(updatedAtText);
    if (!updatedAt)
        throw SidecarDecodingError(QStringLiteral("The value of \"updatedAt\" is not a date in the form 2026-08-14T16:05:09Z."));
    document.updatedAt = *updatedAt;
    document.fingerprint = Reader::string(reader.required("fingerprint"), QStringLiteral("fingerprint"));
    // A missing filename reads as empty, while a missing fingerprint fails the document.
    document.filename = reader.optionalString("filename").value_or(QString());
    document.writtenBy = reader.optionalString("writtenBy");
    // Keeps a missing or null key apart from an empty list, since both leave `tags` empty.
    // samePart() does not look at this flag.
    document.tagsListed = reader.has("tags");
    if (document.tagsListed)
        document.tags = Reader::strings(reader.required("tags"), QStringLiteral("tags"));
    if (reader.has("projects"))
        document.projects = Reader::strings(reader.required("projects"), QStringLiteral("projects"));
    document.notes = reader.optionalString("notes");
    if (reader.has("rating"))
        document.rating = Reader::integer(reader.required("rating"), QStringLiteral("rating"));
    if (reader.has("markers")) {
        const QJsonValue value = reader.required("markers");
        if (!value.isArray())
            throw Reader::wrongType(QStringLiteral("markers"), QStringLiteral("an array of markers"));
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            document.markers.append(readMarker(array.at(i), QStringLiteral("markers[%1]").arg(i)));
    }
    if (reader.has("colorProfile"))
        document.colorProfile = readColorProfile(reader.required("colorProfile"));

    // A lineage that does not read, or holds what cannot be, is no lineage:
    // the document's work counts as changed outside it, and the next write
    // gives it a new one.
    if (reader.has("lineage")) {
        QString refusal;
        document.lineage = ClipLineage::fromJson(reader.required("lineage"), &refusal);
        // A refusal without a reason still gets a text, so a lineage that was turned down can be
        // told from a key that was not there.
        if (!document.lineage)
            document.lineageRefusal = refusal.isEmpty() ? QStringLiteral("it does not read") : refusal;
    }

    // Must name each key encode() writes. Were "notes" missing here, a file's notes would also
    // land in otherMembers, and after the notes were cleared encode() would write the old text
    // again.
    static const QStringList knownKeys{QStringLiteral("schemaVersion"), QStringLiteral("writtenBy"), QStringLiteral("updatedAt"),
                                       QStringLiteral("fingerprint"), QStringLiteral("filename"), QStringLiteral("tags"),
                                       QStringLiteral("projects"), QStringLiteral("notes"), QStringLiteral("rating"),
                                       QStringLiteral("markers"), QStringLiteral("colorProfile"),
                                       QStringLiteral("lineage")};
    const QJsonObject object = json.object();
    // Only keys of the top level are kept this way; an unknown key inside a marker or the colour
    // profile is not carried over.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!knownKeys.contains(it.key()))
            document.otherMembers.insert(it.key(), it.value());
    return document;
}

// Parts not asked for are passed over: with only tags in `parts`, two documents with equal tags
// and different ratings are the same. With no part at all the answer is true.
bool sameSidecarWork(const SidecarDocument& a, const SidecarDocument& b, SidecarParts parts)
{
    return std::all_of(std::begin(everyPart), std::end(everyPart),
                       [&](SidecarPart part) { return !parts.testFlag(part) || samePart(a, b, part); });
}

} // namespace vt
