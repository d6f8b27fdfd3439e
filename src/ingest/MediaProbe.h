#pragma once

#include "catalogue/AssetMedia.h"
#include "ingest/media/MediaFile.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

namespace vt {

/// Reads a clip's technical facts (duration, frame size and rate, data rate, codec,
/// colour description, audio) from its container headers; never decodes a frame.
class MediaProbe {
public:
    MediaProbe() = default;
    explicit MediaProbe(media::MediaFileOptions options)
        : m_options(options)
    {
    }

    /// The facts of the clip at `filePath` as a new record for `assetID`. Never fails: what
    /// cannot be read stays empty; an unopenable file gives the record with only the id.
    /// The file is read on a worker thread; the task resumes on the caller's thread.
    QCoro::Task<AssetMedia> probe(QString filePath, QUuid assetID) const;

    /// The same, read on the calling thread.
    AssetMedia probeNow(const QString& filePath, const QUuid& assetID) const;

    /// Fills a record from an already opened file (no logging).
    static void describe(const media::MediaFile& file, AssetMedia& media);

private:
    media::MediaFileOptions m_options;
};

} // namespace vt
