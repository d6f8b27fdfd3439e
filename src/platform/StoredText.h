#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace vt {

/// How an enumeration is stored: each case beside its stored text, in case order.
/// Specialise for every enumeration that the catalogue stores as text.
template <typename E>
struct StoredText;

/// The stored text of a case.
template <typename E>
QString toText(E value)
{
    for (const auto& [item, text] : StoredText<E>::cases)
        if (item == value)
            return QString::fromLatin1(text);
    return {};
}

/// The case whose stored text equals `text` exactly (case-sensitive), or none.
template <typename E>
std::optional<E> fromText(QStringView text)
{
    for (const auto& [item, stored] : StoredText<E>::cases)
        if (text == QLatin1String(stored))
            return item;
    return std::nullopt;
}

/// Every case, in declaration order.
template <typename E>
constexpr auto allCases()
{
    std::array<E, StoredText<E>::cases.size()> result{};
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = StoredText<E>::cases[i].first;
    return result;
}

/// Enumerations that have a stored text.
template <typename E>
concept TextStoredEnum = requires
{
    StoredText<E>::cases;
};

} // namespace vt
