#include "ingest/MediaIngestService.h"

#include "catalogue/Asset.h"
#include "catalogue/ClipLocator.h"
#include "catalogue/RecordMappings.h"
#include "ingest/ColorProfileDetector.h"
#include "ingest/ContactSheetBuilder.h"
#include "ingest/MediaProbe.h"
#include "ingest/MetadataProviderChain.h"
#include "ingest/PreviewDecoders.h"
#include "ingest/media/FrameBudget.h"
#include "ingest/media/FrameGrabber.h"
#include "ingest/media/MediaFile.h"
#include "platform/Logging.h"
#include "platform/MemoryArenas.h"
#include "platform/SecurityScopedAccess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <deque>
#include <vector>

namespace vt {

namespace {

// Resumes the awaiting coroutine from a fresh event on the thread `context` belongs to.
class ResumeOn {
public:
    explicit ResumeOn(QObject* context)
        : m_context(context)
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            m_context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}

private:
    QObject* m_context;
};

// A clip whose file cannot be opened (gone since the scan, its drive or share dropped)
// must not be probed: every fact would read as absent and overwrite what is stored.
bool canOpen(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

// What one open of a clip gives: its media facts and its preview frames.
struct ClipReading {
    std::optional<AssetMedia> media;
    std::optional<QImage> thumbnail;
    std::optional<QImage> sheet;
};

// Threads by frame size: one per HD frame's worth of pixels, slice threads only, so that
// a 4K or 6K clip decodes on several cores without holding a frame more.
constexpr qint64 pixelsPerDecoderThread = 1920LL * 1088LL;
constexpr int maximumDecoderThreads = 4;

// Whether every frame the clip's previews ask for has a key frame within its tolerance,
// so that its decoder never decodes forward and holds one picture.
bool previewsFromKeyFrames(const media::FrameGrabber& grabber, bool thumbnail, bool sheet)
{
    const std::optional<double> duration = grabber.durationSeconds();
    if (thumbnail && !grabber.hasKeyFrameWithin(ThumbnailStore::thumbnailTime(duration), ThumbnailStore::thumbnailTolerance))
        return false;
    if (sheet && duration && std::isfinite(*duration) && *duration > 0.0) {
        const double tolerance = ContactSheetBuilder::tolerance(*duration);
        for (double time : ContactSheetBuilder::requestedTimes(*duration))
            if (!grabber.hasKeyFrameWithin(time, tolerance))
                return false;
    }
    return true;
}

// Opens the clip once for its facts (when `probe`), its thumbnail frame and its contact
// sheet: one demuxer and at most one decoder per clip, which decodes the first frame for
// the colour the bitstream declares too. A clip's decoder and its frames are the largest
// memory an ingest holds: run it on the decoder pool.
ClipReading readClip(const QString& path, const QUuid& assetID, bool probe, bool thumbnail, bool sheet,
                     const std::shared_ptr<media::FrameBufferPool>& framePool, media::FrameBudget& budget)
{
    ClipReading reading;
    const QString name = QFileInfo(path).fileName();
    std::unique_ptr<media::MediaFile> file;
    try {
        media::MediaFileOptions fileOptions;
        fileOptions.readBitstreamColour = false; // read below, by the grabber's decoder
        file = media::MediaFile::open(path, fileOptions);
    } catch (const std::exception& error) {
        if (probe) {
            qCDebug(log::probe, "Duration unreadable for %s", qUtf8Printable(name));
            reading.media = AssetMedia{};
            reading.media->assetID = assetID;
        }
        if (thumbnail || sheet)
            qCDebug(log::thumbnails, "No previews for %s: %s", qUtf8Printable(name), qUtf8Printable(describe(error)));
        return reading;
    }

    // Declared before the grabber, so that the decoder has closed and given its frames
    // back before its admission ends and the next decoder starts.
    media::FrameBudget::Admission admission;
    std::optional<media::FrameGrabber> grabber;
    try {
        media::FrameGrabberOptions options;
        options.applyRotation = true;
        options.decoderThreads = std::clamp(QThread::idealThreadCount() / 2, 1, maximumDecoderThreads);
        options.pixelsPerThread = pixelsPerDecoderThread;
        options.keyFramesWithinTolerance = true;
        options.framePool = framePool;
        // The decoder opens once its frames fit in the budget: a clip waiting for its
        // turn holds no decoder.
        options.openDecoderLater = true;
        grabber.emplace(*file, options);
    } catch (const std::exception& error) {
        if (thumbnail || sheet)
            qCDebug(log::thumbnails, "No previews for %s: %s", qUtf8Printable(name), qUtf8Printable(describe(error)));
    }
    if (grabber) {
        admission = budget.admit(grabber->frameMemory(previewsFromKeyFrames(*grabber, thumbnail, sheet)));
        // A decoder bigger than the bound decodes alone: it starts from the memory the
        // decoders before it freed, not beside it.
        if (admission.bytes() > budget.bound())
            platform::releaseFreeMemory();
        grabber->restartDeadline();
        try {
            grabber->openDecoder();
        } catch (const std::exception& error) {
            if (thumbnail || sheet)
                qCDebug(log::thumbnails, "No previews for %s: %s", qUtf8Printable(name), qUtf8Printable(describe(error)));
            grabber.reset();
            admission = {};
        }
    }
    if (probe) {
        if (grabber)
            file->readBitstreamColour(*grabber);
        AssetMedia media;
        media.assetID = assetID;
        MediaProbe::describe(*file, media);
        reading.media = std::move(media);
    }
    if (!grabber)
        return reading;
    // The thumbnail's frame and the sheet's nine are decoded together: frames of one group
    // of pictures come from one decode forward, whatever order they are asked in.
    QList<media::FrameRequest> requests;
    if (thumbnail)
        requests.append(ThumbnailStore::thumbnailRequest(grabber->durationSeconds(), ThumbnailStore::ingestThumbnailWidth));
    const QList<media::FrameRequest> sheetRequests =
        sheet ? ContactSheetBuilder::frameRequests(grabber->durationSeconds()) : QList<media::FrameRequest>();
    requests += sheetRequests;
    const QList<media::GrabbedFrame> grabs = grabber->framesAt(requests);
    if (thumbnail) {
        if (grabs.constFirst().image)
            reading.thumbnail = *grabs.constFirst().image;
        else
            qCDebug(log::thumbnails, "No thumbnail for %s: %s", qUtf8Printable(name), qUtf8Printable(grabs.constFirst().error));
    }
    if (sheet && !sheetRequests.isEmpty())
        reading.sheet = ContactSheetBuilder::sheetFromGrabs(sheetRequests, grabs.mid(thumbnail ? 1 : 0));
    return reading;
}

} // namespace

IngestCancelled::IngestCancelled()
    : Error(QCoreApplication::translate("MediaIngestService", "The metadata update was cancelled."))
{
}

// State of one run, shared by the work loop and the clips in work. Touched only on the
// service's thread.
struct MediaIngestService::Run {
    QObject* context = nullptr; // lives on the service's thread
    QList<PendingItem> items;
    qsizetype nextItem = 0;
    int inFlight = 0;
    std::deque<IngestResult> finished;
    std::coroutine_handle<> waiter;
    /// The clips' own tasks: the run owns them until they have ended.
    std::vector<QCoro::Task<void>> clips;

    void clipFinished(IngestResult result)
    {
        finished.push_back(std::move(result));
        --inFlight;
        if (waiter)
            ResumeOn(context).await_suspend(std::exchange(waiter, {}));
    }

    // Lets go of the clips' tasks that have ended.
    void dropEndedClips()
    {
        std::erase_if(clips, [](const QCoro::Task<void>& clip) { return clip.isReady(); });
    }

    // Ready when a result waits, or when nothing is in work any more.
    struct NextFinished {
        Run* run;
        bool await_ready() const noexcept { return !run->finished.empty() || run->inFlight == 0; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { run->waiter = handle; }
        void await_resume() const noexcept {}
    };
    NextFinished nextFinished() { return NextFinished{this}; }
};

MediaIngestService::MediaIngestService(AppDatabase database, ThumbnailStore thumbnails,
                                       MetadataProviderList providers, std::shared_ptr<PreviewDecoders> decoders)
    : m_database(std::move(database))
    , m_thumbnails(std::move(thumbnails))
    , m_providers(std::move(providers))
    , m_decoders(decoders ? std::move(decoders) : std::make_shared<PreviewDecoders>())
{
}

MediaIngestService::~MediaIngestService() = default;

void MediaIngestService::cancel()
{
    m_cancelled = true;
}

bool MediaIngestService::isCancelled() const
{
    return m_cancelled;
}

QCoro::Task<qint64> MediaIngestService::ingest(Library library, bool refresh, ProgressCallback progress)
{
    const Library target = library;
    const bool refreshAll = refresh;
    const ProgressCallback report = progress;

    // The run's own thread: its clips interleave there, never on the caller's thread.
    QObject home;
    QThread thread;
    thread.setObjectName(QStringLiteral("ingest"));
    QObject context;
    context.moveToThread(&thread);
    thread.start();

    co_await ResumeOn(&context);
    std::exception_ptr failure;
    qint64 processed = 0;
    try {
        auto task = run(target, refreshAll, report, &context);
        processed = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // What the providers keep for the next clip (the metadata tool's processes) stays for
    // the clips of this run only.
    for (const auto& provider : m_providers)
        provider->releaseIdleResources();
    // Hand the context back before its thread ends, so it is destroyed where it lives.
    context.moveToThread(home.thread());
    co_await ResumeOn(&home);
    thread.quit();
    thread.wait();
    if (failure)
        std::rethrow_exception(failure);
    co_return processed;
}

QCoro::Task<qint64> MediaIngestService::run(Library library, bool refresh, ProgressCallback progress, QObject* context)
{
    const Library target = library;
    const bool refreshAll = refresh;
    const ProgressCallback report = progress;

    const QString root = SecurityScopedAccess::resolveBookmark(target.rootBookmark);
    // Access holds for the whole run, on every way out.
    const SecurityScopedAccess::Scope access(root);
    if (isCancelled())
        throw IngestCancelled();

    auto pendingTask = pendingItems(target, root, refreshAll);
    QList<PendingItem> items = co_await std::move(pendingTask);
    const qint64 total = items.size();
    if (total == 0)
        co_return 0;
    qCInfo(log::ingest, "Ingesting %lld assets for library %s", static_cast<long long>(total), qUtf8Printable(target.name));

    auto state = std::make_shared<Run>();
    state->context = context;
    state->items = std::move(items);

    qint64 processed = 0;
    QList<IngestResult> buffer;
    std::exception_ptr failure;
    try {
        while (state->nextItem < std::min<qint64>(maximumInFlight, total))
            startNext(state);
        // While the first clips are decoded, the providers get ready for the capture data
        // of as many clips as are in work at once (the metadata tool starts its processes).
        const auto capturing = std::count_if(state->items.cbegin(), state->items.cend(), [](const PendingItem& item) { return item.needsCapture; });
        if (capturing > 0) {
            for (const auto& provider : m_providers)
                provider->prepare(int(std::min<qint64>(maximumInFlight, capturing)));
        }
        while (true) {
            co_await state->nextFinished();
            state->dropEndedClips();
            if (state->finished.empty())
                break; // nothing in work and nothing waiting: every clip is done
            buffer.append(std::move(state->finished.front()));
            state->finished.pop_front();
            ++processed;
            if (buffer.size() >= batchSize) {
                // No clip starts while a batch is stored; those in work go on.
                auto saveTask = save(std::exchange(buffer, {}));
                co_await std::move(saveTask);
            }
            if (report)
                report(processed, total);
            if (isCancelled())
                throw IngestCancelled();
            if (state->nextItem < total)
                startNext(state);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The clips still in work use this service and the run's state: let them end
        // and drop what they produce, as well as the unsaved buffer.
        while (state->inFlight > 0) {
            co_await state->nextFinished();
            state->finished.clear();
        }
        state->dropEndedClips();
        std::rethrow_exception(failure);
    }
    auto lastSave = save(buffer);
    co_await std::move(lastSave);
    co_return processed;
}

void MediaIngestService::startNext(const std::shared_ptr<Run>& run)
{
    const PendingItem& item = run->items.at(run->nextItem++);
    ++run->inFlight;
    // Runs on its own until the clip is done; it reports through the run's state,
    // which holds it until then.
    run->clips.push_back(processInto(this, item, run));
}

QCoro::Task<void> MediaIngestService::processInto(MediaIngestService* self, PendingItem item, std::shared_ptr<Run> run)
{
    const PendingItem clip = item;
    const std::shared_ptr<Run> state = run;
    IngestResult result;
    try {
        auto task = self->process(clip);
        result = co_await std::move(task);
    } catch (const std::exception& error) {
        // process() promises not to fail; an override that does loses only its clip.
        qCWarning(log::ingest, "Ingest of %s failed: %s", qUtf8Printable(QFileInfo(clip.url).fileName()),
                  qUtf8Printable(describe(error)));
        result = {};
    }
    state->clipFinished(std::move(result));
}

QCoro::Task<QList<MediaIngestService::PendingItem>> MediaIngestService::pendingItems(Library library, QString root, bool refresh)
{
    const QUuid libraryID = library.id;
    const QString rootPath = root;
    const bool refreshAll = refresh;

    auto assetsTask = m_database.pool->read([libraryID](db::Connection& db) {
        return db::fetchAll<Asset>(db, QStringLiteral("WHERE library_id = ? AND deleted_at IS NULL AND availability = ? ORDER BY added_at DESC"),
                                   db::args(libraryID, AssetAvailability::online));
    });
    const QList<Asset> assets = co_await std::move(assetsTask);

    // What the library's clips already hold: media rows and capture rows with a profile.
    // Only this library's rows are read, not the whole catalogue's.
    struct Known {
        QHash<QUuid, AssetMedia> media;
        QSet<QUuid> profiled;
    };
    auto knownTask = m_database.pool->read([libraryID](db::Connection& db) {
        Known known;
        db.forEachRow(QStringLiteral("SELECT %1 FROM asset_media m JOIN asset a ON a.id = m.asset_id WHERE a.library_id = ?")
                          .arg(db::columnList<AssetMedia>(QStringLiteral("m"))),
                      db::args(libraryID), [&](const db::Row& row) {
                          AssetMedia media = db::decode<AssetMedia>(row);
                          known.media.insert(media.assetID, std::move(media));
                      });
        db.forEachRow(QStringLiteral("SELECT c.asset_id FROM asset_capture c JOIN asset a ON a.id = c.asset_id\n"
                                     "WHERE a.library_id = ? AND c.color_profile IS NOT NULL"),
                      db::args(libraryID), [&](const db::Row& row) { known.profiled.insert(row.at<QUuid>(0)); });
        return known;
    });
    const Known known = co_await std::move(knownTask);

    QList<PendingItem> items;
    for (const Asset& asset : assets) {
        PendingItem item;
        item.assetID = asset.id;
        const auto stored = known.media.constFind(asset.id);
        if (stored != known.media.cend())
            item.existingMedia = *stored;
        item.needsMedia = !item.existingMedia || refreshAll;
        item.needsThumbnail = !QFileInfo::exists(ThumbnailStore::filePath(m_thumbnails.rootDirectory(), asset.id));
        item.needsContactSheet = !QFileInfo::exists(ThumbnailStore::filePath(m_thumbnails.contactSheetDirectory(), asset.id));
        // A clip without media facts is new or changed in place: its capture data is
        // gathered again too (a hand-set profile survives the store).
        item.needsCapture = refreshAll || !known.profiled.contains(asset.id) || !item.existingMedia;
        // An unreadable file is read again each run (it may have been written whole since);
        // a profile guessed for it before is taken back then.
        if (item.existingMedia && item.existingMedia->isUnreadable()) {
            item.needsMedia = true;
            item.needsCapture = true;
        }
        if (!item.needsMedia && !item.needsThumbnail && !item.needsContactSheet && !item.needsCapture)
            continue;
        try {
            item.url = ClipLocator::fileInLibrary(rootPath, asset.relativePath);
        } catch (const ClipPathError& error) {
            // Never probed or previewed: the file it names is not the library's.
            qCWarning(log::ingest, "Skipped %s: %s", qUtf8Printable(asset.filename), qUtf8Printable(error.description()));
            continue;
        }
        items.append(std::move(item));
    }
    co_return items;
}

QCoro::Task<MediaIngestService::IngestResult> MediaIngestService::process(PendingItem item)
{
    const PendingItem clip = item;
    IngestResult result;
    if (!canOpen(clip.url)) {
        qCWarning(log::ingest, "Cannot open %s; its stored facts are kept", qUtf8Printable(clip.url));
        co_return result;
    }

    // The colour decision needs a frame: the stored thumbnail's when there is one, else
    // a fresh one that is not written.
    std::optional<QImage> thumbnail;
    if (!clip.needsThumbnail && clip.needsCapture)
        thumbnail = m_thumbnails.thumbnailImage(clip.assetID);
    const bool wantFrame = clip.needsThumbnail || (clip.needsCapture && !thumbnail);

    // One open of the file serves the facts, the thumbnail frame and the contact sheet.
    if (clip.needsMedia || wantFrame || clip.needsContactSheet) {
        const QString path = clip.url;
        const QUuid id = clip.assetID;
        const bool probe = clip.needsMedia;
        const bool sheet = clip.needsContactSheet;
        // The service outlives the decode: its run awaits every clip in work.
        PreviewDecoders* decoders = m_decoders.get();
        QFuture<ClipReading> future = QtConcurrent::run(&decoders->threads(), [path, id, probe, wantFrame, sheet, decoders] {
            return readClip(path, id, probe, wantFrame, sheet, decoders->frames(), decoders->budget());
        });
        ClipReading reading = co_await future;
        result.media = std::move(reading.media);
        if (wantFrame)
            thumbnail = std::move(reading.thumbnail);
        try {
            if (clip.needsThumbnail && thumbnail)
                m_thumbnails.writeThumbnail(*thumbnail, clip.assetID);
        } catch (const std::exception& error) {
            // The clip stays pending; the next run tries again.
            qCWarning(log::thumbnails, "Could not store the thumbnail of %s: %s", qUtf8Printable(QFileInfo(clip.url).fileName()),
                      qUtf8Printable(describe(error)));
        }
        try {
            if (reading.sheet)
                m_thumbnails.writeContactSheet(*reading.sheet, clip.assetID);
        } catch (const std::exception& error) {
            // As for the thumbnail.
            qCWarning(log::thumbnails, "Could not store the contact sheet of %s: %s", qUtf8Printable(QFileInfo(clip.url).fileName()),
                      qUtf8Printable(describe(error)));
        }
    }

    if (clip.needsCapture) {
        const std::optional<AssetMedia> media = result.media ? result.media : clip.existingMedia;
        if (media) {
            auto extract = MetadataProviderChain::extract(clip.url, m_providers);
            const PartialCaptureMetadata metadata = co_await std::move(extract);
            AssetCapture capture = captureRecord(clip.assetID, metadata);
            // A file nothing could be read from gets no colour profile (a hand-set one
            // stays): every rule would only guess from absent facts.
            if (!media->isUnreadable()) {
                const ColorProfileDecision decision = ColorProfileDetector::detect(metadata, thumbnail, *media);
                capture.colorProfile = decision.profile;
                capture.colorProfileSource = decision.source;
                capture.colorProfileConfidence = decision.confidence;
            }
            result.capture = std::move(capture);
        }
    }
    co_return result;
}

QCoro::Task<void> MediaIngestService::save(QList<IngestResult> results)
{
    const QList<IngestResult> batch = results;
    if (batch.isEmpty())
        co_return;
    auto write = m_database.pool->write([batch](db::Connection& db) {
        for (const IngestResult& result : batch) {
            if (result.media)
                db::upsert(db, *result.media);
            if (result.capture) {
                const auto stored = db::fetchOne<AssetCapture>(db, QStringLiteral("WHERE asset_id = ?"), db::args(result.capture->assetID));
                db::upsert(db, mergedCapture(*result.capture, stored));
            }
        }
    });
    try {
        co_await std::move(write);
    } catch (const std::exception& error) {
        // Nothing of the batch is stored; its clips are pending again at the next run.
        qCCritical(log::ingest, "Could not store ingest results: %s", qUtf8Printable(describe(error)));
    }
}

AssetCapture MediaIngestService::captureRecord(const QUuid& assetID, const PartialCaptureMetadata& metadata)
{
    AssetCapture capture;
    static_cast<CaptureFacts&>(capture) = metadata;
    capture.assetID = assetID;
    capture.metadataRaw = extrasText(metadata);
    return capture;
}

std::optional<QString> MediaIngestService::extrasText(const PartialCaptureMetadata& metadata)
{
    if (metadata.extras.isEmpty() && !metadata.containerBrand)
        return std::nullopt;
    QJsonObject object;
    for (auto it = metadata.extras.cbegin(); it != metadata.extras.cend(); ++it)
        object.insert(it.key(), it.value());
    if (metadata.containerBrand)
        object.insert(QStringLiteral("containerBrand"), *metadata.containerBrand);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

AssetCapture MediaIngestService::mergedCapture(const AssetCapture& fresh, const std::optional<AssetCapture>& stored)
{
    if (!stored)
        return fresh;
    AssetCapture merged = fresh;
    merged.locationName = stored->locationName;
    if (!merged.cameraModelNormalized)
        merged.cameraModelNormalized = stored->cameraModelNormalized;
    if (stored->colorProfileSource == ColorProfileSource::manual) {
        merged.colorProfile = stored->colorProfile;
        merged.colorProfileSource = stored->colorProfileSource;
        merged.colorProfileConfidence = stored->colorProfileConfidence;
    }
    return merged;
}

} // namespace vt
