#include "browser/ClipListModel.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace vt {

namespace {

// Ids are compared as memory when looking for the common tail of two lists.
static_assert(std::is_trivially_copyable_v<QUuid> && sizeof(QUuid) == 16);

// A catalogued path that is absolute or climbs out of its library would let a damaged
// catalogue offer any file of the machine.
bool staysInsideLibrary(const QString& relativePath)
{
    if (relativePath.isEmpty() || QDir::isAbsolutePath(relativePath))
        return false;
    const QStringList segments = relativePath.split(QLatin1Char('/'));
    return std::none_of(segments.cbegin(), segments.cend(), [](const QString& s) { return s == QLatin1String(".."); });
}

} // namespace

ClipListModel::ClipListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int ClipListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant ClipListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_ids.size())
        return {};
    const QUuid& id = m_ids.at(index.row());
    switch (role) {
    case IDRole:
        return id;
    case ItemRole:
        return m_items.contains(id);
    case DuplicateRole: {
        const AssetListItem* record = itemFor(id);
        return record && isDuplicate(*record);
    }
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const AssetListItem* record = itemFor(id);
        return record ? record->asset.filename : QString();
    }
    default:
        return {};
    }
}

Qt::ItemFlags ClipListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList ClipListModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData* ClipListModel::mimeData(const QModelIndexList& indexes) const
{
    QList<int> rows;
    for (const QModelIndex& index : indexes)
        if (index.isValid())
            rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const QList<QUrl> urls = dragURLs(rows);
    // Nothing to carry: no drag at all.
    if (urls.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

Qt::DropActions ClipListModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

QList<QUrl> ClipListModel::dragURLs(const QList<int>& rows) const
{
    QList<QUrl> urls;
    if (!m_fileLocation)
        return urls;
    for (int row : rows) {
        const AssetListItem* record = item(row);
        if (!record || record->asset.availability != AssetAvailability::online
            || !staysInsideLibrary(record->asset.relativePath))
            continue;
        const std::optional<QString> path = m_fileLocation(record->asset);
        if (!path || path->isEmpty() || !QFileInfo::exists(*path))
            continue;
        urls.append(QUrl::fromLocalFile(*path));
    }
    return urls;
}

QUuid ClipListModel::id(int row) const
{
    return row >= 0 && row < m_ids.size() ? m_ids.at(row) : QUuid();
}

const AssetListItem* ClipListModel::item(int row) const
{
    return row >= 0 && row < m_ids.size() ? itemFor(m_ids.at(row)) : nullptr;
}

const AssetListItem* ClipListModel::itemFor(const QUuid& id) const
{
    auto found = m_items.constFind(id);
    return found == m_items.cend() ? nullptr : &*found;
}

int ClipListModel::row(const QUuid& id) const
{
    return int(m_ids.indexOf(id));
}

QList<int> ClipListModel::rows(const QSet<QUuid>& ids) const
{
    QList<int> found;
    if (ids.isEmpty())
        return found;
    // A few ids are looked up one by one; many in one pass over the list.
    if (ids.size() <= 16) {
        for (const QUuid& id : ids)
            if (const int at = row(id); at >= 0)
                found.append(at);
        std::sort(found.begin(), found.end());
        return found;
    }
    for (int at = 0; at < m_ids.size(); ++at)
        if (ids.contains(m_ids.at(at)))
            found.append(at);
    return found;
}

void ClipListModel::setDuplicateFingerprints(const QSet<QString>& fingerprints)
{
    if (fingerprints == m_duplicateFingerprints)
        return;
    m_duplicateFingerprints = fingerprints;
    refreshAll();
}

bool ClipListModel::isDuplicate(const AssetListItem& item) const
{
    return !item.asset.fingerprint.isEmpty() && m_duplicateFingerprints.contains(item.asset.fingerprint);
}

void ClipListModel::setIDs(const QList<QUuid>& ids)
{
    Q_EMIT aboutToUpdate();
    applyIDs(ids);
    Q_EMIT contentsUpdated();
}

void ClipListModel::setItems(const QList<AssetListItem>& items)
{
    Q_EMIT aboutToUpdate();
    QHash<QUuid, AssetListItem> records;
    records.reserve(items.size());
    QList<QUuid> ids;
    ids.reserve(items.size());
    for (const AssetListItem& record : items) {
        ids.append(record.id());
        if (!records.contains(record.id()))
            records.insert(record.id(), record);
    }
    const bool same = ids == m_ids;
    applyIDs(ids);
    const bool changed = records != m_items;
    m_items = std::move(records);
    // The same order with fresh records repaints every row in place.
    if (changed || same)
        refreshAll();
    Q_EMIT contentsUpdated();
}

void ClipListModel::updateItems(const QList<AssetListItem>& items)
{
    Q_EMIT aboutToUpdate();
    bool changed = false;
    for (const AssetListItem& record : items) {
        auto found = m_items.find(record.id());
        if (found == m_items.end()) {
            // Only ids on show take a record: a page read for an older list is not kept.
            if (!m_shown.contains(record.id()))
                continue;
            m_items.insert(record.id(), record);
            changed = true;
        } else if (!(*found == record)) {
            *found = record;
            changed = true;
        }
    }
    if (changed)
        refreshAll();
    Q_EMIT contentsUpdated();
}

void ClipListModel::applyIDs(const QList<QUuid>& ids)
{
    if (ids == m_ids)
        return;
    const qsizetype oldCount = m_ids.size();
    const qsizetype newCount = ids.size();
    qsizetype head = 0;
    while (head < oldCount && head < newCount && m_ids.at(head) == ids.at(head))
        ++head;
    // The common tail: everything after the head at once first (a prepend, a page
    // appended), compared as memory; element by element only when that fails.
    qsizetype tail = std::min(oldCount, newCount) - head;
    if (tail > 0
        && std::memcmp(m_ids.constData() + oldCount - tail, ids.constData() + newCount - tail, tail * sizeof(QUuid)) != 0) {
        tail = 0;
        while (tail < oldCount - head && tail < newCount - head
               && m_ids.at(oldCount - 1 - tail) == ids.at(newCount - 1 - tail))
            ++tail;
    }
    const qsizetype oldEnd = oldCount - tail; // the old rows [head, oldEnd) go
    const qsizetype newEnd = newCount - tail; // the new rows [head, newEnd) come

    const QSet<QUuid> arriving(ids.cbegin() + head, ids.cbegin() + newEnd);
    if (oldEnd > head) {
        beginRemoveRows({}, int(head), int(oldEnd - 1));
        for (qsizetype at = head; at < oldEnd; ++at) {
            if (!arriving.contains(m_ids.at(at))) {
                m_items.remove(m_ids.at(at));
                m_shown.remove(m_ids.at(at));
            }
        }
        m_ids.remove(head, oldEnd - head);
        endRemoveRows();
    }
    m_shown.unite(arriving);
    if (newEnd > head) {
        beginInsertRows({}, int(head), int(newEnd - 1));
        m_ids = ids;
        endInsertRows();
    } else {
        m_ids = ids;
    }
}

void ClipListModel::refreshAll()
{
    if (!m_ids.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1));
}

} // namespace vt
