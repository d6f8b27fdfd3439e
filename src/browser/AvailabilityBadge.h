#pragma once

#include "catalogue/StoredEnums.h"

#include <QColor>
#include <QString>

#include <optional>

namespace vt {

/// The badge a tile shows over the picture of a clip whose file cannot be reached: the
/// symbol, its colour and the help text. Online clips show none.
struct AvailabilityBadge {
    QString symbol;
    QColor symbolColor;
    QString helpText;

    /// The badge for `availability`; none for an online clip.
    static std::optional<AvailabilityBadge> forAvailability(AssetAvailability availability);
};

} // namespace vt
