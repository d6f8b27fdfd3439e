#include "browser/ClipListModel.h"

#include "browser/AvailabilityBadge.h"
#include "catalogue/ClipLocator.h"
#include "platform/Error.h"
#include "platform/Logging.h"
#include "ui/DurationFormat.h"
#include "ui/PlainText.h"

#include <QFileInfo>
#include <QMimeData>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace vt {

namespace {

// Ids are compared as memory when looking for the common tail of two lists.
static_assert(std::is_trivially_copyable_v<QUuid> && sizeof(QUuid) == 16);

} // namespace

ClipListModel::ClipListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int ClipListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(count());
}

QVariant ClipListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const QUuid& id = idAt(index.row());
    switch (role) {
    case IDRole:
        return id;
    case ItemRole:
        return m_items.contains(id);
    case DuplicateRole: {
        const AssetListItem* record = itemFor(id);
        return record && isDuplicate(*record);
    }
    case Qt::DisplayRole: {
        const AssetListItem* record = itemFor(id);
        return record ? record->asset.filename : QString();
    }
    case Qt::AccessibleTextRole: {
        const AssetListItem* record = itemFor(id);
        return record ? PlainText::withoutBidiControls(record->asset.filename) : QString();
    }
    case Qt::AccessibleDescriptionRole: {
        // What the badges show, for screen readers: the duration, then why the file is out of reach.
        const AssetListItem* record = itemFor(id);
        if (!record)
            return QString();
        QStringList parts;
        if (record->media)
            if (const std::optional<QString> duration = durationText(record->media->durationSeconds))
                parts.append(*duration);
        if (const std::optional<AvailabilityBadge> badge = AvailabilityBadge::forAvailability(record->asset.availability))
            parts.append(badge->helpText);
        return parts.join(QStringLiteral(", "));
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
            || !ClipLocator::staysInsideLibrary(record->asset.relativePath))
            continue;
        std::optional<QString> path;
        try {
            path = m_fileLocation(record->asset);
        } catch (const std::exception& error) {
            qCWarning(log::app, "Not dragging %s: %s", qUtf8Printable(record->asset.filename), qUtf8Printable(describe(error)));
            continue;
        }
        if (!path || path->isEmpty() || !QFileInfo::exists(*path))
            continue;
        urls.append(QUrl::fromLocalFile(*path));
    }
    return urls;
}

QUuid ClipListModel::id(int row) const
{
    return row >= 0 && row < count() ? idAt(row) : QUuid();
}

const AssetListItem* ClipListModel::item(int row) const
{
    return row >= 0 && row < count() ? itemFor(idAt(row)) : nullptr;
}

const AssetListItem* ClipListModel::itemFor(const QUuid& id) const
{
    auto found = m_items.constFind(id);
    return found == m_items.cend() ? nullptr : &*found;
}

int ClipListModel::row(const QUuid& id) const
{
    const auto found = m_rows.constFind(id);
    if (found == m_rows.cend())
        return -1;
    const qint64 row = *found - m_firstKey;
    // Rows not yet announced to the views (inside an update) are not shown yet.
    if (m_gapLength > 0 && row >= m_gapStart)
        return row < m_gapStart + m_gapLength ? -1 : int(row - m_gapLength);
    return int(row);
}

QList<int> ClipListModel::rows(const QSet<QUuid>& ids) const
{
    QList<int> found;
    for (const QUuid& id : ids)
        if (const int at = row(id); at >= 0)
            found.append(at);
    std::sort(found.begin(), found.end());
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

ClipListModel::Difference ClipListModel::difference(const QList<QUuid>& from, const QList<QUuid>& to)
{
    const qsizetype shorter = std::min(from.size(), to.size());
    if (from.isSharedWith(to))
        return {shorter, 0};
    // Compared as memory a block at a time, then id by id inside the block that differs.
    constexpr qsizetype block = 256;
    const QUuid* a = from.constData();
    const QUuid* b = to.constData();
    qsizetype head = 0;
    while (head + block <= shorter && std::memcmp(a + head, b + head, block * sizeof(QUuid)) == 0)
        head += block;
    while (head < shorter && a[head] == b[head])
        ++head;
    const QUuid* aEnd = a + from.size();
    const QUuid* bEnd = b + to.size();
    const qsizetype most = shorter - head;
    qsizetype tail = 0;
    while (tail + block <= most
           && std::memcmp(aEnd - tail - block, bEnd - tail - block, block * sizeof(QUuid)) == 0)
        tail += block;
    while (tail < most && aEnd[-tail - 1] == bEnd[-tail - 1])
        ++tail;
    return {head, tail};
}

void ClipListModel::setIDs(const QList<QUuid>& ids)
{
    Q_EMIT aboutToUpdate();
    applyIDs(ids, difference(m_ids, ids));
    Q_EMIT contentsUpdated();
}

void ClipListModel::setIDs(const QList<QUuid>& ids, const QList<QUuid>& base, Difference change)
{
    Q_EMIT aboutToUpdate();
    applyIDs(ids, base.isSharedWith(m_ids) && base.size() == m_ids.size() ? change : difference(m_ids, ids));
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
    applyIDs(ids, difference(m_ids, ids));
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
    QList<int> changedRows;
    for (const AssetListItem& record : items) {
        auto found = m_items.find(record.id());
        if (found == m_items.end()) {
            // Only ids on show take a record: a page read for an older list is not kept.
            if (!m_rows.contains(record.id()))
                continue;
            m_items.insert(record.id(), record);
        } else if (!(*found == record)) {
            *found = record;
        } else {
            continue;
        }
        if (const int shown = row(record.id()); shown >= 0 && shown < count())
            changedRows.append(shown);
    }
    // Only the rows whose record changed are repainted, one signal per run of rows.
    std::sort(changedRows.begin(), changedRows.end());
    for (qsizetype start = 0; start < changedRows.size();) {
        qsizetype end = start;
        while (end + 1 < changedRows.size() && changedRows[end + 1] <= changedRows[end] + 1)
            ++end;
        Q_EMIT dataChanged(index(changedRows[start]), index(changedRows[end]));
        start = end + 1;
    }
    Q_EMIT contentsUpdated();
}

void ClipListModel::applyIDs(const QList<QUuid>& ids, Difference change)
{
    const QList<QUuid> old = m_ids;
    const qsizetype head = change.head;
    const qsizetype oldEnd = old.size() - change.tail; // the old rows [head, oldEnd) go
    const qsizetype newEnd = ids.size() - change.tail; // the new rows [head, newEnd) come
    Q_ASSERT(head <= oldEnd && head <= newEnd);
    // The new list is taken as it is: the rows still to come are hidden as a gap while
    // the views hear of the rows that went, so no list is copied or shifted.
    auto take = [&] {
        m_ids = ids;
        m_gapStart = head;
        m_gapLength = newEnd - head;
        for (const QUuid& id : reindex(old, head, oldEnd, newEnd))
            m_items.remove(id);
    };
    if (oldEnd > head) {
        beginRemoveRows({}, int(head), int(oldEnd - 1));
        take();
        endRemoveRows();
    } else {
        take();
    }
    if (newEnd > head) {
        beginInsertRows({}, int(head), int(newEnd - 1));
        m_gapLength = 0;
        endInsertRows();
    }
}

QList<QUuid> ClipListModel::reindex(const QList<QUuid>& old, qsizetype head, qsizetype oldEnd, qsizetype newEnd)
{
    QList<QUuid> gone(old.cbegin() + head, old.cbegin() + oldEnd);
    const qsizetype newCount = m_ids.size();
    if (m_rows.size() != old.size()) {
        // An id repeated in the old list: its first row cannot be followed piece by piece.
        rebuildIndex();
    } else {
        for (const QUuid& id : gone)
            m_rows.remove(id);
        const qsizetype shift = newEnd - oldEnd;
        const qsizetype tail = newCount - newEnd;
        if (shift != 0 && tail > 0) {
            // The rows after the change move by `shift`. Either they keep their keys and
            // the first key moves, re-keying the rows before the change, or the rows after
            // it are re-keyed: whichever side is shorter.
            if (head <= tail) {
                m_firstKey -= shift;
                for (qsizetype at = 0; at < head; ++at)
                    m_rows[m_ids.at(at)] = m_firstKey + at;
            } else {
                for (qsizetype at = newEnd; at < newCount; ++at)
                    m_rows[m_ids.at(at)] = m_firstKey + at;
            }
        }
        for (qsizetype at = head; at < newEnd; ++at)
            m_rows.insert(m_ids.at(at), m_firstKey + at);
        // An arriving id already shown elsewhere: the first of its rows must win.
        if (m_rows.size() != newCount)
            rebuildIndex();
    }
    // Records are dropped only for ids that left the list altogether.
    gone.removeIf([this](const QUuid& id) { return m_rows.contains(id); });
    return gone;
}

void ClipListModel::rebuildIndex()
{
    m_rows.clear();
    m_rows.reserve(m_ids.size());
    m_firstKey = 0;
    // From the last row up, so that the first row of a repeated id is the one kept.
    for (qsizetype at = m_ids.size() - 1; at >= 0; --at)
        m_rows.insert(m_ids.at(at), at);
}

void ClipListModel::refreshAll()
{
    if (count() > 0)
        Q_EMIT dataChanged(index(0), index(int(count()) - 1));
}

} // namespace vt
