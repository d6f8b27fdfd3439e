#pragma once

#include "catalogue/AssetListItem.h"
#include "platform/db/Connection.h"

namespace vt {

/// Which one-to-one rows a clip list reads with each clip.
struct AssetListIncludes {
    bool media = true;
    bool capture = true;
    bool review = true;
};

/// The SELECT ... FROM asset LEFT JOIN ... head of a clip list; callers add
/// their WHERE and ORDER BY, naming the clip's columns as `asset`.`column`.
QString assetListSelect(const AssetListIncludes& includes = {});

/// Decodes one row of assetListSelect(): each part from its own columns, so
/// the repeated `asset_id` and `updated_at` never cross between records. A
/// part whose join found no row is absent.
AssetListItem decodeAssetListItem(const db::Row& row, const AssetListIncludes& includes = {});

/// Reads clips as list items: assetListSelect() followed by `tail`.
QList<AssetListItem> fetchAssetListItems(db::Connection& db, const QString& tail, const db::Arguments& arguments = {},
                                         const AssetListIncludes& includes = {});

} // namespace vt
