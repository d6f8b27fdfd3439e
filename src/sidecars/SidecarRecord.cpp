#include "sidecars/SidecarRecord.h"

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
