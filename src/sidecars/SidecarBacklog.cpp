#include "sidecars/SidecarBacklog.h"

#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/db/Connection.h"
#include "platform/db/Record.h"

#include <QDateTime>
#include <QFile>

#include <optional>

namespace vt {

SidecarBacklog::SidecarBacklog(QObject* parent)
    : QObject(parent)
{
}

void SidecarBacklog::remember(const QUuid& assetID, const QUuid& libraryID)
{
    {
        QMutexLocker lock(&m_mutex);
        m_pending.insert(assetID, Failed{libraryID, ++m_failures});
    }
    Q_EMIT writeFailed(libraryID);
}

void SidecarBacklog::failedForGood(const QUuid& assetID)
{
    QMutexLocker lock(&m_mutex);
    m_failedForGood.insert(assetID);
}

void SidecarBacklog::forget(const QUuid& assetID)
{
    take(assetID);
}

void SidecarBacklog::wrote(const QUuid& assetID, const QUuid& libraryID)
{
    if (take(assetID))
        Q_EMIT clipWritten(assetID);
    bool othersWait = false;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_pending.cbegin(); it != m_pending.cend() && !othersWait; ++it)
            othersWait = it->libraryID == libraryID;
    }
    if (othersWait)
        Q_EMIT wroteIn(libraryID);
}

bool SidecarBacklog::take(const QUuid& assetID)
{
    QMutexLocker lock(&m_mutex);
    const bool failedForGood = m_failedForGood.remove(assetID);
    return m_pending.remove(assetID) || failedForGood;
}

QHash<QUuid, QUuid> SidecarBacklog::pending() const
{
    QMutexLocker lock(&m_mutex);
    QHash<QUuid, QUuid> pending;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        pending.insert(it.key(), it->libraryID);
    return pending;
}

bool SidecarBacklog::isEmpty() const
{
    QMutexLocker lock(&m_mutex);
    return m_pending.isEmpty();
}

QList<QUuid> SidecarBacklog::unwrittenAmong(const QList<QUuid>& assetIDs) const
{
    QMutexLocker lock(&m_mutex);
    QList<QUuid> unwritten;
    for (const QUuid& id : assetIDs)
        if (m_pending.contains(id) || m_failedForGood.contains(id))
            unwritten.append(id);
    return unwritten;
}

quint64 SidecarBacklog::failures() const
{
    QMutexLocker lock(&m_mutex);
    return m_failures;
}

QCoro::Task<QList<QUuid>> SidecarBacklog::toWriteAgain(AppDatabase database, QList<QUuid> libraryIDs)
{
    if (libraryIDs.isEmpty())
        co_return QList<QUuid>();
    // A clip that fails from now on is behind in the catalogue already, but
    // perhaps not yet in what the read below sees: it stays.
    const quint64 failedBefore = failures();
    QCoro::Task<QList<QUuid>> reading =
        database.pool->read([libraryIDs](db::Connection& db) { return behindIn(db, libraryIDs); });
    QList<QUuid> behind = co_await reading;

    const QSet<QUuid> stillBehind(behind.cbegin(), behind.cend());
    QList<QUuid> writtenElsewhere;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->failure <= failedBefore && libraryIDs.contains(it->libraryID) && !stillBehind.contains(it.key())) {
                writtenElsewhere.append(it.key());
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
        behind.removeIf([this](const QUuid& id) { return m_failedForGood.contains(id); });
    }
    for (const QUuid& id : std::as_const(writtenElsewhere))
        Q_EMIT clipWritten(id);
    co_return behind;
}

namespace {

// Whether the clip `a` holds any of the work a sidecar carries: a review row
// (an empty review is none), a tag, a marker or a hand-set profile.
const QLatin1String holdsWork("(EXISTS (SELECT 1 FROM asset_review WHERE asset_id = a.id) "
                              "OR EXISTS (SELECT 1 FROM asset_tag WHERE asset_id = a.id) "
                              "OR EXISTS (SELECT 1 FROM asset_marker WHERE asset_id = a.id) "
                              "OR EXISTS (SELECT 1 FROM asset_capture WHERE asset_id = a.id AND color_profile_source = 'manual'))");

} // namespace

QList<QUuid> SidecarBacklog::behindIn(db::Connection& db, const QList<QUuid>& libraryIDs)
{
    // Both tables are read through their indexes of the times of last work
    // alone; the other indexes on the clips' library would read every clip's
    // row, and the record's own index every record's (its document with it).
    // A clip never worked on here has no work its sidecar could lack (its time
    // of last work is none from its first scan on, and stays set once set). One
    // without a record is behind when it holds work: one whose work all came
    // off and that has no file has nothing to write.
    const QString query = QStringLiteral(
                              "SELECT a.id, s.asset_id IS NOT NULL, s.worked_at, a.worked_at "
                              "FROM asset AS a INDEXED BY index_asset_on_library_and_work "
                              "LEFT JOIN asset_sidecar AS s INDEXED BY index_asset_sidecar_on_asset_and_work ON s.asset_id = a.id "
                              "WHERE a.library_id IN %1 AND a.deleted_at IS NULL AND a.path_taken = 0 AND a.worked_at IS NOT NULL AND CASE "
                              "WHEN s.asset_id IS NULL THEN ")
                          + holdsWork + QStringLiteral(" ELSE s.worked_at IS NOT a.worked_at END");
    QList<QUuid> behind;
    db::forEachIdChunk(libraryIDs, [&](const QString& marks, const db::Arguments& arguments) {
        db.forEachRow(query.arg(marks), arguments, [&](const db::Row& row) {
            // The times are compared as stored; the same time written in
            // another form is the same work.
            if (row.at<bool>(1) && row.at<std::optional<QDateTime>>(2) == row.at<std::optional<QDateTime>>(3))
                return;
            behind.append(row.at<QUuid>(0));
        });
    });
    return behind;
}

QList<QUuid> SidecarBacklog::holdingWork(db::Connection& db, const QList<QUuid>& assetIDs)
{
    QSet<QUuid> holding;
    db::forEachIdChunk(assetIDs, [&](const QString& marks, const db::Arguments& arguments) {
        db.forEachRow(QStringLiteral("SELECT a.id FROM asset AS a WHERE a.id IN %1 AND ").arg(marks) + holdsWork, arguments,
                      [&](const db::Row& row) { holding.insert(row.at<QUuid>(0)); });
    });
    QList<QUuid> inOrder;
    for (const QUuid& id : assetIDs)
        if (holding.contains(id))
            inOrder.append(id);
    return inOrder;
}

void SidecarBacklog::takeOverList(const AppDatabase& database)
{
    const QString path = database.folder + QStringLiteral("/sidecars-to-write");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return; // none: an earlier version left nothing to write
    // One clip a line: its id, a space, its library's id. Anything else is skipped.
    QList<QUuid> clips;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine(200).trimmed().split(' ');
        if (fields.size() != 2)
            continue;
        const QUuid asset = QUuid::fromString(QLatin1String(fields[0]));
        if (!asset.isNull() && !QUuid::fromString(QLatin1String(fields[1])).isNull())
            clips.append(asset);
    }
    file.close();
    try {
        // Clips that hold work are behind already: they have no record yet.
        database.pool->writeSync([&](db::Connection& db) {
            db::forEachIdChunk(clips, [&](const QString& marks, const db::Arguments& arguments) {
                db.execute(QStringLiteral("UPDATE asset SET worked_at = updated_at WHERE worked_at IS NULL AND id IN ") + marks, arguments);
            });
        });
    } catch (...) {
        // The list stays for the next start.
        qCCritical(log::sidecarWriter, "Could not take over the list of sidecars to write again: %s",
                   qUtf8Printable(describe(std::current_exception())));
        return;
    }
    if (!file.remove())
        qCWarning(log::sidecarWriter, "Could not remove the list of sidecars to write again: %s", qUtf8Printable(file.errorString()));
    qCInfo(log::sidecarWriter, "Took over %lld sidecar(s) an earlier version had still to write", static_cast<long long>(clips.size()));
}

} // namespace vt
