#pragma once

#include "platform/db/DatabaseError.h"
#include "platform/db/Row.h"
#include "platform/db/SqlValue.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>
#include <optional>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_stmt;
struct sqlite3_value;

namespace vt::db {

/// One SQLite connection. Not shared between threads at the same time: the
/// pool hands each connection to one read or write at a time.
///
/// Besides running statements it keeps two sets for live queries: the tables
/// each prepared statement reads (from the authorizer, while preparing) and
/// the tables a committed transaction changed (update hook, statement
/// targets, commit and rollback hooks).
class Connection {
public:
    enum class Mode {
        readWrite,
        readOnly
    };

    /// Opens (and for readWrite creates) the file. Throws DatabaseError.
    Connection(const QString& path, Mode mode, int busyTimeoutMilliseconds);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const QString& path() const { return m_path; }
    Mode mode() const { return m_mode; }
    sqlite3* handle() const { return m_db; }

    /// Runs one statement to its end.
    void execute(const QString& sql, const Arguments& arguments = {});
    /// Runs several statements separated by semicolons, without arguments.
    void executeScript(const QString& sql);

    QList<Row> fetchAll(const QString& sql, const Arguments& arguments = {});
    std::optional<Row> fetchOne(const QString& sql, const Arguments& arguments = {});
    /// The first column of the first row; none when there is no row or it is NULL.
    template <typename T>
    std::optional<T> fetchValue(const QString& sql, const Arguments& arguments = {})
    {
        auto row = fetchOne(sql, arguments);
        if (!row || row->columnCount() == 0)
            return std::nullopt;
        return row->template at<std::optional<T>>(0);
    }
    /// Calls `body` for each row as it is stepped (no list is built).
    void forEachRow(const QString& sql, const Arguments& arguments, const std::function<void(const Row&)>& body);
    /// Calls `body` with the first column of each row as an integer (NULL as 0).
    /// For long lists of row ids: no row is built.
    void forEachInteger(const QString& sql, const Arguments& arguments, const std::function<void(qint64)>& body);
    /// Calls `body` with the first column of each row read as a UUID (a 16-byte
    /// blob or its 36-character text), none for any other value. No row is built.
    void forEachUuid(const QString& sql, const Arguments& arguments, const std::function<void(const std::optional<QUuid>&)>& body);

    /// The columns of the current row, read in place: nothing is copied until asked.
    /// Read a column's kind and UUID before reading it as text or a number: SQLite
    /// converts a value in place when it is read as another type.
    class StatementRow {
    public:
        enum class Kind {
            null,
            integer,
            real,
            text,
            blob
        };

        explicit StatementRow(sqlite3_stmt* statement)
            : m_statement(statement)
        {
        }
        Kind kind(int column) const;
        /// The value as an integer (NULL as 0).
        qint64 integer(int column) const;
        /// The value as a real number (NULL as 0).
        double real(int column) const;
        /// The value's UTF-8 text (empty for NULL); valid until the next row.
        QByteArrayView text(int column) const;
        /// A 16-byte blob or its 36-character text; none for anything else.
        std::optional<QUuid> uuid(int column) const;

    private:
        sqlite3_stmt* m_statement;
    };
    /// Calls `body` for each row with its columns in place. For long reads that
    /// keep a few fields of each row: no row and no per-column copy is built.
    void forEachStatementRow(const QString& sql, const Arguments& arguments, const std::function<void(const StatementRow&)>& body);
    /// The first column of each row read as a UUID (rows holding anything else
    /// are left out), ordered by the other columns, each descending, as
    /// `ORDER BY second DESC, third DESC, ...` would order them (NULL below
    /// numbers below text, compared byte by byte, below blobs). For long lists
    /// that no index orders: sorting here takes a fraction of what a temporary
    /// b-tree takes, and builds no row.
    QList<QUuid> uuidsInDescendingOrder(const QString& sql, const Arguments& arguments = {});
    /// The first `limit` ids of uuidsInDescendingOrder() and how many rows hold an id
    /// in all, from one pass over the rows that keeps only the first ones.
    struct UuidHead {
        QList<QUuid> ids;
        qsizetype count = 0;
    };
    UuidHead firstUuidsInDescendingOrder(const QString& sql, const Arguments& arguments, qsizetype limit);

    /// Rows changed by the most recent INSERT, UPDATE or DELETE.
    qint64 changes() const;
    qint64 lastInsertRowId() const;
    bool isInTransaction() const;

    /// Starts collecting the tables that statements read (for live queries).
    void beginRecordingReads();
    /// Stops collecting and returns the tables read since beginRecordingReads().
    QSet<QString> endRecordingReads();

    /// Called after every committed transaction with the tables it changed.
    void setCommitObserver(std::function<void(const QSet<QString>& tables)> observer);

    /// Makes `name(value)` an SQL function of this connection (for its triggers) that
    /// notes `value`'s bytes as a key the open transaction changed. The keys of each
    /// committed transaction go to the keys observer after it commits; a rollback drops them.
    void collectChangedKeys(const QString& name);
    void setCommittedKeysObserver(std::function<void(const QSet<QByteArray>& keys)> observer);

    /// Calls `trace` with the text of each statement as it starts to run (a trigger's
    /// as "-- " and its name), on the thread running it. For counting what runs.
    void setStatementTrace(std::function<void(const QString& sql)> trace);

    /// How long a statement waits for another connection's lock before it fails
    /// busy (SQLITE_BUSY). PRAGMA busy_timeout would put SQLite's own wait in place
    /// of this one, which stopWaitingForLocks() cannot cut short.
    void setBusyTimeout(int milliseconds);
    int busyTimeout() const { return m_busyTimeoutMs; }
    /// From now on a statement waiting for another connection's lock, one waiting
    /// now among them, fails busy at once rather than sitting out the timeout: the
    /// process is ending, and what it could not write is given up. Any thread.
    void stopWaitingForLocks() { m_stopWaiting = true; }

private:
    struct Prepared {
        sqlite3_stmt* statement = nullptr;
        QSet<QString> reads;
        QSet<QString> writes;
        /// The bytes of the text and blob arguments bound last, which the statement
        /// reads in place; kept with it, so that a statement run from another one's
        /// row leaves them alone.
        std::vector<char> arguments;
    };

    Prepared& prepare(const QString& sql);
    /// Prepares, binds and steps one statement, calling `row` on the statement at each row.
    template <typename OnRow>
    void stepThrough(const QString& sql, const Arguments& arguments, OnRow&& row);
    void bind(Prepared& prepared, const Arguments& arguments, const QString& sql);
    /// Steps once; true for a row, false when done. Throws on error.
    bool step(Prepared& prepared, const QString& sql);
    void finishStatement(Prepared& prepared, qint64 totalChangesBefore);
    void dispatchCommitted();
    [[noreturn]] void fail(int code, const QString& sql) const;
    /// What this connection's failures say it was doing: reading on a read-only one.
    DatabaseError::Access access() const;
    void clearStatementCache();

    static int authorizer(void* context, int action, const char* a, const char* b, const char* database, const char* trigger);
    static void updateHook(void* context, int operation, const char* database, const char* table, long long rowid);
    static int commitHook(void* context);
    static void rollbackHook(void* context);
    static void noteChangedKey(sqlite3_context* context, int count, sqlite3_value** values);
    static int busyHandler(void* context, int tries);

    sqlite3* m_db = nullptr;
    QString m_path;
    Mode m_mode;
    QHash<QString, Prepared> m_statements;
    Prepared* m_preparing = nullptr;

    bool m_recordingReads = false;
    QSet<QString> m_recordedReads;

    QSet<QString> m_pendingChanges;   // changed in the open transaction
    QSet<QString> m_committedChanges; // committed, not yet reported
    std::function<void(const QSet<QString>&)> m_commitObserver;

    QSet<QByteArray> m_pendingKeys;   // noted in the open transaction
    QSet<QByteArray> m_committedKeys; // committed, not yet reported
    std::function<void(const QSet<QByteArray>&)> m_keysObserver;
    std::function<void(const QString&)> m_statementTrace;

    std::atomic_int m_busyTimeoutMs = 0;
    std::atomic_bool m_stopWaiting = false;
    std::chrono::steady_clock::time_point m_busySince; // the busy handler's, on the connection's thread
};

/// Rolls back the transaction a failure left open. Never throws: a rollback that fails is
/// logged, so that the caller sees the failure that started it.
void rollBackAfterFailure(Connection& connection) noexcept;

/// Runs `body` in a transaction on `connection`: commits when it returns,
/// rolls back and rethrows when it throws.
template <typename F>
auto inTransaction(Connection& connection, const QString& begin, F&& body) -> decltype(body(connection))
{
    connection.execute(begin);
    try {
        if constexpr (std::is_void_v<decltype(body(connection))>) {
            body(connection);
            connection.execute(QStringLiteral("COMMIT"));
        } else {
            auto result = body(connection);
            connection.execute(QStringLiteral("COMMIT"));
            return result;
        }
    } catch (...) {
        rollBackAfterFailure(connection);
        throw;
    }
}

} // namespace vt::db
