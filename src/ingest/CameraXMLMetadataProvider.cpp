/*
 * Turns camera acquisition XML into capture metadata in one synchronous pass: find the document,
 * parse it, map its names through the registry. Both coroutines only wrap read() and have no
 * suspension point of their own, so a slow file holds up the thread that runs them. A missing
 * document and one that does not parse both give an empty record.
 */
#include "ingest/CameraXMLMetadataProvider.h"

#include "ingest/CameraAcquisitionXML.h"
#include "ingest/CaptureTextReaders.h"
#include "ingest/EmbeddedMetadataReader.h"

#include <QDir>
#include <QFileInfo>

namespace vt {

CameraXMLMetadataProvider::CameraXMLMetadataProvider(CameraProfileRegistry registry, int priority, QString identifier)
    : m_registry(std::move(registry))
    , m_priority(priority)
    , m_identifier(std::move(identifier))
{
}

QCoro::Task<PartialCaptureMetadata> CameraXMLMetadataProvider::extract(const QString& filePath) const
{
    co_return read(filePath);
}

QCoro::Task<PartialCaptureMetadata> CameraXMLMetadataProvider::extractWithin(const QString& filePath,
                                                                             QDeadlineTimer deadline) const
{
    co_return read(filePath, deadline);
}

PartialCaptureMetadata CameraXMLMetadataProvider::read(const QString& filePath, QDeadlineTimer deadline) const
{
    // The deadline is a fixed point in time shared by both steps, so time spent searching is no
    // longer there for parsing.
    const auto document = findDocument(filePath, deadline);
    if (!document)
        return {};
    const auto xml = CameraAcquisitionXML::parse(*document, deadline);
    if (!xml)
        return {};
    return metadata(*xml);
}

PartialCaptureMetadata CameraXMLMetadataProvider::metadata(const CameraAcquisitionMetadata& xml) const
{
    using Table = CameraProfileRegistry::TableKind;
    PartialCaptureMetadata result;
    // Copied first, so that the assignments below have the last word on any field they share with
    // it.
    static_cast<CaptureFacts&>(result) = xml;
    result.cameraModel = m_registry.normalized(xml.cameraModel, Table::cameraModels);
    // Uses value(), not normalized(): an unmapped gamma name leaves the profile unset, so
    // ColorProfileDetector goes on to its other tests. The raw name is still kept in the extras
    // below.
    result.pictureProfile = m_registry.value(xml.gammaEquation, Table::gammaEquations);
    if (const auto gamut = m_registry.value(xml.colorPrimaries, Table::colorPrimaries))
        result.extras.insert(QStringLiteral("colorGamut"), *gamut);
    if (xml.codingEquations)
        result.extras.insert(QStringLiteral("codingEquations"), *xml.codingEquations);
    if (xml.cameraModel)
        result.extras.insert(QStringLiteral("cameraModelRaw"), *xml.cameraModel);
    if (xml.gammaEquation)
        result.extras.insert(QStringLiteral("gammaEquation"), *xml.gammaEquation);
    return result;
}

QStringList CameraXMLMetadataProvider::candidatePaths(const QString& filePath)
{
    const QFileInfo clip(filePath);
    const QDir folder = clip.dir();
    // Only the last suffix goes: "C0001.MP4" leads to "C0001M01.XML", and "a.b.mp4" to
    // "a.bM01.XML".
    const QString base = clip.completeBaseName();
    return {folder.filePath(base + QStringLiteral("M01.XML")), folder.filePath(base + QStringLiteral("M01.xml")),
            folder.filePath(base + QStringLiteral(".XML")), folder.filePath(base + QStringLiteral(".xml"))};
}

std::optional<QByteArray> CameraXMLMetadataProvider::findDocument(const QString& filePath, QDeadlineTimer deadline)
{
    if (auto embedded = EmbeddedMetadataReader::cameraXML(filePath, deadline))
        return embedded;
    for (const QString& candidate : candidatePaths(filePath)) {
        // The first file that can be read ends the search, even an empty one. Later names are not
        // tried if it then fails to parse.
        if (auto document = capture::readRegularFile(candidate, maximumSidecarBytes))
            return document;
    }
    return std::nullopt;
}

} // namespace vt
