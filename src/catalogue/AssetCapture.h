#pragma once

#include "catalogue/CaptureFacts.h"
#include "catalogue/StoredEnums.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

/// One row of `asset_capture`: how and where a clip was recorded (its capture facts), and
/// what the catalogue adds to them: the normalised model, the colour-profile decision, the
/// place's name and the facts without a column of their own.
struct AssetCapture : CaptureFacts {
    QUuid assetID;
    std::optional<QString> cameraModelNormalized{};
    std::optional<QString> colorProfile{};
    std::optional<ColorProfileSource> colorProfileSource{};
    std::optional<double> colorProfileConfidence{};
    std::optional<QString> locationName{};
    std::optional<QString> metadataRaw{};

    /// `metadataRaw` decoded as a JSON object of texts; empty when it is anything else.
    QMap<QString, QString> extras() const;
    /// The non-empty "colorGamut" extra, unchanged.
    std::optional<QString> colorGamut() const;

    friend bool operator==(const AssetCapture&, const AssetCapture&) = default;
};

} // namespace vt
