/*
 * Opens the catalogue and prints where its database lies.
 */
#include "CatalogueArguments.h"
#include "Command.h"

#include "catalogue/AppDatabase.h"

#include <QDir>

namespace {

VTDEV_COMMAND("init", "init                      open or create the catalogue; prints the path of library.sqlite",
              [](const QStringList&) {
                  // The folder argument is evaluated before the constructor runs, so the directory
                  // exists by then.
                  vt::AppDatabase database(vt::dev::catalogueFolder());
                  vt::dev::printLine(database.pool->path());
                  return 0;
              });

} // namespace
