// A library scan on the command line: the scanner alone, without ingest or re-indexing,
// then the sidecars that fell behind their clips' work written again.
#include "CatalogueArguments.h"
#include "Command.h"
#include "RecordJson.h"

#include "catalogue/AppDatabase.h"
#include "sidecars/CatalogueSidecars.h"
#include "sidecars/SidecarWriter.h"
#include "platform/Coro.h"
#include "platform/JsonWriter.h"
#include "scanning/LibraryScanner.h"
#include "scanning/ScanThreads.h"

#include <QJsonObject>

#include <cstdio>

namespace {

using namespace vt;

struct ScanOutcome {
    std::optional<ScanSummary> summary;
    std::optional<QString> failure;
    QList<QUuid> sidecarsBehind;
};

QCoro::Task<ScanOutcome> runScan(std::shared_ptr<LibraryScanner> scanner, Library library)
{
    const std::shared_ptr<LibraryScanner> keep = scanner;
    const Library target = library;
    ScanOutcome outcome;
    auto stream = keep->scan(target);
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
        const ScanProgress& progress = *it;
        dev::printLine(progress.statusText());
        std::fflush(stdout);
        if (const auto* finished = std::get_if<ScanProgress::Finished>(&progress.phase)) {
            outcome.summary = finished->summary;
            outcome.sidecarsBehind = keep->sidecarsBehind();
        } else if (const auto* failed = std::get_if<ScanProgress::Failed>(&progress.phase)) {
            outcome.failure = failed->message;
            // Failed at some clips only: those its other clips found behind are written.
            outcome.sidecarsBehind = keep->sidecarsBehind();
        }
    }
    co_return outcome;
}

VTDEV_COMMAND("scan", "scan LIBRARY_ID   scan a library folder (no ingest): one progress line each, then the summary as JSON",
              [](const QStringList& args) {
                  if (args.size() != 1)
                      throw dev::UsageError{QStringLiteral("needs one LIBRARY_ID")};
                  AppDatabase database(dev::catalogueFolder());
                  const Library library = dev::liveLibrary(database, args.first());
                  // As the application writes sidecars, with what an earlier version left to write
                  // taken over before the scan looks at them.
                  const CatalogueSidecars sidecars(database);
                  ScanThreads threads;
                  const std::shared_ptr<LibraryScanner> scanner = LibraryScanner::create(database, threads);
                  const ScanOutcome outcome = blockingWait(runScan(scanner, library));
                  // As the application does after a scan: sidecars that fell behind their clips' work
                  // are written again (failures are logged; clips whose turns could not be taken
                  // fail the scan), then those the drive would not move along with their clips go;
                  // also after a scan that failed at some clips only.
                  std::optional<QString> writeFailure;
                  if (!outcome.sidecarsBehind.isEmpty()) {
                      try {
                          blockingWait(sidecars.makeWriter()->writeAgain(ClipLocator(database), outcome.sidecarsBehind,
                                                                         ClipSidecars::Rewrite::foundBehindByScan));
                      } catch (const std::exception& error) {
                          writeFailure = describe(error);
                      }
                      blockingWait(scanner->removeSidecarsLeftBehind());
                  }
                  if (!outcome.summary) {
                      if (writeFailure)
                          std::fprintf(stderr, "%s\n", writeFailure->toUtf8().constData());
                      throw Error(outcome.failure.value_or(QStringLiteral("The scan ended without a result.")));
                  }
                  const QByteArray line = dev::summaryJson(*outcome.summary);
                  std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
                  std::fputc('\n', stdout);
                  if (writeFailure)
                      throw Error(*writeFailure);
                  return 0;
              });

} // namespace
