#pragma once

#include "ingest/MetadataProvider.h"

#include <optional>

namespace vt {

/// Reads the major brand of a leading 'ftyp' box, and the camera maker for brands only one maker writes.
class ContainerBrandProvider : public MetadataProvider {
public:
    explicit ContainerBrandProvider(int priority = 50, QString identifier = QStringLiteral("container-brand"));

    int priority() const override { return m_priority; }
    QString identifier() const override { return m_identifier; }
    bool canRead(const QString&) const override { return true; }
    QCoro::Task<PartialCaptureMetadata> extract(const QString& filePath) const override;

    /// The brand and maker of the clip at `filePath`, read synchronously.
    static PartialCaptureMetadata read(const QString& filePath);
    /// The four-character major brand (spaces kept) when the file starts with an 'ftyp' box.
    static std::optional<QString> majorBrand(const QString& filePath);
    /// The maker that alone writes `brand` (exact, case-sensitive), if any.
    static std::optional<QString> makerForBrand(const QString& brand);

private:
    int m_priority;
    QString m_identifier;
};

} // namespace vt
