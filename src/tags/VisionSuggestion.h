#pragma once

#include "tags/TagSuggestion.h"

#include <QString>

#include <optional>

namespace vt {

/// One label the image classifier found on a clip, turned into a tag suggestion:
/// either an existing tag or the name of a tag to create, never both, never neither.
struct VisionSuggestion {
    /// The classifier's label exactly as it names it; also the suggestion's identity.
    QString label;
    /// The classifier's confidence for the label on the clip, 0 to 1.
    double confidence = 0;
    /// The live tag the label stands for, with its display name in the user's language.
    std::optional<TagSuggestion> existingTag;
    /// The name of the tag to create when there is no existing tag.
    std::optional<QString> newTagName;

    /// True when applying the suggestion creates a tag (there is no existing tag).
    bool createsNewTag() const { return !existingTag.has_value(); }

    bool operator==(const VisionSuggestion&) const = default;
};

} // namespace vt
