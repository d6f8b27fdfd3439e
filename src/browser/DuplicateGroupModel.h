#pragma once

#include "catalogue/DuplicateFinder.h"

#include <QAbstractItemModel>
#include <QList>

namespace vt {

/// The sets of the duplicates sheet in the finder's order, each with its copies as
/// child rows in the finder's order. A set reads "2 copies"; a copy reads its file
/// name, and its accessible name says which file it is and whether it can be shown
/// in the file manager.
class DuplicateGroupModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        /// Of a set: "· 100 MB each"; empty for a set without copies.
        EachSizeRole = Qt::UserRole + 1,
        /// Of a set: true when the copies lie in more than one library.
        SpansLibrariesRole,
        /// Of a set: its fingerprint, the set's identity.
        FingerprintRole,
        /// Of a copy: its library's name.
        LibraryNameRole,
        /// Of a copy: its path inside the library.
        RelativePathRole,
        /// Of a copy: "Drive not connected" or "File no longer there"; empty while online.
        WarningRole,
        /// Of a copy: true when the catalogue has its file online, so it can be revealed.
        RevealableRole,
    };

    explicit DuplicateGroupModel(QList<DuplicateGroup> groups, QObject* parent = nullptr);

    const QList<DuplicateGroup>& groups() const { return m_groups; }
    const DuplicateGroup& group(int row) const { return m_groups.at(row); }

    /// The index of copy `copy` of set `row`.
    QModelIndex copyIndex(int row, int copy) const { return index(copy, 0, index(row, 0)); }
    /// Whether `index` is a copy rather than a set.
    static bool isCopy(const QModelIndex& index) { return index.isValid() && index.parent().isValid(); }
    /// The copy at `index`; null for a set or an invalid index.
    const DuplicateClip* copyAt(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QVariant setData(const DuplicateGroup& group, int role) const;
    QVariant copyData(const DuplicateClip& clip, int role) const;

    QList<DuplicateGroup> m_groups;
};

} // namespace vt
