#pragma once

#include "catalogue/Asset.h"
#include "catalogue/ClipLocator.h"

#include <QLoggingCategory>

#include <qcoro/qcorotask.h>

namespace vt {

class Dialogs;

/// Finds a clip's file in a read of the catalogue and shows it in the file
/// manager. Holds values only, so it finishes for the clip it was started for
/// whatever the view does meanwhile. A file that cannot be shown (a library
/// whose folder cannot be worked out, a stored path that leaves its library)
/// is logged and explained in a warning alert; other failures (a catalogue
/// that cannot be read) go through ActionOutcome under `category` and are
/// told in the same alert in ActionOutcome's plain words. When no file manager
/// shows the file and nothing opens its folder, the alert says so
/// (unrevealedText()).
QCoro::Task<void> revealClipFile(ClipLocator locator, Asset asset, Dialogs* dialogs, QMessageLogger::CategoryFunction category);

/// The line for a file or folder that nothing on the desktop could show.
QString unrevealedText();

} // namespace vt
