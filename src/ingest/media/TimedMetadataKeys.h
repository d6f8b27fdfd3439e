#pragma once

#include "ingest/media/MetadataItem.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace vt::media {

/// One key of a timed-metadata ('mebx') sample description.
struct TimedMetadataKey {
    /// Key space and key, e.g. "mdta/com.apple.quicktime.video-orientation".
    QString identifier;
    /// QuickTime well-known data type (1 UTF-8, 23 float32, 67 int32, ...); 0 when not declared.
    quint32 dataType = 0;
};

/// The local key ids of a timed-metadata track and what they stand for.
using TimedMetadataKeyTable = QHash<quint32, TimedMetadataKey>;

/// Reads the key table of the 'mebx' sample description of the track with QuickTime track id
/// `trackId`, straight from the file's movie box (libavformat skips it). None when the track
/// is not a timed-metadata track or the boxes cannot be read.
std::optional<TimedMetadataKeyTable> readTimedMetadataKeys(const QString& path, quint32 trackId);

/// The items of one timed-metadata sample: a run of (size, local key id, value) records;
/// records with unknown ids are skipped, a damaged record ends the sample.
QList<MetadataItem> decodeTimedMetadataSample(const QByteArray& sample, const TimedMetadataKeyTable& keys);

} // namespace vt::media
