// Preview files of one clip: its thumbnail and contact sheet, made into the preview cache.

#include "CatalogueArguments.h"
#include "Command.h"

#include "ingest/ContactSheetBuilder.h"
#include "ingest/ThumbnailStore.h"
#include "platform/Error.h"
#include "platform/Identifiers.h"

#include <QFileInfo>

// Both images are made before either is written, so a clip that yields no frame for one of them
// fails without leaving half a pair in the cache.
VTDEV_COMMAND("previews", "previews FILE [--id UUID]   make the clip's thumbnail and contact sheet in the preview cache "
                          "and print their paths (JSON)",
              [](const QStringList& arguments) {
                  QStringList args = arguments;
                  // Without --id the previews are stored under a new random id, so each such run
                  // adds another pair. Passing a clip's id stores them under that id instead.
                  QUuid id = QUuid::createUuid();
                  if (const auto text = vt::dev::takeOption(args, QStringLiteral("--id")))
                      id = vt::dev::parseId(*text, "clip");
                  if (args.size() != 1)
                      throw vt::dev::UsageError{QStringLiteral("previews takes one file")};
                  const QFileInfo file(args.first());
                  if (!file.exists())
                      throw vt::FileError(QStringLiteral("No such file: %1").arg(args.first()));
                  const QString path = file.absoluteFilePath();

                  using ThumbnailError = vt::ThumbnailStore::ThumbnailError;
                  const vt::ThumbnailStore store(vt::dev::catalogueFolder());
                  // Both makers work from the path alone; the id matters only when the results are
                  // written.
                  const auto thumbnail = vt::ThumbnailStore::makeThumbnailNow(path, vt::ThumbnailStore::ingestThumbnailWidth);
                  if (!thumbnail)
                      throw ThumbnailError(ThumbnailError::Kind::noFrameAvailable);
                  // A missing contact sheet ends with the same error as a missing thumbnail, and
                  // the thumbnail made above is then dropped unwritten.
                  const auto sheet = vt::ContactSheetBuilder::makeContactSheetNow(path);
                  if (!sheet)
                      throw ThumbnailError(ThumbnailError::Kind::noFrameAvailable);
                  store.writeThumbnail(*thumbnail, id);
                  store.writeContactSheet(*sheet, id);
                  // The two files share one id and are told apart by their directories. The id is
                  // printed as well, since a caller could not know a random one.
                  vt::dev::printJson(QJsonObject{
                      {QStringLiteral("id"), vt::uuidText(id)},
                      {QStringLiteral("thumbnail"), vt::ThumbnailStore::filePath(store.rootDirectory(), id)},
                      {QStringLiteral("contactSheet"), vt::ThumbnailStore::filePath(store.contactSheetDirectory(), id)},
                  });
                  return 0;
              });
