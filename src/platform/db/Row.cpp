/*
 * Looks a column up by linear scan, with both bounds clamped to the row's own columns.
 */
#include "platform/db/Row.h"

namespace vt::db {

int Row::indexOf(QStringView name, int from, int to) const
{
    const int end = to < 0 ? columnCount() : std::min(to, columnCount());
    for (int i = std::max(from, 0); i < end; ++i)
        if (m_names->at(i) == name)
            return i;
    return -1;
}

} // namespace vt::db
