/*
 * Turns the phase of a scan or re-read into what the user sees: a translated status line, a short
 * untranslated count and the state of a progress bar. The static functions pick their answer from
 * the type held by the phase variant, and the member functions apply them to the object's own
 * phase. Nothing is kept between calls, so each result depends on the phase and, for the status
 * line, on the installed translation.
 */
#include "scanning/ScanProgress.h"

#include <QCoreApplication>

#include <algorithm>
#include <initializer_list>
#include <limits>

namespace vt {

namespace {

// The string table is keyed by the English text with printf-style "%lld"
// placeholders, so the keys stay the same whatever language fills them.
// `counted` chooses between a counted text's singular and plural forms.
QString localized(const char* key, std::initializer_list<qint64> numbers, qint64 counted = -1)
{
    // A negative count means the text has no plural forms, which translate() expects as -1. Larger
    // counts are capped because it takes an int: 3000000000 selects the plural form as 2147483647,
    // while the text still shows the full number taken from `numbers`.
    const int n = counted < 0 ? -1 : int(std::min<qint64>(counted, std::numeric_limits<int>::max()));
    const QString format = QCoreApplication::translate("ScanProgress", key, nullptr, n);
    static const QString placeholder = QStringLiteral("%lld");
    QString result;
    result.reserve(format.size() + 16);
    qsizetype from = 0;
    auto next = numbers.begin();
    while (true) {
        const qsizetype at = format.indexOf(placeholder, from);
        // Stops when either placeholders or numbers run out. A translation with too few
        // placeholders drops the remaining numbers, and one with too many shows the extra "%lld"
        // as it stands.
        if (at < 0 || next == numbers.end()) {
            result += QStringView(format).mid(from);
            break;
        }
        result += QStringView(format).mid(from, at - from);
        result += QString::number(*next++);
        // The search goes on in the format behind the placeholder, never in the result. With 12
        // and 340, "Cataloguing %lld of %lld" becomes "Cataloguing 12 of 340".
        from = at + placeholder.size();
    }
    return result;
}

} // namespace

QString ScanProgress::statusText(const Phase& phase)
{
    // One overload per phase and no catch-all, so a phase added to the variant without a text here
    // fails to compile in std::visit.
    struct Visitor {
        QString operator()(const Preparing&) const { return localized(QT_TRANSLATE_NOOP("ScanProgress", "Preparing…"), {}); }
        QString operator()(const Enumerating& p) const
        {
            // The number is passed twice: in the list to fill the placeholder, and as `counted` to
            // choose singular or plural.
            return localized(QT_TRANSLATE_NOOP("ScanProgress", "Searching — %lld files found"), {p.found}, p.found);
        }
        QString operator()(const Reconciling& p) const
        {
            return localized(QT_TRANSLATE_NOOP("ScanProgress", "Cataloguing %lld of %lld"), {p.processed, p.total});
        }
        QString operator()(const Ingesting& p) const
        {
            return localized(QT_TRANSLATE_NOOP("ScanProgress", "Reading metadata — %lld of %lld"),
                             {p.processed, p.total});
        }
        QString operator()(const Finished& p) const
        {
            // A scan that never reached the folder looked at nothing: it is not "Up to date".
            if (!p.reachedFolder)
                return localized(QT_TRANSLATE_NOOP("ScanProgress", "This library isn't connected, so it couldn't be scanned."), {});
            // Only newly added clips decide between the two texts; with added at 0 the line reads
            // "Up to date" whatever the other counts are.
            QString text = p.summary.added > 0
                               ? localized(QT_TRANSLATE_NOOP("ScanProgress", "Added %lld clips"), {p.summary.added}, p.summary.added)
                               : localized(QT_TRANSLATE_NOOP("ScanProgress", "Up to date"), {});
            // What the scan could not take in is never left unsaid.
            if (const qint64 leftOut = p.summary.undecodableNames; leftOut > 0)
                text += QStringLiteral(" \u2014 ")
                        + localized(QT_TRANSLATE_NOOP("ScanProgress", "%lld left out: names not valid UTF-8"), {leftOut}, leftOut);
            return text;
        }
        QString operator()(const Refreshed& p) const
        {
            return localized(QT_TRANSLATE_NOOP("ScanProgress", "Re-read metadata for %lld clips"), {p.count}, p.count);
        }
        QString operator()(const Failed& p) const { return p.message; }
    };
    return std::visit(Visitor{}, phase);
}

QString ScanProgress::countText(const Phase& phase)
{
    if (const auto* p = std::get_if<Enumerating>(&phase))
        return QString::number(p->found);
    if (const auto* p = std::get_if<Reconciling>(&phase))
        return QString::number(p->processed) + QLatin1Char('/') + QString::number(p->total);
    if (const auto* p = std::get_if<Ingesting>(&phase))
        return QString::number(p->processed) + QLatin1Char('/') + QString::number(p->total);
    return {};
}

ScanProgress::Bar ScanProgress::bar(const Phase& phase)
{
    // A total of zero or less means the amount is not known, which also avoids dividing by zero.
    // Otherwise 85 of 340 gives 0.25, and a processed count that overtakes its total is held at
    // 1.0.
    const auto part = [](qint64 processed, qint64 total) {
        if (total <= 0)
            return Bar{Bar::Kind::indeterminate};
        return Bar{Bar::Kind::determinate, std::clamp(double(processed) / double(total), 0.0, 1.0)};
    };
    if (const auto* p = std::get_if<Reconciling>(&phase))
        return part(p->processed, p->total);
    if (const auto* p = std::get_if<Ingesting>(&phase))
        return part(p->processed, p->total);
    // A default Bar has the kind none, so an unreachable folder shows no bar instead of a full
    // one.
    if (const auto* p = std::get_if<Finished>(&phase))
        return p->reachedFolder ? Bar{Bar::Kind::determinate, 1.0} : Bar{};
    if (std::holds_alternative<Refreshed>(phase))
        return Bar{Bar::Kind::determinate, 1.0};
    if (std::holds_alternative<Failed>(phase))
        return Bar{};
    return Bar{Bar::Kind::indeterminate}; // preparing, enumerating
}

ScanProgress::Bar ScanProgress::bar() const
{
    return bar(phase);
}

QString ScanProgress::statusText() const
{
    return statusText(phase);
}

QString ScanProgress::countText() const
{
    return countText(phase);
}

} // namespace vt
