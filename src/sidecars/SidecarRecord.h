#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QUuid>

#include "platform/db/Record.h"

#include <optional>

namespace vt {

/// One row of `asset_sidecar`: the clip's sidecar as this catalogue last wrote
/// or read it. The file's stamp then (size, times and file number as the drive
/// showed them) tells a file nobody changed since without reading it; its bytes
/// are the common ground against which a change made elsewhere and one made
/// here are told apart; `workedAt` is the clip's last work that the file held,
/// so a clip worked on since is known to be ahead of its file. `earlier` holds
/// the digests of the documents recorded before, newest first, so that one of
/// them put back (a backup restored, a copy of an old folder) is known as an
/// earlier version of the file rather than new work, whatever its times say.
struct SidecarRecord {
    QUuid assetID;
    qint64 fileSize = 0;
    qint64 fileModifiedNs = 0;
    qint64 fileChangedNs = 0;
    qint64 fileInode = 0;
    QByteArray document;
    std::optional<QDateTime> workedAt;
    QByteArray earlier;
    /// When this catalogue wrote the file (ns since the epoch), while its bytes
    /// are still to be compared once; 0 once they need not be. A drive that
    /// keeps whole seconds shows a file rewritten within the same second with
    /// the same stamp, so a write recorded that close to its file's time is
    /// checked against the file's bytes at the next look (needsByteCheck()),
    /// whose record then needs no further check.
    qint64 recordedNs = 0;

    friend bool operator==(const SidecarRecord&, const SidecarRecord&) = default;
};

/// A sidecar write this catalogue is about to put in place: the digest of its
/// bytes and the clip's last work they hold, one row per clip. Saved before the
/// file is put in place and dropped with the record that follows it, so that a
/// file holding those bytes is known as the catalogue's own even when the
/// program stopped between the two.
struct SidecarIntent {
    QUuid assetID;
    QByteArray digest;
    std::optional<QDateTime> workedAt;

    friend bool operator==(const SidecarIntent&, const SidecarIntent&) = default;
};

} // namespace vt

namespace vt::db {

template <>
struct RecordTraits<SidecarRecord> {
    static constexpr const char* table = "asset_sidecar";
    static const std::vector<ColumnMapping<SidecarRecord>>& columns();
    static QStringList primaryKey() { return {QStringLiteral("asset_id")}; }
};

template <>
struct RecordTraits<SidecarIntent> {
    static constexpr const char* table = "asset_sidecar_intent";
    static const std::vector<ColumnMapping<SidecarIntent>>& columns();
    static QStringList primaryKey() { return {QStringLiteral("asset_id")}; }
};

} // namespace vt::db
