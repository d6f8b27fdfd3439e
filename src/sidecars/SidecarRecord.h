#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QUuid>

#include "platform/db/Record.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarStore.h"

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

namespace db {
class Connection;
}

/// The catalogue's record of each clip's sidecar.
namespace SidecarRecords {

std::optional<SidecarRecord> fetch(db::Connection& db, const QUuid& assetID);
/// The record of a file as the catalogue wrote or read it now, following
/// `previous` (whose document becomes the newest of the earlier ones).
SidecarRecord make(const QUuid& assetID, const SidecarStore::FileStamp& stamp, const QByteArray& document,
                   const std::optional<QDateTime>& workedAt, const std::optional<SidecarRecord>& previous);
/// Whether `bytes` are a document recorded before the current one: an
/// earlier version of the file put back (a backup restored), whose work the
/// catalogue has all seen.
bool isEarlierVersion(const SidecarRecord& record, const QByteArray& bytes);
void save(db::Connection& db, const SidecarRecord& record);
/// Saves the record, inside the caller's write, only while the sidecar still
/// shows the recorded stamp: `standing` is its stamp taken right before the
/// write (none: no file), in the clip's sidecar turn and never inside the
/// write, where a drive that stops answering would hold up every write of
/// the catalogue. A file put in place by another program since (another
/// catalogue's writer, a stale write of this one) is never recorded as this
/// one, whose work it may lack. Returns whether it saved.
bool saveIfCurrent(db::Connection& db, const SidecarRecord& record, const std::optional<SidecarStore::FileStamp>& standing);
void forget(db::Connection& db, const QUuid& assetID);
SidecarStore::FileStamp stampOf(const SidecarRecord& record);
/// Whether the file may have been rewritten unseen since this catalogue wrote
/// it: the drive keeps whole seconds (or coarser) and the write was recorded
/// within two seconds of the file's time, so a rewrite in place within that
/// step left the same stamp. Its bytes are compared once more.
bool needsByteCheck(const SidecarRecord& record);
/// The digest under which documents are recorded (earlier versions, writes
/// about to be put in place).
QByteArray digestOf(const QByteArray& document);

/// A write of the clip's sidecar not yet recorded; none when there is none.
std::optional<SidecarIntent> fetchIntent(db::Connection& db, const QUuid& assetID);
/// Records, before the file is put in place, what a write is about to put there.
void intend(db::Connection& db, const SidecarIntent& intent);
/// The write was recorded (or the file is known otherwise): its intent goes.
void dropIntent(db::Connection& db, const QUuid& assetID);
/// The recorded document; none when the bytes no longer decode.
std::optional<SidecarDocument> documentOf(const SidecarRecord& record);

} // namespace SidecarRecords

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
