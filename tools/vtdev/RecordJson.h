#pragma once

#include "catalogue/AssetListItem.h"
#include "scanning/ScanSummary.h"

#include <QJsonObject>

namespace vt::dev {

/// A clip list item as JSON: "asset", "media", "capture", "review" (null when absent).
QJsonObject listItemJson(const AssetListItem& item);

/// A scan summary's six counts under their field names, in field order, as one line.
QByteArray summaryJson(const ScanSummary& summary);

} // namespace vt::dev
