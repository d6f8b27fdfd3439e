/*
 * Brings a database file up to date by running the registered migrations in registration order and
 * skipping those its ledger table already names. The whole run holds the pool's writer, so the
 * pool's other writes wait until it ends. Each migration has its own transaction: if the second of
 * three throws, the first stays applied and the next run resumes at the second.
 */
#include "platform/db/Migrator.h"

#include "platform/db/DatabaseError.h"

namespace vt::db {

void Migrator::registerMigration(const QString& identifier, Body body, Keys keys)
{
    m_migrations.push_back({identifier, std::move(body), keys});
}

QStringList Migrator::identifiers() const
{
    QStringList result;
    for (const auto& migration : m_migrations)
        result.append(migration.identifier);
    return result;
}

QStringList Migrator::appliedIdentifiers(Connection& connection)
{
    QStringList result;
    const auto exists = connection.fetchValue<qint64>(
        QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?"), {QString::fromLatin1(ledgerTable)});
    // A file never migrated has no ledger yet, and selecting from it would throw.
    if (!exists || *exists == 0)
        return result;
    for (const Row& row : connection.fetchAll(QStringLiteral("SELECT identifier FROM %1 ORDER BY rowid").arg(QLatin1String(ledgerTable))))
        result.append(row.at<QString>(0));
    return result;
}

void Migrator::migrate(DatabasePool& pool) const
{
    pool.withWriter([&](Connection& connection) {
        connection.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (identifier TEXT NOT NULL PRIMARY KEY)").arg(QLatin1String(ledgerTable)));
        // Read once, before the loop, so identifiers must be unique: a repeated one would run its
        // body again and then fail on the ledger's primary key.
        const QStringList applied = appliedIdentifiers(connection);
        const bool foreignKeys = pool.configuration().foreignKeys;

        for (const auto& migration : m_migrations) {
            if (applied.contains(migration.identifier))
                continue;
            // Foreign keys can only be switched outside a transaction.
            connection.execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
            try {
                inTransaction(connection, QStringLiteral("BEGIN IMMEDIATE"), [&](Connection& db) {
                    migration.body(db);
                    // Commits or rolls back together with the body, so the ledger never names a
                    // half-applied migration.
                    db.execute(QStringLiteral("INSERT INTO %1 (identifier) VALUES (?)").arg(QLatin1String(ledgerTable)), {migration.identifier});
                    if (migration.keys == Keys::untouched)
                        return;
                    // Enforcement was off while the body ran, so this looks for broken references
                    // before the commit; one row is enough to refuse.
                    if (const auto violation = db.fetchOne(QStringLiteral("PRAGMA foreign_key_check"))) {
                        // SQLite's constraint code 19 and its foreign key extension, 19 + 3 * 256
                        // = 787.
                        throw DatabaseError(19, 787,
                                            QStringLiteral("FOREIGN KEY constraint violation in table %1 after migration %2")
                                                .arg(violation->at<QString>(0), migration.identifier));
                    }
                });
            } catch (...) {
                // The pool keeps using this connection, so enforcement must return even after a
                // failure.
                if (foreignKeys)
                    connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
                throw;
            }
            if (foreignKeys)
                connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
        }
    });
}

} // namespace vt::db
