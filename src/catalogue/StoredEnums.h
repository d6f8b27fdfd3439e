#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace vt {

/// How an enumeration is stored: each case beside its stored text, in case order.
/// Specialise for every enumeration that the catalogue stores as text.
template <typename E>
struct StoredText;

/// The stored text of a case.
template <typename E>
QString toText(E value)
{
    for (const auto& [item, text] : StoredText<E>::cases)
        if (item == value)
            return QString::fromLatin1(text);
    return {};
}

/// The case whose stored text equals `text` exactly (case-sensitive), or none.
template <typename E>
std::optional<E> fromText(QStringView text)
{
    for (const auto& [item, stored] : StoredText<E>::cases)
        if (text == QLatin1String(stored))
            return item;
    return std::nullopt;
}

/// Every case, in declaration order.
template <typename E>
constexpr auto allCases()
{
    std::array<E, StoredText<E>::cases.size()> result{};
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = StoredText<E>::cases[i].first;
    return result;
}

/// Change-tracking state of the five synced tables.
enum class SyncState { local, pending, synced };
template <>
struct StoredText<SyncState> {
    static constexpr std::array<std::pair<SyncState, const char*>, 3> cases{{
        {SyncState::local, "local"}, {SyncState::pending, "pending"}, {SyncState::synced, "synced"}}};
};

/// The kind of media a clip holds.
enum class MediaKind { video, photo, audio };
template <>
struct StoredText<MediaKind> {
    static constexpr std::array<std::pair<MediaKind, const char*>, 3> cases{{
        {MediaKind::video, "video"}, {MediaKind::photo, "photo"}, {MediaKind::audio, "audio"}}};
};

/// Whether a clip's file can be reached.
enum class AssetAvailability { online, offline, missing };
template <>
struct StoredText<AssetAvailability> {
    static constexpr std::array<std::pair<AssetAvailability, const char*>, 3> cases{{
        {AssetAvailability::online, "online"}, {AssetAvailability::offline, "offline"}, {AssetAvailability::missing, "missing"}}};
};

/// How a clip's colour profile was decided.
enum class ColorProfileSource { detected, inferred, heuristic, manual };
template <>
struct StoredText<ColorProfileSource> {
    static constexpr std::array<std::pair<ColorProfileSource, const char*>, 4> cases{{
        {ColorProfileSource::detected, "detected"}, {ColorProfileSource::inferred, "inferred"},
        {ColorProfileSource::heuristic, "heuristic"}, {ColorProfileSource::manual, "manual"}}};
};

/// The kind of a tag.
enum class TagKind { subject, action, mood, location, technical, person };
template <>
struct StoredText<TagKind> {
    static constexpr std::array<std::pair<TagKind, const char*>, 6> cases{{
        {TagKind::subject, "subject"}, {TagKind::action, "action"}, {TagKind::mood, "mood"},
        {TagKind::location, "location"}, {TagKind::technical, "technical"}, {TagKind::person, "person"}}};
};

/// Where a clip's tag came from.
enum class TagSource { manual, automatic, inherited };
template <>
struct StoredText<TagSource> {
    static constexpr std::array<std::pair<TagSource, const char*>, 3> cases{{
        {TagSource::manual, "manual"}, {TagSource::automatic, "auto"}, {TagSource::inherited, "inherited"}}};
};

/// The kind of volume that holds a library's folder.
enum class VolumeKind { internalDrive, external, network, unknown };
template <>
struct StoredText<VolumeKind> {
    static constexpr std::array<std::pair<VolumeKind, const char*>, 4> cases{{
        {VolumeKind::internalDrive, "internal"}, {VolumeKind::external, "external"},
        {VolumeKind::network, "network"}, {VolumeKind::unknown, "unknown"}}};
};

} // namespace vt
