// Whether two documents hold the same work, part by part.
#include "sidecars/SidecarMerge.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace vt {

namespace {

QStringList tagSet(const QStringList& tags)
{
    // Works on a copy so the document keeps its own tag order; {b, a, b} and {a, b} both become
    // {a, b}.
    QStringList keys = tags;
    keys.sort();
    keys.removeDuplicates();
    return keys;
}

std::optional<QString> notesOf(const SidecarDocument& document)
{
    if (document.notes && document.notes->isEmpty())
        return std::nullopt;
    return document.notes;
}

using MarkerKey = std::tuple<double, QString, bool, QString, bool>;

MarkerKey markerKey(double position, const std::optional<QString>& kind, const std::optional<QString>& label)
{
    // The has_value() flags keep an absent kind or label apart from an empty one, which value_or()
    // alone would make equal.
    return {position, kind.value_or(QString()), kind.has_value(), label.value_or(QString()), label.has_value()};
}

std::vector<MarkerKey> markerSet(const QList<SidecarDocument::Marker>& markers)
{
    std::vector<MarkerKey> keys;
    keys.reserve(size_t(markers.size()));
    for (const SidecarDocument::Marker& marker : markers)
        keys.push_back(markerKey(marker.positionSeconds, marker.kind, marker.label));
    // Sorting removes the order but duplicates stay: two identical markers do not match one.
    // Positions must be exactly equal, with no tolerance.
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool samePart(const SidecarDocument& a, const SidecarDocument& b, SidecarPart part)
{
    switch (part) {
    case SidecarPart::tags:
        return tagSet(a.tags) == tagSet(b.tags);
    case SidecarPart::rating:
        return a.rating == b.rating;
    case SidecarPart::notes:
        return notesOf(a) == notesOf(b);
    case SidecarPart::markers:
        return markerSet(a.markers) == markerSet(b.markers);
    case SidecarPart::colorProfile:
        return a.colorProfile == b.colorProfile;
    }
    // Reached only by a value without a case above, which then never counts as a difference.
    return true;
}

// A new part needs an entry here as well as a case in samePart(), or sameSidecarWork() ignores it.
constexpr SidecarPart everyPart[] = {SidecarPart::tags, SidecarPart::rating, SidecarPart::notes, SidecarPart::markers,
                                     SidecarPart::colorProfile};

} // namespace

bool sameSidecarWork(const SidecarDocument& a, const SidecarDocument& b, SidecarParts parts)
{
    // A part not asked for passes uncompared, so empty `parts` gives true.
    return std::all_of(std::begin(everyPart), std::end(everyPart),
                       [&](SidecarPart part) { return !parts.testFlag(part) || samePart(a, b, part); });
}

} // namespace vt
