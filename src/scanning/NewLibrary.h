#pragma once

#include "catalogue/Library.h"
#include "catalogue/Volume.h"
#include "scanning/VolumeInspector.h"

namespace vt {

/// The volume and library rows stored together when the user adds a folder.
struct NewLibrary {
    Volume volume;
    Library library;

    /// Builds both records: a bookmark of the folder (throws
    /// SecurityScopedAccess::AccessError when it cannot be made), the volume
    /// as inspected, the typed name trimmed, automatic syncing on, a scan
    /// interval of 1800 s, all stamped with `now`.
    static NewLibrary make(const QString& folder, const QString& typedName, const VolumeInspector::Info& volumeInfo, const QDateTime& now);
};

} // namespace vt
