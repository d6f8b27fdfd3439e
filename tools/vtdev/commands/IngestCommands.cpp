// One ingest run over a library: media facts, capture data and previews of its clips.
#include "CatalogueArguments.h"
#include "Command.h"

#include "catalogue/AppDatabase.h"
#include "ingest/MediaIngestService.h"
#include "ingest/ThumbnailStore.h"
#include "platform/Coro.h"
#include "ingest/CameraProfileRegistry.h"

#include <cstdio>

namespace {

using namespace vt;

VTDEV_COMMAND("ingest", "ingest LIBRARY_ID [--refresh]   fill the media facts, capture data and previews of a library's "
                        "clips (all of them with --refresh); prints PROCESSED/TOTAL per clip, then the count",
              [](const QStringList& arguments) {
                  QStringList args = arguments;
                  // The flag is taken out before the count is checked, so that `ID --refresh` and
                  // `--refresh ID` both leave just the id behind.
                  const bool refresh = dev::takeFlag(args, QStringLiteral("--refresh"));
                  if (args.size() != 1)
                      throw dev::UsageError{QStringLiteral("needs one LIBRARY_ID")};
                  // Opened only once the argument count is right, so a usage error does not touch
                  // the catalogue.
                  AppDatabase database(dev::catalogueFolder());
                  const Library library = dev::liveLibrary(database, args.first());

                  MediaIngestService service(database, ThumbnailStore(dev::catalogueFolder()),
                                             MetadataProviderChain::defaultProviders(CameraProfileRegistry::load()));
                  // Called on the service's thread; stdout is only written from there meanwhile.
                  auto progress = [](qint64 processed, qint64 total) {
                      dev::printLine(QStringLiteral("%1/%2").arg(processed).arg(total));
                      // Output to a pipe is block-buffered, so without the flush a reading program
                      // would get the progress in late bursts.
                      std::fflush(stdout);
                  };
                  // Holds this thread until the ingest has ended. The service and database are
                  // locals and have to outlive that work, and the count has to follow the last
                  // progress line.
                  const qint64 count = blockingWait(service.ingest(library, refresh, progress));
                  dev::printLine(QString::number(count));
                  return 0;
              });

} // namespace
