#pragma once

#include "platform/Error.h"

#include <QString>

namespace vt {

/// How much of the user's work one clip may hold. Everything the catalogue
/// holds of a clip goes into its sidecar, and the sidecar must stay small
/// enough for SidecarStore to read it back: these limits keep the largest
/// possible sidecar well below SidecarStore::maximumFileSize. They are checked
/// when the user edits, and the sidecar import keeps to them too.
struct ClipWorkLimits {
    /// Characters (UTF-16 code units) of a typed tag name, after trimming.
    static constexpr qsizetype tagNameLength = 100;
    /// Characters of a tag's canonical key (case folding can lengthen a name).
    static constexpr qsizetype tagKeyLength = 200;
    /// Tags linked to one clip.
    static constexpr qsizetype tagsPerClip = 500;
    /// Characters of a clip's notes, after trimming.
    static constexpr qsizetype notesLength = 10'000;
    /// Time markers of one clip.
    static constexpr qsizetype markersPerClip = 1'000;
    /// Characters of a marker's label.
    static constexpr qsizetype markerLabelLength = 200;
    /// Characters of a marker's kind.
    static constexpr qsizetype markerKindLength = 50;
    /// Characters of a hand-set colour profile's name.
    static constexpr qsizetype colorProfileLength = 100;

    /// Whether the text holds a control character (U+0000 to U+001F, U+007F to U+009F).
    static bool hasControlCharacter(QStringView text);
};

/// An edit would take a clip beyond one of ClipWorkLimits; carries the text the user sees.
class ClipWorkLimitError : public Error {
public:
    static ClipWorkLimitError tooManyTags(const QString& filename);
    static ClipWorkLimitError notesTooLong(qsizetype length);
    static ClipWorkLimitError tooManyMarkers();
    static ClipWorkLimitError markerLabelTooLong();
    static ClipWorkLimitError markerKindTooLong();
    static ClipWorkLimitError colorProfileTooLong();

private:
    using Error::Error;
};

} // namespace vt
