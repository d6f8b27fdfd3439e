#pragma once

#include "ingest/CameraAcquisitionMetadata.h"
#include "ingest/CameraProfileRegistry.h"
#include "ingest/MetadataProvider.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace vt {

/// Reads camera acquisition XML stored inside the clip, else in a file beside it.
class CameraXMLMetadataProvider : public MetadataProvider {
public:
    /// Files beside the clip are read only when regular and up to this many bytes; one byte
    /// more than the parser accepts, so a longer file still counts as found and unparsable.
    static constexpr qint64 maximumSidecarBytes = 4'000'000;

    explicit CameraXMLMetadataProvider(CameraProfileRegistry registry, int priority = 5,
                                       QString identifier = QStringLiteral("camera-xml"));

    int priority() const override { return m_priority; }
    QString identifier() const override { return m_identifier; }
    bool canRead(const QString&) const override { return true; }
    QCoro::Task<PartialCaptureMetadata> extract(const QString& filePath) const override;
    QCoro::Task<PartialCaptureMetadata> extractWithin(const QString& filePath, QDeadlineTimer deadline) const override;

    /// The whole reading, synchronously.
    PartialCaptureMetadata read(const QString& filePath, QDeadlineTimer deadline = QDeadlineTimer::Forever) const;
    /// The metadata record for what the XML said, through the registry.
    PartialCaptureMetadata metadata(const CameraAcquisitionMetadata& xml) const;

    /// The names beside the clip that are tried, in order: base "M01.XML", "M01.xml", ".XML", ".xml".
    static QStringList candidatePaths(const QString& filePath);
    /// The embedded document, else the first readable file beside the clip.
    static std::optional<QByteArray> findDocument(const QString& filePath, QDeadlineTimer deadline = QDeadlineTimer::Forever);

private:
    CameraProfileRegistry m_registry;
    int m_priority;
    QString m_identifier;
};

} // namespace vt
