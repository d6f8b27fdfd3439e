#pragma once

#include "platform/Error.h"

namespace vt::db {

/// SQLite reported an error: its result code, extended code and message.
class DatabaseError : public Error {
public:
    DatabaseError(int code, int extendedCode, const QString& message, const QString& sql = {})
        : Error(message)
        , m_code(code)
        , m_extendedCode(extendedCode)
        , m_sql(sql)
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

private:
    int m_code;
    int m_extendedCode;
    QString m_sql;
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
