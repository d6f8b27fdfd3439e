#include "catalogue/ClipPartTimes.h"

#include "catalogue/Asset.h"
#include "catalogue/RecordMappings.h"

#include <bit>

namespace vt {

namespace {

const QString table = QStringLiteral("asset_work_change");

// The clip's stored times, and whether it has any.
bool storedTimes(db::Connection& db, const QUuid& assetID, ClipPartTimes& times)
{
    bool any = false;
    db.forEachRow(QStringLiteral("SELECT part, changed_at FROM %1 WHERE asset_id = ?").arg(table), db::args(assetID), [&](const db::Row& row) {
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
    db.execute(QStringLiteral("INSERT INTO %1 (asset_id, part, changed_at) VALUES (?, ?, ?) "
                              "ON CONFLICT (asset_id, part) DO UPDATE SET changed_at = excluded.changed_at")
                   .arg(table),
               db::args(assetID, toText(part), time));
}

} // namespace

std::size_t ClipPartTimes::index(SidecarPart part)
{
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
        if (!before || *before < time)
            store(db, assetID, part, time);
    }
}

} // namespace vt
