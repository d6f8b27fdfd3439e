/*
 * Holds a flat copy of the tags and turns each into the texts and colour its row shows, formatted
 * on request rather than stored. Replacing the tags resets the whole model, so indexes held from
 * before are no longer valid. The parent candidates are worked out from a plain list, independent
 * of the model's state.
 */
#include "review/TagHierarchyModel.h"

#include "ui/PlainText.h"
#include "ui/TagPalette.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace vt {

namespace {

// A count for a counted text, which takes an int; no tag is on more clips than that.
int usesCount(const TagSuggestion& tag)
{
    // Clamps before narrowing: a count of 3,000,000,000 becomes 2,147,483,647 instead of wrapping
    // round to a negative number.
    return int(std::min<qint64>(tag.usageCount, std::numeric_limits<int>::max()));
}

} // namespace

TagHierarchyModel::TagHierarchyModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void TagHierarchyModel::setTags(const QList<TagRepository::TagWithWords>& inUse)
{
    beginResetModel();
    m_tags.clear();
    m_tags.reserve(inUse.size());
    for (const TagRepository::TagWithWords& entry : inUse)
        m_tags.append(entry.suggestion);
    endResetModel();
}

QList<TagSuggestion> TagHierarchyModel::eligibleParents(const TagSuggestion& tag, const QList<TagSuggestion>& allTags)
{
    QList<TagSuggestion> parents;
    for (const TagSuggestion& candidate : allTags)
        if (candidate.id != tag.id && !candidate.path.contains(tag.canonicalKey))
            parents.append(candidate);
    QCollator collator{QLocale()};
    // Numeric mode sorts "tag 2" before "tag 10". Names that compare equal, such as those
    // differing only in case, keep their given order through the stable sort.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(parents.begin(), parents.end(), [&](const TagSuggestion& l, const TagSuggestion& r) {
        return collator.compare(l.displayName, r.displayName) < 0;
    });
    return parents;
}

int TagHierarchyModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_tags.size());
}

QVariant TagHierarchyModel::data(const QModelIndex& index, int role) const
{
    // Turns away invalid indexes, rows out of range and indexes with a parent, so the at() below
    // stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TagSuggestion& tag = m_tags.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return PlainText::name(tag.displayName);
    case Qt::DecorationRole:
        return tagColor(tag.canonicalKey);
    case Qt::AccessibleTextRole:
        return PlainText::withoutBidiControls(tag.displayName);
    case Qt::AccessibleDescriptionRole:
        return PlainText::withoutBidiControls(tag.path.isEmpty() ? tr("%Ln uses, at the top level", nullptr, usesCount(tag))
                                                                 : tr("%Ln uses, under %1", nullptr, usesCount(tag)).arg(tag.pathText()));
    case UsesTextRole:
        return QLocale().toString(tag.usageCount);
    case PathTextRole:
        return PlainText::path(tag.path, TagSuggestion::pathSeparator);
    case ParentTitleRole:
        // The path runs from the outermost ancestor inwards, so its last entry is the direct
        // parent.
        return tag.path.isEmpty() ? tr("Top level") : tag.path.constLast();
    default:
        return {};
    }
}

} // namespace vt
