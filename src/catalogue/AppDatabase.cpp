#include "catalogue/AppDatabase.h"

#include "catalogue/ClipChanges.h"
#include "platform/Logging.h"

#include <QDir>

namespace vt {

std::shared_ptr<db::DatabasePool> AppDatabase::openAndMigrate(const QString& catalogueFolder)
{
    const QString path = QDir(catalogueFolder).filePath(QString::fromLatin1(fileName));
    qCInfo(log::database, "Opening database at %s", qUtf8Printable(path));

    db::DatabasePool::Configuration configuration;
    configuration.foreignKeys = true;
    configuration.writerBusyTimeoutMilliseconds = 5000;
    auto pool = db::DatabasePool::open(path, configuration);
    migrator().migrate(*pool);
    ClipChanges::install(*pool);
    return pool;
}

AppDatabase::AppDatabase(QString catalogueFolder)
    : pool(openAndMigrate(catalogueFolder))
    , folder(std::move(catalogueFolder))
{
}

} // namespace vt
