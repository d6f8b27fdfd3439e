/*
 * Keeps, per clip and part of its work, when that part last changed, and answers which clips have
 * not changed since a given moment. Times come from the part rows once a clip has any; until then
 * the clip's single worked_at stands for every part. Recording a change moves a clip from the
 * second form to the first, and the query for unchanged clips reads through the same fallback.
 */
#include "catalogue/ClipPartTimes.h"

#include "catalogue/Asset.h"
#include "catalogue/RecordMappings.h"
#include "platform/Identifiers.h"

#include <bit>

namespace vt {

namespace {

const QString table = QStringLiteral("asset_work_change");

// The clip's stored times, and whether it has any.
bool storedTimes(db::Connection& db, const QUuid& assetID, ClipPartTimes& times)
{
    bool any = false;
    db.forEachRow(QStringLiteral("SELECT part, changed_at FROM %1 WHERE asset_id = ?").arg(table), db::args(assetID), [&](const db::Row& row) {
        // Set even for a part name that is not recognised: a row of any kind rules out the
        // worked_at fallback.
        any = true;
        if (const std::optional<SidecarPart> part = fromText<SidecarPart>(row.at<QString>(0)))
            times.set(*part, row.at<QDateTime>(1));
    });
    return any;
}

std::optional<QDateTime> lastWork(db::Connection& db, const QUuid& assetID)
{
    std::optional<QDateTime> worked;
    db.forEachRow(QStringLiteral("SELECT worked_at FROM %1 WHERE id = ?").arg(db::tableName<Asset>()), db::args(assetID),
                  [&](const db::Row& row) { worked = row.at<std::optional<QDateTime>>(0); });
    return worked;
}

void store(db::Connection& db, const QUuid& assetID, SidecarPart part, const QDateTime& time)
{
    // Overwrites whatever time is there, so record() compares times before it calls this for a
    // changed part.
    db.execute(QStringLiteral("INSERT INTO %1 (asset_id, part, changed_at) VALUES (?, ?, ?) "
                              "ON CONFLICT (asset_id, part) DO UPDATE SET changed_at = excluded.changed_at")
                   .arg(table),
               db::args(assetID, toText(part), time));
}

} // namespace

void OwnPartTimes::note(const QUuid& assetID, const QDateTime& time)
{
    const std::lock_guard lock(m_mutex);
    m_times.insert(assetID, time);
}

bool OwnPartTimes::isOwn(const QUuid& assetID, const QDateTime& time) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_times.constFind(assetID);
    // Only an exact match with the last noted time counts, so a later change from elsewhere is not
    // taken for our own.
    return found != m_times.constEnd() && *found == time;
}

std::size_t ClipPartTimes::index(SidecarPart part)
{
    // The part must have exactly one bit set: 4 gives index 2, while 0 would give the full bit
    // width.
    return std::size_t(std::countr_zero(unsigned(part)));
}

ClipPartTimes ClipPartTimes::fetch(db::Connection& db, const QUuid& assetID)
{
    ClipPartTimes times;
    if (storedTimes(db, assetID, times))
        return times;
    if (const std::optional<QDateTime> worked = lastWork(db, assetID))
        for (const SidecarPart part : allCases<SidecarPart>())
            times.set(part, *worked);
    return times;
}

void ClipPartTimes::record(db::Connection& db, const QUuid& assetID, SidecarParts parts, const QDateTime& time)
{
    ClipPartTimes stored;
    if (!storedTimes(db, assetID, stored)) {
        // The parts this change leaves alone keep what fetch() counted for them.
        if (const std::optional<QDateTime> worked = lastWork(db, assetID)) {
            // Without these rows the untouched parts would lose their time, since fetch() ignores
            // worked_at once one row exists. worked_at must therefore still hold the time before
            // this change.
            for (const SidecarPart part : allCases<SidecarPart>()) {
                stored.set(part, *worked);
                if (!parts.testFlag(part))
                    store(db, assetID, part, *worked);
            }
        }
    }
    for (const SidecarPart part : allCases<SidecarPart>()) {
        if (!parts.testFlag(part))
            continue;
        const std::optional<QDateTime> before = stored.of(part);
        // A stored time never moves back: a row at 10:00 stays when a change dated 9:00 arrives.
        if (!before || *before < time)
            store(db, assetID, part, time);
    }
}

QList<QUuid> ClipPartTimes::unchangedAfter(db::Connection& db, const QList<QUuid>& assetIDs, SidecarPart part, const QDateTime& madeAt,
                                           const OwnPartTimes* own)
{
    QList<QUuid> unchanged;
    for (const QUuid& id : distinctIDs(assetIDs)) {
        if (!db.fetchValue<qint64>(QStringLiteral("SELECT 1 FROM %1 WHERE id = ? AND deleted_at IS NULL").arg(db::tableName<Asset>()),
                                   db::args(id)))
            continue;
        const std::optional<QDateTime> changed = fetch(db, id).of(part);
        // With madeAt at 10:00, a part changed at 10:00 or never counts as unchanged; one changed
        // at 10:05 does only if `own` noted exactly 10:05 for the clip.
        if (!changed || *changed <= madeAt || (own && own->isOwn(id, *changed)))
            unchanged.append(id);
    }
    return unchanged;
}

} // namespace vt
