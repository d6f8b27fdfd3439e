/*
 * Holds the tour's fixed content: the order of the stops, the title and text of each, and the
 * object names by which its target can be found. The functions keep no state and look the wording
 * up in the current translation on every call.
 */
#include "app/OnboardingStop.h"

#include <algorithm>

namespace vt {

OnboardingStop OnboardingStops::at(int position)
{
    // Clamping makes any position valid: -1 gives the sidebar stop and 9 the tools stop. The upper
    // limit comes from `count`, which must not exceed the number of cases in StoredText.
    return allCases<OnboardingStop>()[std::clamp(position, 0, count - 1)];
}

QString OnboardingStops::title(OnboardingStop stop)
{
    // There is no default label, so compilers that check enum switches can report a stop without a
    // title; the return after the switch covers values outside the enum.
    switch (stop) {
    case OnboardingStop::sidebar:
        return tr("Your libraries");
    case OnboardingStop::search:
        return tr("Finding clips");
    case OnboardingStop::grid:
        return tr("Your footage");
    case OnboardingStop::inspector:
        return tr("Tags and details");
    case OnboardingStop::tools:
        return tr("Power tools");
    }
    return {};
}

QString OnboardingStops::text(OnboardingStop stop)
{
    switch (stop) {
    case OnboardingStop::sidebar:
        // The adjacent literals join into one string, and that whole string is the key for
        // translations, so changing a single character detaches the existing ones.
        return tr("A library is a folder you point Vellumtrove at — on your computer, an external drive or a NAS. Your files stay "
                  "exactly where they are: nothing is copied, moved or renamed, ever.");
    case OnboardingStop::search:
        return tr("Search by tag, filename, camera, lens, or even a year or season. Start typing and Vellumtrove shows you which tags "
                  "actually exist, so you never have to guess the word you used last time.");
    case OnboardingStop::grid:
        return tr("Every clip you've catalogued. Hover a thumbnail to scrub through it without opening anything, and drag one — or a "
                  "whole selection — straight into Kdenlive, DaVinci Resolve or Shotcut.");
    case OnboardingStop::inspector:
        return tr("Tags, your rating and notes, and everything the camera recorded. Select several clips and you can tag or rate them "
                  "all at once.");
    case OnboardingStop::tools:
        return tr("The Tools menu holds the fast paths: Review walks a shoot with the keyboard alone, Find Duplicates catches the same "
                  "clip stored twice, and Manage Tags keeps your vocabulary tidy.");
    }
    return {};
}

QStringList OnboardingStops::targetObjectNames(OnboardingStop stop)
{
    // The overlay compares these with objectName() exactly, including case, so renaming a widget
    // in the main window needs the same change here, unless the widget carries the property.
    switch (stop) {
    case OnboardingStop::sidebar:
        return {QStringLiteral("sidebarColumn")};
    case OnboardingStop::search:
        return {QStringLiteral("searchRow")};
    case OnboardingStop::grid:
        return {QStringLiteral("clipArea")};
    case OnboardingStop::inspector:
        return {QStringLiteral("inspectorColumn")};
    case OnboardingStop::tools:
        return {};
    }
    return {};
}

} // namespace vt
