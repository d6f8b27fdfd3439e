/*
 * Builds the pair of catalogue records for a newly added folder and refuses the folder if it
 * overlaps a live library. Overlap is judged purely by comparing path text, so both sides are
 * first reduced to clean absolute paths: the new folder's by comparablePaths(), an existing
 * library's from its hint and its bookmark. The check runs on the same connection as the insert,
 * immediately before it, and reports a conflict by throwing.
 */
#include "scanning/NewLibrary.h"

#include "catalogue/AppDatabase.h"
#include "catalogue/LibraryRepository.h"
#include "platform/Logging.h"
#include "platform/SecurityScopedAccess.h"
#include "platform/TextRules.h"

#include <QDir>
#include <QFileInfo>

namespace vt {
namespace {

QString overlapText(NewLibrary::Overlap overlap, const QString& name)
{
    switch (overlap) {
    case NewLibrary::Overlap::sameFolder:
        return QStringLiteral("This folder is already the library “%1”.").arg(name);
    case NewLibrary::Overlap::containsLibrary:
        return QStringLiteral("This folder contains the library “%1”. A folder can belong to only one library.").arg(name);
    case NewLibrary::Overlap::insideLibrary:
        return QStringLiteral("This folder lies inside the library “%1”. A folder can belong to only one library.").arg(name);
    }
    return {};
}

// Whether `path` is `folder` or lies below it; both clean and absolute.
bool isWithin(const QString& path, const QString& folder)
{
    if (path == folder)
        return true;
    // The closing slash makes the match stop at a folder boundary: "/media/card2" starts with
    // "/media/card" but not with "/media/card/". The root "/" already ends in one, and a second
    // would match nothing.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

// The clean paths a library's folder is known by.
QStringList libraryPaths(const Library& library)
{
    QStringList paths;
    // An empty hint must stay out: isWithin() would turn it into the prefix "/", and every
    // absolute path would seem to lie inside this library.
    if (!library.rootPathHint.isEmpty())
        paths.append(QDir::cleanPath(library.rootPathHint));
    try {
        const QString resolved = QDir::cleanPath(SecurityScopedAccess::resolveBookmark(library.rootBookmark));
        if (!paths.contains(resolved))
            paths.append(resolved);
    } catch (const SecurityScopedAccess::AccessError& error) {
        // An unreadable bookmark leaves the path hint.
        qCDebug(log::scanner, "Only the remembered path of %s is known: %s", qUtf8Printable(library.name),
                qUtf8Printable(error.description()));
    }
    return paths;
}

} // namespace

// Keeps the library's id by value, so the error stays usable after the list that the library came
// from is gone.
NewLibrary::OverlapError::OverlapError(Overlap overlap, const Library& library)
    : Error(overlapText(overlap, library.name))
    , m_overlap(overlap)
    , m_libraryID(library.id)
{
}

NewLibrary NewLibrary::make(const QString& folder, const QString& typedName, const VolumeInspector::Info& volumeInfo, const QDateTime& now)
{
    NewLibrary result;
    result.volume.id = QUuid::createUuid();
    result.volume.volumeUUID = volumeInfo.volumeUUID;
    result.volume.displayName = volumeInfo.displayName;
    result.volume.kind = volumeInfo.kind;
    result.volume.lastSeenAt = now;
    result.volume.createdAt = now;
    result.volume.updatedAt = now;
    result.volume.syncState = SyncState::local;

    Library& library = result.library;
    library.id = QUuid::createUuid();
    library.name = TextRules::trimmedOfBlanks(typedName);
    library.rootBookmark = SecurityScopedAccess::makeBookmark(folder);
    library.rootPathHint = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Ties the two records together, so the volume's id has to be created before this.
    library.volumeID = result.volume.id;
    library.autoSync = true;
    library.scanIntervalSeconds = 1800;
    library.createdAt = now;
    library.updatedAt = now;
    library.syncState = SyncState::local;
    return result;
}

QStringList NewLibrary::comparablePaths(const QString& folder)
{
    const QFileInfo info(folder);
    QStringList paths{QDir::cleanPath(info.absoluteFilePath())};
    // Empty when the folder does not exist; the absolute path is then the only form compared.
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty() && !paths.contains(canonical))
        paths.append(canonical);
    return paths;
}

std::optional<std::pair<Library, NewLibrary::Overlap>> NewLibrary::findOverlap(const QList<Library>& live, const QStringList& folderPaths)
{
    for (const Library& library : live) {
        const QStringList existing = libraryPaths(library);
        for (const QString& path : folderPaths) {
            for (const QString& other : existing) {
                // Equality is tested first because isWithin() also accepts equal paths. For a new
                // "/v/a" and a library at "/v/a/b", the next test gives containsLibrary; with the
                // two swapped, the last gives insideLibrary.
                if (path == other)
                    return std::pair(library, Overlap::sameFolder);
                if (isWithin(other, path))
                    return std::pair(library, Overlap::containsLibrary);
                if (isWithin(path, other))
                    return std::pair(library, Overlap::insideLibrary);
            }
        }
    }
    return std::nullopt;
}

void NewLibrary::store(db::Connection& db, const QStringList& folderPaths) const
{
    if (const auto overlap = findOverlap(LibraryRepository::liveLibraries(db), folderPaths))
        throw OverlapError(overlap->second, overlap->first);
    LibraryRepository::addLibrary(db, library, volume);
}

QCoro::Task<void> NewLibrary::store(const AppDatabase& database, QStringList folderPaths) const
{
    auto pool = database.pool;
    // The lambda owns copies of the records and paths, so the write does not depend on this object
    // while the coroutine is suspended. An OverlapError thrown inside leaves the lambda before any
    // row is added.
    auto write = pool->write([records = *this, folderPaths](db::Connection& db) { records.store(db, folderPaths); });
    co_await std::move(write);
}

} // namespace vt
