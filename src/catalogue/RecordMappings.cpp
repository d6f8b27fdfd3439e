/*
 * Ties database column names to C++ members for the catalogue's record types. Each columns() fills
 * its own function-local vector on the first call and hands out a reference to that same vector
 * from then on, so the lists share no state and may be asked for in any order. An entry holds the
 * column name, a pointer to the member and the member's name as text. The compiler checks only the
 * pointer: a misspelt string or a left-out column still builds. The key names in the header are
 * column names from these lists, so a renamed key column must change in both places.
 */
#include "catalogue/RecordMappings.h"

namespace vt::db {

// RecordTraits<Volume> is an explicit specialization, so its member is defined here without a
// "template <>" prefix; adding one would not compile. The same holds for the definitions below.
const std::vector<ColumnMapping<Volume>>& RecordTraits<Volume>::columns()
{
    // A local static is built when control first reaches it, and the language makes concurrent
    // first callers wait until it is complete. It also keeps the list out of start-up
    // initialization, so another static object's constructor can ask for it.
    static const std::vector<ColumnMapping<Volume>> list{
        column("id", &Volume::id, "id"),
        column("volume_uuid", &Volume::volumeUUID, "volumeUUID"),
        column("display_name", &Volume::displayName, "displayName"),
        column("kind", &Volume::kind, "kind"),
        column("last_seen_at", &Volume::lastSeenAt, "lastSeenAt"),
        column("created_at", &Volume::createdAt, "createdAt"),
        column("updated_at", &Volume::updatedAt, "updatedAt"),
        column("deleted_at", &Volume::deletedAt, "deletedAt"),
        column("sync_state", &Volume::syncState, "syncState"),
    };
    // The reference stays valid until static objects are destroyed at exit, and the vector is
    // const, so callers can keep the reference or pointers to its entries without copying.
    return list;
}

// Column and member names are not always mechanical translations of each other: "color" goes with
// colorHex and "scan_interval_sec" with scanIntervalSeconds. Neither name can therefore be
// computed from the other, and both are written out.
const std::vector<ColumnMapping<Library>>& RecordTraits<Library>::columns()
{
    static const std::vector<ColumnMapping<Library>> list{
        column("id", &Library::id, "id"),
        column("name", &Library::name, "name"),
        column("root_bookmark", &Library::rootBookmark, "rootBookmark"),
        column("root_path_hint", &Library::rootPathHint, "rootPathHint"),
        column("volume_id", &Library::volumeID, "volumeID"),
        column("auto_sync", &Library::autoSync, "autoSync"),
        column("scan_interval_sec", &Library::scanIntervalSeconds, "scanIntervalSeconds"),
        column("last_scan_at", &Library::lastScanAt, "lastScanAt"),
        column("color", &Library::colorHex, "colorHex"),
        column("created_at", &Library::createdAt, "createdAt"),
        column("updated_at", &Library::updatedAt, "updatedAt"),
        column("deleted_at", &Library::deletedAt, "deletedAt"),
        column("sync_state", &Library::syncState, "syncState"),
    };
    return list;
}

// SQLite's implicit rowid is not among these columns, yet the search index gives a clip's row the
// rowid of its asset row. Code that deletes and reinserts an asset instead of updating it may
// change that rowid and leave the index row at the old one.
const std::vector<ColumnMapping<Asset>>& RecordTraits<Asset>::columns()
{
    // The order is that of the table, which is why worked_at and path_taken follow sync_state.
    // SQLite's ALTER TABLE ADD COLUMN puts a new column last, so its entry belongs at the end here
    // too.
    static const std::vector<ColumnMapping<Asset>> list{
        column("id", &Asset::id, "id"),
        column("library_id", &Asset::libraryID, "libraryID"),
        column("media_kind", &Asset::mediaKind, "mediaKind"),
        column("relative_path", &Asset::relativePath, "relativePath"),
        column("filename", &Asset::filename, "filename"),
        column("fingerprint", &Asset::fingerprint, "fingerprint"),
        column("file_size", &Asset::fileSize, "fileSize"),
        column("file_mtime", &Asset::fileModifiedAt, "fileModifiedAt"),
        column("availability", &Asset::availability, "availability"),
        column("added_at", &Asset::addedAt, "addedAt"),
        column("first_seen_at", &Asset::firstSeenAt, "firstSeenAt"),
        column("created_at", &Asset::createdAt, "createdAt"),
        column("updated_at", &Asset::updatedAt, "updatedAt"),
        column("deleted_at", &Asset::deletedAt, "deletedAt"),
        column("sync_state", &Asset::syncState, "syncState"),
        column("worked_at", &Asset::workedAt, "workedAt"),
        column("path_taken", &Asset::pathTaken, "pathTaken"),
    };
    return list;
}

// There is no id of its own: asset_id both identifies the row and links it to its asset. The
// search index reads width and codec from this table through handwritten SQL, so renaming either
// column means changing that text as well.
const std::vector<ColumnMapping<AssetMedia>>& RecordTraits<AssetMedia>::columns()
{
    static const std::vector<ColumnMapping<AssetMedia>> list{
        column("asset_id", &AssetMedia::assetID, "assetID"),
        column("duration_sec", &AssetMedia::durationSeconds, "durationSeconds"),
        column("width", &AssetMedia::width, "width"),
        column("height", &AssetMedia::height, "height"),
        column("frame_rate", &AssetMedia::frameRate, "frameRate"),
        column("codec", &AssetMedia::codec, "codec"),
        column("bit_rate", &AssetMedia::bitRate, "bitRate"),
        column("is_variable_frame_rate", &AssetMedia::isVariableFrameRate, "isVariableFrameRate"),
        column("color_primaries", &AssetMedia::colorPrimaries, "colorPrimaries"),
        column("transfer_function", &AssetMedia::transferFunction, "transferFunction"),
        column("ycbcr_matrix", &AssetMedia::ycbcrMatrix, "ycbcrMatrix"),
        column("bit_depth", &AssetMedia::bitDepth, "bitDepth"),
        column("audio_channels", &AssetMedia::audioChannels, "audioChannels"),
        column("audio_sample_rate", &AssetMedia::audioSampleRate, "audioSampleRate"),
    };
    return list;
}

// The search index names seven of these columns in its own SELECT and reads them by position. Its
// date words come from captured_at in the process's local time zone: a clip taken in mid-July 2024
// gives "2024", "2024-07", "july", "juli", "summer" and "sommer", among others.
const std::vector<ColumnMapping<AssetCapture>>& RecordTraits<AssetCapture>::columns()
{
    // The record type is given explicitly instead of being deduced from the member pointer. In C++
    // a pointer to an inherited member carries the base class in its type, so deduction would name
    // the base for such a member.
    static const std::vector<ColumnMapping<AssetCapture>> list{
        column<AssetCapture>("asset_id", &AssetCapture::assetID, "assetID"),
        column<AssetCapture>("captured_at", &AssetCapture::capturedAt, "capturedAt"),
        column<AssetCapture>("timezone_offset", &AssetCapture::timezoneOffset, "timezoneOffset"),
        column<AssetCapture>("camera_make", &AssetCapture::cameraMake, "cameraMake"),
        column<AssetCapture>("camera_model", &AssetCapture::cameraModel, "cameraModel"),
        column<AssetCapture>("camera_model_normalized", &AssetCapture::cameraModelNormalized, "cameraModelNormalized"),
        column<AssetCapture>("camera_serial", &AssetCapture::cameraSerial, "cameraSerial"),
        column<AssetCapture>("lens_make", &AssetCapture::lensMake, "lensMake"),
        column<AssetCapture>("lens_model", &AssetCapture::lensModel, "lensModel"),
        column<AssetCapture>("focal_length_mm", &AssetCapture::focalLengthMm, "focalLengthMm"),
        column<AssetCapture>("focal_length_35mm", &AssetCapture::focalLength35mm, "focalLength35mm"),
        column<AssetCapture>("aperture", &AssetCapture::aperture, "aperture"),
        column<AssetCapture>("iso", &AssetCapture::iso, "iso"),
        column<AssetCapture>("shutter_speed", &AssetCapture::shutterSpeed, "shutterSpeed"),
        column<AssetCapture>("exposure_compensation", &AssetCapture::exposureCompensation, "exposureCompensation"),
        column<AssetCapture>("white_balance_k", &AssetCapture::whiteBalanceK, "whiteBalanceK"),
        column<AssetCapture>("color_profile", &AssetCapture::colorProfile, "colorProfile"),
        column<AssetCapture>("color_profile_source", &AssetCapture::colorProfileSource, "colorProfileSource"),
        column<AssetCapture>("color_profile_confidence", &AssetCapture::colorProfileConfidence, "colorProfileConfidence"),
        column<AssetCapture>("gps_lat", &AssetCapture::gpsLatitude, "gpsLatitude"),
        column<AssetCapture>("gps_lon", &AssetCapture::gpsLongitude, "gpsLongitude"),
        column<AssetCapture>("gps_altitude", &AssetCapture::gpsAltitude, "gpsAltitude"),
        column<AssetCapture>("location_name", &AssetCapture::locationName, "locationName"),
        column<AssetCapture>("metadata_raw", &AssetCapture::metadataRaw, "metadataRaw"),
    };
    return list;
}

// Of these columns only notes feeds the search words; a change to rating alone leaves a clip's
// indexed text as it was.
const std::vector<ColumnMapping<AssetReview>>& RecordTraits<AssetReview>::columns()
{
    static const std::vector<ColumnMapping<AssetReview>> list{
        column("asset_id", &AssetReview::assetID, "assetID"),
        column("rating", &AssetReview::rating, "rating"),
        column("notes", &AssetReview::notes, "notes"),
        column("updated_at", &AssetReview::updatedAt, "updatedAt"),
    };
    return list;
}

// A marker has its own id beside asset_id, so one asset can have several markers, even at the same
// position.
const std::vector<ColumnMapping<AssetMarker>>& RecordTraits<AssetMarker>::columns()
{
    static const std::vector<ColumnMapping<AssetMarker>> list{
        column("id", &AssetMarker::id, "id"),
        column("asset_id", &AssetMarker::assetID, "assetID"),
        column("position_seconds", &AssetMarker::positionSeconds, "positionSeconds"),
        column("kind", &AssetMarker::kind, "kind"),
        column("label", &AssetMarker::label, "label"),
        column("created_at", &AssetMarker::createdAt, "createdAt"),
    };
    return list;
}

// The entries are typed on SmartCollection, but the table they describe is called "collection", as
// the header's constant says.
const std::vector<ColumnMapping<SmartCollection>>& RecordTraits<SmartCollection>::columns()
{
    static const std::vector<ColumnMapping<SmartCollection>> list{
        column("id", &SmartCollection::id, "id"),
        column("name", &SmartCollection::name, "name"),
        column("query", &SmartCollection::query, "query"),
        column("icon", &SmartCollection::icon, "icon"),
        column("created_at", &SmartCollection::createdAt, "createdAt"),
        column("updated_at", &SmartCollection::updatedAt, "updatedAt"),
        column("deleted_at", &SmartCollection::deletedAt, "deletedAt"),
        column("sync_state", &SmartCollection::syncState, "syncState"),
    };
    return list;
}

// parent_id refers to another row of this same table, and NULL marks a top-level tag. The search
// index follows it upwards, so a clip tagged only with a child is also found by the parent's
// words, and renaming a parent affects clips that carry just its children.
const std::vector<ColumnMapping<Tag>>& RecordTraits<Tag>::columns()
{
    static const std::vector<ColumnMapping<Tag>> list{
        column("id", &Tag::id, "id"),
        column("canonical_key", &Tag::canonicalKey, "canonicalKey"),
        column("kind", &Tag::kind, "kind"),
        column("parent_id", &Tag::parentID, "parentID"),
        column("color", &Tag::colorHex, "colorHex"),
        column("usage_count", &Tag::usageCount, "usageCount"),
        column("last_used_at", &Tag::lastUsedAt, "lastUsedAt"),
        column("is_builtin", &Tag::isBuiltin, "isBuiltin"),
        column("created_at", &Tag::createdAt, "createdAt"),
        column("updated_at", &Tag::updatedAt, "updatedAt"),
        column("deleted_at", &Tag::deletedAt, "deletedAt"),
        column("sync_state", &Tag::syncState, "syncState"),
    };
    return list;
}

// A tag's display names are kept one row per locale. The search index takes them in every locale,
// so a clip can be found by any translation of its tags.
const std::vector<ColumnMapping<TagLocalization>>& RecordTraits<TagLocalization>::columns()
{
    static const std::vector<ColumnMapping<TagLocalization>> list{
        column("tag_id", &TagLocalization::tagID, "tagID"),
        column("locale", &TagLocalization::locale, "locale"),
        column("display_name", &TagLocalization::displayName, "displayName"),
    };
    return list;
}

// All three columns belong to the primary key, so no column is left that could be updated under an
// unchanged key: a corrected alias is a different row.
const std::vector<ColumnMapping<TagAlias>>& RecordTraits<TagAlias>::columns()
{
    static const std::vector<ColumnMapping<TagAlias>> list{
        column("tag_id", &TagAlias::tagID, "tagID"),
        column("locale", &TagAlias::locale, "locale"),
        column("alias", &TagAlias::alias, "alias"),
    };
    return list;
}

// Links an asset to a tag. source and confidence describe the link and are not part of its key, so
// a pair has one source and one confidence at a time.
const std::vector<ColumnMapping<AssetTag>>& RecordTraits<AssetTag>::columns()
{
    static const std::vector<ColumnMapping<AssetTag>> list{
        column("asset_id", &AssetTag::assetID, "assetID"),
        column("tag_id", &AssetTag::tagID, "tagID"),
        column("source", &AssetTag::source, "source"),
        column("confidence", &AssetTag::confidence, "confidence"),
        column("created_at", &AssetTag::createdAt, "createdAt"),
    };
    return list;
}

} // namespace vt::db
