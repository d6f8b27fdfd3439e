#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace vt {

/// What a camera's acquisition XML says about a clip, read without knowing the camera's schema.
struct CameraAcquisitionMetadata {
    std::optional<QString> manufacturer;
    std::optional<QString> modelName;
    std::optional<QString> serialNumber;
    std::optional<QString> lensModel;
    std::optional<QDateTime> creationDate;
    std::optional<QString> gammaEquation;
    std::optional<QString> colorPrimaries;
    std::optional<QString> codingEquations;

    /// True when a maker, model, lens, date or gamma was read; serial, primaries or coding alone do not count.
    bool hasContent() const
    {
        return manufacturer || modelName || lensModel || creationDate || gammaEquation;
    }

    friend bool operator==(const CameraAcquisitionMetadata&, const CameraAcquisitionMetadata&) = default;
};

} // namespace vt
