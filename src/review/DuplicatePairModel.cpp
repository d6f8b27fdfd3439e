/*
 * Holds the pairs as a flat list and gives each row a text for type-ahead search and a spoken name
 * and hint; the delegate reads the pairs directly through pair().
 */
#include "review/DuplicatePairModel.h"

#include "ui/PlainText.h"

namespace vt {

DuplicatePairModel::DuplicatePairModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void DuplicatePairModel::setPairs(QList<DuplicatePair> pairs)
{
    beginResetModel();
    m_pairs = std::move(pairs);
    endResetModel();
}

QString DuplicatePairModel::usesText(const TagSuggestion& tag)
{
    return tr("(%1)").arg(tag.usageCount);
}

int DuplicatePairModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_pairs.size());
}

QVariant DuplicatePairModel::data(const QModelIndex& index, int role) const
{
    // Turns away invalid, out-of-range and foreign indexes before at(), which requires a row in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DuplicatePair& pair = m_pairs.at(index.row());
    const TagSuggestion kept = pair.kept();
    const TagSuggestion mergedAway = pair.mergedAway();
    switch (role) {
    case Qt::DisplayRole:
        // Typing a name's first letters walks to the pair that keeps that tag.
        return PlainText::oneLine(kept.displayName);
    case Qt::AccessibleTextRole:
        // One arg() call with four values fills them in a single pass, so a "%3" inside a tag's
        // name stays as typed.
        return tr("Merge %1 %2 into %3 %4").arg(mergedAway.displayName, usesText(mergedAway), kept.displayName, usesText(kept));
    case Qt::AccessibleDescriptionRole:
        return tr("Return or Space merges them.");
    default:
        return {};
    }
}

} // namespace vt
