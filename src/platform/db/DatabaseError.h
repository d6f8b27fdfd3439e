#pragma once

#include "platform/Error.h"

namespace vt::db {

/// SQLite reported an error: its result code, extended code and message.
class DatabaseError : public Error {
public:
    /// What the connection that failed was doing: a read-only connection only reads, so
    /// its failure says the catalogue could not be read, never that it refused a change.
    enum class Access {
        write,
        read
    };

    DatabaseError(int code, int extendedCode, const QString& message, const QString& sql = {}, Access access = Access::write)
        : Error(message)
        , m_code(code)
        , m_extendedCode(extendedCode)
        , m_sql(sql)
        , m_access(access)
    {
    }
    /// An error of the access layer itself (no SQLite code).
    explicit DatabaseError(const QString& message)
        : DatabaseError(1, 1, message)
    {
    }

    int code() const { return m_code; }
    int extendedCode() const { return m_extendedCode; }
    const QString& sql() const { return m_sql; }
    /// Whether it failed on a read-only connection (a reader of the pool).
    Access access() const { return m_access; }

private:
    int m_code;
    int m_extendedCode;
    QString m_sql;
    Access m_access;
};

/// A row could not be turned into a record: a missing or NULL required column, or a value of the wrong kind.
class DecodingError : public Error {
public:
    using Error::Error;
};

/// An update of one record found no row with its primary key.
class RecordNotFound : public Error {
public:
    using Error::Error;
};

} // namespace vt::db
