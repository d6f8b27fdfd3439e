#pragma once

#include "catalogue/Asset.h"
#include "catalogue/AssetCapture.h"
#include "catalogue/AssetMedia.h"
#include "catalogue/AssetReview.h"

#include <optional>

namespace vt {

/// One clip as lists show it: the clip with its optional media, capture and review rows.
struct AssetListItem {
    Asset asset;
    std::optional<AssetMedia> media;
    std::optional<AssetCapture> capture;
    std::optional<AssetReview> review;

    const QUuid& id() const { return asset.id; }
    friend bool operator==(const AssetListItem&, const AssetListItem&) = default;
};

} // namespace vt
