#pragma once

#include "ingest/MetadataProvider.h"

#include <QMap>

#include <optional>

namespace vt {

/// Reads the XMP packet inside a clip and maps its EXIF, TIFF and XMP properties.
class XMPMetadataProvider : public MetadataProvider {
public:
    explicit XMPMetadataProvider(int priority = 6, QString identifier = QStringLiteral("xmp"));

    int priority() const override { return m_priority; }
    QString identifier() const override { return m_identifier; }
    bool canRead(const QString&) const override { return true; }
    QCoro::Task<PartialCaptureMetadata> extract(const QString& filePath) const override;
    QCoro::Task<PartialCaptureMetadata> extractWithin(const QString& filePath, QDeadlineTimer deadline) const override;

    /// The whole reading, synchronously.
    static PartialCaptureMetadata read(const QString& filePath, QDeadlineTimer deadline = QDeadlineTimer::Forever);
    /// The metadata record for a property table.
    static PartialCaptureMetadata metadata(const QMap<QString, QString>& properties);

    /// A decimal number or a fraction "a/b" (nothing for a zero denominator).
    static std::optional<double> number(const std::optional<QString>& text);
    /// The first run of digits as a base-10 integer ("100, 200" gives 100).
    static std::optional<qint64> integer(const std::optional<QString>& text);
    /// The exposure time as written, with "n/1" written "ns".
    static std::optional<QString> shutterText(const std::optional<QString>& text);
    /// An XMP coordinate "deg,min.frac" with a direction letter, in signed decimal degrees.
    static std::optional<double> coordinate(const std::optional<QString>& text);
    /// An XMP date: internet date and time (with or without fraction), ISO with a blank
    /// and no zone (UTC), or "yyyy:MM:dd HH:mm:ss" (system zone).
    static std::optional<QDateTime> date(const std::optional<QString>& text);

private:
    int m_priority;
    QString m_identifier;
};

} // namespace vt
