#pragma once

#include "ingest/MetadataProvider.h"
#include "ingest/media/MediaFile.h"
#include "ingest/media/MetadataItem.h"

#include <QList>

#include <optional>

namespace vt {

/// The capture-metadata provider over the media layer: the container's common metadata,
/// the items of the QuickTime, iTunes and ISO metadata formats, the first timed-metadata
/// groups of every metadata track and the rotation of the first video track.
/// Never fails and never logs; whatever it cannot read stays absent.
class MediaFrameworkMetadataProvider : public MetadataProvider {
public:
    /// Priority and identifier of this provider in the default chain.
    static constexpr int defaultPriority = 10;
    static QString defaultIdentifier() { return QStringLiteral("avfoundation"); }
    /// Timed-metadata groups read from the start of each metadata track.
    static constexpr int maxTimedGroups = 24;
    /// Unmatched items never grow the extras past this many entries.
    static constexpr int maxExtras = 40;

    explicit MediaFrameworkMetadataProvider(int priority = defaultPriority, QString identifier = defaultIdentifier());

    int priority() const override { return m_priority; }
    QString identifier() const override { return m_identifier; }
    /// Always true: any file may carry container metadata.
    bool canRead(const QString& filePath) const override;
    /// Reads the clip on a worker thread; resumes on the caller's thread.
    QCoro::Task<PartialCaptureMetadata> extract(const QString& filePath) const override;

    /// The same, read on the calling thread.
    static PartialCaptureMetadata extractNow(const QString& filePath, const media::MediaFileOptions& options = {});

    // The steps, in the order extraction runs them; each changes `metadata` in place.

    /// Make and model (assigned even when the item gives nothing), creation date, software, location.
    static void readCommonMetadata(const QList<media::MetadataItem>& items, PartialCaptureMetadata& metadata);
    /// Every item with an identifier, format after format, through the item matcher.
    static void readFormatMetadata(const QList<QList<media::MetadataItem>>& formats, PartialCaptureMetadata& metadata);
    /// The first `maxTimedGroups` groups of each metadata track, through the item matcher.
    static void readTimedMetadata(const QList<QList<QList<media::MetadataItem>>>& tracks, PartialCaptureMetadata& metadata);
    /// The rotation of the first video track's display matrix (none: no change).
    static void readOrientation(const std::optional<std::array<qint32, 9>>& matrix, PartialCaptureMetadata& metadata);

    /// The item matcher: the first rule the item key satisfies decides the field.
    static void apply(const media::MetadataItem& item, const QString& identifier, PartialCaptureMetadata& metadata);
    /// The last non-empty "/"-separated component of an identifier, or the identifier itself.
    static QString itemKey(const QString& identifier);

    /// Text of an item: its text, else its number's shortest decimal text.
    static std::optional<QString> stringValue(const media::MetadataItem& item);
    /// Number of an item: its number, else its whole text read as a C-locale number.
    static std::optional<double> doubleValue(const media::MetadataItem& item);
    /// Instant of an item: its date, else its text in the RFC 3339 form (fractional seconds allowed).
    static std::optional<QDateTime> dateValue(const media::MetadataItem& item);
    /// Fills the position fields still empty from an ISO 6709 text ("+48.8584+002.2945+035.000/").
    static void applyISO6709(const QString& text, PartialCaptureMetadata& metadata);
    /// Degrees 0..359 of a display matrix's first row (a, b): atan2(b, a), rounded.
    static qint64 rotationDegrees(double a, double b);

private:
    int m_priority;
    QString m_identifier;
};

} // namespace vt
