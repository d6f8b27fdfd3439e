#pragma once

#include "platform/db/Codec.h"
#include "platform/db/DatabaseError.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace vt::db {

/// One fetched row: its column names and values. Records are decoded from a
/// row by column name, optionally within a range of columns, so that a joined
/// row can hold the same column name once per table.
class Row {
public:
    Row() = default;
    Row(std::shared_ptr<const QStringList> names, std::vector<SqlValue> values)
        : m_names(std::move(names))
        , m_values(std::move(values))
    {
    }

    int columnCount() const { return int(m_values.size()); }
    const QString& columnName(int index) const { return m_names->at(index); }
    const SqlValue& value(int index) const { return m_values.at(std::size_t(index)); }

    /// The first column of that name within [from, to), or -1; to = -1 means to the end.
    int indexOf(QStringView name, int from = 0, int to = -1) const;

    /// The value of column `index` as T; NULL is an error unless T is optional.
    template <typename T>
    T at(int index) const
    {
        return decodeAs<T>(value(index), columnName(index));
    }

    /// The value of the named column as T. A missing column reads as NULL.
    /// `hint` is the index where the column is expected; checked first.
    template <typename T>
    T get(QStringView name, int from = 0, int to = -1, int hint = -1) const
    {
        const int index = hint >= from && hint < (to < 0 ? columnCount() : to) && hint < columnCount() && m_names->at(hint) == name
                              ? hint
                              : indexOf(name, from, to);
        static const SqlValue null;
        return decodeAs<T>(index < 0 ? null : value(index), name.toString());
    }

    template <typename T>
    static T decodeAs(const SqlValue& v, const QString& column)
    {
        if constexpr (IsOptional<T>::value) {
            if (isNull(v))
                return std::nullopt;
            return decodeAs<typename T::value_type>(v, column);
        } else {
            if (isNull(v))
                throw DecodingError(QStringLiteral("could not decode %1: the column is missing or NULL").arg(column));
            auto decoded = Codec<T>::decode(v);
            if (!decoded)
                throw DecodingError(QStringLiteral("could not decode %1: the stored value has the wrong form").arg(column));
            return std::move(*decoded);
        }
    }

private:
    std::shared_ptr<const QStringList> m_names;
    std::vector<SqlValue> m_values;
};

} // namespace vt::db
