#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace vt {

/// One provider's findings about how a clip was captured; every field but `extras` may be absent.
/// An absent field is not the same as an empty text: an empty text is a value and wins a merge.
struct PartialCaptureMetadata {
    std::optional<QDateTime> capturedAt;
    /// Offset of the capture's local time from UTC in seconds; no provider fills it today.
    std::optional<qint64> timezoneOffset;
    std::optional<QString> cameraMake;
    std::optional<QString> cameraModel;
    std::optional<QString> cameraSerial;
    std::optional<QString> lensMake;
    std::optional<QString> lensModel;
    std::optional<double> focalLengthMm;
    std::optional<double> focalLength35mm;
    std::optional<double> aperture;
    std::optional<qint64> iso;
    std::optional<QString> shutterSpeed;
    std::optional<double> exposureCompensation;
    std::optional<qint64> whiteBalanceK;
    std::optional<QString> pictureProfile;
    std::optional<double> gpsLatitude;
    std::optional<double> gpsLongitude;
    std::optional<double> gpsAltitude;
    std::optional<qint64> rotationDegrees;
    std::optional<QString> containerBrand;
    /// Further named facts without a field of their own; never absent, empty when there are none.
    QMap<QString, QString> extras;

    /// Fills every absent field from `other` and adds the extras keys this record lacks;
    /// values already held (including empty texts) are kept.
    void merge(const PartialCaptureMetadata& other);

    /// True when no optional field holds a value and `extras` is empty.
    bool isEmpty() const;

    friend bool operator==(const PartialCaptureMetadata&, const PartialCaptureMetadata&) = default;
};

} // namespace vt
