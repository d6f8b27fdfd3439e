/*
 * Two commands that read the catalogue: one prints sets of duplicate clips as JSON lines, the
 * other writes a backup file. Both check their arguments before opening the database, so a
 * mistyped command does not touch the catalogue. Each then blocks on an asynchronous operation and
 * prints its result only once that has finished.
 */
#include "CatalogueArguments.h"
#include "Command.h"

#include "catalogue/CatalogExport.h"
#include "catalogue/DuplicateFinder.h"
#include "platform/Error.h"
#include "platform/Identifiers.h"
#include "platform/db/Codec.h"

#include <QJsonArray>
#include <QSaveFile>
#include <QTimeZone>

#include "platform/Coro.h"

namespace {

// Describes one clip of a set. The library's name comes from the DuplicateClip itself, since the
// asset holds only the library's id.
QJsonObject clipJson(const vt::DuplicateClip& clip)
{
    const vt::Asset& asset = clip.item.asset;
    return QJsonObject{
        {QStringLiteral("id"), vt::uuidText(asset.id)},
        {QStringLiteral("libraryID"), vt::uuidText(asset.libraryID)},
        {QStringLiteral("libraryName"), clip.libraryName},
        {QStringLiteral("relativePath"), asset.relativePath},
        {QStringLiteral("filename"), asset.filename},
        {QStringLiteral("fileSize"), asset.fileSize},
        {QStringLiteral("availability"), vt::toText(asset.availability)},
        {QStringLiteral("addedAt"), vt::databaseDateText(asset.addedAt)},
    };
}

VTDEV_COMMAND("duplicates", "duplicates                sets of clips sharing a fingerprint, one JSON line per set, largest reclaimable space first",
              [](const QStringList& args) {
                  if (!args.isEmpty())
                      throw vt::dev::UsageError{QStringLiteral("takes no arguments")};
                  vt::AppDatabase database(vt::dev::catalogueFolder());
                  const vt::DuplicateFinder finder(database);
                  const QList<vt::DuplicateGroup> groups = vt::blockingWait(finder.findGroups());
                  // Sets are printed in the order findGroups() returned them; nothing is sorted
                  // here. Without duplicates the loop prints nothing and the status is still 0.
                  for (const auto& group : groups) {
                      QJsonArray clips;
                      for (const auto& clip : group.clips)
                          clips.append(clipJson(clip));
                      vt::dev::printJson(QJsonObject{
                          {QStringLiteral("fingerprint"), group.fingerprint},
                          {QStringLiteral("reclaimableBytes"), group.reclaimableBytes()},
                          {QStringLiteral("spansLibraries"), group.spansLibraries()},
                          {QStringLiteral("clips"), clips},
                      });
                  }
                  return 0;
              });

// The arguments are taken by value because takeOption() removes the words it finds from the list.
VTDEV_COMMAND("export", "export FILE [--at TIME]   write the catalogue backup to FILE (TIME as 2026-08-14T16:05:09Z, default now); prints the proposed file name",
              [](QStringList args) {
                  QDateTime at = QDateTime::currentDateTimeUtc();
                  if (const auto text = vt::dev::takeOption(args, QStringLiteral("--at"))) {
                      // Text without a Z or an offset is read by Qt as local time.
                      at = QDateTime::fromString(*text, Qt::ISODateWithMs);
                      if (!at.isValid())
                          throw vt::dev::UsageError{QStringLiteral("--at needs a date and time such as 2026-08-14T16:05:09Z")};
                  }
                  // Counted after --at and its value are gone: "export out.json --at TIME" has
                  // three words, of which one is left.
                  if (args.size() != 1)
                      throw vt::dev::UsageError{QStringLiteral("needs exactly one FILE")};
                  vt::AppDatabase database(vt::dev::catalogueFolder());
                  const QByteArray bytes = vt::blockingWait(vt::CatalogExport::exportData(database, at));
                  QSaveFile file(args.first());
                  // QSaveFile writes to a temporary file and puts it under the final name only in
                  // commit(), so a failed or short write leaves an existing FILE as it was. The
                  // order of the tests matters: commit() is reached only when every byte was
                  // accepted.
                  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
                      throw vt::FileError(QStringLiteral("Could not write %1: %2").arg(args.first(), file.errorString()));
                  // Uses the same moment as the export itself, so the proposed name and the
                  // contents agree. The name is only printed; the data went to FILE.
                  vt::dev::printLine(vt::CatalogExport::defaultFileName(at));
                  return 0;
              });

} // namespace
