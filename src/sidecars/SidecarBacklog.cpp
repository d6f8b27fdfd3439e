#include "sidecars/SidecarBacklog.h"

#include "platform/Logging.h"

#include <QFile>
#include <QSaveFile>

namespace vt {

SidecarBacklog::SidecarBacklog(QString filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    if (m_filePath.isEmpty())
        return;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return; // nothing waiting
    // One clip a line: its id, a space, its library's id. Anything else is skipped.
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine(200).trimmed().split(' ');
        if (fields.size() != 2)
            continue;
        const QUuid asset = QUuid::fromString(QLatin1String(fields[0]));
        const QUuid library = QUuid::fromString(QLatin1String(fields[1]));
        if (!asset.isNull() && !library.isNull())
            m_pending.insert(asset, library);
    }
}

void SidecarBacklog::remember(const QUuid& assetID, const QUuid& libraryID)
{
    {
        QMutexLocker lock(&m_mutex);
        const auto found = m_pending.constFind(assetID);
        if (found == m_pending.cend() || *found != libraryID) {
            m_pending.insert(assetID, libraryID);
            save();
        }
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
    if (take(assetID).second)
        Q_EMIT emptied();
}

void SidecarBacklog::wrote(const QUuid& assetID, const QUuid& libraryID)
{
    const auto [unwritten, empty] = take(assetID);
    if (unwritten)
        Q_EMIT clipWritten(assetID);
    if (empty)
        Q_EMIT emptied();
    bool othersWait = false;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_pending.cbegin(); it != m_pending.cend() && !othersWait; ++it)
            othersWait = it.value() == libraryID;
    }
    if (othersWait)
        Q_EMIT wroteIn(libraryID);
}

std::pair<bool, bool> SidecarBacklog::take(const QUuid& assetID)
{
    QMutexLocker lock(&m_mutex);
    const bool failedForGood = m_failedForGood.remove(assetID);
    if (!m_pending.remove(assetID))
        return {failedForGood, false};
    save();
    return {true, m_pending.isEmpty()};
}

QHash<QUuid, QUuid> SidecarBacklog::pending() const
{
    QMutexLocker lock(&m_mutex);
    return m_pending;
}

QList<QUuid> SidecarBacklog::pendingIn(const QList<QUuid>& libraryIDs) const
{
    QMutexLocker lock(&m_mutex);
    QList<QUuid> assets;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        if (libraryIDs.contains(it.value()))
            assets.append(it.key());
    return assets;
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

void SidecarBacklog::save() const
{
    if (m_filePath.isEmpty())
        return;
    if (m_pending.isEmpty()) {
        QFile::remove(m_filePath);
        return;
    }
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCCritical(log::sidecarWriter, "Could not keep the list of sidecars to write again: %s", qUtf8Printable(file.errorString()));
        return;
    }
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        file.write(it.key().toByteArray(QUuid::WithoutBraces) + ' ' + it.value().toByteArray(QUuid::WithoutBraces) + '\n');
    if (!file.commit())
        qCCritical(log::sidecarWriter, "Could not keep the list of sidecars to write again: %s", qUtf8Printable(file.errorString()));
}

} // namespace vt
