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
    std::optional<QDateTime> capturedAt;
    std::optional<qint64> timezoneOffset;
    std::optional<QString> cameraMake;
    std::optional<QString> cameraModel;
    std::optional<QString> cameraModelNormalized;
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
    std::optional<QString> colorProfile;
    std::optional<ColorProfileSource> colorProfileSource;
    std::optional<double> colorProfileConfidence;
    std::optional<double> gpsLatitude;
    std::optional<double> gpsLongitude;
    std::optional<double> gpsAltitude;
    std::optional<QString> locationName;
    std::optional<QString> metadataRaw;

    /// `metadataRaw` decoded as a JSON object of texts; empty when it is anything else.
    QMap<QString, QString> extras() const;
    /// The non-empty "colorGamut" extra, unchanged.
    std::optional<QString> colorGamut() const;

    friend bool operator==(const AssetCapture&, const AssetCapture&) = default;

    /// Column names, for queries.
    struct Columns {
        static constexpr QLatin1String assetID{"asset_id"};
        static constexpr QLatin1String capturedAt{"captured_at"};
        static constexpr QLatin1String timezoneOffset{"timezone_offset"};
        static constexpr QLatin1String cameraMake{"camera_make"};
        static constexpr QLatin1String cameraModel{"camera_model"};
        static constexpr QLatin1String cameraModelNormalized{"camera_model_normalized"};
        static constexpr QLatin1String cameraSerial{"camera_serial"};
        static constexpr QLatin1String lensMake{"lens_make"};
        static constexpr QLatin1String lensModel{"lens_model"};
        static constexpr QLatin1String focalLengthMm{"focal_length_mm"};
        static constexpr QLatin1String focalLength35mm{"focal_length_35mm"};
        static constexpr QLatin1String aperture{"aperture"};
        static constexpr QLatin1String iso{"iso"};
        static constexpr QLatin1String shutterSpeed{"shutter_speed"};
        static constexpr QLatin1String exposureCompensation{"exposure_compensation"};
        static constexpr QLatin1String whiteBalanceK{"white_balance_k"};
        static constexpr QLatin1String colorProfile{"color_profile"};
        static constexpr QLatin1String colorProfileSource{"color_profile_source"};
        static constexpr QLatin1String colorProfileConfidence{"color_profile_confidence"};
        static constexpr QLatin1String gpsLatitude{"gps_lat"};
        static constexpr QLatin1String gpsLongitude{"gps_lon"};
        static constexpr QLatin1String gpsAltitude{"gps_altitude"};
        static constexpr QLatin1String locationName{"location_name"};
        static constexpr QLatin1String metadataRaw{"metadata_raw"};
    };
};

} // namespace vt
