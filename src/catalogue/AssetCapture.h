#pragma once

#include "catalogue/StoredEnums.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

/// One row of `asset_capture`: how and where a clip was recorded, and its colour-profile decision.
struct AssetCapture {
    QUuid assetID;
    std::optional<QDateTime> capturedAt{};
    std::optional<qint64> timezoneOffset{};
    std::optional<QString> cameraMake{};
    std::optional<QString> cameraModel{};
    std::optional<QString> cameraModelNormalized{};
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
    std::optional<QString> colorProfile{};
    std::optional<ColorProfileSource> colorProfileSource{};
    std::optional<double> colorProfileConfidence{};
    std::optional<double> gpsLatitude{};
    std::optional<double> gpsLongitude{};
    std::optional<double> gpsAltitude{};
    std::optional<QString> locationName{};
    std::optional<QString> metadataRaw{};

    /// `metadataRaw` decoded as a JSON object of texts; empty when it is anything else.
    QMap<QString, QString> extras() const;
    /// The non-empty "colorGamut" extra, unchanged.
    std::optional<QString> colorGamut() const;

    friend bool operator==(const AssetCapture&, const AssetCapture&) = default;
};

} // namespace vt
