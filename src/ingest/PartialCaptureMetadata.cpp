/*
 * Combines findings so that the value already held wins, field by field, which makes the order of
 * merge() calls decide between providers.
 */
#include "ingest/PartialCaptureMetadata.h"

namespace vt {

void PartialCaptureMetadata::merge(const PartialCaptureMetadata& other)
{
    fillAbsent(other);
    if (!pictureProfile)
        pictureProfile = other.pictureProfile;
    if (!rotationDegrees)
        rotationDegrees = other.rotationDegrees;
    if (!containerBrand)
        containerBrand = other.containerBrand;
    for (auto it = other.extras.cbegin(); it != other.extras.cend(); ++it) {
        if (!extras.contains(it.key()))
            extras.insert(it.key(), it.value());
    }
}

bool PartialCaptureMetadata::isEmpty() const
{
    // A field holding an empty text differs from an absent one, so such a record is not empty.
    return *this == PartialCaptureMetadata{};
}

} // namespace vt
