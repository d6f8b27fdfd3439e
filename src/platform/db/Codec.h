#pragma once

#include "platform/DateFormats.h"
#include "platform/Identifiers.h"
#include "platform/StoredText.h"
#include "platform/db/SqlValue.h"

#include <QDateTime>
#include <QUuid>

#include <climits>
#include <optional>
#include <type_traits>

namespace vt::db {

/// How a value type is written to a column and read back. decode() returns
/// none for a value of the wrong kind; NULL is handled by the caller.
template <typename T, typename Enable = void>
struct Codec;

template <>
struct Codec<qint64> {
    static SqlValue encode(qint64 v) { return v; }
    static std::optional<qint64> decode(const SqlValue& v)
    {
        if (auto* i = std::get_if<qint64>(&v))
            return *i;
        return std::nullopt;
    }
};

template <>
struct Codec<int> {
    static SqlValue encode(int v) { return qint64(v); }
    static std::optional<int> decode(const SqlValue& v)
    {
        if (auto* i = std::get_if<qint64>(&v); i && *i >= INT_MIN && *i <= INT_MAX)
            return int(*i);
        return std::nullopt;
    }
};

template <>
struct Codec<bool> {
    static SqlValue encode(bool v) { return qint64(v ? 1 : 0); }
    static std::optional<bool> decode(const SqlValue& v)
    {
        if (auto* i = std::get_if<qint64>(&v))
            return *i != 0;
        return std::nullopt;
    }
};

template <>
struct Codec<double> {
    // NaN would be stored as NULL by SQLite; callers that must keep a value
    // get the NOT NULL constraint's error instead of a silent change.
    static SqlValue encode(double v) { return v; }
    static std::optional<double> decode(const SqlValue& v)
    {
        if (auto* d = std::get_if<double>(&v))
            return *d;
        if (auto* i = std::get_if<qint64>(&v))
            return double(*i);
        return std::nullopt;
    }
};

template <>
struct Codec<QString> {
    static SqlValue encode(const QString& v) { return v.isNull() ? QString(QLatin1String("")) : v; }
    static std::optional<QString> decode(const SqlValue& v)
    {
        if (auto* s = std::get_if<QString>(&v))
            return *s;
        return std::nullopt;
    }
};

template <>
struct Codec<QByteArray> {
    static SqlValue encode(const QByteArray& v) { return v.isNull() ? QByteArray("") : v; }
    static std::optional<QByteArray> decode(const SqlValue& v)
    {
        if (auto* b = std::get_if<QByteArray>(&v))
            return *b;
        return std::nullopt;
    }
};

/// UUIDs are 16-byte blobs; their 36-character text is read too.
template <>
struct Codec<QUuid> {
    static SqlValue encode(const QUuid& v) { return uuidBlob(v); }
    static std::optional<QUuid> decode(const SqlValue& v)
    {
        if (auto* b = std::get_if<QByteArray>(&v))
            return uuidFromBlobOrText(*b);
        if (auto* s = std::get_if<QString>(&v))
            return uuidFromText(*s);
        return std::nullopt;
    }
};

/// Dates are UTC text with milliseconds; shorter texts and epoch seconds are read too.
template <>
struct Codec<QDateTime> {
    static SqlValue encode(const QDateTime& v) { return databaseDateText(v); }
    static std::optional<QDateTime> decode(const SqlValue& v)
    {
        if (auto* s = std::get_if<QString>(&v))
            return parseDatabaseDate(*s);
        if (auto* i = std::get_if<qint64>(&v))
            return dateFromEpochSeconds(double(*i));
        if (auto* d = std::get_if<double>(&v))
            return dateFromEpochSeconds(*d);
        return std::nullopt;
    }
};

/// Enumerations with a stored text are written as that text.
template <typename E>
struct Codec<E, std::enable_if_t<TextStoredEnum<E>>> {
    static SqlValue encode(E v) { return toText(v); }
    static std::optional<E> decode(const SqlValue& v)
    {
        if (auto* s = std::get_if<QString>(&v))
            return fromText<E>(*s);
        return std::nullopt;
    }
};

template <typename T>
struct IsOptional : std::false_type {
};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {
};

/// Encodes any supported value; an absent optional is NULL.
template <typename T>
SqlValue encodeValue(const T& value)
{
    if constexpr (IsOptional<T>::value) {
        if (!value)
            return SqlValue{};
        return Codec<typename T::value_type>::encode(*value);
    } else if constexpr (std::is_same_v<T, const char*> || std::is_array_v<T>) {
        return QString::fromUtf8(value);
    } else {
        return Codec<T>::encode(value);
    }
}

/// Builds positional arguments from values of any supported type.
template <typename... Ts>
Arguments args(const Ts&... values)
{
    return Arguments{encodeValue(values)...};
}

} // namespace vt::db
