/*
 * Presents libraries, collections and used tags as one flat list with section headers. Each entry
 * of m_rows holds a kind and a position in the list of that kind, and data() looks the content up
 * when asked, so m_rows must be rebuilt whenever the number or order of entries changes. Such
 * changes happen inside a model reset, while changes of content alone emit dataChanged. Libraries
 * also have a LibraryRow object each, kept by id, which supplies the count, badge and availability
 * shown.
 */
#include "browser/SidebarModel.h"

#include "browser/LibraryRow.h"
#include "scanning/LibraryAvailability.h"
#include "scanning/ScanCoordinator.h"
#include "ui/Appearance.h"
#include "ui/PlainText.h"
#include "ui/TagPalette.h"

#include <QLocale>

namespace vt {

SidebarModel::SidebarModel(LibraryAvailability* availability, ScanCoordinator* scans, QObject* parent)
    : QAbstractListModel(parent)
    , m_availability(availability)
    , m_scans(scans)
{
    // No view can be attached yet, so this rebuild needs no reset around it; later ones run
    // between beginResetModel and endResetModel.
    rebuild();
}

SidebarModel::~SidebarModel() = default;

// The first header and the All Libraries row are present even with no data; the other two sections
// appear only when they have entries. Two libraries, no collections and three tags within the
// limit give 2 + 2 + 1 + 3 = 8 rows, and the row at position 6 is {tag, 1}.
void SidebarModel::rebuild()
{
    m_rows.clear();
    m_rows.append({RowKind::header, -1, tr("Libraries")});
    m_rows.append({RowKind::allLibraries});
    for (int i = 0; i < m_libraries.size(); ++i)
        m_rows.append({RowKind::library, i});
    if (!m_collections.isEmpty()) {
        m_rows.append({RowKind::header, -1, tr("Collections")});
        for (int i = 0; i < m_collections.size(); ++i)
            m_rows.append({RowKind::collection, i});
    }
    if (!m_usedTags.isEmpty()) {
        m_rows.append({RowKind::header, -1, tr("Tags")});
        const int shown = int(visibleTags().size());
        for (int i = 0; i < shown; ++i)
            m_rows.append({RowKind::tag, i});
        // Tests the full number of tags, not the number shown, so the button stays after expanding
        // and can collapse the list again. Exactly tagRowLimit tags need no button.
        if (m_usedTags.size() > tagRowLimit)
            m_rows.append({RowKind::tagsButton});
    }
}

int SidebarModel::rowCount(const QModelIndex& parent) const
{
    // A list has no children, so a valid parent has zero rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Expects an index of an existing row; callers test that first.
SidebarModel::RowKind SidebarModel::kind(const QModelIndex& index) const
{
    return m_rows.at(index.row()).kind;
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    switch (kind(index)) {
    case RowKind::header:
    case RowKind::tagsButton:
        // Not selectable, in step with selectionAt, which has no selection for these rows. Being
        // enabled, they can still receive clicks.
        return Qt::ItemIsEnabled;
    default:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    if (role == KindRole)
        return int(row.kind);
    const QLocale locale;
    switch (row.kind) {
    case RowKind::header:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return row.title;
        return {};
    case RowKind::allLibraries:
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return tr("All Libraries");
        case SymbolRole:
            return QStringLiteral("square.stack.3d.up");
        case TrailingTextRole:
            return locale.toString(m_total);
        }
        return {};
    case RowKind::library: {
        // setLibraries keeps a LibraryRow for every entry of m_libraries, which is why the pointer
        // is used without a null test.
        const LibraryRow* library = m_libraryRows.value(m_libraries.at(row.item).id);
        switch (role) {
        case Qt::DisplayRole:
            return library->library().name;
        case Qt::AccessibleTextRole:
            // The spoken name drops the bidirectional control characters that the displayed name
            // keeps.
            return PlainText::withoutBidiControls(library->library().name);
        case Qt::ToolTipRole:
            return PlainText::toolTip(library->toolTip());
        case SymbolRole:
            return QStringLiteral("film.stack");
        case SecondaryRole:
            return library->blockedReason().has_value();
        case TrailingTextRole:
            // A badge takes the place of the clip count, and in the next two roles that of the
            // availability symbol and its colour, so the trailing parts come from one source at a
            // time.
            if (const auto badge = library->badge())
                return badge->text;
            return library->countText(locale);
        case TrailingSymbolRole:
            if (const auto badge = library->badge())
                return badge->symbol;
            return library->availabilitySymbol();
        case TrailingColorRole:
            if (const auto badge = library->badge())
                return badge->symbolColor;
            // The colour goes with the symbol: with no availability symbol the role is left unset.
            return library->availabilitySymbol().isEmpty() ? QVariant() : QVariant(Appearance::color(Appearance::Hue::orange));
        case SpinnerRole:
            if (const auto badge = library->badge())
                return badge->spinning;
            return false;
        case CaptionRole:
            if (const auto badge = library->badge())
                return badge->isCaption;
            return false;
        }
        return {};
    }
    case RowKind::collection: {
        const SmartCollection& collection = m_collections.at(row.item);
        switch (role) {
        case Qt::DisplayRole:
            return collection.name;
        case Qt::AccessibleTextRole:
            return PlainText::withoutBidiControls(collection.name);
        case SymbolRole:
            return collection.icon;
        }
        return {};
    }
    case RowKind::tag: {
        const TagSuggestion& tag = m_usedTags.at(row.item);
        switch (role) {
        case Qt::DisplayRole:
            return tag.displayName;
        case Qt::AccessibleTextRole:
            return PlainText::withoutBidiControls(tag.displayName);
        case TagColorRole:
            return tagColor(tag.canonicalKey);
        case TrailingTextRole:
            return locale.toString(tag.usageCount);
        }
        return {};
    }
    case RowKind::tagsButton:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return m_showAllTags ? tr("Show fewer") : tr("Show all %n tags", nullptr, int(m_usedTags.size()));
        return {};
    }
    return {};
}

std::optional<LibrarySelection> SidebarModel::selectionAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return std::nullopt;
    const Row& row = m_rows.at(index.row());
    switch (row.kind) {
    case RowKind::allLibraries:
        return LibrarySelection::all();
    case RowKind::library:
        return LibrarySelection::library(m_libraries.at(row.item).id);
    case RowKind::collection:
        return LibrarySelection::collection(m_collections.at(row.item).id);
    case RowKind::tag:
        return LibrarySelection::tag(m_usedTags.at(row.item).id);
    default:
        return std::nullopt;
    }
}

// The inverse of selectionAt, by a linear search. Headers and the tags button yield nullopt, which
// equals no selection. The result is invalid when the selection has no row, for instance a tag
// beyond the limit while the tags are collapsed.
QModelIndex SidebarModel::indexOf(const LibrarySelection& selection) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (selectionAt(index(i)) == selection)
            return index(i);
    }
    return {};
}

QModelIndex SidebarModel::libraryIndex(const QUuid& id) const
{
    return indexOf(LibrarySelection::library(id));
}

// The row stays owned by the model and is deleted when setLibraries no longer lists its library,
// so a caller shouldn't hold the pointer across that call.
LibraryRow* SidebarModel::libraryRow(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || kind(index) != RowKind::library)
        return nullptr;
    return m_libraryRows.value(m_libraries.at(m_rows.at(index.row()).item).id);
}

std::optional<SmartCollection> SidebarModel::collectionAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || kind(index) != RowKind::collection)
        return std::nullopt;
    return m_collections.at(m_rows.at(index.row()).item);
}

void SidebarModel::setLibraries(const QList<Library>& libraries)
{
    QList<QUuid> before;
    for (const Library& library : m_libraries)
        before.append(library.id);
    QList<QUuid> after;
    for (const Library& library : libraries)
        after.append(library.id);

    // Order counts: A, B with a new name for A takes this short path, while B, A goes through a
    // reset.
    if (before == after) {
        // The same rows in the same order: new records (a name, a scan stamp)
        // change what they show, and their counts go on.
        m_libraries = libraries;
        for (const Library& library : libraries)
            m_libraryRows.value(library.id)->setLibrary(library);
        // Library rows are adjacent, so one range from first to last covers them. The test guards
        // first() and last(), which need a non-empty list.
        if (!libraries.isEmpty())
            Q_EMIT dataChanged(libraryIndex(after.first()), libraryIndex(after.last()));
        return;
    }

    beginResetModel();
    QHash<QUuid, LibraryRow*> kept;
    for (const Library& library : libraries) {
        // Taking a row out of the old hash leaves there only the libraries that are gone. Going
        // from A, B to B, C moves B across with its state and connection, creates C, and leaves A
        // to be deleted below.
        LibraryRow* row = m_libraryRows.take(library.id);
        if (row) {
            row->setLibrary(library);
        } else {
            row = new LibraryRow(library, m_availability, m_scans, this);
            // Counts may have arrived before the library did. Set before the connection is made,
            // the initial count triggers no dataChanged in the middle of the reset.
            row->setCount(m_counts.value(library.id, 0));
            // The connection captures the id, not a position, because later rebuilds can move the
            // row.
            const QUuid id = library.id;
            connect(row, &LibraryRow::countChanged, this, [this, id] {
                const QModelIndex at = libraryIndex(id);
                if (at.isValid())
                    Q_EMIT dataChanged(at, at);
            });
        }
        kept.insert(library.id, row);
    }
    qDeleteAll(m_libraryRows);
    m_libraryRows = kept;
    m_libraries = libraries;
    rebuild();
    endResetModel();
}

void SidebarModel::setClipCounts(const QHash<QUuid, qint64>& counts)
{
    // Kept for libraries that get their row later. A library absent from `counts` is set to 0.
    m_counts = counts;
    // Each row tells of its own change.
    for (auto row = m_libraryRows.cbegin(); row != m_libraryRows.cend(); ++row)
        row.value()->setCount(counts.value(row.key(), 0));
    qint64 total = 0;
    for (const qint64 count : counts)
        total += count;
    // Going from A 3, B 4 to A 5, B 2 leaves the total at 7: both library rows report a change,
    // the All Libraries row doesn't.
    if (total == m_total)
        return;
    m_total = total;
    const QModelIndex all = indexOf(LibrarySelection::all());
    Q_EMIT dataChanged(all, all);
}

void SidebarModel::setCollections(const QList<SmartCollection>& collections)
{
    // Unlike the two setters below, this one resets on every call, even for an equal list.
    beginResetModel();
    m_collections = collections;
    rebuild();
    endResetModel();
}

void SidebarModel::setUsedTags(const QList<TagSuggestion>& tags)
{
    // A reset makes attached views drop their selection and current row, so an unchanged list is
    // stopped here.
    if (tags == m_usedTags)
        return;
    beginResetModel();
    m_usedTags = tags;
    rebuild();
    endResetModel();
}

void SidebarModel::setShowAllTags(bool showAll)
{
    if (showAll == m_showAllTags)
        return;
    beginResetModel();
    m_showAllTags = showAll;
    rebuild();
    endResetModel();
}

QList<TagSuggestion> SidebarModel::visibleTags() const
{
    if (m_showAllTags || m_usedTags.size() <= tagRowLimit)
        return m_usedTags;
    // first() needs at least tagRowLimit entries, which the test above ensures. The result is a
    // prefix of m_usedTags, so a tag row's position is valid in both lists.
    return m_usedTags.first(tagRowLimit);
}

// Announces the whole block of library rows, without a reset, when what their LibraryRow objects
// report may have changed.
void SidebarModel::libraryStatesChanged()
{
    if (m_libraries.isEmpty())
        return;
    Q_EMIT dataChanged(libraryIndex(m_libraries.first().id), libraryIndex(m_libraries.last().id));
}

bool SidebarModel::isAnyRowSpinning() const
{
    // The const view keeps the loop from detaching, and so copying, the shared hash.
    for (const LibraryRow* row : std::as_const(m_libraryRows)) {
        if (const auto badge = row->badge(); badge && badge->spinning)
            return true;
    }
    return false;
}

} // namespace vt
