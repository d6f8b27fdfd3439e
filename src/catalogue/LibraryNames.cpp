/*
 * Looks the text up at each call, so it follows the translation installed at that time.
 */
#include "catalogue/LibraryNames.h"

#include <QCoreApplication>

namespace vt {

QString unknownLibraryName()
{
    return QCoreApplication::translate("vt::Library", "Unknown library");
}

} // namespace vt
