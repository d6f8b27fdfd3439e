#pragma once

#include "catalogue/AssetMedia.h"
#include "ingest/ColorProfileDecision.h"
#include "ingest/PartialCaptureMetadata.h"

#include <QImage>
#include <QSize>
#include <QStringList>

#include <optional>

namespace vt {

/// Decides a clip's colour profile from its picture profile, its transfer curve, the look
/// of its thumbnail and its colour primaries, in that order. Pure computation.
class ColorProfileDetector {
public:
    /// Width of the rendering the look statistics are taken from.
    static constexpr int statisticsWidth = 128;
    /// A score from this value up judges the picture to be log footage.
    static constexpr double logLookThreshold = 0.65;

    /// The decision for one clip; always gives one.
    static ColorProfileDecision detect(const std::optional<PartialCaptureMetadata>& capture,
                                       const std::optional<QImage>& thumbnail, const AssetMedia& media);
    /// "HLG" or "HDR PQ" from the transfer function text, else nothing.
    static std::optional<ColorProfileDecision> transferProfile(const AssetMedia& media);
    /// "Rec.2020" when the primaries text names 2020, else "Rec.709".
    static ColorProfileDecision gamutProfile(const AssetMedia& media);
    /// The look statistics of the image drawn at 128 pixels wide; nothing for an empty image.
    static std::optional<LookStatistics> lookStatistics(const QImage& image);
    /// The size the statistics render an image of `size` at: 128 wide, the height scaled with it.
    static QSize statisticsSize(const QSize& size);
    /// How much a picture looks like log footage, from 0 to 1.
    static double logLookScore(double p1, double p99, double saturation);
    /// The log profiles a camera maker offers (exact name, case included); empty for others.
    static QStringList logProfiles(const std::optional<QString>& make);
};

} // namespace vt
