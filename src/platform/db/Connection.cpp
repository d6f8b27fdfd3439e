#include "platform/db/Connection.h"
#include "platform/db/WalFrameBuffer.h"

#include "platform/Error.h"
#include "platform/Identifiers.h"
#include "platform/Logging.h"

#include "platform/db/DatabaseError.h"

#include <QFile>
#include <QtEndian>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include <sqlite3.h>

namespace vt::db {

namespace {

// A prepared-statement cache that grows past this is emptied; statements with
// generated id lists would otherwise accumulate.
constexpr qsizetype kStatementCacheLimit = 256;
// The most a statement keeps for binding its arguments in place: a first scan's
// 200-row INSERT needs about 160 KiB, twice that with long paths.
constexpr std::size_t kArgumentBufferLimit = 512 * 1024;

const char* const kShadowSuffixes[] = {"_data", "_idx", "_content", "_docsize", "_config"};

// The update hook reports an FTS5 table's writes as writes to its shadow
// tables; readers see the virtual table, so report both names.
void addChangedTable(QSet<QString>& set, const QString& table)
{
    set.insert(table);
    for (const char* suffix : kShadowSuffixes) {
        if (table.endsWith(QLatin1String(suffix))) {
            set.insert(table.chopped(int(qstrlen(suffix))));
            break;
        }
    }
}

bool isInternalTable(const char* name)
{
    return name && qstrncmp(name, "sqlite_", 7) == 0;
}

/// The id of a row: the first column as a UUID (a 16-byte blob or its text).
std::optional<QUuid> rowUuid(sqlite3_stmt* statement)
{
    switch (sqlite3_column_type(statement, 0)) {
    case SQLITE_BLOB:
        return uuidFromBytes(QByteArrayView(static_cast<const char*>(sqlite3_column_blob(statement, 0)), sqlite3_column_bytes(statement, 0)));
    case SQLITE_TEXT:
        return uuidFromText(QUtf8StringView(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), sqlite3_column_bytes(statement, 0)));
    default: return std::nullopt;
    }
}

/// Whether rowUuid() finds an id in the row, without making it for the usual
/// 16-byte blob.
bool holdsUuid(sqlite3_stmt* statement)
{
    if (sqlite3_column_type(statement, 0) == SQLITE_BLOB && sqlite3_column_bytes(statement, 0) == 16)
        return true;
    return rowUuid(statement).has_value();
}

} // namespace

Connection::Connection(const QString& path, Mode mode, int busyTimeoutMilliseconds)
    : m_path(path)
    , m_mode(mode)
{
    const int flags = (mode == Mode::readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
                      | SQLITE_OPEN_FULLMUTEX;
    // A writer hands its log frames to the file system a transaction at a time.
    const char* vfs = mode == Mode::readOnly ? nullptr : walFrameBufferVfs();
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, vfs);
    if (rc != SQLITE_OK) {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        const int extended = m_db ? sqlite3_extended_errcode(m_db) : rc;
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw DatabaseError(rc & 0xff, extended, message + QStringLiteral(" (") + path + QLatin1Char(')'), QString(), access());
    }
    sqlite3_extended_result_codes(m_db, 1);
    setBusyTimeout(busyTimeoutMilliseconds);
    sqlite3_set_authorizer(m_db, &Connection::authorizer, this);
    if (mode == Mode::readWrite) {
        sqlite3_update_hook(m_db, &Connection::updateHook, this);
        sqlite3_commit_hook(m_db, &Connection::commitHook, this);
        sqlite3_rollback_hook(m_db, &Connection::rollbackHook, this);
    }
}

void Connection::setBusyTimeout(int milliseconds)
{
    m_busyTimeoutMs = std::max(0, milliseconds);
    sqlite3_busy_handler(m_db, &Connection::busyHandler, this);
}

int Connection::busyHandler(void* context, int tries)
{
    // SQLite's own wait, in short naps, so that stopWaitingForLocks() is heard
    // within one of them.
    auto* self = static_cast<Connection*>(context);
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0)
        self->m_busySince = now;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - self->m_busySince);
    const std::chrono::milliseconds limit(self->m_busyTimeoutMs.load());
    if (self->m_stopWaiting || waited >= limit)
        return 0;
    constexpr std::chrono::milliseconds naps[] = {std::chrono::milliseconds(1), std::chrono::milliseconds(2), std::chrono::milliseconds(5),
                                                  std::chrono::milliseconds(10), std::chrono::milliseconds(20)};
    const std::chrono::milliseconds nap = naps[std::min<size_t>(size_t(tries), std::size(naps) - 1)];
    std::this_thread::sleep_for(std::min(nap, limit - waited));
    // Told meanwhile: the lock is not tried again, even should it be free now.
    return self->m_stopWaiting ? 0 : 1;
}

Connection::~Connection()
{
    clearStatementCache();
    sqlite3_close_v2(m_db);
}

void Connection::clearStatementCache()
{
    for (auto& prepared : m_statements)
        sqlite3_finalize(prepared.statement);
    m_statements.clear();
}

void Connection::fail(int code, const QString& sql) const
{
    throw DatabaseError(code & 0xff, sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db)), sql, access());
}

DatabaseError::Access Connection::access() const
{
    return m_mode == Mode::readOnly ? DatabaseError::Access::read : DatabaseError::Access::write;
}

Connection::Prepared& Connection::prepare(const QString& sql)
{
    if (auto found = m_statements.find(sql); found != m_statements.end()) {
        sqlite3_reset(found->statement);
        sqlite3_clear_bindings(found->statement);
        return *found;
    }
    if (m_statements.size() >= kStatementCacheLimit)
        clearStatementCache();

    Prepared prepared;
    m_preparing = &prepared;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                      &prepared.statement, nullptr);
    m_preparing = nullptr;
    if (rc != SQLITE_OK) {
        sqlite3_finalize(prepared.statement);
        fail(rc, sql);
    }
    if (!prepared.statement)
        throw DatabaseError(QStringLiteral("empty statement: ") + sql);
    return *m_statements.insert(sql, std::move(prepared));
}

void Connection::bind(Prepared& prepared, const Arguments& arguments, const QString& sql)
{
    sqlite3_stmt* const statement = prepared.statement;
    const int expected = sqlite3_bind_parameter_count(statement);
    if (expected != arguments.size())
        throw DatabaseError(QStringLiteral("wrong number of statement arguments: %1 expected, %2 given in `%3`")
                                .arg(expected)
                                .arg(arguments.size())
                                .arg(sql));
    // Texts and blobs are bound from one buffer of the statement's, which SQLite reads in
    // place: a many-row statement costs no allocation and copy per value, once converted
    // to UTF-8 and once more inside SQLite. The buffer is sized first (at most three bytes
    // of UTF-8 for each UTF-16 unit) so that it does not move while bound; it is only
    // written again after the statement has been reset and its bindings cleared. Larger
    // arguments than the buffer may hold are copied by SQLite, one value at a time, so
    // that no statement keeps a large buffer for one large value.
    std::size_t bytes = 0;
    for (const SqlValue& value : arguments) {
        if (auto* text = std::get_if<QString>(&value))
            bytes += std::size_t(text->size()) * 3;
        else if (auto* blob = std::get_if<QByteArray>(&value))
            bytes += std::size_t(blob->size());
    }
    const bool inPlace = bytes <= kArgumentBufferLimit;
    if (inPlace && prepared.arguments.size() < bytes)
        prepared.arguments.resize(bytes);
    char* next = prepared.arguments.data();
    QStringEncoder toUtf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    for (int i = 0; i < arguments.size(); ++i) {
        const int index = i + 1;
        const SqlValue& value = arguments.at(i);
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(value)) {
            rc = sqlite3_bind_null(statement, index);
        } else if (auto* integer = std::get_if<qint64>(&value)) {
            rc = sqlite3_bind_int64(statement, index, *integer);
        } else if (auto* real = std::get_if<double>(&value)) {
            rc = sqlite3_bind_double(statement, index, *real);
        } else if (auto* text = std::get_if<QString>(&value)) {
            // QString::toUtf8() writes an unpaired surrogate as "?" where the encoder writes
            // U+FFFD: a text with surrogates is stored as it always was. An empty text is
            // bound as one, not as NULL (the buffer may have no storage).
            if (inPlace && !text->isEmpty() && std::none_of(text->cbegin(), text->cend(), [](QChar c) { return c.isSurrogate(); })) {
                char* const start = next;
                next = toUtf8.appendToBuffer(start, *text);
                rc = sqlite3_bind_text64(statement, index, start, sqlite3_uint64(next - start), SQLITE_STATIC, SQLITE_UTF8);
            } else {
                const QByteArray utf8 = text->toUtf8();
                rc = sqlite3_bind_text64(statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
        } else if (auto* blob = std::get_if<QByteArray>(&value)) {
            // An empty blob is still a blob, not NULL.
            if (blob->isEmpty()) {
                rc = sqlite3_bind_zeroblob(statement, index, 0);
            } else if (!inPlace) {
                rc = sqlite3_bind_blob64(statement, index, blob->constData(), sqlite3_uint64(blob->size()), SQLITE_TRANSIENT);
            } else {
                std::memcpy(next, blob->constData(), std::size_t(blob->size()));
                rc = sqlite3_bind_blob64(statement, index, next, sqlite3_uint64(blob->size()), SQLITE_STATIC);
                next += blob->size();
            }
        }
        if (rc != SQLITE_OK)
            fail(rc, sql);
    }
}

bool Connection::step(Prepared& prepared, const QString& sql)
{
    const int rc = sqlite3_step(prepared.statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    sqlite3_reset(prepared.statement);
    // A failed COMMIT or statement may still have ended the transaction.
    dispatchCommitted();
    fail(rc, sql);
}

void Connection::finishStatement(Prepared& prepared, qint64 totalChangesBefore)
{
    sqlite3_reset(prepared.statement);
    // Statement targets cover what the update hook misses (WITHOUT ROWID
    // tables, the truncate optimisation).
    if (!prepared.writes.isEmpty() && sqlite3_total_changes64(m_db) != totalChangesBefore) {
        if (sqlite3_get_autocommit(m_db)) {
            for (const auto& table : prepared.writes)
                addChangedTable(m_committedChanges, table);
        } else {
            for (const auto& table : prepared.writes)
                addChangedTable(m_pendingChanges, table);
        }
    }
    dispatchCommitted();
}

void Connection::execute(const QString& sql, const Arguments& arguments)
{
    Prepared& prepared = prepare(sql);
    bind(prepared, arguments, sql);
    if (m_recordingReads)
        m_recordedReads.unite(prepared.reads);
    const qint64 before = sqlite3_total_changes64(m_db);
    while (step(prepared, sql)) {
    }
    finishStatement(prepared, before);
}

void Connection::executeScript(const QString& sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    dispatchCommitted();
    if (rc != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(message);
        throw DatabaseError(rc & 0xff, sqlite3_extended_errcode(m_db), text, sql, access());
    }
}

template <typename OnRow>
void Connection::stepThrough(const QString& sql, const Arguments& arguments, OnRow&& row)
{
    Prepared& prepared = prepare(sql);
    bind(prepared, arguments, sql);
    if (m_recordingReads)
        m_recordedReads.unite(prepared.reads);
    const qint64 before = sqlite3_total_changes64(m_db);
    try {
        while (step(prepared, sql))
            row(prepared.statement);
    } catch (...) {
        sqlite3_reset(prepared.statement);
        throw;
    }
    finishStatement(prepared, before);
}

void Connection::forEachRow(const QString& sql, const Arguments& arguments, const std::function<void(const Row&)>& body)
{
    std::shared_ptr<const QStringList> names;
    stepThrough(sql, arguments, [&](sqlite3_stmt* statement) {
        const int columns = sqlite3_column_count(statement);
        if (!names) {
            auto list = std::make_shared<QStringList>();
            for (int i = 0; i < columns; ++i)
                list->append(QString::fromUtf8(sqlite3_column_name(statement, i)));
            names = std::move(list);
        }
        std::vector<SqlValue> values;
        values.reserve(std::size_t(columns));
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER:
                values.emplace_back(qint64(sqlite3_column_int64(statement, i)));
                break;
            case SQLITE_FLOAT:
                values.emplace_back(sqlite3_column_double(statement, i));
                break;
            case SQLITE_TEXT:
                values.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)),
                                                      sqlite3_column_bytes(statement, i)));
                break;
            case SQLITE_BLOB: {
                const int size = sqlite3_column_bytes(statement, i);
                values.emplace_back(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, i)), size));
                break;
            }
            default:
                values.emplace_back(std::monostate{});
            }
        }
        body(Row(names, std::move(values)));
    });
}

void Connection::forEachInteger(const QString& sql, const Arguments& arguments, const std::function<void(qint64)>& body)
{
    stepThrough(sql, arguments, [&](sqlite3_stmt* statement) { body(qint64(sqlite3_column_int64(statement, 0))); });
}

Connection::StatementRow::Kind Connection::StatementRow::kind(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER: return Kind::integer;
    case SQLITE_FLOAT: return Kind::real;
    case SQLITE_TEXT: return Kind::text;
    case SQLITE_BLOB: return Kind::blob;
    default: return Kind::null;
    }
}

double Connection::StatementRow::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

qint64 Connection::StatementRow::integer(int column) const
{
    return qint64(sqlite3_column_int64(m_statement, column));
}

QByteArrayView Connection::StatementRow::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return data ? QByteArrayView(data, sqlite3_column_bytes(m_statement, column)) : QByteArrayView();
}

std::optional<QUuid> Connection::StatementRow::uuid(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_BLOB:
        return uuidFromBytes(QByteArrayView(static_cast<const char*>(sqlite3_column_blob(m_statement, column)),
                                            sqlite3_column_bytes(m_statement, column)));
    case SQLITE_TEXT:
        return uuidFromText(QUtf8StringView(reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column)),
                                            sqlite3_column_bytes(m_statement, column)));
    default: return std::nullopt;
    }
}

void Connection::forEachStatementRow(const QString& sql, const Arguments& arguments,
                                     const std::function<void(const StatementRow&)>& body)
{
    stepThrough(sql, arguments, [&](sqlite3_stmt* statement) { body(StatementRow(statement)); });
}

void Connection::forEachUuid(const QString& sql, const Arguments& arguments, const std::function<void(const std::optional<QUuid>&)>& body)
{
    stepThrough(sql, arguments, [&](sqlite3_stmt* statement) { body(rowUuid(statement)); });
}

namespace {

/// One sort-key value of a row, ranked as SQLite ranks values of mixed types.
struct SortKey {
    enum Rank {
        null,
        number,
        text,
        blob
    };
    Rank rank = null;
    bool isInteger = false;
    qint64 integer = 0;
    double real = 0;
    qsizetype offset = 0; // text and blob bytes, in the shared byte store
    qsizetype size = 0;
};

SortKey readSortKey(sqlite3_stmt* statement, int column, QByteArray& bytes)
{
    SortKey key;
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        key.rank = SortKey::number;
        key.isInteger = true;
        key.integer = sqlite3_column_int64(statement, column);
        break;
    case SQLITE_FLOAT:
        key.rank = SortKey::number;
        key.real = sqlite3_column_double(statement, column);
        break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const bool isText = sqlite3_column_type(statement, column) == SQLITE_TEXT;
        const auto* data = isText ? reinterpret_cast<const char*>(sqlite3_column_text(statement, column))
                                  : static_cast<const char*>(sqlite3_column_blob(statement, column));
        key.rank = isText ? SortKey::text : SortKey::blob;
        key.offset = bytes.size();
        key.size = sqlite3_column_bytes(statement, column);
        bytes.append(data, key.size);
        break;
    }
    default: break;
    }
    return key;
}

// Below zero when a sorts before b in ascending order.
int compareSortKeys(const SortKey& a, const SortKey& b, const char* bytes)
{
    if (a.rank != b.rank)
        return a.rank < b.rank ? -1 : 1;
    switch (a.rank) {
    case SortKey::null: return 0;
    case SortKey::number:
        if (a.isInteger && b.isInteger)
            return (a.integer > b.integer) - (a.integer < b.integer);
        {
            // A long double holds every 64-bit integer exactly.
            const auto x = a.isInteger ? static_cast<long double>(a.integer) : static_cast<long double>(a.real);
            const auto y = b.isInteger ? static_cast<long double>(b.integer) : static_cast<long double>(b.real);
            return (x > y) - (x < y);
        }
    case SortKey::text:
    case SortKey::blob: {
        const int common = std::memcmp(bytes + a.offset, bytes + b.offset, std::size_t(std::min(a.size, b.size)));
        if (common != 0)
            return common;
        return (a.size > b.size) - (a.size < b.size);
    }
    }
    return 0;
}

/// The row's key columns as one byte string that memcmp orders as ORDER BY
/// orders the values: a type tag (NULL, integer, text, blob), then the
/// integer big-endian with its sign bit flipped, or the text or blob bytes
/// with each 0 byte escaped and a 0 0 terminator, so that a value that is a
/// prefix of another sorts first and no value runs into the next column.
/// Reals compare with integers by value, which this cannot express: false
/// when a key column holds one.
bool appendComparableKey(sqlite3_stmt* statement, int keyCount, std::vector<unsigned char>& out)
{
    for (int column = 1; column <= keyCount; ++column) {
        const int type = sqlite3_column_type(statement, column);
        switch (type) {
        case SQLITE_NULL: out.push_back(0); break;
        case SQLITE_INTEGER: {
            const auto value = quint64(sqlite3_column_int64(statement, column)) ^ (quint64(1) << 63);
            std::array<unsigned char, 9> bytes{1};
            qToBigEndian(value, bytes.data() + 1);
            out.insert(out.end(), bytes.begin(), bytes.end());
            break;
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const bool isText = type == SQLITE_TEXT;
            const auto* data = isText ? sqlite3_column_text(statement, column) : static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
            const auto* end = data + sqlite3_column_bytes(statement, column);
            out.push_back(isText ? 2 : 3);
            // Copied in runs up to each 0 byte, which gets its escape.
            while (data != end) {
                const auto* zero = static_cast<const unsigned char*>(std::memchr(data, 0, std::size_t(end - data)));
                const auto* stop = zero ? zero + 1 : end;
                out.insert(out.end(), data, stop);
                if (zero)
                    out.push_back(1);
                data = stop;
            }
            out.push_back(0);
            out.push_back(0);
            break;
        }
        default: return false; // SQLITE_FLOAT
        }
    }
    return true;
}

/// One row of an ordered id read: its key's first bytes as integers (most
/// keys differ there, so most comparisons touch nothing else) and where the
/// whole key lies in the shared byte store.
struct ComparableRow {
    static constexpr std::size_t prefixWords = 5;
    std::array<quint64, prefixWords> prefix{};
    quint32 offset = 0;
    quint32 size = 0;
    quint32 index = 0; // the row's place in the read
};

ComparableRow comparableRow(const std::vector<unsigned char>& store, std::size_t offset, quint32 index)
{
    ComparableRow row;
    row.offset = quint32(offset);
    row.size = quint32(store.size() - offset);
    row.index = index;
    // The first bytes, zero-padded, read as big-endian words.
    std::array<unsigned char, ComparableRow::prefixWords * 8> bytes{};
    if (row.size > 0)
        std::memcpy(bytes.data(), store.data() + offset, std::min<std::size_t>(row.size, bytes.size()));
    for (std::size_t word = 0; word < ComparableRow::prefixWords; ++word)
        row.prefix[word] = qFromBigEndian<quint64>(bytes.data() + word * 8);
    return row;
}

/// A row kept by an ordered read of the first ids: its key in a buffer of its own.
struct KeptRow {
    std::array<quint64, ComparableRow::prefixWords> prefix{};
    std::vector<unsigned char> key;
    quint32 index = 0;
    QUuid id;
};

/// A row's key as the comparison sees it, wherever its bytes are kept.
struct KeyInRead {
    const std::array<quint64, ComparableRow::prefixWords>& prefix;
    const unsigned char* bytes;
    std::size_t size;
    quint32 index; // the row's place in the read
};

/// Whether `a` comes before `b` in the descending order of their keys, ties
/// going by the place in the read.
bool comesBefore(const KeyInRead& a, const KeyInRead& b)
{
    if (a.prefix != b.prefix)
        return a.prefix > b.prefix;
    const std::size_t common = std::min(a.size, b.size);
    const std::size_t skip = std::min<std::size_t>(common, ComparableRow::prefixWords * 8);
    // Only where bytes are left: keys that all fit the prefix may leave the
    // store empty, and memcmp must not see its null pointer.
    if (common > skip) {
        if (const int c = std::memcmp(a.bytes + skip, b.bytes + skip, common - skip); c != 0)
            return c > 0;
    }
    if (a.size != b.size)
        return a.size > b.size;
    return a.index < b.index;
}

bool keptComesBefore(const KeptRow& a, const KeptRow& b)
{
    return comesBefore(KeyInRead{a.prefix, a.key.data(), a.key.size(), a.index}, KeyInRead{b.prefix, b.key.data(), b.key.size(), b.index});
}

} // namespace

QList<QUuid> Connection::uuidsInDescendingOrder(const QString& sql, const Arguments& arguments)
{
    const auto keyCountOf = [](sqlite3_stmt* statement) { return std::max(0, sqlite3_column_count(statement) - 1); };

    // Most keys are integers and short texts (times, row ids): each row's key
    // becomes one comparable byte string and the rows are sorted in place.
    std::vector<QUuid> ids;
    std::vector<ComparableRow> rows;
    std::vector<unsigned char> store;
    bool comparable = true;
    stepThrough(sql, arguments, [&](sqlite3_stmt* statement) {
        if (!comparable)
            return;
        const std::optional<QUuid> id = rowUuid(statement);
        if (!id)
            return;
        const std::size_t offset = store.size();
        if (!appendComparableKey(statement, keyCountOf(statement), store)) {
            comparable = false;
            return;
        }
        rows.push_back(comparableRow(store, offset, quint32(ids.size())));
        ids.push_back(*id);
    });
    if (comparable) {
        const unsigned char* bytes = store.data();
        // Descending by key; rows whose keys are equal keep the order they were read in.
        std::sort(rows.begin(), rows.end(), [bytes](const ComparableRow& a, const ComparableRow& b) {
            return comesBefore(KeyInRead{a.prefix, bytes + a.offset, a.size, a.index}, KeyInRead{b.prefix, bytes + b.offset, b.size, b.index});
        });
        QList<QUuid> sorted;
        sorted.reserve(qsizetype(ids.size()));
        for (const ComparableRow& row : rows)
            sorted.append(ids[row.index]);
        return sorted;
    }

    // A key holds a real: read again, comparing value by value.
    ids.clear();
    std::vector<SortKey> keys; // keyCount per row, row after row
    QByteArray bytes;
    int keyCount = -1;
    stepThrough(sql, arguments, [&](sqlite3_stmt* statement) {
        if (keyCount < 0)
            keyCount = keyCountOf(statement);
        const std::optional<QUuid> id = rowUuid(statement);
        if (!id)
            return;
        ids.push_back(*id);
        for (int column = 1; column <= keyCount; ++column)
            keys.push_back(readSortKey(statement, column, bytes));
    });
    std::vector<std::size_t> order(ids.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const std::size_t width = std::size_t(std::max(keyCount, 0));
    const char* values = bytes.constData();
    // Stable, so rows whose keys are all equal keep the order they were read in.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < width; ++k) {
            const int c = compareSortKeys(keys[a * width + k], keys[b * width + k], values);
            if (c != 0)
                return c > 0;
        }
        return false;
    });
    QList<QUuid> sorted;
    sorted.reserve(qsizetype(ids.size()));
    for (const std::size_t i : order)
        sorted.append(ids[i]);
    return sorted;
}

Connection::UuidHead Connection::firstUuidsInDescendingOrder(const QString& sql, const Arguments& arguments, qsizetype limit)
{
    limit = std::max<qsizetype>(limit, 0);
    // Only the first `limit` rows are kept while the rows are read: a heap whose
    // front is the last of them, replaced by each row that comes before it. No
    // list of every row is built.
    std::vector<KeptRow> kept;
    KeptRow candidate;
    UuidHead head;
    quint32 index = 0;
    bool comparable = true;
    stepThrough(sql, arguments, [&](sqlite3_stmt* statement) {
        if (!comparable || !holdsUuid(statement))
            return;
        ++head.count;
        candidate.key.clear();
        if (!appendComparableKey(statement, std::max(0, sqlite3_column_count(statement) - 1), candidate.key)) {
            comparable = false;
            return;
        }
        candidate.prefix = comparableRow(candidate.key, 0, 0).prefix;
        candidate.index = index++;
        // Most rows are passed over: only a kept row's id is made.
        if (qsizetype(kept.size()) < limit) {
            candidate.id = *rowUuid(statement);
            kept.push_back(std::move(candidate));
            std::push_heap(kept.begin(), kept.end(), keptComesBefore);
            candidate = KeptRow();
        } else if (limit > 0 && keptComesBefore(candidate, kept.front())) {
            candidate.id = *rowUuid(statement);
            std::pop_heap(kept.begin(), kept.end(), keptComesBefore);
            std::swap(kept.back(), candidate); // the dropped row's buffer serves the next one
            std::push_heap(kept.begin(), kept.end(), keptComesBefore);
        }
    });
    if (!comparable) {
        // A key holds a real: the whole order, compared value by value.
        const QList<QUuid> all = uuidsInDescendingOrder(sql, arguments);
        return {all.mid(0, limit), all.size()};
    }
    std::sort_heap(kept.begin(), kept.end(), keptComesBefore);
    head.ids.reserve(qsizetype(kept.size()));
    for (const KeptRow& row : kept)
        head.ids.append(row.id);
    return head;
}

QList<Row> Connection::fetchAll(const QString& sql, const Arguments& arguments)
{
    QList<Row> rows;
    forEachRow(sql, arguments, [&](const Row& row) { rows.append(row); });
    return rows;
}

std::optional<Row> Connection::fetchOne(const QString& sql, const Arguments& arguments)
{
    std::optional<Row> first;
    forEachRow(sql, arguments, [&](const Row& row) {
        if (!first)
            first = row;
    });
    return first;
}

qint64 Connection::changes() const { return sqlite3_changes64(m_db); }
qint64 Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(m_db); }
bool Connection::isInTransaction() const { return !sqlite3_get_autocommit(m_db); }

void Connection::beginRecordingReads()
{
    m_recordingReads = true;
    m_recordedReads.clear();
}

QSet<QString> Connection::endRecordingReads()
{
    m_recordingReads = false;
    return std::exchange(m_recordedReads, {});
}

void Connection::setCommitObserver(std::function<void(const QSet<QString>&)> observer)
{
    m_commitObserver = std::move(observer);
}

void Connection::collectChangedKeys(const QString& name)
{
    const int rc = sqlite3_create_function_v2(m_db, name.toUtf8().constData(), 1, SQLITE_UTF8, this, &Connection::noteChangedKey,
                                              nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, name);
}

void Connection::setCommittedKeysObserver(std::function<void(const QSet<QByteArray>&)> observer)
{
    m_keysObserver = std::move(observer);
}

void Connection::setStatementTrace(std::function<void(const QString& sql)> trace)
{
    m_statementTrace = std::move(trace);
    if (!m_statementTrace) {
        sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
        return;
    }
    sqlite3_trace_v2(
        m_db, SQLITE_TRACE_STMT,
        [](unsigned, void* context, void*, void* text) -> int {
            static_cast<Connection*>(context)->m_statementTrace(QString::fromUtf8(static_cast<const char*>(text)));
            return 0;
        },
        this);
}

void Connection::dispatchCommitted()
{
    if (!m_committedChanges.isEmpty()) {
        const QSet<QString> changed = std::exchange(m_committedChanges, {});
        if (m_commitObserver)
            m_commitObserver(changed);
    }
    if (!m_committedKeys.isEmpty()) {
        const QSet<QByteArray> keys = std::exchange(m_committedKeys, {});
        if (m_keysObserver)
            m_keysObserver(keys);
    }
}

void Connection::noteChangedKey(sqlite3_context* context, int count, sqlite3_value** values)
{
    auto* self = static_cast<Connection*>(sqlite3_user_data(context));
    if (count == 1 && sqlite3_value_type(values[0]) != SQLITE_NULL) {
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(values[0]));
        const int size = sqlite3_value_bytes(values[0]);
        // Autocommit statements too: the commit hook moves these when they commit.
        self->m_pendingKeys.insert(QByteArray(bytes, size));
    }
    sqlite3_result_null(context);
}

int Connection::authorizer(void* context, int action, const char* a, const char* b, const char*, const char*)
{
    auto* self = static_cast<Connection*>(context);
    // Only the statement being prepared counts; FTS5 prepares statements of
    // its own while stepping, on its shadow tables.
    Prepared* prepared = self->m_preparing;
    if (!prepared)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_READ:
        if (!isInternalTable(a))
            prepared->reads.insert(QString::fromUtf8(a));
        break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (!isInternalTable(a))
            prepared->writes.insert(QString::fromUtf8(a));
        break;
    default:
        break;
    }
    (void)b;
    return SQLITE_OK;
}

void Connection::updateHook(void* context, int, const char*, const char* table, long long)
{
    auto* self = static_cast<Connection*>(context);
    // Autocommit statements too: the commit hook moves these when they commit.
    addChangedTable(self->m_pendingChanges, QString::fromUtf8(table));
}

int Connection::commitHook(void* context)
{
    auto* self = static_cast<Connection*>(context);
    self->m_committedChanges.unite(self->m_pendingChanges);
    self->m_pendingChanges.clear();
    self->m_committedKeys.unite(self->m_pendingKeys);
    self->m_pendingKeys.clear();
    return 0; // never veto
}

void Connection::rollbackHook(void* context)
{
    auto* self = static_cast<Connection*>(context);
    self->m_pendingChanges.clear();
    self->m_pendingKeys.clear();
}

void rollBackAfterFailure(Connection& connection) noexcept
{
    if (!connection.isInTransaction())
        return;
    try {
        connection.execute(QStringLiteral("ROLLBACK"));
    } catch (...) {
        qCCritical(log::database, "Rolling back after a failed transaction failed too: %s",
                   qUtf8Printable(describe(std::current_exception())));
    }
}

} // namespace vt::db
