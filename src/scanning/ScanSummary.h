#pragma once

#include <QtGlobal>

namespace vt {

/// The counts of one scan: what it added, moved, changed, lost, could not read and left out.
struct ScanSummary {
    qint64 added = 0;         ///< files catalogued as new clips
    qint64 relocated = 0;     ///< known clips found at a new relative path (matched by fingerprint)
    qint64 updated = 0;       ///< known clips whose file changed in place
    qint64 markedMissing = 0; ///< known clips not seen in this scan, now marked missing
    qint64 unreadable = 0;    ///< files whose fingerprint failed
    qint64 unchanged = 0;     ///< known clips whose file is unchanged
    /// media files and folders left out because their names are not valid
    /// UTF-8 (the catalogue keeps paths as text); each is named in the log
    qint64 undecodableNames = 0;

    bool operator==(const ScanSummary&) const = default;
};

} // namespace vt
