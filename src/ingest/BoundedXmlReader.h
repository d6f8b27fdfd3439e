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
/// are not processed, external entities are never resolved and internal entity expansion is
/// limited.
class BoundedXmlReader {
public:
    static constexpr qsizetype maximumAttributesPerElement = 1024;
    static constexpr qint64 maximumElements = 65'536;
    static constexpr qint64 maximumAttributes = 65'536;
    /// Characters one entity reference may expand into.
    static constexpr int entityExpansionLimit = 4096;

    /// Feeds the document's element starts, element ends and character data to `handler`
    /// (`elementStart(name, attributes)`, `elementEnd(name)`, `characters(text)`), names as
    /// qualified names, until the end, the first error or the first limit.
    template <typename Handler>
    static void read(const QByteArray& document, Handler& handler, QDeadlineTimer deadline = QDeadlineTimer::Forever);

    /// How many leading bytes of the document lie before the first start tag with more than
    /// `maximumAttributesPerElement` attributes (the whole size when there is none). Linear in
    /// the document's size.
    static qsizetype boundedLength(QByteArrayView document);
};

template <typename Handler>
void BoundedXmlReader::read(const QByteArray& document, Handler& handler, QDeadlineTimer deadline)
{
    const qsizetype length = boundedLength(document);
    const QByteArray bounded = length == document.size() ? document : document.left(length);
    QXmlStreamReader xml(bounded);
    xml.setNamespaceProcessing(false);
    xml.setEntityExpansionLimit(entityExpansionLimit);
    qint64 elements = 0;
    qint64 attributes = 0;
    for (qint64 tokens = 1; !xml.atEnd(); ++tokens) {
        if (tokens % 64 == 0 && deadline.hasExpired())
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
