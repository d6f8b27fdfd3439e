#include "catalogue/AppDatabase.h"

#include "catalogue/ClipChanges.h"
#include "platform/Logging.h"

#include <QDir>

namespace vt {

std::shared_ptr<db::DatabasePool> AppDatabase::openAndMigrate(const QString& catalogueFolder,
                                                              db::DatabasePool::Configuration configuration)
{
    const QString path = QDir(catalogueFolder).filePath(QString::fromLatin1(fileName));
    qCInfo(log::database, "Opening database at %s", qUtf8Printable(path));

    configuration.foreignKeys = true;
    configuration.writerBusyTimeoutMilliseconds = 5000;
    auto pool = db::DatabasePool::open(path, configuration);
    migrator().migrate(*pool);
    ClipChanges::install(*pool);
    return pool;
}

AppDatabase::AppDatabase(QString catalogueFolder)
    : AppDatabase(std::move(catalogueFolder), db::DatabasePool::Configuration{})
{
}

AppDatabase::AppDatabase(QString catalogueFolder, db::DatabasePool::Configuration configuration)
    : pool(openAndMigrate(catalogueFolder, std::move(configuration)))
    , folder(std::move(catalogueFolder))
{
}

} // namespace vt
