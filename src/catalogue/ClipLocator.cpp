#include "catalogue/ClipLocator.h"

#include "catalogue/Library.h"
#include "catalogue/RecordMappings.h"
#include "platform/PathBeneath.h"
#include "platform/SecurityScopedAccess.h"

#include <QDir>

namespace vt {

QCoro::Task<std::optional<QString>> ClipLocator::filePath(Asset asset) const
{
    // Awaited tasks are built in statements of their own (GCC 12 can destroy
    // temporaries of a co_await expression twice).
    auto pool = database.pool;
    QCoro::Task<std::optional<QString>> read = pool->read([asset](db::Connection& db) { return ClipLocator::filePath(db, asset); });
    co_return co_await read;
}

std::optional<QString> ClipLocator::filePath(db::Connection& db, const Asset& asset)
{
    // The library row whether or not it was removed.
    const std::optional<Library> library = db::fetchOne<Library>(db, QStringLiteral("WHERE id = ?"), db::args(asset.libraryID));
    if (!library)
        return std::nullopt;
    // The file at the path of a clip that lost it to another clip is the other
    // clip's: no work of this one is written beside it, nor is it played or shown.
    const std::optional<bool> taken = db.fetchValue<bool>(QStringLiteral("SELECT path_taken FROM asset WHERE id = ?"), db::args(asset.id));
    if (taken.value_or(asset.pathTaken))
        throw ClipPathError(asset.relativePath, ClipPathError::Reason::pathTaken);
    return fileInLibrary(SecurityScopedAccess::resolveBookmark(library->rootBookmark), asset.relativePath);
}

QString ClipLocator::fileInLibrary(const QString& root, const QString& relativePath)
{
    if (!staysInsideLibrary(relativePath))
        throw ClipPathError(relativePath);
    // Checked on disk each time a path is made, just before it is used: a
    // folder can be swapped for a link at any moment after the scan.
    if (platform::resolveBeneath(root, QDir::cleanPath(relativePath)) == platform::PathBeneath::throughLink)
        throw ClipPathError(relativePath, ClipPathError::Reason::symbolicLink);
    return QDir::cleanPath(root + QLatin1Char('/') + relativePath);
}

bool ClipLocator::staysInsideLibrary(const QString& relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/')) || relativePath.contains(QChar(u'\0')))
        return false;
    // Cleaned on its own, a path that stays inside keeps no ".." part and is not
    // the root itself.
    const QString cleaned = QDir::cleanPath(relativePath);
    return cleaned != QLatin1String(".") && cleaned != QLatin1String("..") && !cleaned.startsWith(QLatin1String("../"));
}

namespace {

QString describeReason(ClipPathError::Reason reason)
{
    switch (reason) {
    case ClipPathError::Reason::symbolicLink:
        return QStringLiteral("The clip\u2019s path now passes through a symbolic link; Vellumtrove doesn\u2019t follow links in a library.");
    case ClipPathError::Reason::pathTaken:
        return QStringLiteral("The clip is missing: another clip now has its name.");
    case ClipPathError::Reason::outsideRoot:
        break;
    }
    return QStringLiteral("The clip\u2019s stored path leads outside its library.");
}

} // namespace

ClipPathError::ClipPathError(QString relativePath, Reason reason)
    : Error(describeReason(reason))
    , m_relativePath(std::move(relativePath))
    , m_reason(reason)
{
}

} // namespace vt
