#pragma once

#include "browser/LibrarySelection.h"
#include "catalogue/Library.h"
#include "catalogue/SmartCollection.h"
#include "tags/TagSuggestion.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>

#include <optional>

namespace vt {

class LibraryAvailability;
class LibraryRow;
class ScanCoordinator;

/// The rows of the sidebar's list, in order: the "Libraries" header, "All
/// Libraries" with the total, one row per library; the "Collections" header
/// and one row per saved search when there are any; the "Tags" header, the
/// tags in use (the first twelve unless all are asked for) and, past twelve,
/// the button row that shows all or fewer. Headers and the button row cannot
/// be selected. The total and the library rows' counts come from one grouped
/// read of every library's clips (setClipCounts()). Main thread only.
class SidebarModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class RowKind {
        header,
        allLibraries,
        library,
        collection,
        tag,
        tagsButton
    };
    enum Role {
        KindRole = Qt::UserRole + 1, ///< RowKind as int
        SymbolRole,                  ///< the leading symbol's name (not for tags)
        TagColorRole,                ///< the tag's dot colour
        TrailingTextRole,            ///< the count, or the badge's count
        TrailingSymbolRole,          ///< the availability or end-of-job symbol
        TrailingColorRole,
        SpinnerRole,   ///< a job that is preparing or walking the folder
        CaptionRole,   ///< the trailing text is drawn at caption size
        SecondaryRole, ///< the library cannot be changed: its name is drawn dimmer
    };

    /// How many tags show until all are asked for.
    static constexpr int tagRowLimit = 12;

    SidebarModel(LibraryAvailability* availability, ScanCoordinator* scans, QObject* parent = nullptr);
    ~SidebarModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    RowKind kind(const QModelIndex& index) const;
    /// What choosing the row shows; none for headers and the button row.
    std::optional<LibrarySelection> selectionAt(const QModelIndex& index) const;
    /// The row standing for `selection`; invalid when no row does.
    QModelIndex indexOf(const LibrarySelection& selection) const;
    /// The library row's state; null for other rows.
    LibraryRow* libraryRow(const QModelIndex& index) const;
    std::optional<SmartCollection> collectionAt(const QModelIndex& index) const;

    const QList<Library>& libraries() const { return m_libraries; }
    void setLibraries(const QList<Library>& libraries);
    /// Every live clip, in all libraries.
    qint64 totalCount() const { return m_total; }
    /// The live clips per library (a library without any is absent): the rows' counts and the total.
    void setClipCounts(const QHash<QUuid, qint64>& counts);
    const QList<SmartCollection>& collections() const { return m_collections; }
    void setCollections(const QList<SmartCollection>& collections);
    const QList<TagSuggestion>& usedTags() const { return m_usedTags; }
    void setUsedTags(const QList<TagSuggestion>& tags);
    bool showAllTags() const { return m_showAllTags; }
    void setShowAllTags(bool showAll);
    /// The tags listed: every used tag when all are asked for or there are
    /// twelve or fewer, else the first twelve.
    QList<TagSuggestion> visibleTags() const;

    /// The availability or a job changed: every library row is drawn again.
    void libraryStatesChanged();
    /// Whether a library row shows a spinner.
    bool isAnyRowSpinning() const;

private:
    struct Row {
        RowKind kind;
        int item = -1;   ///< index into the list of its section; -1 for headers and "All Libraries"
        QString title{}; ///< headers only
    };
    void rebuild();
    QModelIndex libraryIndex(const QUuid& id) const;

    QPointer<LibraryAvailability> m_availability;
    QPointer<ScanCoordinator> m_scans;

    QList<Row> m_rows;
    QList<Library> m_libraries;
    QHash<QUuid, LibraryRow*> m_libraryRows; // owned (children)
    QHash<QUuid, qint64> m_counts;
    qint64 m_total = 0;
    QList<SmartCollection> m_collections;
    QList<TagSuggestion> m_usedTags;
    bool m_showAllTags = false;
};

} // namespace vt
