#pragma once

#include "catalogue/Library.h"
#include "catalogue/Volume.h"
#include "platform/Error.h"
#include "scanning/VolumeInspector.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vt {

class AppDatabase;

namespace db {
class Connection;
}

/// The volume and library rows stored together when the user adds a folder.
struct NewLibrary {
    Volume volume;
    Library library;

    /// Builds both records: a bookmark of the folder (throws
    /// SecurityScopedAccess::AccessError when it cannot be made), the volume
    /// as inspected, the typed name without surrounding blanks, automatic
    /// syncing on, a scan interval of 1800 s, all stamped with `now`.
    static NewLibrary make(const QString& folder, const QString& typedName, const VolumeInspector::Info& volumeInfo, const QDateTime& now);

    /// How a new folder meets the folder of a library already in the catalogue.
    enum class Overlap {
        sameFolder,
        containsLibrary,
        insideLibrary
    };

    /// A folder refused because it overlaps a live library: the clips of both
    /// would share their sidecar files, and each library's edits would undo the other's.
    class OverlapError : public Error {
    public:
        OverlapError(Overlap overlap, const Library& library);
        Overlap overlap() const { return m_overlap; }
        const QUuid& libraryID() const { return m_libraryID; }

    private:
        Overlap m_overlap;
        QUuid m_libraryID;
    };

    /// The forms of a folder's path that overlaps are looked for with: its clean
    /// absolute path and, when it differs, the path with links resolved. Reads the file system.
    static QStringList comparablePaths(const QString& folder);

    /// The first of `live` whose folder (its path hint or its bookmark's path) is,
    /// contains or lies inside one of `folderPaths`, and how.
    static std::optional<std::pair<Library, Overlap>> findOverlap(const QList<Library>& live, const QStringList& folderPaths);

    /// Writes the volume and the library row inside the caller's transaction,
    /// after checking the live libraries; throws OverlapError when `folderPaths`
    /// (see comparablePaths) overlap one of them, writing nothing.
    void store(db::Connection& db, const QStringList& folderPaths) const;
    /// The same in one write of its own on `database`.
    QCoro::Task<void> store(const AppDatabase& database, QStringList folderPaths) const;
};

} // namespace vt
