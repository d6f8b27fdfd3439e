/*
 * Drives the scan coordinator from the command line: one command runs a single library's job to
 * its end, the other keeps a library watcher alive for a set time and reports what it asks for.
 * Both build the coordinator from a database, a repository, scan threads, metadata providers and
 * preview decoders, then run a local event loop, because timers and queued signals need one. The
 * job command's signal handler keeps the latest progress it saw, and the exit code is decided from
 * that after the loop. Signals are connected before the work that can raise them is started.
 */
#include "CatalogueArguments.h"
#include "Command.h"
#include "RecordJson.h"

#include "catalogue/AppDatabase.h"
#include "sidecars/CatalogueSidecars.h"
#include "sidecars/SidecarWriter.h"
#include "ingest/ThumbnailCatalog.h"
#include "platform/Coro.h"
#include "platform/Identifiers.h"
#include "platform/MountMonitor.h"
#include "platform/UserDefaults.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/LibraryWatcher.h"
#include "scanning/ScanCoordinator.h"
#include "ingest/CameraProfileRegistry.h"
#include "ingest/PreviewDecoders.h"
#include "ingest/media/FrameBufferPool.h"
#include "scanning/ScanThreads.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace {

using namespace vt;

/// As the application decides: ingest after each scan when the preview store can be opened.
ScanCoordinator::Ingest ingestWherePreviewsCanBeStored()
{
    // The opened store serves only as a yes or no here and is dropped at once, so the answer
    // describes the moment of the call. Both commands ask once, while building their coordinator.
    return ThumbnailCatalog::open(dev::catalogueFolder()) ? ScanCoordinator::Ingest::afterEachScan : ScanCoordinator::Ingest::none;
}

VTDEV_COMMAND("job", "job LIBRARY_ID [--refresh]  run the coordinator's whole job (scan or metadata re-read) and print its progress",
              [](const QStringList& arguments) {
                  QStringList args = arguments;
                  const bool refresh = dev::takeFlag(args, QStringLiteral("--refresh"));
                  if (args.size() != 1)
                      throw dev::UsageError{QStringLiteral("needs one LIBRARY_ID")};
                  AppDatabase database(dev::catalogueFolder());
                  const Library library = dev::liveLibrary(database, args.first());
                  // Declared before the coordinator that is handed it, so it is destroyed after
                  // the coordinator.
                  ScanThreads threads;
                  // The application's sidecar writing: what the job writes after a scan (sidecars
                  // behind their clips' work) goes through it, and a clip whose write fails stays
                  // behind in the catalogue, where the application finds it to write again.
                  const CatalogueSidecars sidecars(database);
                  ScanCoordinator coordinator(database, LibraryRepository(database, sidecars.makeWriter()), ingestWherePreviewsCanBeStored(),
                                              MetadataProviderChain::defaultProviders(CameraProfileRegistry::load()), threads,
                                              std::make_shared<PreviewDecoders>(std::make_shared<media::FrameBufferPool>()));
                  coordinator.linger = std::chrono::milliseconds(0);

                  QString lastLine;
                  std::optional<ScanProgress> last;
                  // Connected before the job starts, so that its first progress is not lost. The
                  // handler has no context object and therefore runs directly in the thread that
                  // emits the signal.
                  QObject::connect(&coordinator, &ScanCoordinator::progressChanged, [&] {
                      // Progress is kept per library. When there is no entry for this one, the
                      // handler returns and leaves `last` as it was, so the last known phase can
                      // still be read after the loop.
                      const auto found = coordinator.progress().constFind(library.id);
                      if (found == coordinator.progress().cend())
                          return;
                      // Stored before the texts are compared, so a change of phase is kept even
                      // when its text equals the previous one.
                      last = *found;
                      // A line is printed only when the text changes: the texts A, A, B give two
                      // lines. `lastLine` starts as a null string, which compares equal to an
                      // empty one, so an empty first status prints nothing.
                      const QString line = found->statusText();
                      if (line != lastLine)
                          dev::printLine(line);
                      lastLine = line;
                  });
                  if (refresh)
                      coordinator.rereadMetadata(library);
                  else
                      coordinator.scan(library);
                  QEventLoop loop;
                  // The end of the job is found by asking the coordinator every 50 ms, not by
                  // waiting for a signal. A job that is already over before the loop starts is
                  // therefore still noticed, at the first tick.
                  QTimer poll;
                  QObject::connect(&poll, &QTimer::timeout, [&] {
                      if (!coordinator.isRunning(library.id))
                          loop.quit();
                  });
                  poll.start(50);
                  loop.exec();
                  // Only a last seen phase of Failed gives exit code 1, with its message on
                  // stderr. A job that never reported progress leaves `last` empty and goes on to
                  // the normal end.
                  if (last) {
                      if (const auto* failed = std::get_if<ScanProgress::Failed>(&last->phase)) {
                          std::fprintf(stderr, "%s\n", failed->message.toUtf8().constData());
                          return 1;
                      }
                  }
                  // The summary belongs to a scan, so a metadata re-read prints none, and neither
                  // does a scan that left no summary.
                  if (!refresh && coordinator.lastSummary()) {
                      std::fflush(stdout);
                      dev::printLine(QString::fromUtf8(dev::summaryJson(*coordinator.lastSummary())));
                  }
                  return 0;
              });

VTDEV_COMMAND("watch", "watch [--seconds N]       watch every auto-sync library; prints the id of each rescan request",
              [](const QStringList& arguments) {
                  QStringList args = arguments;
                  // Without the option the watch lasts 60 seconds. toInt() turns text that is not
                  // a number into 0.
                  const int seconds = dev::takeOption(args, QStringLiteral("--seconds")).value_or(QStringLiteral("60")).toInt();
                  AppDatabase database(dev::catalogueFolder());
                  // The repository gets no sidecar writer here, unlike the one in the job command.
                  LibraryRepository repository(database, nullptr);
                  platform::MountMonitor mounts;
                  ScanThreads threads;
                  LibraryAvailability availability(repository, &mounts, &threads.checks());
                  // Waited for here so that the first availability check is over before the
                  // watcher is built on its result.
                  blockingWait(availability.refresh());
                  ScanCoordinator coordinator(database, repository, ingestWherePreviewsCanBeStored(),
                                              MetadataProviderChain::defaultProviders(CameraProfileRegistry::load()), threads,
                                              std::make_shared<PreviewDecoders>(std::make_shared<media::FrameBufferPool>()));
                  UserDefaults settings;
                  LibraryWatcher watcher(repository, settings, &coordinator, &availability, &mounts, &threads.checks());
                  // Connected before the watcher's first refresh, so that a request raised during
                  // that refresh is printed too.
                  QObject::connect(&watcher, &LibraryWatcher::rescanRequested, [](const QUuid& id, const QString&) {
                      dev::printLine(uuidText(id));
                      std::fflush(stdout);
                  });
                  blockingWait(watcher.refresh());
                  QEventLoop loop;
                  // Negative values count as 0. Even then the quit is delivered only once the loop
                  // runs, so exec() still returns and does not miss it.
                  QTimer::singleShot(std::chrono::seconds(std::max(0, seconds)), &loop, &QEventLoop::quit);
                  loop.exec();
                  return 0;
              });

} // namespace
