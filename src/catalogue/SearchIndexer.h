#pragma once

#include "platform/db/Connection.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

namespace vt {

/// Writes the full-text row (`asset_search`) of clips: the words a user may
/// search a clip by, folded. Works inside the caller's write.
///
/// Rows are addressed by the rowid of the clip's `asset` row, so replacing
/// one row never scans the table; the visible columns are `asset_uuid` (the
/// id's upper-case text) and `content`.
class SearchIndexer {
public:
    /// Rebuilds the row of one clip; a clip without an `asset` row is skipped.
    static void writeRow(db::Connection& db, const QUuid& assetID);
    /// Rebuilds the rows of these clips in order; the first failure stops it.
    static void reindex(db::Connection& db, const QList<QUuid>& assetIDs);
    /// Rebuilds the rows of every live clip of a library and logs the count.
    static void reindex(db::Connection& db, const QUuid& libraryID);

    /// Replaces ä ö ü ß Ä Ö Ü æ Æ œ Œ ø Ø (compared per user-perceived
    /// character, canonically) by two letters each; nothing else changes.
    static QString fold(QStringView text);

    /// Ten words for a capture date in the user's calendar and time zone:
    /// year, "yyyy-MM", English and German month (alone and with the year),
    /// English and German season (alone and with the year).
    static QStringList dateWords(const QDateTime& date);
};

} // namespace vt
