#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/Asset.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vt {

namespace db {
class Connection;
}

/// Where a clip's file is: its library's resolved root folder plus the clip's
/// relative path. A small value over the catalogue; copies share it.
///
/// The library row is read whether or not the library was removed. A clip
/// whose library row is missing has no file path; a bookmark that cannot be
/// resolved throws SecurityScopedAccess::AccessError. Neither form starts
/// access to the folder, looks at the library's availability or checks that
/// the file exists.
class ClipLocator {
public:
    explicit ClipLocator(AppDatabase database)
        : database(std::move(database))
    {
    }

    /// The catalogue the library rows are read from.
    AppDatabase database;

    /// The clip's file path, in a read of its own.
    QCoro::Task<std::optional<QString>> filePath(Asset asset) const;
    /// The same inside the caller's read.
    static std::optional<QString> filePath(db::Connection& db, const Asset& asset);

    /// A catalogued relative path below a library's root folder, as one path
    /// cleaned the way QDir::cleanPath() cleans (no doubled slashes, no "."
    /// parts; ".." parts are resolved, so check staysInsideLibrary() first
    /// where that matters).
    static QString join(const QString& root, const QString& relativePath);

    /// Whether a catalogued relative path stays below its library's root: not
    /// empty, not absolute and without a ".." part. A damaged catalogue could
    /// otherwise point at any file of the machine.
    static bool staysInsideLibrary(const QString& relativePath);
};

} // namespace vt
