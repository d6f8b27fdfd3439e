/*
 * Turns what a media file's headers say into an AssetMedia record. probe() hands a copy of itself
 * to a worker thread, where probeNow() opens the file and passes it to describe(), which takes its
 * facts from the first video and the first audio track. The record starts with only the asset id
 * and is filled step by step, so stopping early still leaves a usable record.
 */
#include "ingest/MediaProbe.h"

#include "ingest/media/MediaError.h"
#include "platform/Logging.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent>

#include <cmath>
#include <limits>

namespace vt {

namespace {

// Nearest integer with halves away from zero, of the magnitude; none when it has no
// 64-bit integer value.
std::optional<qint64> roundedMagnitude(double value)
{
    const double magnitude = std::abs(value);
    // Infinity and NaN fail the first test. The limit lies just under 2^63 (about 9.223e18), from
    // where llround has no valid 64-bit result. As an example, -1919.5 becomes 1919.5 and then
    // 1920.
    if (!std::isfinite(magnitude) || magnitude >= 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(std::llround(magnitude));
}

} // namespace

void MediaProbe::describe(const media::MediaFile& file, AssetMedia& media)
{
    if (const auto duration = file.durationSeconds(); duration && std::isfinite(*duration))
        media.durationSeconds = *duration;

    if (const media::MediaTrack* video = file.firstTrack(media::TrackKind::Video)) {
        // A size needs both sides: a track that gives only one leaves width and height as they
        // were.
        if (video->naturalWidth && video->naturalHeight) {
            media.width = roundedMagnitude(*video->naturalWidth);
            media.height = roundedMagnitude(*video->naturalHeight);
        }
        // Zero, negative and NaN rates all fail this comparison and leave the field untouched.
        if (video->nominalFrameRate && *video->nominalFrameRate > 0.0f)
            media.frameRate = static_cast<double>(*video->nominalFrameRate);
        if (video->estimatedDataRate && *video->estimatedDataRate > 0)
            media.bitRate = *video->estimatedDataRate;
        if (video->codecFourCC)
            media.codec = media::fourCCText(*video->codecFourCC);
        media.colorPrimaries = video->colorPrimaries;
        media.transferFunction = video->transferFunction;
        media.ycbcrMatrix = video->ycbcrMatrix;
        media.bitDepth = video->depth;
    }

    if (const media::MediaTrack* audio = file.firstTrack(media::TrackKind::Audio)) {
        media.audioChannels = audio->audioChannels;
        media.audioSampleRate = audio->audioSampleRate;
    }
}

AssetMedia MediaProbe::probeNow(const QString& filePath, const QUuid& assetID) const
{
    AssetMedia media;
    media.assetID = assetID;
    std::unique_ptr<media::MediaFile> file;
    try {
        file = media::MediaFile::open(filePath, m_options);
    } catch (const std::exception&) {
        qCDebug(log::probe, "Duration unreadable for %s", qUtf8Printable(QFileInfo(filePath).fileName()));
        return media;
    }
    describe(*file, media);
    return media;
}

QCoro::Task<AssetMedia> MediaProbe::probe(QString filePath, QUuid assetID) const
{
    // GCC 12 mishandles temporaries inside a co_await expression: keep the future in a local.
    const MediaProbe self = *this;
    // The lambda owns copies, so the worker needs neither this object nor the coroutine's frame to
    // stay alive.
    QFuture<AssetMedia> future = QtConcurrent::run([self, filePath, assetID] { return self.probeNow(filePath, assetID); });
    AssetMedia media = co_await future;
    co_return media;
}

} // namespace vt
