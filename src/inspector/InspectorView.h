#pragma once

#include "catalogue/AssetListItem.h"
#include "catalogue/LibraryRepository.h"
#include "inspector/InspectorServices.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

namespace vt {

class EmptyStateView;
class MultipleSelectionInspector;
class SingleClipInspector;

/// The content of the inspector column: "No Selection" when no clip is
/// selected, the single-clip inspector for one, the multiple-selection
/// inspector for two or more. It writes nothing itself.
///
/// A face keeps its state (the player, the note draft, the markers, the tag
/// editor) as long as it shows the same clip, or the same set of clips: new
/// values of those go into it. Another clip, or another set, gets a new face.
class InspectorView : public QWidget {
    Q_OBJECT
public:
    InspectorView(LibraryRepository repository, InspectorServices services, QWidget* parent = nullptr);
    ~InspectorView() override;

    /// The selected clips in the grid's order; called whenever the selection or the grid's list changes.
    void setItems(const QList<AssetListItem>& items);
    /// These clips changed in the catalogue: the tags of those inspected are read again
    /// (their records come through setItems()).
    void recordsChanged(const QSet<QUuid>& ids);

    /// The face shown now; null for "No Selection".
    QWidget* face() const { return m_face; }
    SingleClipInspector* singleClipInspector() const;
    MultipleSelectionInspector* multipleSelectionInspector() const;
    EmptyStateView* emptyState() const { return m_empty; }

private:
    /// What a face stands for: the clip's id for one, the set of ids for several.
    struct Identity {
        enum class Kind {
            none,
            single,
            multiple
        };
        Kind kind = Kind::none;
        QSet<QUuid> ids;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    static Identity identityOf(const QList<AssetListItem>& items);
    void replaceFace(const Identity& identity, const QList<AssetListItem>& items);

    LibraryRepository m_repository;
    InspectorServices m_services;
    Identity m_identity;
    EmptyStateView* m_empty;
    QPointer<QWidget> m_face;
};

} // namespace vt
