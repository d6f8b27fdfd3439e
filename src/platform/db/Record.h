#pragma once

#include "platform/db/Connection.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Row.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vt::db {

/// One column of a record type: its name and how the field is written and read.
template <typename R>
struct ColumnMapping {
    QString name;  ///< the column
    QString field; ///< the record's field name, for JSON views of a record
    std::function<SqlValue(const R&)> encode;
    /// Reads the field; `hint` is where the column usually stands in the row.
    std::function<void(R&, const Row&, int from, int to, int hint)> decode;
    std::function<QJsonValue(const R&)> json;
};

/// A value as JSON: ids as upper-case text, dates as ISO 8601 UTC with
/// milliseconds, enumerations as their stored text, absent values as null.
template <typename T>
QJsonValue jsonValue(const T& value)
{
    if constexpr (IsOptional<T>::value) {
        return value ? jsonValue(*value) : QJsonValue(QJsonValue::Null);
    } else if constexpr (std::is_same_v<T, QUuid>) {
        return uuidText(value);
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return value.toUTC().toString(Qt::ISODateWithMs);
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        return QString::fromLatin1(value.toBase64());
    } else if constexpr (TextStoredEnum<T>) {
        return toText(value);
    } else if constexpr (std::is_same_v<T, qint64> || std::is_same_v<T, int>) {
        return double(value);
    } else {
        return QJsonValue(value);
    }
}

/// Maps field `member` of R (named `field`) to column `name`, with the value's codec.
template <typename R, typename M>
ColumnMapping<R> column(const char* name, M R::*member, const char* field)
{
    const QString columnName = QString::fromLatin1(name);
    return ColumnMapping<R>{
        columnName,
        QString::fromLatin1(field),
        [member](const R& record) { return encodeValue(record.*member); },
        [member, columnName](R& record, const Row& row, int from, int to, int hint) {
            record.*member = row.template get<M>(columnName, from, to, hint);
        },
        [member](const R& record) { return jsonValue(record.*member); },
    };
}

/// The same for a field R inherits from `Base` (a record that shares its fields with
/// others): name R, as in column<R>(...).
template <typename R, typename M, typename Base>
requires(std::is_base_of_v<Base, R> && !std::is_same_v<Base, R>)
    ColumnMapping<R> column(const char* name, M Base::*member, const char* field)
{
    return column<R, M>(name, static_cast<M R::*>(member), field);
}

/// How a record type maps to its table. Specialise RecordTraits<R> with
///   static constexpr const char* table;
///   static const std::vector<ColumnMapping<R>>& columns();   // in table order
///   static QStringList primaryKey();
template <typename R>
struct RecordTraits;

template <typename R>
concept Record = requires
{
    {
        RecordTraits<R>::table
        } -> std::convertible_to<const char*>;
    RecordTraits<R>::columns();
    RecordTraits<R>::primaryKey();
};

/// The record's table name.
template <Record R>
QString tableName()
{
    return QString::fromLatin1(RecordTraits<R>::table);
}

/// The record's columns, comma-separated, optionally qualified by a table alias.
template <Record R>
QString columnList(const QString& qualifier = {})
{
    QStringList names;
    for (const auto& c : RecordTraits<R>::columns())
        names.append(qualifier.isEmpty() ? c.name : qualifier + QLatin1Char('.') + c.name);
    return names.join(QStringLiteral(", "));
}

/// Decodes a record from a row, looking up its columns within [from, to).
template <Record R>
R decode(const Row& row, int from = 0, int to = -1)
{
    R record{};
    int hint = from;
    for (const auto& c : RecordTraits<R>::columns())
        c.decode(record, row, from, to, hint++);
    return record;
}

/// The record as a JSON object keyed by its field names.
template <Record R>
QJsonObject toJson(const R& record)
{
    QJsonObject object;
    for (const auto& c : RecordTraits<R>::columns())
        object.insert(c.field, c.json(record));
    return object;
}

/// Ids bound into one statement at the most; longer lists are split, inside the same transaction.
inline constexpr qsizetype idsPerStatement = 500;

/// Calls `body(placeholders, arguments)` for each chunk of at most idsPerStatement ids, where
/// placeholders is "(?, ?, …)" for an IN list and arguments the ids as 16-byte blobs.
template <typename Body>
void forEachIdChunk(const QList<QUuid>& ids, Body&& body)
{
    for (qsizetype start = 0; start < ids.size(); start += idsPerStatement) {
        const QList<QUuid> chunk = ids.mid(start, idsPerStatement);
        QStringList marks;
        Arguments arguments;
        for (const QUuid& id : chunk) {
            marks.append(QStringLiteral("?"));
            arguments.append(encodeValue(id));
        }
        body(QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')'), arguments);
    }
}

enum class Conflict {
    abort,
    ignore
};

namespace detail {
/// A record type's column list ("a, b, ...") and one row's placeholders ("(?, ?, ...)"), made once.
template <Record R>
const std::pair<QString, QString>& insertShape()
{
    static const std::pair<QString, QString> shape = [] {
        QStringList names, marks;
        for (const auto& c : RecordTraits<R>::columns()) {
            names.append(c.name);
            marks.append(QStringLiteral("?"));
        }
        return std::pair{names.join(QStringLiteral(", ")), QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')')};
    }();
    return shape;
}

/// The VALUES list of records[start, start + count), every column of each in order, and
/// its arguments, with room for `otherArguments` more.
template <Record R>
std::pair<QString, Arguments> rowValues(const QList<R>& records, qsizetype start, qsizetype count, qsizetype otherArguments = 0)
{
    const auto& columns = RecordTraits<R>::columns();
    Arguments arguments;
    arguments.reserve(count * qsizetype(columns.size()) + otherArguments);
    for (qsizetype i = start; i < start + count; ++i) {
        for (const auto& c : columns)
            arguments.append(c.encode(records.at(i)));
    }
    return {QStringList(count, insertShape<R>().second).join(QStringLiteral(", ")), std::move(arguments)};
}
} // namespace detail

/// INSERT of every column; with Conflict::ignore a unique or primary-key clash skips the row.
template <Record R>
void insert(Connection& db, const R& record, Conflict conflict = Conflict::abort)
{
    // The statement's text depends only on the record type: made once, not per row.
    static const QString plain = QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                                     .arg(tableName<R>(), detail::insertShape<R>().first, detail::insertShape<R>().second);
    static const QString ignoring = QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES %3")
                                        .arg(tableName<R>(), detail::insertShape<R>().first, detail::insertShape<R>().second);
    const auto& columns = RecordTraits<R>::columns();
    Arguments arguments;
    arguments.reserve(qsizetype(columns.size()));
    for (const auto& c : columns)
        arguments.append(c.encode(record));
    db.execute(conflict == Conflict::ignore ? ignoring : plain, arguments);
}

/// The most records one INSERT of every column takes, beside `otherArguments` more
/// arguments: SQLite takes up to 32,766 in one statement.
template <Record R>
qsizetype rowsPerInsert(qsizetype otherArguments = 0)
{
    const qsizetype width = std::max<qsizetype>(1, qsizetype(RecordTraits<R>::columns().size()));
    return std::max<qsizetype>(1, (32766 - otherArguments) / width);
}

/// INSERT of every column of each record, in order, in as few statements as the statement's
/// size allows (a batch of a few hundred rows in one). In a transaction that already changed
/// pages, SQLite keeps a copy of each page a statement changes again; a statement per row
/// copies, and spills to a temporary file, nearly every page of the batch once per row.
/// A clash fails the statement: with the caller's transaction, none of the rows is written.
template <Record R>
void insertAll(Connection& db, const QList<R>& records)
{
    const qsizetype rowsPerStatement = rowsPerInsert<R>();
    for (qsizetype start = 0; start < records.size(); start += rowsPerStatement) {
        const auto [values, arguments] = detail::rowValues(records, start, std::min(rowsPerStatement, records.size() - start));
        db.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(tableName<R>(), detail::insertShape<R>().first, values), arguments);
    }
}

/// INSERT of every column of each record, in order, in one statement that writes them only
/// while `condition` (an SQL expression over the catalogue, with `conditionArguments`) holds
/// when it runs. Meant to run outside any transaction (DatabasePool::withWriter), as a
/// transaction of its own: then SQLite keeps no copy of the pages it changes, which inside a
/// larger transaction it keeps to undo the one statement on a clash (every index page a batch
/// of new rows touches, in blocks of a kilobyte). All the rows are written or none; at most
/// rowsPerInsert<R>(conditionArguments.size()) of them.
template <Record R>
void insertAllWhere(Connection& db, const QList<R>& records, const QString& condition, const Arguments& conditionArguments)
{
    if (records.isEmpty())
        return;
    if (records.size() > rowsPerInsert<R>(conditionArguments.size()))
        throw DatabaseError(QStringLiteral("More rows than one statement takes: %1").arg(records.size()));
    auto [values, arguments] = detail::rowValues(records, 0, records.size(), conditionArguments.size());
    arguments.append(conditionArguments);
    // The rows come from a VALUES list, in order, and only past the condition.
    db.execute(QStringLiteral("INSERT INTO %1 (%2) SELECT * FROM (VALUES %3) WHERE %4")
                   .arg(tableName<R>(), detail::insertShape<R>().first, values, condition),
               arguments);
}

/// INSERT, or on a primary-key clash an update of every other column to the new values.
template <Record R>
void upsert(Connection& db, const R& record)
{
    const auto& columns = RecordTraits<R>::columns();
    const QStringList key = RecordTraits<R>::primaryKey();
    QStringList names, marks, assignments;
    Arguments arguments;
    for (const auto& c : columns) {
        names.append(c.name);
        marks.append(QStringLiteral("?"));
        arguments.append(c.encode(record));
        if (!key.contains(c.name))
            assignments.append(c.name + QStringLiteral(" = excluded.") + c.name);
    }
    const QString onConflict = assignments.isEmpty() ? QStringLiteral("DO NOTHING")
                                                     : QStringLiteral("DO UPDATE SET ") + assignments.join(QStringLiteral(", "));
    db.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (%4) %5")
                   .arg(tableName<R>(), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")),
                        key.join(QStringLiteral(", ")), onConflict),
               arguments);
}

/// UPDATE of every non-key column of the row with the record's key; RecordNotFound when there is none.
template <Record R>
void update(Connection& db, const R& record)
{
    const QStringList key = RecordTraits<R>::primaryKey();
    QStringList assignments, conditions;
    Arguments values, keys;
    for (const auto& c : RecordTraits<R>::columns()) {
        if (key.contains(c.name)) {
            conditions.append(c.name + QStringLiteral(" = ?"));
            keys.append(c.encode(record));
        } else {
            assignments.append(c.name + QStringLiteral(" = ?"));
            values.append(c.encode(record));
        }
    }
    db.execute(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                   .arg(tableName<R>(), assignments.join(QStringLiteral(", ")), conditions.join(QStringLiteral(" AND "))),
               values + keys);
    if (db.changes() == 0)
        throw RecordNotFound(QStringLiteral("no %1 row with the record's key").arg(tableName<R>()));
}

/// One column assignment of a bulk update.
struct Assignment {
    QString column;
    SqlValue value;
};

/// UPDATE of the given columns on every row the filter selects; returns the number of changed rows.
/// `where` is an SQL condition with "?" placeholders (empty for every row).
template <Record R>
qint64 updateColumns(Connection& db, const QList<Assignment>& assignments, const QString& where = {}, const Arguments& arguments = {})
{
    QStringList sets;
    Arguments all;
    for (const auto& a : assignments) {
        sets.append(a.column + QStringLiteral(" = ?"));
        all.append(a.value);
    }
    all += arguments;
    db.execute(QStringLiteral("UPDATE %1 SET %2%3")
                   .arg(tableName<R>(), sets.join(QStringLiteral(", ")), where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
               all);
    return db.changes();
}

/// DELETE of every row the filter selects; returns the number of deleted rows.
template <Record R>
qint64 deleteWhere(Connection& db, const QString& where = {}, const Arguments& arguments = {})
{
    db.execute(QStringLiteral("DELETE FROM %1%2").arg(tableName<R>(), where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
               arguments);
    return db.changes();
}

/// SELECT of every column, followed by `tail` (e.g. "WHERE deleted_at IS NULL ORDER BY name").
template <Record R>
QList<R> fetchAll(Connection& db, const QString& tail = {}, const Arguments& arguments = {})
{
    QList<R> records;
    db.forEachRow(QStringLiteral("SELECT %1 FROM %2 %3").arg(columnList<R>(), tableName<R>(), tail), arguments,
                  [&](const Row& row) { records.append(decode<R>(row)); });
    return records;
}

/// The first record the request selects, or none.
template <Record R>
std::optional<R> fetchOne(Connection& db, const QString& tail = {}, const Arguments& arguments = {})
{
    auto rows = db.fetchAll(QStringLiteral("SELECT %1 FROM %2 %3 LIMIT 1").arg(columnList<R>(), tableName<R>(), tail), arguments);
    if (rows.isEmpty())
        return std::nullopt;
    return decode<R>(rows.first());
}

/// The number of rows the filter selects.
template <Record R>
qint64 fetchCount(Connection& db, const QString& where = {}, const Arguments& arguments = {})
{
    return db.fetchValue<qint64>(
                 QStringLiteral("SELECT COUNT(*) FROM %1%2").arg(tableName<R>(), where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
                 arguments)
        .value_or(0);
}

} // namespace vt::db
