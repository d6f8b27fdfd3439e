/*
 * Turns an XMP packet into a flat table of property names and texts. The packet's head is checked
 * first, and only a packet that passes goes to the XML reader, which feeds the collector element
 * starts, text and element ends. The collector holds one current key, one text buffer and one
 * pending list, so it follows a single property at a time and builds no tree. A later value for a
 * name replaces the earlier one.
 */
#include "ingest/XMPPropertyCollector.h"

#include "ingest/BoundedXmlReader.h"

#include <QStringDecoder>
#include <QStringList>

#include <optional>

namespace vt {

namespace {

// The number of bytes a UTF-8 sequence with this lead byte takes; 0 for a byte that cannot lead.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// Drops a multi-byte character that the head limit cut in two (at most 3 bytes).
QByteArray withoutCutCharacter(QByteArray head)
{
    // With a head ending in E2 82, the second step back finds the lead E2, which needs 3 bytes but
    // has 2, so both go. With E2 82 AC the lead needs just the 3 bytes present and nothing is
    // dropped.
    for (qsizetype back = 1; back <= 3 && back <= head.size(); ++back) {
        const auto byte = static_cast<unsigned char>(head.at(head.size() - back));
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: keep looking for the lead
        const int length = sequenceLength(byte);
        if (length > back)
            head.chop(back);
        break;
    }
    return head;
}

class Collector {
public:
    QMap<QString, QString> properties;

    void elementStart(const QString& name, const QXmlStreamAttributes& attributes)
    {
        if (name.endsWith(QLatin1String("Description"))) {
            storeAttributes(attributes);
        } else if (name.endsWith(QLatin1String("li"))) {
            m_currentValue.clear();
        } else if (name.startsWith(QLatin1String("rdf:"))) {
            if (isList(name)) {
                // The list belongs to the property element around it: rdf:Seq inside dc:creator
                // with items A and B ends up as "A, B" under dc:creator.
                m_listKey = m_currentKey;
                m_listValues.clear();
            }
        } else {
            storeAttributes(attributes);
            m_currentKey = name.contains(QLatin1Char(':')) ? std::optional<QString>(name) : std::nullopt;
            m_currentValue.clear();
        }
    }

    void characters(QStringView text) { m_currentValue.append(text); }

    void elementEnd(const QString& name)
    {
        const QString text = m_currentValue.trimmed();
        if (name.endsWith(QLatin1String("li"))) {
            if (!text.isEmpty())
                m_listValues.append(text);
            m_currentValue.clear();
        } else if (isList(name)) {
            if (m_listKey && !m_listValues.isEmpty())
                properties.insert(*m_listKey, m_listValues.join(QLatin1String(", ")));
            m_listKey.reset();
            m_listValues.clear();
        } else {
            // After a list only white space is left in the buffer, because each item's end cleared
            // it, so the joined list stored under this name is not overwritten.
            if (m_currentKey == name && !text.isEmpty())
                properties.insert(name, text);
            m_currentKey.reset();
            m_currentValue.clear();
        }
    }

private:
    static bool isList(const QString& name)
    {
        return name == u"rdf:Seq" || name == u"rdf:Bag" || name == u"rdf:Alt";
    }

    void storeAttributes(const QXmlStreamAttributes& attributes)
    {
        for (const QXmlStreamAttribute& attr : attributes) {
            const QString attrName = attr.qualifiedName().toString();
            // Unlike element text, an attribute's value is stored untrimmed and even when empty.
            if (attrName.contains(QLatin1Char(':')) && !attrName.startsWith(QLatin1String("xmlns")))
                properties.insert(attrName, attr.value().toString());
        }
    }

    std::optional<QString> m_currentKey;
    QString m_currentValue;
    QStringList m_listValues;
    std::optional<QString> m_listKey;
};

} // namespace

bool XMPPropertyCollector::hasXmpHead(const QByteArray& packet)
{
    QByteArray head = packet.left(headBytes);
    // Only a head that was really cut is shortened; a shorter packet that ends inside a character
    // must still fail.
    if (packet.size() > headBytes)
        head = withoutCutCharacter(head);
    // A stateless decoder reports an incomplete sequence at the end as an error instead of waiting
    // for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(head);
    if (decoder.hasError())
        return false;
    return text.contains(QLatin1String("RDF")) || text.contains(QLatin1String("xmpmeta"));
}

QMap<QString, QString> XMPPropertyCollector::collect(const QByteArray& packet, QDeadlineTimer deadline)
{
    if (!hasXmpHead(packet))
        return {};
    Collector collector;
    BoundedXmlReader::read(packet, collector, deadline);
    return collector.properties;
}

} // namespace vt
