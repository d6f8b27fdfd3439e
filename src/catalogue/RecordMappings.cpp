#include "catalogue/RecordMappings.h"

namespace vt::db {

const std::vector<ColumnMapping<Volume>>& RecordTraits<Volume>::columns()
{
    static const std::vector<ColumnMapping<Volume>> list{
        column("id", &Volume::id),
        column("volume_uuid", &Volume::volumeUUID),
        column("display_name", &Volume::displayName),
        column("kind", &Volume::kind),
        column("last_seen_at", &Volume::lastSeenAt),
        column("created_at", &Volume::createdAt),
        column("updated_at", &Volume::updatedAt),
        column("deleted_at", &Volume::deletedAt),
        column("sync_state", &Volume::syncState),
    };
    return list;
}

const std::vector<ColumnMapping<Library>>& RecordTraits<Library>::columns()
{
    static const std::vector<ColumnMapping<Library>> list{
        column("id", &Library::id),
        column("name", &Library::name),
        column("root_bookmark", &Library::rootBookmark),
        column("root_path_hint", &Library::rootPathHint),
        column("volume_id", &Library::volumeID),
        column("auto_sync", &Library::autoSync),
        column("scan_interval_sec", &Library::scanIntervalSeconds),
        column("last_scan_at", &Library::lastScanAt),
        column("color", &Library::colorHex),
        column("created_at", &Library::createdAt),
        column("updated_at", &Library::updatedAt),
        column("deleted_at", &Library::deletedAt),
        column("sync_state", &Library::syncState),
    };
    return list;
}

const std::vector<ColumnMapping<Asset>>& RecordTraits<Asset>::columns()
{
    static const std::vector<ColumnMapping<Asset>> list{
        column("id", &Asset::id),
        column("library_id", &Asset::libraryID),
        column("media_kind", &Asset::mediaKind),
        column("relative_path", &Asset::relativePath),
        column("filename", &Asset::filename),
        column("fingerprint", &Asset::fingerprint),
        column("file_size", &Asset::fileSize),
        column("file_mtime", &Asset::fileModifiedAt),
        column("availability", &Asset::availability),
        column("added_at", &Asset::addedAt),
        column("first_seen_at", &Asset::firstSeenAt),
        column("created_at", &Asset::createdAt),
        column("updated_at", &Asset::updatedAt),
        column("deleted_at", &Asset::deletedAt),
        column("sync_state", &Asset::syncState),
    };
    return list;
}

const std::vector<ColumnMapping<AssetMedia>>& RecordTraits<AssetMedia>::columns()
{
    static const std::vector<ColumnMapping<AssetMedia>> list{
        column("asset_id", &AssetMedia::assetID),
        column("duration_sec", &AssetMedia::durationSeconds),
        column("width", &AssetMedia::width),
        column("height", &AssetMedia::height),
        column("frame_rate", &AssetMedia::frameRate),
        column("codec", &AssetMedia::codec),
        column("bit_rate", &AssetMedia::bitRate),
        column("is_variable_frame_rate", &AssetMedia::isVariableFrameRate),
        column("color_primaries", &AssetMedia::colorPrimaries),
        column("transfer_function", &AssetMedia::transferFunction),
        column("ycbcr_matrix", &AssetMedia::ycbcrMatrix),
        column("bit_depth", &AssetMedia::bitDepth),
        column("audio_channels", &AssetMedia::audioChannels),
        column("audio_sample_rate", &AssetMedia::audioSampleRate),
    };
    return list;
}

const std::vector<ColumnMapping<AssetCapture>>& RecordTraits<AssetCapture>::columns()
{
    static const std::vector<ColumnMapping<AssetCapture>> list{
        column("asset_id", &AssetCapture::assetID),
        column("captured_at", &AssetCapture::capturedAt),
        column("timezone_offset", &AssetCapture::timezoneOffset),
        column("camera_make", &AssetCapture::cameraMake),
        column("camera_model", &AssetCapture::cameraModel),
        column("camera_model_normalized", &AssetCapture::cameraModelNormalized),
        column("camera_serial", &AssetCapture::cameraSerial),
        column("lens_make", &AssetCapture::lensMake),
        column("lens_model", &AssetCapture::lensModel),
        column("focal_length_mm", &AssetCapture::focalLengthMm),
        column("focal_length_35mm", &AssetCapture::focalLength35mm),
        column("aperture", &AssetCapture::aperture),
        column("iso", &AssetCapture::iso),
        column("shutter_speed", &AssetCapture::shutterSpeed),
        column("exposure_compensation", &AssetCapture::exposureCompensation),
        column("white_balance_k", &AssetCapture::whiteBalanceK),
        column("color_profile", &AssetCapture::colorProfile),
        column("color_profile_source", &AssetCapture::colorProfileSource),
        column("color_profile_confidence", &AssetCapture::colorProfileConfidence),
        column("gps_lat", &AssetCapture::gpsLatitude),
        column("gps_lon", &AssetCapture::gpsLongitude),
        column("gps_altitude", &AssetCapture::gpsAltitude),
        column("location_name", &AssetCapture::locationName),
        column("metadata_raw", &AssetCapture::metadataRaw),
    };
    return list;
}

const std::vector<ColumnMapping<AssetReview>>& RecordTraits<AssetReview>::columns()
{
    static const std::vector<ColumnMapping<AssetReview>> list{
        column("asset_id", &AssetReview::assetID),
        column("rating", &AssetReview::rating),
        column("notes", &AssetReview::notes),
        column("updated_at", &AssetReview::updatedAt),
    };
    return list;
}

const std::vector<ColumnMapping<AssetMarker>>& RecordTraits<AssetMarker>::columns()
{
    static const std::vector<ColumnMapping<AssetMarker>> list{
        column("id", &AssetMarker::id),
        column("asset_id", &AssetMarker::assetID),
        column("position_seconds", &AssetMarker::positionSeconds),
        column("kind", &AssetMarker::kind),
        column("label", &AssetMarker::label),
        column("created_at", &AssetMarker::createdAt),
    };
    return list;
}

const std::vector<ColumnMapping<SmartCollection>>& RecordTraits<SmartCollection>::columns()
{
    static const std::vector<ColumnMapping<SmartCollection>> list{
        column("id", &SmartCollection::id),
        column("name", &SmartCollection::name),
        column("query", &SmartCollection::query),
        column("icon", &SmartCollection::icon),
        column("created_at", &SmartCollection::createdAt),
        column("updated_at", &SmartCollection::updatedAt),
        column("deleted_at", &SmartCollection::deletedAt),
        column("sync_state", &SmartCollection::syncState),
    };
    return list;
}

const std::vector<ColumnMapping<Tag>>& RecordTraits<Tag>::columns()
{
    static const std::vector<ColumnMapping<Tag>> list{
        column("id", &Tag::id),
        column("canonical_key", &Tag::canonicalKey),
        column("kind", &Tag::kind),
        column("parent_id", &Tag::parentID),
        column("color", &Tag::colorHex),
        column("usage_count", &Tag::usageCount),
        column("last_used_at", &Tag::lastUsedAt),
        column("is_builtin", &Tag::isBuiltin),
        column("created_at", &Tag::createdAt),
        column("updated_at", &Tag::updatedAt),
        column("deleted_at", &Tag::deletedAt),
        column("sync_state", &Tag::syncState),
    };
    return list;
}

const std::vector<ColumnMapping<TagLocalization>>& RecordTraits<TagLocalization>::columns()
{
    static const std::vector<ColumnMapping<TagLocalization>> list{
        column("tag_id", &TagLocalization::tagID),
        column("locale", &TagLocalization::locale),
        column("display_name", &TagLocalization::displayName),
    };
    return list;
}

const std::vector<ColumnMapping<TagAlias>>& RecordTraits<TagAlias>::columns()
{
    static const std::vector<ColumnMapping<TagAlias>> list{
        column("tag_id", &TagAlias::tagID),
        column("locale", &TagAlias::locale),
        column("alias", &TagAlias::alias),
    };
    return list;
}

const std::vector<ColumnMapping<AssetTag>>& RecordTraits<AssetTag>::columns()
{
    static const std::vector<ColumnMapping<AssetTag>> list{
        column("asset_id", &AssetTag::assetID),
        column("tag_id", &AssetTag::tagID),
        column("source", &AssetTag::source),
        column("confidence", &AssetTag::confidence),
        column("created_at", &AssetTag::createdAt),
    };
    return list;
}

} // namespace vt::db
