/*
 * Reads and changes the catalogue directly, without a scan, and shows how the search folds a text.
 * The commands that need the catalogue open it themselves and do their work inside a single
 * readSync or writeSync call. Anything they print comes after that call has returned, so the
 * connection is not held during output. Wrong argument counts end as a UsageError, while a clip or
 * library that cannot be found in the catalogue by file-path ends as an Error.
 */
#include "CatalogueArguments.h"
#include "Command.h"
#include "RecordJson.h"

#include "catalogue/AppDatabase.h"
#include "catalogue/ClipLocator.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "catalogue/SearchIndexer.h"
#include "platform/Identifiers.h"
#include "scanning/NewLibrary.h"

#include <QFileInfo>
#include <QJsonArray>

namespace {

using namespace vt;

VTDEV_COMMAND("add-library", "add-library PATH [--name NAME]   add a folder as a library; prints its id",
              [](const QStringList& arguments) {
                  QStringList args = arguments;
                  const auto name = dev::takeOption(args, QStringLiteral("--name"));
                  if (args.size() != 1)
                      throw dev::UsageError{QStringLiteral("needs one PATH")};
                  const QString folder = args.first();
                  AppDatabase database(dev::catalogueFolder());
                  // Without --name the last part of the path is used, so /media/Card1 becomes
                  // Card1. The volume is inspected here, before the write begins, which keeps the
                  // disk access out of the database call.
                  const auto created = NewLibrary::make(folder, name.value_or(QFileInfo(folder).fileName()),
                                                        VolumeInspector::inspect(folder), QDateTime::currentDateTimeUtc());
                  // The library and its volume go in through one call, as the two are made
                  // together.
                  database.pool->writeSync(
                      [&](db::Connection& db) { LibraryRepository::addLibrary(db, created.library, created.volume); });
                  // Printed only after the write has returned, so a caller that reads an id can
                  // use it with the other commands.
                  dev::printLine(uuidText(created.library.id));
                  return 0;
              });

VTDEV_COMMAND("libraries", "libraries                 the live libraries (JSON lines)", [](const QStringList&) {
    AppDatabase database(dev::catalogueFolder());
    // The read runs once, before the first pass of the loop, and the loop then works on the
    // finished list.
    for (const Library& library : database.pool->readSync([](db::Connection& db) { return LibraryRepository::liveLibraries(db); }))
        dev::printJson(db::toJson(library));
    return 0;
});

VTDEV_COMMAND("clips", "clips LIBRARY_ID [--limit N]   the library's live clips, newest first (JSON lines)",
              [](const QStringList& arguments) {
                  QStringList args = arguments;
                  // Without --limit at most 1000000 clips are listed. The number goes to the query
                  // as it is, with no range check here.
                  const int limit = dev::takeOption(args, QStringLiteral("--limit")).value_or(QStringLiteral("1000000")).toInt();
                  if (args.size() != 1)
                      throw dev::UsageError{QStringLiteral("needs one LIBRARY_ID")};
                  // Parsed before the database is opened, so a malformed id fails without touching
                  // the catalogue.
                  const QUuid library = dev::parseId(args.first(), "library");
                  AppDatabase database(dev::catalogueFolder());
                  const auto items = database.pool->readSync([&](db::Connection& db) { return LibraryRepository::assets(db, library, limit); });
                  for (const auto& item : items)
                      dev::printJson(dev::listItemJson(item));
                  return 0;
              });

VTDEV_COMMAND("file-path", "file-path CLIP_ID         where the clip's file is", [](const QStringList& args) {
    if (args.size() != 1)
        throw dev::UsageError{QStringLiteral("needs one CLIP_ID")};
    const QUuid clip = dev::parseId(args.first(), "clip");
    AppDatabase database(dev::catalogueFolder());
    const auto path = database.pool->readSync([&](db::Connection& db) {
        // The id is the only condition given, so the command itself does not ask whether the clip
        // or its library is live.
        const auto asset = db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(clip));
        if (!asset)
            throw Error(QStringLiteral("No clip with the id %1.").arg(args.first()));
        return ClipLocator::filePath(db, *asset);
    });
    // An unknown clip has already thrown inside the read. An empty path here therefore means that
    // the clip was found but its library was not.
    if (!path)
        throw Error(QStringLiteral("The clip's library is not in the catalogue."));
    dev::printLine(*path);
    return 0;
});

VTDEV_COMMAND("reindex", "reindex LIBRARY_ID        rebuild the library's full-text rows", [](const QStringList& args) {
    if (args.size() != 1)
        throw dev::UsageError{QStringLiteral("needs one LIBRARY_ID")};
    // Only the text of the id is checked at this point. Whether such a library exists is not
    // looked up before the write, and the command prints nothing when it succeeds.
    const QUuid library = dev::parseId(args.first(), "library");
    AppDatabase database(dev::catalogueFolder());
    database.pool->writeSync([&](db::Connection& db) { SearchIndexer::reindex(db, library); });
    return 0;
});

VTDEV_COMMAND("fold", "fold TEXT                 the search folding of a text", [](const QStringList& args) {
    if (args.size() != 1)
        throw dev::UsageError{QStringLiteral("needs one TEXT")};
    // Uses the indexer's own folding function, so the output shows the form the indexer works
    // with. No database is needed.
    dev::printLine(SearchIndexer::fold(args.first()));
    return 0;
});

} // namespace
