#pragma once

#include "catalogue/AssetListItem.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace vt {

/// The clips of the grid, keyed by clip id: row i shows the i-th id, drawn from the record
/// held for that id (a row whose record has not arrived yet is an empty tile). Updating the
/// ids keeps what stays: the same ids in the same order only refresh the rows; otherwise
/// the common head and tail stay and only the rows between them are removed and inserted,
/// so clips prepended by a scan or a page appended at the end keep the scroll position and
/// the selection. Finding a clip's row takes one look-up, and an update that adds or
/// removes rows at either end does work for those rows only; comparing a new list with
/// the one shown may be done ahead, off the main thread (difference()). Offers the files
/// of the dragged clips as URLs. Main thread only, but for difference().
class ClipListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IDRole = Qt::UserRole + 1, ///< the clip id (QUuid)
        ItemRole,                  ///< whether the row has a record (bool); item() gives it
        DuplicateRole,             ///< whether the clip's fingerprint is shared (bool)
    };
    // Qt::AccessibleDescriptionRole tells what the tile's badges show: the duration and,
    // for a clip out of reach, why.

    /// Where a clip's file can be reached; none when it cannot.
    using FileLocation = std::function<std::optional<QString>(const Asset&)>;

    explicit ClipListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    /// Where a list of ids differs from another: both keep their first `head` and last
    /// `tail` ids, and the ids between (none, some, all) differ.
    struct Difference {
        qsizetype head = 0;
        qsizetype tail = 0;
        friend bool operator==(const Difference&, const Difference&) = default;
    };
    /// How `to` differs from `from`, with the longest common head and then the longest
    /// common tail of what is left. Reads both lists once and touches nothing else, so it
    /// may run on any thread.
    static Difference difference(const QList<QUuid>& from, const QList<QUuid>& to);

    /// The ids shown, in order (unique, as the catalogue gives them); records held for ids
    /// no longer shown are dropped.
    void setIDs(const QList<QUuid>& ids);
    /// As setIDs(ids), with difference(base, ids) already worked out: it is taken as it
    /// stands when `base` is the list shown (the very list, not an equal copy), and worked
    /// out again otherwise (the list shown changed since).
    void setIDs(const QList<QUuid>& ids, const QList<QUuid>& base, Difference change);
    /// The records and their order at once: the ids are the records' ids, and the held
    /// records are replaced (the first record wins where an id repeats).
    void setItems(const QList<AssetListItem>& items);
    /// Adds or replaces the records of some of the ids (a page that arrived); records of
    /// ids not shown are ignored. The rows that show them are repainted.
    void updateItems(const QList<AssetListItem>& items);

    /// Repaints every row (what they draw changed outside the records).
    void repaintAll() { refreshAll(); }

    /// The ids shown (inside an update, already those to come).
    const QList<QUuid>& ids() const { return m_ids; }
    /// The id of a row; null outside the list.
    QUuid id(int row) const;
    /// The record shown in a row; null outside the list or while the row has none.
    const AssetListItem* item(int row) const;
    /// The record held for a clip; null when none.
    const AssetListItem* itemFor(const QUuid& id) const;
    /// The first row showing the clip; -1 when it is not shown.
    int row(const QUuid& id) const;
    /// The rows of the clips shown among `ids`, in ascending order.
    QList<int> rows(const QSet<QUuid>& ids) const;

    /// The content fingerprints shared by more than one clip: their tiles show the duplicate badge.
    void setDuplicateFingerprints(const QSet<QString>& fingerprints);
    bool isDuplicate(const AssetListItem& item) const;

    /// The function that finds a clip's file for a drag; without one nothing can be dragged.
    void setFileLocation(FileLocation location) { m_fileLocation = std::move(location); }
    /// The file URLs a drag of these rows carries: those of the online clips whose file the
    /// location names and exists, in row order. Rows without a record add nothing, and so
    /// does a clip whose catalogued path is absolute or climbs out of its library ("..").
    QList<QUrl> dragURLs(const QList<int>& rows) const;

Q_SIGNALS:
    /// Before and after every update of the ids or the records, around the row changes
    /// (the view holds its selection reports meanwhile, then applies the owner's selection).
    void aboutToUpdate();
    void contentsUpdated();

private:
    void applyIDs(const QList<QUuid>& ids, Difference change);
    /// Brings m_rows up to date after the rows [head, oldEnd) of the old list were replaced
    /// by the rows [head, newEnd) of m_ids; returns the ids that left the list.
    QList<QUuid> reindex(const QList<QUuid>& old, qsizetype head, qsizetype oldEnd, qsizetype newEnd);
    void rebuildIndex();
    void refreshAll();
    /// The rows the views know of, and the id of one of them: inside an update the rows
    /// still to come are left out.
    qsizetype count() const { return m_ids.size() - m_gapLength; }
    const QUuid& idAt(qsizetype row) const { return m_ids.at(row < m_gapStart ? row : row + m_gapLength); }

    QList<QUuid> m_ids;
    /// The first row of each id shown, as a key: row = key - m_firstKey. Rows that stay
    /// keep their key when rows come or go before them (only m_firstKey moves), so a
    /// prepend or a removal at the top re-keys none of the rows below.
    QHash<QUuid, qint64> m_rows;
    qint64 m_firstKey = 0;
    /// Inside an update, the rows of m_ids not yet announced to the views.
    qsizetype m_gapStart = 0;
    qsizetype m_gapLength = 0;
    QHash<QUuid, AssetListItem> m_items;
    QSet<QString> m_duplicateFingerprints;
    FileLocation m_fileLocation;
};

} // namespace vt
