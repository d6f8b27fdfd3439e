#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/AssetListItem.h"
#include "tags/ClipList.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vt {

/// The clip search the browser submits: the one place that turns a search text and a
/// scope into the clips shown, newest first, at most ClipList::searchLimit. Results are
/// never paged: a search shows its whole result at once.
class ClipSearch {
public:
    /// The library a search in `scope` is confined to: a library's own; none (every
    /// library) for all libraries, a tag or a collection.
    static std::optional<QUuid> libraryOf(const ClipListScope& scope);

    /// The clips `text` finds, inside the caller's read. A text without terms, excluded
    /// terms or filters lists the newest clips of the scope.
    static QList<AssetListItem> results(db::Connection& db, const QString& text, const std::optional<QUuid>& libraryID);
    /// The same in a read of its own.
    static QCoro::Task<QList<AssetListItem>> results(AppDatabase database, QString text, std::optional<QUuid> libraryID);
};

} // namespace vt
