#pragma once

#include "platform/Error.h"

namespace vt::media {

/// A media file could not be opened, read or decoded.
class MediaError : public Error {
public:
    using Error::Error;
};

} // namespace vt::media
