#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringView>
#include <QXmlStreamReader>

namespace vt {

/// Reads XML that comes from a clip (camera XML, XMP packets) with its work bounded.
///
/// QXmlStreamReader checks every attribute of an element against all earlier ones, so one
/// element with hundreds of thousands of attributes costs minutes. The reader therefore stops
/// before the first element that carries more than `maximumAttributesPerElement` attributes,
/// once `maximumElements` elements or `maximumAttributes` attributes have been read, and when
/// the deadline passes; what was read by then counts, as it does for malformed XML. Namespaces
/// are not processed and external entities are never resolved.
///
/// A short internal entity referenced many times, or a default attribute value repeated on
/// every element, makes a small document expand into gigabytes of text within a single token.
/// Entity text and default attribute values are therefore measured before the parser runs: the
/// reading stops before the first reference or element that would take the text they add past
/// `entityTextLimit()` for the whole document, so an entity whose own expansion passes it is
/// never expanded. A document type that uses parameter entities, which can declare further
/// entities unseen, is not read at all.
class BoundedXmlReader {
public:
    static constexpr qsizetype maximumAttributesPerElement = 1024;
    static constexpr qint64 maximumElements = 65'536;
    static constexpr qint64 maximumAttributes = 65'536;
    /// Characters one entity reference may expand into.
    static constexpr int entityExpansionLimit = 4096;
    /// The least `entityTextLimit()` of any document, so that a small one may still use a few
    /// entities.
    static constexpr qint64 minimumEntityText = 65'536;

    /// Characters that entity references and default attribute values may add to a whole
    /// document of `documentBytes` bytes: as many as the document has bytes, at least
    /// `minimumEntityText`. Its expanded text thus stays within about twice its own size.
    static constexpr qint64 entityTextLimit(qint64 documentBytes)
    {
        return documentBytes > minimumEntityText ? documentBytes : minimumEntityText;
    }

    /// Feeds the document's element starts, element ends and character data to `handler`
    /// (`elementStart(name, attributes)`, `elementEnd(name)`, `characters(text)`), names as
    /// qualified names, until the end, the first error or the first limit.
    template <typename Handler>
    static void read(const QByteArray& document, Handler& handler, QDeadlineTimer deadline = QDeadlineTimer::Forever);

    /// How many leading bytes of the document are read: those before the first start tag with
    /// more than `maximumAttributesPerElement` attributes, before the first entity reference or
    /// start tag that takes the added text past `entityTextLimit()`, and before a document type
    /// that uses parameter entities (the whole size when there is none). Linear in the
    /// document's size.
    static qsizetype boundedLength(QByteArrayView document);
};

template <typename Handler>
void BoundedXmlReader::read(const QByteArray& document, Handler& handler, QDeadlineTimer deadline)
{
    const qsizetype length = boundedLength(document);
    QXmlStreamReader xml(length == document.size() ? document : QByteArray::fromRawData(document.constData(), length));
    xml.setNamespaceProcessing(false);
    xml.setEntityExpansionLimit(entityExpansionLimit);
    qint64 elements = 0;
    qint64 attributes = 0;
    while (!xml.atEnd()) {
        if (deadline.hasExpired())
            return;
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QXmlStreamAttributes found = xml.attributes();
            attributes += found.size();
            if (++elements > maximumElements || attributes > maximumAttributes)
                return;
            handler.elementStart(xml.qualifiedName().toString(), found);
            break;
        }
        case QXmlStreamReader::EndElement:
            handler.elementEnd(xml.qualifiedName().toString());
            break;
        case QXmlStreamReader::Characters:
            handler.characters(xml.text());
            break;
        default:
            break;
        }
    }
}

} // namespace vt
