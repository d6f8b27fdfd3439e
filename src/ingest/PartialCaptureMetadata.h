#pragma once

#include "catalogue/CaptureFacts.h"

#include <QMap>
#include <QString>

#include <optional>

namespace vt {

/// One provider's findings about how a clip was captured: the capture facts, and what only
/// the providers read. Every field but `extras` may be absent. An absent field is not the
/// same as an empty text: an empty text is a value and wins a merge.
struct PartialCaptureMetadata : CaptureFacts {
    std::optional<QString> pictureProfile{};
    std::optional<qint64> rotationDegrees{};
    std::optional<QString> containerBrand{};
    /// Further named facts without a field of their own; never absent, empty when there are none.
    QMap<QString, QString> extras{};

    /// Fills every absent field from `other` and adds the extras keys this record lacks;
    /// values already held (including empty texts) are kept.
    void merge(const PartialCaptureMetadata& other);

    /// True when no optional field holds a value and `extras` is empty.
    bool isEmpty() const;

    friend bool operator==(const PartialCaptureMetadata&, const PartialCaptureMetadata&) = default;
};

} // namespace vt
