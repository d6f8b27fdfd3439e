#include "catalogue/ClipLocator.h"

#include "catalogue/Library.h"
#include "catalogue/RecordMappings.h"
#include "platform/SecurityScopedAccess.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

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
    return join(SecurityScopedAccess::resolveBookmark(library->rootBookmark), asset.relativePath);
}

QString ClipLocator::join(const QString& root, const QString& relativePath)
{
    return QDir::cleanPath(root + QLatin1Char('/') + relativePath);
}

bool ClipLocator::staysInsideLibrary(const QString& relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    return std::none_of(parts.cbegin(), parts.cend(), [](const QString& part) { return part == QLatin1String(".."); });
}

} // namespace vt
