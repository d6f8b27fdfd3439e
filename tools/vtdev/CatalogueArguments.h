#pragma once

// The catalogue the commands work on, and command arguments that name its rows by id.

#include "catalogue/AppDatabase.h"
#include "catalogue/Library.h"

#include <QString>
#include <QUuid>

namespace vt::dev {

/// The catalogue folder ("Vellumtrove" in $XDG_DATA_HOME), created (mode 0700) on the
/// first call. Throws FileError when it cannot be named or created.
QString catalogueFolder();

/// The live library whose id `text` spells. Throws a UsageError when the text
/// is no id, an Error "No library with the id …" when no live library has it.
Library liveLibrary(const AppDatabase& database, const QString& text);

/// The id of the clip `text` names, deleted clips included (edits reach them
/// too). Throws a UsageError when the text is no id, an Error "No clip with
/// the id …" when no clip has it.
QUuid existingClip(const AppDatabase& database, const QString& text);

} // namespace vt::dev
