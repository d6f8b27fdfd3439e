#pragma once

#include "platform/db/DatabasePool.h"
#include "platform/db/Migrator.h"

#include <QString>

#include <memory>

namespace vt {

/// The one handle on the catalogue: opens (or creates) "library.sqlite" in the
/// catalogue folder as a connection pool and brings its schema up to date.
/// A small value passed by value: copies share the one pool, which closes
/// when the last copy goes.
class AppDatabase final {
public:
    /// Opens or creates the catalogue in `catalogueFolder`, which must exist,
    /// and migrates it. Throws on any failure.
    explicit AppDatabase(QString catalogueFolder);
    /// The same with the pool's configuration given (its timeouts and foreign keys are the catalogue's).
    AppDatabase(QString catalogueFolder, db::DatabasePool::Configuration configuration);

    /// The connection pool every repository and service reads and writes through.
    std::shared_ptr<db::DatabasePool> pool;

    /// The folder the catalogue was opened in; the preview cache lives there too.
    QString folder;

    /// The catalogue's migrations, in order.
    static db::Migrator migrator();

    /// The file name of the catalogue inside its folder.
    static constexpr const char* fileName = "library.sqlite";

private:
    static std::shared_ptr<db::DatabasePool> openAndMigrate(const QString& catalogueFolder, db::DatabasePool::Configuration configuration);
};

} // namespace vt
