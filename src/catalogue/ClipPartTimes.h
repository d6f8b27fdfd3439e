#pragma once

#include "catalogue/SidecarPart.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QUuid>

#include <array>
#include <mutex>
#include <optional>

namespace vt {

namespace db {
class Connection;
}

/// The times one writer's own edits left on one part of clips, so that a late write of its
/// tells them from a change made elsewhere (a sidecar's work taken in). Any thread.
class OwnPartTimes {
public:
    void note(const QUuid& assetID, const QDateTime& time);
    bool isOwn(const QUuid& assetID, const QDateTime& time) const;

private:
    mutable std::mutex m_mutex;
    QHash<QUuid, QDateTime> m_times;
};

/// When each part of the user's work on a clip last changed in this catalogue:
/// by an edit here, or by a sidecar's work taken in (at that document's time).
/// It dates a value from before lineages were kept (ClipLineage::fetch()), and
/// tells a late write of a review edit from a newer one. Kept in
/// `asset_work_change`; a clip without a row there (worked on before the
/// catalogue kept them) counts every part as changed at its last work
/// (`worked_at`).
class ClipPartTimes {
public:
    /// When the part last changed here; none when it never did.
    std::optional<QDateTime> of(SidecarPart part) const { return m_times[index(part)]; }
    void set(SidecarPart part, const QDateTime& time) { m_times[index(part)] = time; }

    /// The clip's times. Inside the caller's read.
    static ClipPartTimes fetch(db::Connection& db, const QUuid& assetID);
    /// Records that `parts` of the clip changed at `time`; a part's time never
    /// goes back. A clip without times first gets its last work for every part,
    /// as fetch() counted it, so this goes before its `worked_at` moves on.
    /// Inside the caller's write.
    static void record(db::Connection& db, const QUuid& assetID, SidecarParts parts, const QDateTime& time);
    /// The live clips of `assetIDs` whose `part` did not change here after `madeAt`, leaving
    /// aside the changes `own` noted (none: every change counts). Inside the caller's read.
    static QList<QUuid> unchangedAfter(db::Connection& db, const QList<QUuid>& assetIDs, SidecarPart part, const QDateTime& madeAt,
                                       const OwnPartTimes* own = nullptr);

    friend bool operator==(const ClipPartTimes&, const ClipPartTimes&) = default;

private:
    static std::size_t index(SidecarPart part);

    std::array<std::optional<QDateTime>, 5> m_times;
};

} // namespace vt
