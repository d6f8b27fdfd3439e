#include "catalogue/AppDatabase.h"

#include "catalogue/ClipChanges.h"
#include "catalogue/ClipLineage.h"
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
    // A new identity at every start: this file may be a copy of the catalogue
    // or one put back from a backup, whose counts documents have already seen.
    // A catalogue that cannot be written now (read-only, held by another
    // program) takes it before the first change it stamps: the start never
    // waits for another program's write.
    const auto busyTimeout = [&pool](int milliseconds) {
        pool->withWriter([milliseconds](db::Connection& db) { db.setBusyTimeout(milliseconds); });
    };
    busyTimeout(0);
    try {
        pool->writeSync([](db::Connection& db) { ClipLineage::takeFreshIdentity(db); });
    } catch (const std::exception& error) {
        qCWarning(log::database, "Could not give the catalogue a new identity yet: %s", error.what());
        ClipLineage::takeFreshIdentityBeforeStamping(path);
    }
    busyTimeout(configuration.writerBusyTimeoutMilliseconds);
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
