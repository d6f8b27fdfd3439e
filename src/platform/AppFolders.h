#pragma once

#include <QString>

namespace vt::platform {

/// The application's data folder: the generic data location (XDG_DATA_HOME)
/// plus "Vellumtrove". Created with its parents (mode 0700) when missing;
/// throws FileError when it cannot be created or is not a folder.
QString applicationDataFolder();

/// The folder of the application's data files (resources/): beside the
/// installed executable, else the source tree's resources folder.
QString resourcesFolder();

} // namespace vt::platform
