#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/Library.h"

#include <QString>

namespace vt::dev {

/// The live library whose id `text` spells. Throws a UsageError when the text
/// is no id, an Error "No library with the id …" when no live library has it.
Library liveLibrary(AppDatabase& database, const QString& text);

} // namespace vt::dev
