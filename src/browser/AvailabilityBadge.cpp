/*
 * Maps a clip's availability to the symbol, colour and translated help text of its badge, with an
 * online clip giving no value at all.
 */
#include "browser/AvailabilityBadge.h"

#include "ui/Appearance.h"

#include <QCoreApplication>

namespace vt {

std::optional<AvailabilityBadge> AvailabilityBadge::forAvailability(AssetAvailability availability)
{
    // There is no default case, so a compiler that checks enum switches can point here when a
    // state is added.
    switch (availability) {
    case AssetAvailability::online:
        return std::nullopt;
    case AssetAvailability::offline:
        return AvailabilityBadge{
            QStringLiteral("moon.zzz.fill"), Appearance::color(Appearance::Hue::yellow),
            QCoreApplication::translate("AvailabilityBadge",
                                        "The drive holding this clip isn't connected. Tags and search still work.")};
    case AssetAvailability::missing:
        return AvailabilityBadge{
            QStringLiteral("questionmark"), Appearance::color(Appearance::Hue::orange),
            QCoreApplication::translate("AvailabilityBadge", "The drive is connected but this file is no longer there.")};
    }
    return std::nullopt;
}

} // namespace vt
