#pragma once

#include <QString>

namespace vt::platform {

/// The application's data folder: the generic data location (XDG_DATA_HOME)
/// plus "Vellumtrove". Only names it: makePrivateFolder() creates it. Throws
/// FileError when the system names no data location.
QString applicationDataFolder();

/// Creates the folder `path` (mode 0700) with its parents when it is missing;
/// an existing folder is left as it is. Throws FileError when it cannot be
/// created or something other than a folder has its name.
void makePrivateFolder(const QString& path);

/// The folder of the application's data files (resources/): beside the
/// installed executable, else the source tree's resources folder.
QString resourcesFolder();

} // namespace vt::platform
