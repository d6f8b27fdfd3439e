#pragma once

#include "catalogue/AssetListItem.h"

#include <QJsonObject>

namespace vt::dev {

/// A clip list item as JSON: "asset", "media", "capture", "review" (null when absent).
QJsonObject listItemJson(const AssetListItem& item);

} // namespace vt::dev
