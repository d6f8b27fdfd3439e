#pragma once

#include "platform/StoredText.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace vt {

/// One stop of the quick tour, in the tour's order. Its text names it in the
/// `onboardingStop` property that marks a widget as the stop's target.
enum class OnboardingStop {
    sidebar,
    search,
    grid,
    inspector,
    tools
};
template <>
struct StoredText<OnboardingStop> {
    static constexpr std::array<std::pair<OnboardingStop, const char*>, 5> cases{{
        {OnboardingStop::sidebar, "sidebar"},
        {OnboardingStop::search, "search"},
        {OnboardingStop::grid, "grid"},
        {OnboardingStop::inspector, "inspector"},
        {OnboardingStop::tools, "tools"},
    }};
};

/// What the tour says at each stop, and which widgets it points at.
class OnboardingStops {
    Q_DECLARE_TR_FUNCTIONS(OnboardingStops)
public:
    /// The number of stops.
    static constexpr int count = 5;

    /// The stop at `position` (clamped to the last stop).
    static OnboardingStop at(int position);
    static QString title(OnboardingStop stop);
    static QString text(OnboardingStop stop);
    /// Object names that mark a widget as the stop's target without the property:
    /// the columns and areas of the main window. Empty for `tools`, which points
    /// at the menu bar and is never looked up.
    static QStringList targetObjectNames(OnboardingStop stop);
};

} // namespace vt
