/*
 * Describes how each catalogue record type is stored, through specializations of RecordTraits that
 * code can select by type alone. The table name and key are defined inline, while columns() is
 * only declared and gets its single definition in the source file. Key names are column names, not
 * member names, and must also occur in the type's column list.
 */
#pragma once

// Row mappings of the catalogue's record types: table, columns in table
// order, primary key. Generated from one table; keep the column lists in
// step with the schema.

#include "catalogue/Volume.h"
#include "catalogue/Library.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetMedia.h"
#include "catalogue/AssetCapture.h"
#include "catalogue/AssetReview.h"
#include "catalogue/SmartCollection.h"
#include "catalogue/Tag.h"

#include "platform/db/Record.h"

namespace vt::db {

// A specialization must be declared before the first use that would instantiate the template for
// that type, so code that uses these traits has to include this header first.
template <>
struct RecordTraits<Volume> {
    // A static constexpr member is implicitly inline since C++17, so it needs no definition in a
    // source file.
    static constexpr const char* table = "volume";
    static const std::vector<ColumnMapping<Volume>>& columns();
    // Builds a new list on each call, unlike columns(), which returns a shared one.
    static QStringList primaryKey() { return {QStringLiteral("id")}; }
};

template <>
struct RecordTraits<Library> {
    static constexpr const char* table = "library";
    static const std::vector<ColumnMapping<Library>>& columns();
    static QStringList primaryKey() { return {QStringLiteral("id")}; }
};

template <>
struct RecordTraits<Asset> {
    static constexpr const char* table = "asset";
    static const std::vector<ColumnMapping<Asset>>& columns();
    static QStringList primaryKey() { return {QStringLiteral("id")}; }
};

template <>
struct RecordTraits<AssetMedia> {
    static constexpr const char* table = "asset_media";
    static const std::vector<ColumnMapping<AssetMedia>>& columns();
    // With asset_id as the whole key, an asset has at most one media row, so joining this table to
    // asset does not multiply rows.
    static QStringList primaryKey() { return {QStringLiteral("asset_id")}; }
};

template <>
struct RecordTraits<AssetCapture> {
    static constexpr const char* table = "asset_capture";
    static const std::vector<ColumnMapping<AssetCapture>>& columns();
    static QStringList primaryKey() { return {QStringLiteral("asset_id")}; }
};

template <>
struct RecordTraits<AssetReview> {
    static constexpr const char* table = "asset_review";
    static const std::vector<ColumnMapping<AssetReview>>& columns();
    static QStringList primaryKey() { return {QStringLiteral("asset_id")}; }
};

template <>
struct RecordTraits<AssetMarker> {
    static constexpr const char* table = "asset_marker";
    static const std::vector<ColumnMapping<AssetMarker>>& columns();
    static QStringList primaryKey() { return {QStringLiteral("id")}; }
};

template <>
struct RecordTraits<SmartCollection> {
    // Not derivable from the type's name.
    static constexpr const char* table = "collection";
    static const std::vector<ColumnMapping<SmartCollection>>& columns();
    static QStringList primaryKey() { return {QStringLiteral("id")}; }
};

template <>
struct RecordTraits<Tag> {
    static constexpr const char* table = "tag";
    static const std::vector<ColumnMapping<Tag>>& columns();
    static QStringList primaryKey() { return {QStringLiteral("id")}; }
};

template <>
struct RecordTraits<TagLocalization> {
    static constexpr const char* table = "tag_localization";
    static const std::vector<ColumnMapping<TagLocalization>>& columns();
    // Both parts are needed to address one row; tag_id alone matches the tag's names in all
    // locales.
    static QStringList primaryKey() { return {QStringLiteral("tag_id"), QStringLiteral("locale")}; }
};

template <>
struct RecordTraits<TagAlias> {
    static constexpr const char* table = "tag_alias";
    static const std::vector<ColumnMapping<TagAlias>>& columns();
    static QStringList primaryKey() { return {QStringLiteral("tag_id"), QStringLiteral("locale"), QStringLiteral("alias")}; }
};

template <>
struct RecordTraits<AssetTag> {
    static constexpr const char* table = "asset_tag";
    static const std::vector<ColumnMapping<AssetTag>>& columns();
    // The pair is the key, so a tag is linked to an asset at most once.
    static QStringList primaryKey() { return {QStringLiteral("asset_id"), QStringLiteral("tag_id")}; }
};

} // namespace vt::db
