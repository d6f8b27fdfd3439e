#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/AssetCapture.h"
#include "catalogue/AssetMedia.h"
#include "catalogue/Library.h"
#include "ingest/MetadataProviderChain.h"
#include "ingest/PartialCaptureMetadata.h"
#include "ingest/ThumbnailStore.h"
#include "platform/Error.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vt {

class PreviewDecoders;

/// The ingest run was cancelled before it had processed every pending clip.
class IngestCancelled : public Error {
public:
    IngestCancelled();
};

/// Fills the media facts, capture data, colour profile and preview files of a library's
/// online clips: those that lack any of them, or every one on a refresh. One instance
/// serves one run. The run works on a thread of its own with at most six clips in work
/// and stores its records in batches of eight; the caller resumes on its own thread.
class MediaIngestService {
public:
    /// Receives (processed, total) after every processed clip, on the service's thread;
    /// it must return at once.
    using ProgressCallback = std::function<void(qint64 processed, qint64 total)>;

    /// Clips in work at the same time.
    static constexpr int maximumInFlight = 6;
    /// Results stored per catalogue write.
    static constexpr int batchSize = 8;
    /// Bytes of decoded frames the preview decoders of all runs hold at once: a clip's
    /// decoder starts only while its frames fit beside those of the decoders at work, so
    /// small frames decode several clips at a time and large ones one after another.
    static constexpr qint64 decodedFrameBound = 128LL << 20;

    /// A service over the catalogue and a copy of the opened preview store, gathering
    /// capture data from `providers`. The clips are decoded by `decoders`, shared with
    /// the other ingests of the process; without them the service makes its own.
    MediaIngestService(AppDatabase database, ThumbnailStore thumbnails,
                       MetadataProviderList providers, std::shared_ptr<PreviewDecoders> decoders = nullptr);
    virtual ~MediaIngestService();
    MediaIngestService(const MediaIngestService&) = delete;
    MediaIngestService& operator=(const MediaIngestService&) = delete;

    /// Ingests the library's pending clips and returns how many were processed. Throws
    /// SecurityScopedAccess::AccessError (bookmarkResolutionFailed) when the library's
    /// folder cannot be found, the catalogue's error when the pending clips cannot be
    /// read, and IngestCancelled when cancel() was called before the last clip finished.
    QCoro::Task<qint64> ingest(Library library, bool refresh, ProgressCallback progress = {});

    /// Asks the run to stop after the next clip that finishes; callable from any thread.
    void cancel();
    /// Whether cancel() was called.
    bool isCancelled() const;

protected:
    /// One clip to work on.
    struct PendingItem {
        QUuid assetID;
        QString url; ///< the clip file's absolute path
        bool needsMedia = false;
        bool needsThumbnail = false;
        bool needsContactSheet = false;
        bool needsCapture = false;
        std::optional<AssetMedia> existingMedia;
    };

    /// What one clip produced, to be stored.
    struct IngestResult {
        std::optional<AssetMedia> media;
        std::optional<AssetCapture> capture;
    };

    /// The library's online clips that lack something (all of them on a refresh), newest first.
    virtual QCoro::Task<QList<PendingItem>> pendingItems(Library library, QString root, bool refresh);
    /// Probes, previews and captures one clip; never throws. A file that cannot be opened
    /// gives an empty result, so a re-read never wipes what the catalogue knows of it.
    virtual QCoro::Task<IngestResult> process(PendingItem item);
    /// Stores a batch of results in one write; a failure is logged and dropped.
    virtual QCoro::Task<void> save(QList<IngestResult> results);

    /// The capture record of a clip from its merged metadata, without the colour decision.
    static AssetCapture captureRecord(const QUuid& assetID, const PartialCaptureMetadata& metadata);
    /// The extras with the container brand as compact JSON; none when there is neither.
    static std::optional<QString> extrasText(const PartialCaptureMetadata& metadata);
    /// `fresh` as it is stored over `stored`: the location name, a normalised model the
    /// fresh record lacks and a hand-set colour profile are kept.
    static AssetCapture mergedCapture(const AssetCapture& fresh, const std::optional<AssetCapture>& stored);

    const AppDatabase& database() const { return m_database; }
    const ThumbnailStore& thumbnails() const { return m_thumbnails; }

private:
    struct Run;
    QCoro::Task<qint64> run(Library library, bool refresh, ProgressCallback progress, QObject* context);
    void startNext(const std::shared_ptr<Run>& run);
    static QCoro::Task<void> processInto(MediaIngestService* self, PendingItem item, std::shared_ptr<Run> run);

    const AppDatabase m_database;
    const ThumbnailStore m_thumbnails;
    const MetadataProviderList m_providers;
    const std::shared_ptr<PreviewDecoders> m_decoders;
    std::atomic_bool m_cancelled{false};
};

} // namespace vt
