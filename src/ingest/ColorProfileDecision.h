#pragma once

#include "catalogue/StoredEnums.h"

#include <QString>

#include <optional>

namespace vt {

/// Which colour profile a clip was shot in, where that answer came from and, for an
/// estimate from the picture, how sure it is (0 to 1).
struct ColorProfileDecision {
    QString profile;
    ColorProfileSource source = ColorProfileSource::inferred;
    std::optional<double> confidence;

    friend bool operator==(const ColorProfileDecision&, const ColorProfileDecision&) = default;
};

/// Luma percentiles and mean saturation of a thumbnail, each from 0 to 1.
struct LookStatistics {
    double p1 = 0;
    double p99 = 0;
    double saturation = 0;
};

} // namespace vt
