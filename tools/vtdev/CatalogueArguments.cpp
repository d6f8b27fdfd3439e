/*
 * Locates the catalogue folder and resolves the ids typed as command arguments against the
 * catalogue. Both lookups parse the text first, so a malformed id fails before any database read,
 * and both turn a missing row into an Error that quotes the text as typed.
 */
#include "CatalogueArguments.h"

#include "Command.h"

#include "catalogue/RecordMappings.h"
#include "platform/AppFolders.h"
#include "platform/Error.h"

namespace vt::dev {

QString catalogueFolder()
{
    // Made once per run; a failed attempt is tried again by the next caller.
    static const QString folder = [] {
        const QString made = platform::applicationDataFolder();
        platform::makePrivateFolder(made);
        return made;
    }();
    return folder;
}

Library liveLibrary(const AppDatabase& database, const QString& text)
{
    const QUuid id = parseId(text, "library");
    // A library with deleted_at set counts as absent here, whereas existingClip() puts no such
    // condition on clips.
    const auto library = database.pool->readSync([&](db::Connection& db) {
        return db::fetchOne<Library>(db, QStringLiteral("WHERE id = ? AND deleted_at IS NULL"), db::args(id));
    });
    if (!library)
        throw Error(QStringLiteral("No library with the id %1.").arg(text));
    return *library;
}

QUuid existingClip(const AppDatabase& database, const QString& text)
{
    const QUuid id = parseId(text, "clip");
    const qint64 count =
        database.pool->readSync([&](db::Connection& db) { return db::fetchCount<Asset>(db, QStringLiteral("id = ?"), db::args(id)); });
    if (count == 0)
        throw Error(QStringLiteral("No clip with the id %1.").arg(text));
    return id;
}

} // namespace vt::dev
