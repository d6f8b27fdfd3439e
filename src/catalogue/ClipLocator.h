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

/// A catalogued relative path that would lead outside its library's root: by
/// its text (climbing ".." parts, an absolute path), or on disk, through a
/// symbolic link that now stands in place of one of its folders or of the
/// file. Or a clip whose path another clip took: the file there is the other
/// clip's. No file path is made of it.
class ClipPathError : public Error {
public:
    enum class Reason {
        outsideRoot,
        symbolicLink,
        pathTaken
    };
    explicit ClipPathError(QString relativePath, Reason reason = Reason::outsideRoot);
    /// The refused path as the catalogue holds it.
    const QString& relativePath() const noexcept { return m_relativePath; }
    Reason reason() const noexcept { return m_reason; }

private:
    QString m_relativePath;
    Reason m_reason;
};

/// Where a clip's file is: its library's resolved root folder plus the clip's
/// relative path. A small value over the catalogue; copies share it.
///
/// The library row is read whether or not the library was removed. A clip
/// whose library row is missing has no file path; a bookmark that cannot be
/// resolved throws SecurityScopedAccess::AccessError, and a relative path that
/// leaves the root, by its text or through a symbolic link on disk, throws
/// ClipPathError, as does a clip whose path another clip took (by its row as
/// the catalogue holds it now). Neither form starts access to the folder or looks at the
/// library's availability; a file that does not exist still has its path.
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
    /// throws ClipPathError for a path staysInsideLibrary() refuses, and for
    /// one that passes through a symbolic link below the root (a folder or the
    /// file replaced by a link since the scan). The scan never follows a link,
    /// so such a path names no clip of the library, wherever the link points;
    /// the root itself is taken as given. The disk is looked at without
    /// following any link, so this blocks as long as the folders take to answer.
    static QString fileInLibrary(const QString& root, const QString& relativePath);

    /// Whether a catalogued relative path stays below its library's root once
    /// cleaned: not empty, not absolute, no NUL character, and its ".." parts
    /// never climb to the root or above it ("a/../b" is "b"; "a/.." and
    /// "a/../../b" are refused). A damaged catalogue could otherwise point at
    /// any file of the machine.
    static bool staysInsideLibrary(const QString& relativePath);
};

} // namespace vt
