/*
 * Serves a fixed list of duplicate sets as a two-level tree, sets on top and their copies below.
 * An index's internal id alone tells the levels apart, so parent() works without pointers or a
 * search. data() asks copyAt() which level it has and passes the request to copyData() or
 * setData(). The groups come in once, through the constructor, and nothing here alters them, so no
 * change signals are sent.
 */
#include "browser/DuplicateGroupModel.h"

#include "browser/DuplicatesView.h"
#include "ui/ByteCountFormat.h"
#include "ui/PlainText.h"

namespace vt {

namespace {

// A set's rows carry no parent; a copy's row carries its set's row plus one.
constexpr quintptr setRowsID = 0;

} // namespace

DuplicateGroupModel::DuplicateGroupModel(QList<DuplicateGroup> groups, QObject* parent)
    : QAbstractItemModel(parent)
    , m_groups(std::move(groups))
{
}

const DuplicateClip* DuplicateGroupModel::copyAt(const QModelIndex& index) const
{
    // isCopy() accepts an index of any model, so the model is checked too before its rows are used
    // to reach into m_groups.
    if (!isCopy(index) || index.model() != this)
        return nullptr;
    const DuplicateGroup& set = m_groups.at(index.parent().row());
    return index.row() < set.clips.size() ? &set.clips.at(index.row()) : nullptr;
}

QModelIndex DuplicateGroupModel::index(int row, int column, const QModelIndex& parent) const
{
    // hasIndex() holds row and column against rowCount() and columnCount(), so a negative or too
    // large row gives an invalid index, and so does anything asked for beneath a copy.
    if (!hasIndex(row, column, parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, setRowsID);
    // Copy 2 of set 0 gets id 1, copy 2 of set 4 gets id 5. Without the added one, set 0's copies
    // would carry setRowsID and pass for sets.
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex DuplicateGroupModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == setRowsID)
        return {};
    return createIndex(int(child.internalId() - 1), 0, setRowsID);
}

int DuplicateGroupModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_groups.size());
    if (parent.column() != 0 || parent.internalId() != setRowsID)
        return 0;
    return int(m_groups.at(parent.row()).clips.size());
}

int DuplicateGroupModel::columnCount(const QModelIndex&) const
{
    return 1;
}

Qt::ItemFlags DuplicateGroupModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every row can be the keyboard's current one; none is ever selected.
    return Qt::ItemIsEnabled | (isCopy(index) ? Qt::ItemNeverHasChildren : Qt::NoItemFlags);
}

QVariant DuplicateGroupModel::data(const QModelIndex& index, int role) const
{
    // Turns away rows out of range and indexes of other models too, so a null from copyAt() below
    // can only mean a set, whose row fits m_groups.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (const DuplicateClip* clip = copyAt(index))
        return copyData(*clip, role);
    return setData(m_groups.at(index.row()), role);
}

QVariant DuplicateGroupModel::setData(const DuplicateGroup& group, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        return tr("%Ln copies", nullptr, int(group.clips.size()));
    case EachSizeRole:
        // The first copy's size stands for every copy in the set.
        return group.clips.isEmpty() ? QString() : tr("· %1 each").arg(ByteCountFormat::file(group.clips.constFirst().item.asset.fileSize));
    case SpansLibrariesRole:
        return group.spansLibraries();
    case FingerprintRole:
        return group.fingerprint;
    case Qt::AccessibleTextRole: {
        QString text = tr("%Ln copies", nullptr, int(group.clips.size()));
        if (!group.clips.isEmpty())
            text += QLatin1Char(' ') + setData(group, EachSizeRole).toString();
        if (group.spansLibraries())
            text += QStringLiteral(", ") + tr("Across libraries");
        return text;
    }
    default:
        return {};
    }
}

QVariant DuplicateGroupModel::copyData(const DuplicateClip& clip, int role) const
{
    const Asset& asset = clip.item.asset;
    // The one source for the warning, the revealable flag and both accessible texts, so they
    // cannot disagree: a copy is revealable exactly when it has no warning.
    const std::optional<QString> warning = DuplicatesView::availabilityWarning(asset.availability);
    switch (role) {
    case Qt::DisplayRole:
        return asset.filename;
    case LibraryNameRole:
        return clip.libraryName;
    case RelativePathRole:
        return asset.relativePath;
    case WarningRole:
        return warning.value_or(QString());
    case RevealableRole:
        return !warning.has_value();
    case Qt::AccessibleTextRole:
        // Names the file and its library (copies often share a name), and says
        // whether Space shows it; the reason when it cannot.
        return PlainText::withoutBidiControls(warning ? tr("%1 in %2, %3").arg(asset.filename, clip.libraryName, *warning)
                                                      : tr("Reveal %1 in %2").arg(asset.filename, clip.libraryName));
    case Qt::AccessibleDescriptionRole:
        return PlainText::withoutBidiControls(warning ? asset.relativePath
                                                      : tr("%1. Space shows it in the File Manager.").arg(asset.relativePath));
    default:
        return {};
    }
}

} // namespace vt
