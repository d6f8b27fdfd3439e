#pragma once

#include "catalogue/AssetListItem.h"
#include "scanning/ScanSummary.h"
#include "tags/TagSuggestion.h"

#include <QJsonObject>

namespace vt::dev {

/// A clip list item as JSON: "asset", "media", "capture", "review" (null when absent).
QJsonObject listItemJson(const AssetListItem& item);

/// A tag as the views receive it: id, canonicalKey, displayName, kind, path, usageCount, matchedAlias.
QJsonObject tagSuggestionJson(const TagSuggestion& tag);

/// A scan summary's six counts under their field names, in field order, as one line.
QByteArray summaryJson(const ScanSummary& summary);

} // namespace vt::dev
