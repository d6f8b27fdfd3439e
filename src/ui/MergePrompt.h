#pragma once

#include "tags/TagSimilarity.h"

#include <QString>

namespace vt {

/// The question a tag entry asks before a typed word becomes a new tag: did the user
/// mean this existing tag that resembles it?
struct MergePrompt {
    /// The word as the user typed it, unchanged.
    QString typed;
    /// The existing tag that resembles it, with how and how much.
    TagSimilarity::Candidate candidate;

    /// The same question: the same typed word about the same tag (by id). How alike the
    /// two are, and why, take no part.
    friend bool operator==(const MergePrompt& a, const MergePrompt& b)
    {
        return a.typed == b.typed && a.candidate.tag.id == b.candidate.tag.id;
    }
};

} // namespace vt
