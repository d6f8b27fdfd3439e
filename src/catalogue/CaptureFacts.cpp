/*
 * Merges two records of one recording fact by fact, the receiver's own value winning, so filling
 * from several sources in turn gives the earlier ones precedence.
 */
#include "catalogue/CaptureFacts.h"

namespace vt {

namespace {

template <typename T>
void fill(std::optional<T>& mine, const std::optional<T>& theirs)
{
    // Tests presence, not value: a held 0 stays 0 when the other record says 400, and a fact
    // absent in both stays absent.
    if (!mine)
        mine = theirs;
}

} // namespace

void CaptureFacts::fillAbsent(const CaptureFacts& other)
{
    fill(capturedAt, other.capturedAt);
    fill(timezoneOffset, other.timezoneOffset);
    fill(cameraMake, other.cameraMake);
    fill(cameraModel, other.cameraModel);
    fill(cameraSerial, other.cameraSerial);
    fill(lensMake, other.lensMake);
    fill(lensModel, other.lensModel);
    fill(focalLengthMm, other.focalLengthMm);
    fill(focalLength35mm, other.focalLength35mm);
    fill(aperture, other.aperture);
    fill(iso, other.iso);
    fill(shutterSpeed, other.shutterSpeed);
    fill(exposureCompensation, other.exposureCompensation);
    fill(whiteBalanceK, other.whiteBalanceK);
    fill(gpsLatitude, other.gpsLatitude);
    fill(gpsLongitude, other.gpsLongitude);
    fill(gpsAltitude, other.gpsAltitude);
}

} // namespace vt
