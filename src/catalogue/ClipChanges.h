#pragma once

#include "platform/db/DatabasePool.h"

#include <QSet>
#include <QUuid>

#include <functional>

namespace vt {

/// Which clips each committed write touched: the clip row itself, its media, capture,
/// review, markers and tag links, and the names or state of a tag it carries. Views that
/// hold clip records follow them through it and read again only the clips a commit
/// touched; a write that touches no clip they hold costs them nothing.
class ClipChanges {
public:
    /// Sets up the writer of `pool` to note the clips its writes touch (temporary
    /// triggers, so the stored schema is unchanged). Called once the schema is current.
    static void install(db::DatabasePool& pool);

    /// `onClips` gets the ids of the clips each committed write touched, in commit order,
    /// on the calling thread. `onAnyClip` is called when another program wrote to the
    /// catalogue (see DatabasePool::checkOutsideCommits()): any clip may have changed.
    /// Dropping the handle stops it.
    static db::ValueObservation observe(db::DatabasePool& pool, std::function<void(const QSet<QUuid>& clips)> onClips,
                                        std::function<void()> onAnyClip = {});
};

} // namespace vt
