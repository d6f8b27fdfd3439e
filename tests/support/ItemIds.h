#pragma once

#include <QList>
#include <QUuid>

namespace vt::test {

/// The ids of `items` in their order: what a list shows, compared by identity.
template <typename Item>
QList<QUuid> idsOf(const QList<Item>& items)
{
    QList<QUuid> ids;
    for (const Item& item : items)
        ids.append(item.id());
    return ids;
}

} // namespace vt::test
