#include "catalogue/AppDatabase.h"

#include "platform/AppFolders.h"
#include "platform/Logging.h"

#include <QDir>

namespace vt {

QString AppDatabase::catalogueDirectory()
{
    return platform::applicationDataFolder();
}

std::shared_ptr<db::DatabasePool> AppDatabase::openAndMigrate()
{
    const QString path = QDir(catalogueDirectory()).filePath(QString::fromLatin1(fileName));
    qCInfo(log::database, "Opening database at %s", qUtf8Printable(path));

    db::DatabasePool::Configuration configuration;
    configuration.foreignKeys = true;
    configuration.writerBusyTimeoutMilliseconds = 5000;
    auto pool = db::DatabasePool::open(path, configuration);
    migrator().migrate(*pool);
    return pool;
}

AppDatabase::AppDatabase()
    : pool(openAndMigrate())
{
}

} // namespace vt
