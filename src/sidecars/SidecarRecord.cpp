// The catalogue's record of each clip's sidecar, and of writes about to be put in place.
#include "sidecars/SidecarRecord.h"

#include "catalogue/RecordMappings.h"

#include <QCryptographicHash>

namespace vt::db {

const std::vector<ColumnMapping<SidecarRecord>>& RecordTraits<SidecarRecord>::columns()
{
    static const std::vector<ColumnMapping<SidecarRecord>> list{
        column("asset_id", &SidecarRecord::assetID, "assetID"),
        column("file_size", &SidecarRecord::fileSize, "fileSize"),
        column("file_modified_ns", &SidecarRecord::fileModifiedNs, "fileModifiedNs"),
        column("file_changed_ns", &SidecarRecord::fileChangedNs, "fileChangedNs"),
        column("file_inode", &SidecarRecord::fileInode, "fileInode"),
        column("document", &SidecarRecord::document, "document"),
        column("worked_at", &SidecarRecord::workedAt, "workedAt"),
        column("earlier", &SidecarRecord::earlier, "earlier"),
        column("recorded_ns", &SidecarRecord::recordedNs, "recordedNs"),
    };
    return list;
}

const std::vector<ColumnMapping<SidecarIntent>>& RecordTraits<SidecarIntent>::columns()
{
    static const std::vector<ColumnMapping<SidecarIntent>> list{
        column("asset_id", &SidecarIntent::assetID, "assetID"),
        column("digest", &SidecarIntent::digest, "digest"),
        column("worked_at", &SidecarIntent::workedAt, "workedAt"),
    };
    return list;
}

} // namespace vt::db

namespace vt {

namespace SidecarRecords {

std::optional<SidecarRecord> fetch(db::Connection& db, const QUuid& assetID)
{
    return db::fetchOne<SidecarRecord>(db, QStringLiteral("WHERE asset_id = ?"), db::args(assetID));
}

namespace {

// Digests of earlier documents: enough of SHA-256 to tell documents apart,
// and enough of them to cover the versions a backup may hold.
constexpr qsizetype digestSize = 16;
constexpr qsizetype earlierKept = 32;

// Where `digest` stands in a record's earlier digests, or -1.
qsizetype digestIndex(const QByteArray& earlier, const QByteArray& digest)
{
    for (qsizetype at = 0; at + digestSize <= earlier.size(); at += digestSize)
        if (QByteArrayView(earlier).sliced(at, digestSize) == digest)
            return at;
    return -1;
}

} // namespace

QByteArray digestOf(const QByteArray& document)
{
    return QCryptographicHash::hash(document, QCryptographicHash::Sha256).left(digestSize);
}

SidecarRecord make(const QUuid& assetID, const SidecarStore::FileStamp& stamp, const QByteArray& document,
                   const std::optional<QDateTime>& workedAt, const std::optional<SidecarRecord>& previous)
{
    QByteArray earlier;
    if (previous) {
        earlier = previous->earlier;
        if (previous->document != document) {
            const QByteArray digest = digestOf(previous->document);
            if (const qsizetype at = digestIndex(earlier, digest); at >= 0)
                earlier.remove(at, digestSize);
            earlier.prepend(digest);
            earlier.truncate(digestSize * earlierKept);
        }
    }
    return SidecarRecord{assetID, stamp.size, stamp.modifiedNs, stamp.changedNs, stamp.inode, document, workedAt, earlier};
}

bool isEarlierVersion(const SidecarRecord& record, const QByteArray& bytes)
{
    return bytes != record.document && digestIndex(record.earlier, digestOf(bytes)) >= 0;
}

void save(db::Connection& db, const SidecarRecord& record)
{
    db::upsert(db, record);
}

bool saveIfCurrent(db::Connection& db, const SidecarRecord& record, const std::optional<SidecarStore::FileStamp>& standing)
{
    // No writer of this catalogue puts a file in place between the look and
    // this write: each holds the clip's turn from its file to its record.
    if (standing != stampOf(record))
        return false;
    save(db, record);
    return true;
}

void forget(db::Connection& db, const QUuid& assetID)
{
    db::deleteWhere<SidecarRecord>(db, QStringLiteral("asset_id = ?"), db::args(assetID));
    dropIntent(db, assetID);
}

bool needsByteCheck(const SidecarRecord& record)
{
    constexpr qint64 second = 1'000'000'000;
    constexpr qint64 step = 2 * second; // FAT keeps 2 s; exFAT through its user-space driver and many shares 1 s
    if (record.fileModifiedNs % second != 0 || record.fileChangedNs % second != 0)
        return false; // a drive with finer times shows any rewrite in the stamp
    if (record.recordedNs == 0)
        return false; // recorded before the moment was kept
    const qint64 gap = record.recordedNs - std::max(record.fileModifiedNs, record.fileChangedNs);
    return gap > -step && gap < step;
}

std::optional<SidecarIntent> fetchIntent(db::Connection& db, const QUuid& assetID)
{
    return db::fetchOne<SidecarIntent>(db, QStringLiteral("WHERE asset_id = ?"), db::args(assetID));
}

void intend(db::Connection& db, const SidecarIntent& intent)
{
    db::upsert(db, intent);
}

void dropIntent(db::Connection& db, const QUuid& assetID)
{
    db::deleteWhere<SidecarIntent>(db, QStringLiteral("asset_id = ?"), db::args(assetID));
}

SidecarStore::FileStamp stampOf(const SidecarRecord& record)
{
    return {record.fileSize, record.fileModifiedNs, record.fileChangedNs, record.fileInode};
}

std::optional<SidecarDocument> documentOf(const SidecarRecord& record)
{
    try {
        return SidecarDocument::decode(record.document);
    } catch (const SidecarDecodingError&) {
        return std::nullopt;
    }
}

} // namespace SidecarRecords

} // namespace vt
