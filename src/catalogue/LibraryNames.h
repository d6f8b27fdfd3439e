#pragma once

#include <QString>

namespace vt {

/// "Unknown library" in the user's language: shown for a clip whose library
/// row is gone (or, in the export, no longer live).
QString unknownLibraryName();

} // namespace vt
