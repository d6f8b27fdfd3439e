#pragma once

#include "platform/db/DatabasePool.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace vt::db {

/// Named schema migrations, applied once each, in registration order, and
/// recorded in the ledger table `migration_ledger`.
class Migrator {
public:
    using Body = std::function<void(Connection&)>;

    static constexpr const char* ledgerTable = "migration_ledger";

    /// What a migration does to the rows that foreign keys join.
    enum class Keys {
        /// Anything: every foreign key of the database is checked after it.
        mayChange,
        /// It changes no key column of an existing row and removes no row (it
        /// adds tables, columns or indexes, or sets other columns), so it cannot
        /// break a foreign key: the check, a read of every row that has one, is
        /// left out.
        untouched
    };

    struct Migration {
        QString identifier;
        Body body;
        Keys keys = Keys::mayChange;
    };

    void registerMigration(const QString& identifier, Body body, Keys keys = Keys::mayChange);
    QStringList identifiers() const;
    const std::vector<Migration>& migrations() const { return m_migrations; }

    /// Applies every registered migration the ledger does not list yet. Each
    /// runs with foreign keys off, in its own transaction, then checks foreign
    /// keys over the whole database before it commits (unless it leaves them
    /// untouched). The first failure is
    /// rolled back and thrown; migrations applied before it stay applied.
    void migrate(DatabasePool& pool) const;

    /// The identifiers the ledger lists, in the order they were applied.
    static QStringList appliedIdentifiers(Connection& connection);

private:
    std::vector<Migration> m_migrations;
};

} // namespace vt::db
