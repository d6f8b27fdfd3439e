#pragma once

#include "catalogue/CaptureFacts.h"

#include <QString>

#include <optional>

namespace vt {

/// What a camera's acquisition XML says about a clip, read without knowing the camera's
/// schema: the capture facts it tells (its maker `cameraMake`, model name `cameraModel` as
/// written, serial number `cameraSerial`, `lensModel`, creation date `capturedAt`), and the
/// camera's own words for its picture.
struct CameraAcquisitionMetadata : CaptureFacts {
    std::optional<QString> gammaEquation{};
    std::optional<QString> colorPrimaries{};
    std::optional<QString> codingEquations{};

    /// True when a maker, model, lens, date or gamma was read; serial, primaries or coding alone do not count.
    bool hasContent() const { return cameraMake || cameraModel || lensModel || capturedAt || gammaEquation; }

    friend bool operator==(const CameraAcquisitionMetadata&, const CameraAcquisitionMetadata&) = default;
};

} // namespace vt
