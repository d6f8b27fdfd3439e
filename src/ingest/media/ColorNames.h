#pragma once

#include "ingest/media/PictureConverter.h"

#include <QString>

#include <optional>

namespace vt::media {

// FFmpeg's colour enumerations (the ISO/IEC 23091-2 code points) mapped to the
// CoreMedia constant texts that the colour-profile decision and the catalogue
// store ("ITU_R_709_2", "ITU_R_2020", "ITU_R_2100_HLG", "SMPTE_ST_2084_PQ", ...).
// Unspecified, reserved and unmapped code points give none.

/// Colour primaries text for an AVColorPrimaries value.
std::optional<QString> colorPrimariesName(int avColorPrimaries);
/// Transfer function text for an AVColorTransferCharacteristic value.
std::optional<QString> transferFunctionName(int avColorTransfer);
/// YCbCr matrix text for an AVColorSpace value.
std::optional<QString> ycbcrMatrixName(int avColorSpace);
/// The matrix a YCbCr matrix text names; none or an unknown text is unspecified.
ColorMatrix colorMatrixNamed(const std::optional<QString>& ycbcrMatrix);

} // namespace vt::media
