#pragma once

#include "tags/TagRepository.h"

#include <QAbstractListModel>
#include <QList>

namespace vt {

/// The tags in use of the "Manage Tags" sheet, one row each in the order given:
/// the tag, its uses, its ancestors and the title of its parent menu. The tags
/// its menu may offer as parents are the listed tags.
class TagHierarchyModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        /// The uses in the user's locale: "1,234".
        UsesTextRole = Qt::UserRole + 1,
        /// The ancestors as the row shows them; empty at the top level.
        PathTextRole,
        /// The parent menu's title: the nearest ancestor, or "Top level".
        ParentTitleRole,
    };

    explicit TagHierarchyModel(QObject* parent = nullptr);

    /// Replaces every row.
    void setTags(const QList<TagRepository::TagWithWords>& inUse);
    const QList<TagSuggestion>& tags() const { return m_tags; }
    const TagSuggestion& tag(int row) const { return m_tags.at(row); }

    /// The tags the row's menu offers as parents.
    QList<TagSuggestion> eligibleParents(int row) const { return eligibleParents(m_tags.at(row), m_tags); }
    /// `allTags` without `tag` and without the tags whose path holds its key, by display
    /// name as a file manager sorts names.
    static QList<TagSuggestion> eligibleParents(const TagSuggestion& tag, const QList<TagSuggestion>& allTags);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<TagSuggestion> m_tags;
};

} // namespace vt
