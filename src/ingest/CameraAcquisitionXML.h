#pragma once

#include "ingest/CameraAcquisitionMetadata.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QString>

#include <optional>

namespace vt {

/// Reads camera acquisition XML of any schema by recognising element and attribute names.
class CameraAcquisitionXML {
public:
    /// The fact a recognised name fills.
    enum class Field {
        manufacturer,
        model,
        serial,
        lens,
        creationDate,
        gamma,
        primaries,
        coding
    };

    /// Documents larger than this are not parsed.
    static constexpr qint64 maximumDocumentBytes = 3'999'999;

    /// Lower-cased names and the field each fills.
    static const QHash<QString, Field>& aliases();

    /// The metadata the document names, or nothing when it is empty, too large or names nothing
    /// that counts. Malformed XML keeps what was read before the error, and so does a document
    /// past the XML limits or the deadline (see BoundedXmlReader).
    static std::optional<CameraAcquisitionMetadata> parse(const QByteArray& document,
                                                          QDeadlineTimer deadline = QDeadlineTimer::Forever);

    /// An acquisition date in one of the accepted forms: internet date and time (with or
    /// without fraction), ISO without zone (UTC), or "yyyy:MM:dd HH:mm:ss" (system zone).
    static std::optional<QDateTime> parseDate(const QString& text);
};

} // namespace vt
