/*
 * Turns the phase of a library's background job into the small value that its row draws. A single
 * visit over the phase variant fills a badge that starts out blank, so a field which a branch
 * leaves alone keeps its default and counts as absent. The two lambdas write into that same badge,
 * one for counts and one for symbols.
 */
#include "browser/ScanProgressBadge.h"

#include "ui/Appearance.h"

#include <QCoreApplication>

namespace vt {

ScanProgressBadge ScanProgressBadge::forPhase(const ScanProgress::Phase& phase, const QLocale& locale)
{
    ScanProgressBadge badge;
    // arg() with a plain %1 does not group digits, so `locale` has no say here: 1234 of 5678 gives
    // "1234/5678". Nothing is divided, so a total of zero is harmless.
    auto processedOfTotal = [&badge](qint64 processed, qint64 total) {
        // Plain integers: the pair must stay short enough for the row.
        badge.text = QCoreApplication::translate("ScanProgressBadge", "%1/%2").arg(processed).arg(total);
        badge.isCaption = true;
    };
    auto symbol = [&badge](const char* name, Appearance::Hue hue) {
        badge.symbol = QString::fromLatin1(name);
        badge.symbolColor = Appearance::color(hue);
    };
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ScanProgress::Preparing>) {
                badge.spinning = true;
            } else if constexpr (std::is_same_v<T, ScanProgress::Enumerating>) {
                badge.spinning = true;
                // Grouped by locale, so 1234 reads "1,234" in English; before the first file it
                // shows "0", not a blank.
                badge.text = locale.toString(value.found);
            } else if constexpr (std::is_same_v<T, ScanProgress::Reconciling> || std::is_same_v<T, ScanProgress::Ingesting>) {
                processedOfTotal(value.processed, value.total);
            } else if constexpr (std::is_same_v<T, ScanProgress::Finished>) {
                // A scan that could not reach the folder looked at nothing: a warning, never the checkmark.
                if (value.reachedFolder)
                    symbol("checkmark.circle.fill", Appearance::Hue::green);
                else
                    symbol("exclamationmark.triangle.fill", Appearance::Hue::orange);
            } else if constexpr (std::is_same_v<T, ScanProgress::Refreshed>) {
                symbol("checkmark.circle.fill", Appearance::Hue::green);
            } else {
                // A phase type added to the variant without a branch of its own lands here and
                // stops the build.
                static_assert(std::is_same_v<T, ScanProgress::Failed>);
                symbol("exclamationmark.triangle.fill", Appearance::Hue::orange);
            }
        },
        phase);
    return badge;
}

} // namespace vt
