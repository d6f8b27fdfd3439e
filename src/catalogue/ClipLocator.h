#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/Asset.h"
#include "platform/Error.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vt {

namespace db {
class Connection;
}

/// A catalogued relative path that would lead outside its library's root
/// (climbing ".." parts, an absolute path): no file path is made of it.
class ClipPathError : public Error {
public:
    explicit ClipPathError(QString relativePath);
    /// The refused path as the catalogue holds it.
    const QString& relativePath() const noexcept { return m_relativePath; }

private:
    QString m_relativePath;
};

/// Where a clip's file is: its library's resolved root folder plus the clip's
/// relative path. A small value over the catalogue; copies share it.
///
/// The library row is read whether or not the library was removed. A clip
/// whose library row is missing has no file path; a bookmark that cannot be
/// resolved throws SecurityScopedAccess::AccessError, and a relative path that
/// leaves the root throws ClipPathError. Neither form starts access to the
/// folder, looks at the library's availability or checks that the file exists.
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

    /// The file path of a catalogued relative path below a library's root
    /// folder, cleaned the way QDir::cleanPath() cleans (no doubled slashes,
    /// no "." parts, ".." parts resolved). Every clip file path is made here:
    /// throws ClipPathError for a path staysInsideLibrary() refuses.
    static QString fileInLibrary(const QString& root, const QString& relativePath);

    /// Whether a catalogued relative path stays below its library's root once
    /// cleaned: not empty, not absolute, no NUL character, and its ".." parts
    /// never climb to the root or above it ("a/../b" is "b"; "a/.." and
    /// "a/../../b" are refused). A damaged catalogue could otherwise point at
    /// any file of the machine.
    static bool staysInsideLibrary(const QString& relativePath);
};

} // namespace vt
