// The export's JSON form: writing with the backup's fixed settings, and reading back.
#include "catalogue/CatalogExport.h"

#include "platform/DateFormats.h"
#include "platform/Error.h"
#include "platform/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace vt {

namespace {

QJsonArray textArray(const QStringList& texts)
{
    QJsonArray array;
    for (const QString& text : texts)
        array.append(text);
    return array;
}

// Builds one clip as the object that decode() reads back key by key. The order of the keys here
// has no effect on the output, since the writer sorts them.
QJsonObject clipObject(const CatalogExport::Clip& clip)
{
    QJsonObject object{
        {QStringLiteral("filename"), clip.filename},
        {QStringLiteral("relativePath"), clip.relativePath},
        {QStringLiteral("library"), clip.library},
        {QStringLiteral("fingerprint"), clip.fingerprint},
        {QStringLiteral("fileSize"), clip.fileSize},
        {QStringLiteral("availability"), toText(clip.availability)},
        {QStringLiteral("tags"), textArray(clip.tags)},
        {QStringLiteral("tagKeys"), textArray(clip.tagKeys)},
    };
    // Absent fields are left out, never written as null.
    if (clip.colorProfile)
        object.insert(QStringLiteral("colorProfile"), *clip.colorProfile);
    // Tested apart from the profile itself: either field may be written without the other.
    if (clip.colorProfileSource)
        object.insert(QStringLiteral("colorProfileSource"), toText(*clip.colorProfileSource));
    return object;
}

// --- reading ---------------------------------------------------------------

[[noreturn]] void malformed(const QString& what)
{
    // Never returns, so the readers below use it as a guard and go on without an else. `what` is
    // set inside a sentence and brings no full stop of its own.
    throw Error(QStringLiteral("The backup file is not valid: %1.").arg(what));
}

// Only a missing key fails here. A null is a value to this function and is turned down by the type
// check of the caller, so it is reported as the wrong type and not as missing.
QJsonValue required(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        malformed(QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)));
    return value;
}

QString requiredText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = required(object, key);
    if (!value.isString())
        malformed(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    return value.toString();
}

// A missing key and a null both give nothing, while an empty text is a present value and is kept.
std::optional<QString> optionalText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        malformed(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    return value.toString();
}

qint64 requiredInteger(const QJsonObject& object, const char* key)
{
    const QJsonValue value = required(object, key);
    // toInteger() gives the fallback for a fraction or a number beyond 64 bits; the
    // fallback itself is only accepted when the text really held that number.
    constexpr qint64 fallback = std::numeric_limits<qint64>::min();
    const qint64 integer = value.toInteger(fallback);
    // 1.5 gives the fallback, but its double is not -2^63, so it is refused; -9223372036854775808
    // gives the same integer and passes because its double matches. The isDouble() test turns down
    // texts, nulls and other types.
    if (!value.isDouble() || (integer == fallback && value.toDouble() != double(fallback)))
        malformed(QStringLiteral("\"%1\" is not a whole number").arg(QLatin1String(key)));
    return integer;
}

// An empty array is valid and gives an empty list; a single element of another type fails the
// whole document.
QStringList requiredTexts(const QJsonObject& object, const char* key)
{
    const QJsonValue value = required(object, key);
    if (!value.isArray())
        malformed(QStringLiteral("\"%1\" is not an array").arg(QLatin1String(key)));
    QStringList texts;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            malformed(QStringLiteral("\"%1\" holds a value that is not a string").arg(QLatin1String(key)));
        texts.append(element.toString());
    }
    return texts;
}

// Checks every element before returning, so callers can use toObject() freely. Unchecked, that
// call would turn a number into an empty object, and the error would blame a missing key instead.
QJsonArray requiredObjects(const QJsonObject& object, const char* key)
{
    const QJsonValue value = required(object, key);
    if (!value.isArray())
        malformed(QStringLiteral("\"%1\" is not an array").arg(QLatin1String(key)));
    for (const QJsonValue& element : value.toArray())
        if (!element.isObject())
            malformed(QStringLiteral("\"%1\" holds a value that is not an object").arg(QLatin1String(key)));
    return value.toArray();
}

// The text alone cannot tell which enum is meant, so callers name E. `key` serves only the
// message.
template <typename E>
E requiredCase(const QString& text, const char* key)
{
    const auto value = fromText<E>(text);
    if (!value)
        malformed(QStringLiteral("\"%1\" holds the unknown value \"%2\"").arg(QLatin1String(key), text));
    return *value;
}

} // namespace

// Works in two steps: the writer lays out the document with an empty clip array, then the clips
// are spliced into that array. Both steps use the same writer, so keys and escapes follow one set
// of rules.
QByteArray CatalogExport::encode() const
{
    JsonWriter::Options options;
    options.keyOrder = JsonWriter::KeyOrder::caseInsensitive;
    options.escapeSlash = false;
    options.layout = JsonWriter::Layout::pretty;
    const JsonWriter writer(options);

    QJsonArray libraryArray;
    for (const Library& library : libraries)
        libraryArray.append(QJsonObject{{QStringLiteral("name"), library.name}, {QStringLiteral("rootPath"), library.rootPath}});
    // The clip array stays empty here on purpose: its text is the mark where the clips go in. The
    // date is written in the form decode() parses.
    const QJsonObject document{
        {QStringLiteral("formatVersion"), formatVersion},
        {QStringLiteral("application"), application},
        {QStringLiteral("exportedAt"), rfc3339Text(exportedAt)},
        {QStringLiteral("libraries"), libraryArray},
        {QStringLiteral("clips"), QJsonArray()},
    };
    const QByteArray frame = writer.write(document);
    // Without clips the frame is already the finished document, its array closed on the same line.
    if (clips.isEmpty())
        return frame;

    // A whole catalogue as one QJsonValue tree costs several times the output
    // in memory, so the clips are written one object at a time into the
    // frame's empty array, indented to their depth. The placeholder cannot
    // occur earlier: "clips" is the second top-level key, after "application".
    const QByteArray placeholder = "\n  \"clips\" : []";
    // Matches the writer's exact layout: line break, two spaces, a space on each side of the
    // colon, and "[]" for an empty array. A change to any of these in the writer must be made here
    // too.
    const qsizetype at = frame.indexOf(placeholder);
    if (at < 0)
        throw JsonEncodingError(QStringLiteral("Unable to encode the catalogue: the document's layout is not the expected one."));
    // Clips sit two levels deep, in the document and in its array. With an indent width of 2 this
    // is a line feed and four spaces, and a clip's own keys, indented by two, end up at six.
    const QByteArray elementBreak = "\n" + QByteArray(2 * options.indentWidth, ' ');

    QByteArray out;
    // 512 bytes a clip is only an estimate to save reallocations; the array still grows when clips
    // take more.
    out.reserve(frame.size() + clips.size() * 512);
    // The placeholder is 15 bytes long, so 14 of them are copied and its ']' is left behind.
    out.append(frame.constData(), at + placeholder.size() - 1); // up to and including '['
    bool first = true;
    for (const Clip& clip : clips) {
        if (!first)
            out.append(',');
        first = false;
        // The break goes before each clip, after the comma if there is one, so no comma follows
        // the last clip.
        out.append(elementBreak);
        // Strings never hold a raw line feed (the writer escapes it), so every
        // line feed here is a line break of the layout.
        out.append(writer.write(clipObject(clip)).replace('\n', elementBreak));
    }
    // Puts back the ']' left out above, on a line of its own at the depth of the "clips" key. The
    // copy then resumes just past the placeholder, with the keys that sort after "clips".
    out.append("\n  ]");
    out.append(frame.constData() + at + placeholder.size(), frame.size() - at - placeholder.size());
    return out;
}

// Fills a local document and throws at the first fault, so a caller gets a complete document or
// none.
CatalogExport CatalogExport::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(json, &error);
    // Comes before the object test because a failed parse also yields no object; this way the
    // message carries the parser's reason.
    if (error.error != QJsonParseError::NoError)
        malformed(error.errorString());
    if (!parsed.isObject())
        malformed(QStringLiteral("the document is not an object"));
    const QJsonObject root = parsed.object();

    CatalogExport document;
    document.formatVersion = requiredInteger(root, "formatVersion");
    document.application = requiredText(root, "application");
    const QString exportedAt = requiredText(root, "exportedAt");
    const auto instant = parseRfc3339(exportedAt);
    if (!instant)
        malformed(QStringLiteral("\"exportedAt\" is not a date"));
    document.exportedAt = *instant;
    // The returned array is a temporary, which the range-for keeps alive until the loop ends.
    for (const QJsonValue& value : requiredObjects(root, "libraries")) {
        const QJsonObject object = value.toObject();
        document.libraries.append(Library{requiredText(object, "name"), requiredText(object, "rootPath")});
    }
    for (const QJsonValue& value : requiredObjects(root, "clips")) {
        const QJsonObject object = value.toObject();
        Clip clip;
        clip.filename = requiredText(object, "filename");
        clip.relativePath = requiredText(object, "relativePath");
        clip.library = requiredText(object, "library");
        clip.fingerprint = requiredText(object, "fingerprint");
        clip.fileSize = requiredInteger(object, "fileSize");
        clip.availability = requiredCase<AssetAvailability>(requiredText(object, "availability"), "availability");
        clip.tags = requiredTexts(object, "tags");
        clip.tagKeys = requiredTexts(object, "tagKeys");
        clip.colorProfile = optionalText(object, "colorProfile");
        // A missing or null source leaves the field empty, but a text that names no known source
        // fails the whole document.
        if (const auto source = optionalText(object, "colorProfileSource"))
            clip.colorProfileSource = requiredCase<ColorProfileSource>(*source, "colorProfileSource");
        document.clips.append(std::move(clip));
    }
    return document;
}

} // namespace vt
