#pragma once

// Command arguments that name catalogue rows by id.

#include "catalogue/AppDatabase.h"
#include "catalogue/Library.h"

#include <QString>
#include <QUuid>

namespace vt::dev {

/// The live library whose id `text` spells. Throws a UsageError when the text
/// is no id, an Error "No library with the id …" when no live library has it.
Library liveLibrary(const AppDatabase& database, const QString& text);

/// The id of the clip `text` names, deleted clips included (edits reach them
/// too). Throws a UsageError when the text is no id, an Error "No clip with
/// the id …" when no clip has it.
QUuid existingClip(const AppDatabase& database, const QString& text);

} // namespace vt::dev
