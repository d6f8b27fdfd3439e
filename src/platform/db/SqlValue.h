#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <variant>

namespace vt::db {

/// One SQLite value: NULL, INTEGER, REAL, TEXT or BLOB.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;

/// Positional statement arguments, bound to "?" in order.
using Arguments = QList<SqlValue>;

inline bool isNull(const SqlValue& value) { return std::holds_alternative<std::monostate>(value); }

} // namespace vt::db
