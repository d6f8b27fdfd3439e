#pragma once

#include "review/TagCleanupSession.h"

#include <QAbstractListModel>
#include <QList>

namespace vt {

/// The pairs of "Possible duplicates" in the "Manage Tags" sheet, one row each in
/// the order given. A row is named for a screen reader by what its Merge does.
class DuplicatePairModel : public QAbstractListModel {
    Q_OBJECT
public:
    using DuplicatePair = TagCleanupSession::DuplicatePair;

    explicit DuplicatePairModel(QObject* parent = nullptr);

    /// Replaces every row (a reload's pairs are all new).
    void setPairs(QList<DuplicatePair> pairs);
    const QList<DuplicatePair>& pairs() const { return m_pairs; }
    const DuplicatePair& pair(int row) const { return m_pairs.at(row); }

    /// A tag's uses as its label shows them: "(5)".
    static QString usesText(const TagSuggestion& tag);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<DuplicatePair> m_pairs;
};

} // namespace vt
