#pragma once

#include "browser/LibrarySelection.h"
#include "catalogue/AssetListItem.h"

#include <QList>
#include <QSet>
#include <QUuid>
#include <QWidget>

class QToolBar;

namespace vt {

/// The detail column of the main window: the clips of the selection, page by
/// page, or the results of a search while they are shown; the inspector sits
/// to the right of the clips.
class ClipGridPane : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    /// Loads the clips of `selection`; called once at the start and on every change.
    virtual void setSelection(const LibrarySelection& selection) = 0;
    /// Shows these clips as selected, without reporting them back.
    virtual void setSelectedAssetIDs(const QSet<QUuid>& ids) = 0;
    /// The clips selected now, of those the grid shows.
    virtual QSet<QUuid> selectedAssetIDs() const = 0;
    /// Takes the inspector and lays it out to the right of the clips while `visible`.
    virtual void setInspector(QWidget* inspector, bool visible) = 0;

    /// Whether the grid still reads its first list (assetsChanged() brings it); none to read by default.
    virtual bool isReadingFirstList() const { return false; }

    /// The grid's toolbar, for the window to show in its toolbar area; none by default.
    virtual QToolBar* toolbar() const { return nullptr; }

    /// The width of the inspector beside the clips.
    static constexpr int inspectorWidth = 320;

Q_SIGNALS:
    /// The list the grid shows now, in its order: the search results while
    /// they are shown, else the base list of the selection. Sent after every
    /// load, so the receiver always holds what is on screen.
    void assetsChanged(const QList<vt::AssetListItem>& items);
    /// The user changed the selected clips.
    void selectedAssetIDsChanged(const QSet<QUuid>& ids);
    /// Shown clips changed in the catalogue (after assetsChanged() with their new records).
    void recordsChanged(const QSet<QUuid>& ids);
    /// A frame of the grid showed clip tiles with their records.
    void tilesPainted();
};

} // namespace vt
