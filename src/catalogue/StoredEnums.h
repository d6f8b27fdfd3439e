/*
 * Ties each enum to a constant table of its values' texts by specializing StoredText for that
 * enum, so code that knows the enum type finds the table at compile time. SidecarWriter, for
 * example, puts toText(ColorProfileSource::manual) into a clip's document. The texts are spelled
 * out by hand, so renaming an enumerator leaves its text as it was, while editing a text changes
 * what is written.
 */
#pragma once

#include "platform/StoredText.h"

namespace vt {

/// Change-tracking state of the five synced tables.
enum class SyncState {
    // A SmartCollection starts in this state unless it is given another.
    local,
    pending,
    synced
};
template <>
struct StoredText<SyncState> {
    // The size is part of the type: a fourth row without raising 3 does not compile, but raising
    // it without adding a row compiles and leaves a last entry of the first enumerator with a null
    // text.
    static constexpr std::array<std::pair<SyncState, const char*>, 3> cases{{
        {SyncState::local, "local"},
        {SyncState::pending, "pending"},
        {SyncState::synced, "synced"},
    }};
};

/// The kind of media a clip holds.
enum class MediaKind {
    video,
    photo,
    audio
};
template <>
struct StoredText<MediaKind> {
    static constexpr std::array<std::pair<MediaKind, const char*>, 3> cases{{
        {MediaKind::video, "video"},
        {MediaKind::photo, "photo"},
        {MediaKind::audio, "audio"},
    }};
};

/// Whether a clip's file can be reached.
enum class AssetAvailability {
    online,
    offline,
    missing
};
template <>
struct StoredText<AssetAvailability> {
    static constexpr std::array<std::pair<AssetAvailability, const char*>, 3> cases{{
        {AssetAvailability::online, "online"},
        {AssetAvailability::offline, "offline"},
        {AssetAvailability::missing, "missing"},
    }};
};

/// How a clip's colour profile was decided.
enum class ColorProfileSource {
    detected,
    inferred,
    heuristic,
    // The one source whose profile SidecarWriter::catalogueState copies into a sidecar; a profile
    // from the other three is left out.
    manual
};
template <>
struct StoredText<ColorProfileSource> {
    static constexpr std::array<std::pair<ColorProfileSource, const char*>, 4> cases{{
        {ColorProfileSource::detected, "detected"},
        {ColorProfileSource::inferred, "inferred"},
        {ColorProfileSource::heuristic, "heuristic"},
        {ColorProfileSource::manual, "manual"},
    }};
};

/// The kind of a tag.
enum class TagKind {
    subject,
    action,
    mood,
    location,
    technical,
    person
};
template <>
struct StoredText<TagKind> {
    static constexpr std::array<std::pair<TagKind, const char*>, 6> cases{{
        {TagKind::subject, "subject"},
        {TagKind::action, "action"},
        {TagKind::mood, "mood"},
        {TagKind::location, "location"},
        {TagKind::technical, "technical"},
        {TagKind::person, "person"},
    }};
};

/// Where a clip's tag came from.
enum class TagSource {
    manual,
    automatic,
    inherited
};
template <>
struct StoredText<TagSource> {
    // The text for automatic is "auto", so it cannot be derived from the enumerator's name.
    static constexpr std::array<std::pair<TagSource, const char*>, 3> cases{{
        {TagSource::manual, "manual"},
        {TagSource::automatic, "auto"},
        {TagSource::inherited, "inherited"},
    }};
};

/// The kind of volume that holds a library's folder.
enum class VolumeKind {
    internalDrive,
    external,
    network,
    unknown
};
template <>
struct StoredText<VolumeKind> {
    // internalDrive is likewise shortened, to "internal"; the other three texts match their
    // enumerators.
    static constexpr std::array<std::pair<VolumeKind, const char*>, 4> cases{{
        {VolumeKind::internalDrive, "internal"},
        {VolumeKind::external, "external"},
        {VolumeKind::network, "network"},
        {VolumeKind::unknown, "unknown"},
    }};
};

} // namespace vt
