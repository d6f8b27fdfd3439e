#pragma once

#include "platform/StoredText.h"

#include <QFlags>

namespace vt {

/// The parts of the user's work on a clip that its sidecar holds.
enum class SidecarPart : unsigned {
    tags = 1,
    rating = 2,
    notes = 4,
    markers = 8,
    colorProfile = 16
};
Q_DECLARE_FLAGS(SidecarParts, SidecarPart)
Q_DECLARE_OPERATORS_FOR_FLAGS(SidecarParts)

template <>
struct StoredText<SidecarPart> {
    static constexpr std::array<std::pair<SidecarPart, const char*>, 5> cases{{
        {SidecarPart::tags, "tags"},
        {SidecarPart::rating, "rating"},
        {SidecarPart::notes, "notes"},
        {SidecarPart::markers, "markers"},
        {SidecarPart::colorProfile, "color_profile"},
    }};
};

/// Every part a sidecar holds.
inline constexpr SidecarParts allSidecarParts =
    SidecarParts(SidecarPart::tags) | SidecarPart::rating | SidecarPart::notes | SidecarPart::markers | SidecarPart::colorProfile;

} // namespace vt
