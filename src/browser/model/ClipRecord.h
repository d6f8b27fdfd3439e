#pragma once

#include "catalogue/AssetListItem.h"
#include "catalogue/AssetReview.h"
#include "tags/TagSuggestion.h"

#include <QList>

namespace vt {

/// One clip as the browser holds it: its list item with its tags and markers, all from
/// one read. `revision` grows with every read the holder takes in, so an older read
/// never replaces a newer one.
struct ClipRecord {
    AssetListItem item;
    QList<TagSuggestion> tags;
    QList<AssetMarker> markers;
    quint64 revision = 0;

    const QUuid& id() const { return item.id(); }
    /// Whether two records show the same (the revision aside).
    bool sameContent(const ClipRecord& other) const
    {
        return item == other.item && tags == other.tags && markers == other.markers;
    }
};

} // namespace vt
