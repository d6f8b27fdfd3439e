// The runs the application's scan coordinator uses: the library scanner and
// the media ingest service.

#include "scanning/ScanCoordinator.h"

#include "ingest/MediaIngestService.h"
#include "ingest/PreviewDecoders.h"
#include "ingest/ThumbnailStore.h"
#include "scanning/LibraryScanner.h"

namespace vt {

namespace {

// Adapts a LibraryScanner to the coordinator's scan interface by passing each call straight on.
// The scanner is held by shared pointer and created with the run, so cancel() has one to reach
// even before progress() is called.
class LibraryScanRun : public ScanCoordinator::ScanRun {
public:
    LibraryScanRun(AppDatabase database, ScanThreads& threads)
    {
        LibraryScanner::Options options;
        options.writeBatchSize = 200;
        m_scanner = LibraryScanner::create(std::move(database), threads, options);
    }
    QCoro::AsyncGenerator<ScanProgress> progress(const Library& library) override { return m_scanner->scan(library); }
    void cancel() override { m_scanner->cancel(); }
    QList<QUuid> sidecarsBehind() const override { return m_scanner->sidecarsBehind(); }
    QCoro::Task<void> removeSidecarsLeftBehind() override { return m_scanner->removeSidecarsLeftBehind(); }

private:
    std::shared_ptr<LibraryScanner> m_scanner;
};

// Runs one ingest through a service that is only created when ingest() is called, so cancel() may
// come before there is anything to cancel. The flag bridges that gap.
class MediaIngestRun : public ScanCoordinator::IngestRun {
public:
    MediaIngestRun(AppDatabase database, MetadataProviderList providers, std::shared_ptr<PreviewDecoders> decoders)
        : m_database(std::move(database))
        , m_providers(std::move(providers))
        , m_decoders(std::move(decoders))
    {
    }
    QCoro::Task<qint64> ingest(Library library, bool refresh, ProgressCallback progress) override
    {
        // The preview store is opened per run: its folders may have been removed meanwhile.
        m_service = std::make_unique<MediaIngestService>(m_database, ThumbnailStore(m_database.folder), m_providers, m_decoders);
        // A cancel() that came before this point could only set the flag. Handing it on here,
        // before the work starts, keeps that request from being lost.
        if (m_cancelled)
            m_service->cancel();
        return m_service->ingest(std::move(library), refresh, std::move(progress));
    }
    // The flag is never reset, so once a run is cancelled, any later ingest() on it cancels its
    // new service too.
    void cancel() override
    {
        m_cancelled = true;
        if (m_service)
            m_service->cancel();
    }

private:
    AppDatabase m_database;
    MetadataProviderList m_providers;
    std::shared_ptr<PreviewDecoders> m_decoders;
    std::unique_ptr<MediaIngestService> m_service;
    bool m_cancelled = false;
};

} // namespace

ScanCoordinator::Workers ScanCoordinator::defaultWorkers(AppDatabase database, MetadataProviderList providers, ScanThreads& threads,
                                                         std::shared_ptr<PreviewDecoders> decoders)
{
    Workers workers;
    // The closure keeps the address because capturing the reference by value would copy the
    // ScanThreads object itself. The threads must therefore outlive every call of makeScan.
    ScanThreads* scanThreads = &threads;
    workers.makeScan = [database, scanThreads] { return std::make_unique<LibraryScanRun>(database, *scanThreads); };
    workers.makeIngest = [database, providers, decoders] { return std::make_unique<MediaIngestRun>(database, providers, decoders); };
    return workers;
}

} // namespace vt
