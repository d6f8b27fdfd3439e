#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace vt {

/// How and where a clip was recorded, as every record of it names the facts: the metadata
/// providers find them (PartialCaptureMetadata), a camera's acquisition XML tells some of
/// them (CameraAcquisitionMetadata), the catalogue keeps them (AssetCapture). Each of those
/// is one of these with what is its own, so a fact added here is carried by all of them and
/// copied with the record. Every fact may be absent; an absent fact is not an empty text.
struct CaptureFacts {
    std::optional<QDateTime> capturedAt{};
    /// Offset of the capture's local time from UTC in seconds; no provider fills it today.
    std::optional<qint64> timezoneOffset{};
    std::optional<QString> cameraMake{};
    std::optional<QString> cameraModel{};
    std::optional<QString> cameraSerial{};
    std::optional<QString> lensMake{};
    std::optional<QString> lensModel{};
    std::optional<double> focalLengthMm{};
    std::optional<double> focalLength35mm{};
    std::optional<double> aperture{};
    std::optional<qint64> iso{};
    std::optional<QString> shutterSpeed{};
    std::optional<double> exposureCompensation{};
    std::optional<qint64> whiteBalanceK{};
    std::optional<double> gpsLatitude{};
    std::optional<double> gpsLongitude{};
    std::optional<double> gpsAltitude{};

    /// Fills every absent fact from `other`; facts already held (empty texts too) are kept.
    /// A fact added above is added there too.
    void fillAbsent(const CaptureFacts& other);

    friend bool operator==(const CaptureFacts&, const CaptureFacts&) = default;
};

} // namespace vt
