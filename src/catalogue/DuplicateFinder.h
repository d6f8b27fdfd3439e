#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/AssetListItem.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace vt {

/// One copy within a set of duplicates: the clip (with media and capture, never
/// its review) and the name of its library.
struct DuplicateClip {
    AssetListItem item;
    QString libraryName;

    /// The clip's id.
    const QUuid& id() const { return item.asset.id; }
};

/// A set of live clips that share one non-empty content fingerprint, newest first.
struct DuplicateGroup {
    QString fingerprint;
    QList<DuplicateClip> clips;

    /// The fingerprint identifies the set.
    const QString& id() const { return fingerprint; }
    /// True when the clips belong to two or more libraries.
    bool spansLibraries() const;
    /// The space the extra copies take: (clips - 1) x the first clip's size; 0 below two clips.
    qint64 reclaimableBytes() const;
};

/// Finds the sets of clips that hold the same file content, in one read of the catalogue.
class DuplicateFinder {
public:
    /// A finder on the given catalogue.
    explicit DuplicateFinder(const AppDatabase& database);

    /// The sets of duplicates, largest reclaimableBytes first; equal sizes keep
    /// the order in which the database grouped the fingerprints.
    QCoro::Task<QList<DuplicateGroup>> findGroups() const;

    /// The same inside a read the caller opened.
    static QList<DuplicateGroup> findGroups(db::Connection& db);

    /// The statement that selects the fingerprints shared by two or more live clips.
    static QString duplicateFingerprintsStatement();

private:
    std::shared_ptr<db::DatabasePool> m_pool;
};

} // namespace vt
