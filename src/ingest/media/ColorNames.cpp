/*
 * Translates FFmpeg's numeric codes for primaries, transfer and matrix into text names, and turns
 * a matrix name back into an enum value. The functions share no state and depend only on their
 * argument. Several codes can give one name, so the exact code cannot be recovered from the text.
 */
#include "ingest/media/ColorNames.h"

#include "ingest/media/FfmpegSupport.h"

namespace vt::media {

std::optional<QString> colorPrimariesName(int value)
{
    switch (value) {
    case AVCOL_PRI_BT709: return QStringLiteral("ITU_R_709_2");
    case AVCOL_PRI_BT470BG: return QStringLiteral("EBU_3213");
    // Both standards define the same primaries, so one name serves for the two.
    case AVCOL_PRI_SMPTE170M:
    case AVCOL_PRI_SMPTE240M: return QStringLiteral("SMPTE_C");
    case AVCOL_PRI_BT2020: return QStringLiteral("ITU_R_2020");
    case AVCOL_PRI_SMPTE431: return QStringLiteral("DCI_P3");
    case AVCOL_PRI_SMPTE432: return QStringLiteral("P3_D65");
    case AVCOL_PRI_EBU3213: return QStringLiteral("P22");
    default: return std::nullopt;
    }
}

std::optional<QString> transferFunctionName(int value)
{
    switch (value) {
    // BT.601 and BT.709 share one transfer curve, and CoreMedia names both 709.
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_SMPTE170M: return QStringLiteral("ITU_R_709_2");
    case AVCOL_TRC_SMPTE240M: return QStringLiteral("SMPTE_240M_1995");
    case AVCOL_TRC_LINEAR: return QStringLiteral("Linear");
    case AVCOL_TRC_IEC61966_2_1: return QStringLiteral("IEC_sRGB");
    // The 10-bit and 12-bit codes describe one curve at different precision.
    case AVCOL_TRC_BT2020_10:
    case AVCOL_TRC_BT2020_12: return QStringLiteral("ITU_R_2020");
    case AVCOL_TRC_SMPTE2084: return QStringLiteral("SMPTE_ST_2084_PQ");
    case AVCOL_TRC_SMPTE428: return QStringLiteral("SMPTE_ST_428_1");
    case AVCOL_TRC_ARIB_STD_B67: return QStringLiteral("ITU_R_2100_HLG");
    default: return std::nullopt;
    }
}

std::optional<QString> ycbcrMatrixName(int value)
{
    switch (value) {
    case AVCOL_SPC_BT709: return QStringLiteral("ITU_R_709_2");
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return QStringLiteral("ITU_R_601_4");
    case AVCOL_SPC_SMPTE240M: return QStringLiteral("SMPTE_240M_1995");
    // Constant and non-constant luminance become one name here, so colorMatrixNamed() gives bt2020
    // for both.
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return QStringLiteral("ITU_R_2020");
    default: return std::nullopt;
    }
}

ColorMatrix colorMatrixNamed(const std::optional<QString>& name)
{
    // These texts must stay equal to the four that ycbcrMatrixName() returns. An empty optional
    // equals none of them and falls through to unspecified.
    if (name == QLatin1String("ITU_R_709_2"))
        return ColorMatrix::bt709;
    if (name == QLatin1String("ITU_R_601_4"))
        return ColorMatrix::bt601;
    if (name == QLatin1String("ITU_R_2020"))
        return ColorMatrix::bt2020;
    if (name == QLatin1String("SMPTE_240M_1995"))
        return ColorMatrix::smpte240m;
    return ColorMatrix::unspecified;
}

} // namespace vt::media
