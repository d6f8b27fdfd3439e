/*
 * Turns a camera's XML into capture facts by looking up element and attribute names in one alias
 * table, whatever the schema. parse() checks the size, then lets BoundedXmlReader drive a Reader,
 * whose callbacks turn names into fields and pass each value to apply(). The Reader holds the
 * state of a single document: its depth, whether it is inside a lens element, and the text being
 * gathered. The first usable value for a fact wins, so document order matters.
 */
#include "ingest/CameraAcquisitionXML.h"

#include "ingest/BoundedXmlReader.h"
#include "ingest/CaptureTextReaders.h"

namespace vt {

namespace {

using Field = CameraAcquisitionXML::Field;

class Reader {
public:
    CameraAcquisitionMetadata metadata;

    void elementStart(const QString& name, const QXmlStreamAttributes& attributes)
    {
        // Counted before anything else, so the root has depth 1 and 0 stays free to mean "no lens"
        // in m_lensDepth.
        ++m_depth;
        const QString lname = name.toLower();
        // Marks what lies inside this element as lens data: a "Model" below a "Lens" element then
        // fills lensModel, not cameraModel.
        if (lname.contains(QLatin1String("lens")))
            m_lensDepth = m_depth;

        const auto& aliases = CameraAcquisitionXML::aliases();
        // Generic name/value elements: the field comes from an attribute's value, as in an Item
        // with name "Gamma" and value "X". The key also serves as context, so a key containing
        // "lens" counts as lens data. "name" is preferred to "key", and "value" to "val".
        if ((lname == u"item" || lname == u"property" || lname == u"field") && !attributes.isEmpty()) {
            const auto key = attribute(attributes, u"name") ? attribute(attributes, u"name") : attribute(attributes, u"key");
            const auto value = attribute(attributes, u"value") ? attribute(attributes, u"value") : attribute(attributes, u"val");
            if (key && value)
                apply(*value, fieldFor(key->toLower()), *key);
        }
        // Facts may also be attributes named after the field, such as modelName on a Device
        // element; the element's name then tells whether a lens is meant.
        for (const QXmlStreamAttribute& attr : attributes) {
            const auto field = fieldFor(attr.qualifiedName().toString().toLower());
            if (field)
                apply(attr.value().toString(), field, name);
        }
        if (const auto value = attribute(attributes, u"value"); value && aliases.contains(lname))
            apply(*value, fieldFor(lname), name);
        // A child element replaces the field and clears the text, so a parent's text counts only
        // if no child starts within it.
        m_textField = fieldFor(lname);
        m_text.clear();
    }

    // Only the text of an element that names a field is kept: the rest of a document may be
    // large and is never looked at.
    void characters(QStringView text)
    {
        // Appended, because one element's text can arrive in several pieces, for example around a
        // comment.
        if (m_textField)
            m_text.append(text);
    }

    void elementEnd(const QString& name)
    {
        const QString trimmed = std::move(m_text).trimmed();
        if (m_textField && !trimmed.isEmpty())
            apply(trimmed, m_textField, name);
        // Must run before the depth drops: only here does m_depth equal the value it had at this
        // element's start.
        if (m_lensDepth == m_depth)
            m_lensDepth = 0;
        --m_depth;
        m_textField.reset();
        m_text.clear();
    }

private:
    // Compares the name case-sensitively, whereas fieldFor() is handed lower-cased names.
    static std::optional<QString> attribute(const QXmlStreamAttributes& attributes, QStringView name)
    {
        for (const QXmlStreamAttribute& attr : attributes) {
            if (attr.qualifiedName() == name)
                return attr.value().toString();
        }
        return std::nullopt;
    }

    static std::optional<Field> fieldFor(const QString& lowerName)
    {
        const auto& aliases = CameraAcquisitionXML::aliases();
        const auto it = aliases.constFind(lowerName);
        if (it == aliases.constEnd())
            return std::nullopt;
        return it.value();
    }

    void apply(const QString& rawValue, std::optional<Field> field, const QString& context)
    {
        if (!field)
            return;
        const QString value = rawValue.trimmed();
        if (value.isEmpty())
            return;
        const bool lensContext = m_lensDepth > 0 || context.toLower().contains(QLatin1String("lens"));
        // Keeps the first value, so later duplicates change nothing.
        auto setOnce = [&](std::optional<QString>& target) {
            if (!target)
                target = value;
        };
        switch (*field) {
        case Field::manufacturer:
            // A lens maker is dropped, since the metadata has no field for it and it must not pass
            // for the camera's.
            if (!lensContext)
                setOnce(metadata.cameraMake);
            break;
        case Field::model:
            setOnce(lensContext ? metadata.lensModel : metadata.cameraModel);
            break;
        case Field::serial:
            // These two values are passed over, leaving the field open for a later serial.
            if (value != u"0" && value != u"4294967295")
                setOnce(metadata.cameraSerial);
            break;
        case Field::lens:
            setOnce(metadata.lensModel);
            break;
        case Field::creationDate:
            // An unreadable date leaves this empty, so a later one can still fill it.
            if (!metadata.capturedAt)
                metadata.capturedAt = CameraAcquisitionXML::parseDate(value);
            break;
        case Field::gamma:
            setOnce(metadata.gammaEquation);
            break;
        case Field::primaries:
            setOnce(metadata.colorPrimaries);
            break;
        case Field::coding:
            setOnce(metadata.codingEquations);
            break;
        }
    }

    int m_lensDepth = 0;
    int m_depth = 0;
    std::optional<Field> m_textField;
    QString m_text;
};

} // namespace

const QHash<QString, CameraAcquisitionXML::Field>& CameraAcquisitionXML::aliases()
{
    // Built once, on first use. New names must be lower case, or lookups will never find them.
    static const QHash<QString, Field> table = [] {
        QHash<QString, Field> t;
        auto add = [&](Field field, std::initializer_list<const char*> names) {
            for (const char* name : names)
                t.insert(QString::fromLatin1(name), field);
        };
        add(Field::manufacturer, {"manufacturer", "make", "devicemanufacturer", "cameramanufacturer"});
        add(Field::model, {"modelname", "model", "modelno", "devicemodel", "cameramodel", "productname"});
        add(Field::serial, {"serialno", "serialnumber", "serial", "bodyserialnumber", "cameraserialnumber"});
        add(Field::lens, {"lensmodel", "lensname", "lens", "lensattached", "lensmodelname", "lenstype"});
        add(Field::creationDate,
            {"creationdate", "capturedate", "datetimeoriginal", "shootingdate", "recordingdate", "clipcreationdate"});
        add(Field::gamma, {"capturegammaequation", "gammaequation", "capturegamma", "gamma", "gammamode",
                           "pictureprofile", "logmode"});
        add(Field::primaries, {"capturecolorprimaries", "colorprimaries", "colorgamut", "gamut"});
        add(Field::coding, {"codingequations", "colormatrix", "matrix"});
        return t;
    }();
    return table;
}

std::optional<CameraAcquisitionMetadata> CameraAcquisitionXML::parse(const QByteArray& document, QDeadlineTimer deadline)
{
    if (document.isEmpty() || document.size() > maximumDocumentBytes)
        return std::nullopt;
    // Camera XML comes from the clip and may be hostile: the reading is bounded, and whatever
    // was read before an error or a limit counts.
    Reader reader;
    BoundedXmlReader::read(document, reader, deadline);
    if (!reader.metadata.hasContent())
        return std::nullopt;
    return reader.metadata;
}

// Tries each form in turn and returns the first that reads; if the last fails too, the result is
// empty.
std::optional<QDateTime> CameraAcquisitionXML::parseDate(const QString& text)
{
    if (auto date = capture::parseInternetDate(text, false))
        return date;
    if (auto date = capture::parseInternetDate(text, true))
        return date;
    if (auto date = capture::parseZonelessIsoDate(text, QLatin1Char('T')))
        return date;
    return capture::parseExifLocalDate(text);
}

} // namespace vt
