#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMap>
#include <QString>

namespace vt {

/// Flattens an XMP packet's RDF into a table from qualified property name ("exif:FNumber") to text.
class XMPPropertyCollector {
public:
    /// Bytes of the packet's head that must be UTF-8 and name "RDF" or "xmpmeta".
    static constexpr qsizetype headBytes = 2048;

    /// The packet's properties; empty when the bytes are not an XMP packet. Lists (Seq, Bag,
    /// Alt) are joined with ", ". Malformed XML keeps what was collected before the error, and
    /// so does a packet past the XML limits or the deadline (see BoundedXmlReader).
    static QMap<QString, QString> collect(const QByteArray& packet, QDeadlineTimer deadline = QDeadlineTimer::Forever);

    /// Whether the packet's head decodes as UTF-8 and names RDF or xmpmeta. A character cut by
    /// the head limit does not count against it.
    static bool hasXmpHead(const QByteArray& packet);
};

} // namespace vt
