// How a clip's sidecar changed outside the program comes together with the
// catalogue's work: which side changed what since this catalogue last wrote
// or read the file.
#include "sidecars/SidecarMerge.h"

#include "catalogue/ClipWorkLimits.h"

#include <QSet>

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace vt {

namespace {

QStringList tagSet(const QStringList& tags)
{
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
    return {position, kind.value_or(QString()), kind.has_value(), label.value_or(QString()), label.has_value()};
}

std::vector<MarkerKey> markerSet(const QList<SidecarDocument::Marker>& markers)
{
    std::vector<MarkerKey> keys;
    keys.reserve(size_t(markers.size()));
    for (const SidecarDocument::Marker& marker : markers)
        keys.push_back(markerKey(marker.positionSeconds, marker.kind, marker.label));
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
    return true;
}

void copyPart(SidecarDocument& to, const SidecarDocument& from, SidecarPart part)
{
    switch (part) {
    case SidecarPart::tags:
        to.tags = from.tags;
        break;
    case SidecarPart::rating:
        to.rating = from.rating;
        break;
    case SidecarPart::notes:
        to.notes = from.notes;
        break;
    case SidecarPart::markers:
        to.markers = from.markers;
        break;
    case SidecarPart::colorProfile:
        to.colorProfile = from.colorProfile;
        break;
    }
}

constexpr SidecarPart everyPart[] = {SidecarPart::tags, SidecarPart::rating, SidecarPart::notes, SidecarPart::markers,
                                     SidecarPart::colorProfile};

// Whether the document holds nothing in a part of one value (rating, notes,
// colour profile).
bool holdsNothing(const SidecarDocument& document, SidecarPart part)
{
    switch (part) {
    case SidecarPart::rating:
        return !document.rating;
    case SidecarPart::notes:
        return !notesOf(document);
    case SidecarPart::colorProfile:
        return !document.colorProfile;
    case SidecarPart::tags:
    case SidecarPart::markers:
        break;
    }
    return false;
}

// Merges one list item by item against the recorded one: an item stands as
// often as both sides agree on, and what one side added stays; an item that
// one side took off goes, unless the other added it again. With
// `theirRemovals` false nothing `theirs` lacks counts as taken off. Items are
// the same by `keyOf`; ours come first, in their order, then those only
// theirs hold.
template <typename Item, typename KeyOf>
QList<Item> mergeItems(const QList<Item>& recorded, const QList<Item>& ours, const QList<Item>& theirs, KeyOf keyOf,
                       bool theirRemovals, qsizetype limit)
{
    using Key = decltype(keyOf(ours.front()));
    struct Count {
        int recorded = 0;
        int ours = 0;
        int theirs = 0;
    };
    std::map<Key, Count> counts;
    for (const Item& item : recorded)
        ++counts[keyOf(item)].recorded;
    for (const Item& item : ours)
        ++counts[keyOf(item)].ours;
    for (const Item& item : theirs)
        ++counts[keyOf(item)].theirs;
    std::map<Key, int> kept;
    for (const auto& [key, count] : counts) {
        const int base = count.recorded;
        const int mine = count.ours;
        const int other = theirRemovals ? count.theirs : std::max(count.theirs, base);
        if (mine >= base && other >= base)
            kept[key] = std::max(mine, other); // added on one side or both: the same item once
        else if (mine <= base && other <= base)
            kept[key] = std::min(mine, other); // taken off on one side or both
        else
            kept[key] = mine + other - base; // added on one side, taken off on the other
    }
    QList<Item> merged;
    for (const QList<Item>* side : {&ours, &theirs})
        for (const Item& item : *side)
            if (int& left = kept[keyOf(item)]; left > 0 && merged.size() < limit) {
                merged.append(item);
                --left;
            }
    return merged;
}

void mergeList(SidecarDocument& into, const SidecarDocument& recorded, const SidecarDocument& ours, const SidecarDocument& theirs,
               SidecarPart part, bool theirRemovals)
{
    if (part == SidecarPart::tags) {
        // A tag list is a set.
        QStringList mine = ours.tags, other = theirs.tags, base = recorded.tags;
        for (QStringList* list : {&mine, &other, &base})
            list->removeDuplicates();
        into.tags = mergeItems(
            base, mine, other, [](const QString& key) { return key; }, theirRemovals, ClipWorkLimits::tagsPerClip);
    } else {
        into.markers = mergeItems(
            recorded.markers, ours.markers, theirs.markers,
            [](const SidecarDocument::Marker& marker) { return markerKey(marker.positionSeconds, marker.kind, marker.label); },
            theirRemovals, ClipWorkLimits::markersPerClip);
    }
}

// Whether `file` cannot have been written from the recorded document: its
// work is older (written in an earlier second), or it lacks work this
// catalogue put in that document after the file was written. It is then a
// copy made beside this catalogue's work (a sync tool's, one held back and
// put in place later): nothing it lacks was taken off.
bool copyBesideRecord(const SidecarDocument& recorded, const SidecarDocument& catalogue, const SidecarDocument& file,
                      const ClipPartTimes& changedHere)
{
    if (!file.updatedAt.isValid())
        return false;
    if (file.updatedAt.toSecsSinceEpoch() < recorded.updatedAt.toSecsSinceEpoch())
        return true;
    return std::any_of(std::begin(everyPart), std::end(everyPart), [&](SidecarPart part) {
        return !samePart(file, recorded, part) && samePart(catalogue, recorded, part) && changedHere.changedAfter(part, file.updatedAt);
    });
}

} // namespace

bool sameSidecarWork(const SidecarDocument& a, const SidecarDocument& b, SidecarParts parts)
{
    return std::all_of(std::begin(everyPart), std::end(everyPart),
                       [&](SidecarPart part) { return !parts.testFlag(part) || samePart(a, b, part); });
}

SidecarMerge mergeSidecarWork(const std::optional<SidecarDocument>& recorded, const SidecarDocument& catalogue,
                              const SidecarDocument& file, const ClipPartTimes& changedHere, SidecarParts edited)
{
    SidecarMerge merge;
    merge.work = catalogue;
    // What is taken in from the file is stamped with the file's time.
    merge.work.updatedAt = file.updatedAt;
    // A file without a tag list says nothing of tags.
    SidecarDocument theirs = file;
    if (!file.tagsListed)
        theirs.tags = recorded ? recorded->tags : catalogue.tags;
    const bool beside = recorded && copyBesideRecord(*recorded, catalogue, theirs, changedHere);
    for (const SidecarPart part : everyPart) {
        if (samePart(theirs, catalogue, part))
            continue;
        if (recorded && samePart(theirs, *recorded, part))
            continue; // only the catalogue changed it
        const bool catalogueChanged = !recorded || !samePart(catalogue, *recorded, part);
        const bool list = part == SidecarPart::tags || part == SidecarPart::markers;
        if (list && (edited.testFlag(part) || (recorded && (catalogueChanged || beside)))) {
            // Changed on both sides (an edit's own part among them), or held
            // otherwise by a copy made beside the record: item by item. A file
            // this catalogue never wrote or read took nothing off that it
            // knows of.
            mergeList(merge.work, recorded.value_or(SidecarDocument{}), catalogue, theirs, part, !beside);
            if (!samePart(merge.work, catalogue, part))
                merge.fromFile |= part;
            continue;
        }
        if (edited.testFlag(part))
            continue;
        // Each part by its own time of change here, never by the clip's last
        // work or another part's edit: a part never changed here takes the
        // file's. Only a later second wins: the document keeps whole seconds.
        const std::optional<QDateTime> changed = changedHere.of(part);
        if (list && catalogueChanged && changed && changed->toSecsSinceEpoch() == file.updatedAt.toSecsSinceEpoch()) {
            // Changed on both sides within one second, with nothing known of
            // what either took off: no item either holds is lost.
            mergeList(merge.work, SidecarDocument{}, catalogue, theirs, part, false);
            if (!samePart(merge.work, catalogue, part))
                merge.fromFile |= part;
            continue;
        }
        bool takeFile = !catalogueChanged || !changedHere.changedAfter(part, file.updatedAt);
        // A copy made beside the recorded document takes nothing off, and
        // changes only what was not changed here since it was written.
        if (beside && (holdsNothing(theirs, part) || changedHere.changedAfter(part, file.updatedAt)))
            takeFile = false;
        if (takeFile) {
            copyPart(merge.work, theirs, part);
            merge.fromFile |= part;
        } else {
            merge.keptOverFile |= part;
        }
    }
    merge.fileBehind = !sameSidecarWork(merge.work, theirs);
    return merge;
}
} // namespace vt
