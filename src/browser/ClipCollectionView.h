#pragma once

#include "browser/ClipCell.h"
#include "browser/ClipListModel.h"
#include "browser/ClipTileGeometry.h"
#include "platform/TaskScope.h"
#include "ui/ThumbnailPainter.h"

#include <QCache>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace vt {

class ClipBrowserModel;
class ThumbnailCatalog;

/// The grid of clip tiles: a list view laid out as rows of equal tiles over the ids-keyed
/// ClipListModel, every tile painted by one delegate, so it stays smooth at a hundred
/// thousand clips. The owner feeds it the ids and records to show, the duplicate
/// fingerprints, the file location for drags and the preferred tile width; it keeps the
/// owner's set of selected clip ids in step in both directions without echo, asks for the
/// next page when a tile among the last twelve comes into view, scrubs a tile's contact
/// sheet under the pointer, shows help texts by region and drags the files of online clips
/// out as a copy. Reads nothing from the catalogue. Main thread only.
class ClipCollectionView : public QListView {
    Q_OBJECT
public:
    /// A tile among the last this many asks for the next page.
    static constexpr int pagingLead = 12;

    /// `thumbnails` may be null: every tile then shows the placeholder.
    explicit ClipCollectionView(ThumbnailCatalog* thumbnails, QWidget* parent = nullptr);
    ~ClipCollectionView() override;

    ClipListModel& clips() { return *m_model; }
    const ClipListModel& clips() const { return *m_model; }

    /// Shows the rows of `browser` and selects through its selection, which is then the
    /// only one: the view keeps no set of its own, setSelectedIDs() and selectedIDs() go
    /// to the model, and the model reports the user's changes.
    void setBrowserModel(ClipBrowserModel* browser);

    /// The clip ids to show, in order; records arrive through setItems() or updateItems().
    void setIDs(const QList<QUuid>& ids);
    /// As setIDs(ids), with the difference from the list `base` worked out ahead (see
    /// ClipListModel::setIDs()).
    void setIDs(const QList<QUuid>& ids, const QList<QUuid>& base, ClipListModel::Difference change);
    /// The clips to show, records and order at once.
    void setItems(const QList<AssetListItem>& items);
    /// Records for ids already shown (a page that arrived).
    void updateItems(const QList<AssetListItem>& items);
    void setDuplicateFingerprints(const QSet<QString>& fingerprints);
    void setFileLocation(ClipListModel::FileLocation location);

    /// The preferred tile width (points), 220 at first; the tiles follow it within the
    /// width of the view.
    qreal itemWidth() const { return m_itemWidth; }
    void setItemWidth(qreal width);
    /// The columns and tile size the grid shows now.
    const ClipTileGeometry& tileGeometry() const { return m_geometry; }

    /// The owner's set of selected clip ids, as last set or reported (the model's
    /// selection when one is set).
    QSet<QUuid> selectedIDs() const;
    /// Selects the shown clips among `ids` (others are remembered, not selected); the
    /// view's selection is touched only when it differs, and selectedIDsChanged() is not
    /// emitted for it.
    void setSelectedIDs(const QSet<QUuid>& ids);

    /// Whether displaying `row` of `count` clips asks for the next page.
    static bool asksForMore(int row, int count) { return row >= count - pagingLead; }
    /// The first and last rows whose tiles lie in the visible area; none when no tile does.
    std::optional<std::pair<int, int>> visibleRows();
    /// The tile rectangle of a row, in viewport coordinates.
    QRectF tileRect(int row) const;
    /// The help text shown for a point of the viewport, escaped for a tooltip; empty when none.
    QString toolTipAt(const QPoint& position) const;

    /// What the tile of a row shows in its picture (the delegate's read; starts loading a
    /// still that is not held yet).
    ThumbnailPainter::State thumbnailState(int row);
    /// Whether the tile at `row` shows the frames of its contact sheet under the pointer.
    bool isScrubbing(int row) const;
    /// The picture made from the still of a row's tile for the tile's present size, or a
    /// null image while there is none (the delegate's read: it starts making one, off the
    /// main thread, for a still that is held; the tile shows the placeholder meanwhile).
    QImage tilePicture(int row, qreal devicePixelRatio);
    /// Whether the picture of a row's still is made for the present tile size.
    bool hasTilePicture(int row) const;
    const ClipCell& cell() const { return *m_cell; }

Q_SIGNALS:
    /// The user changed the selection: the complete set of selected shown clip ids.
    void selectedIDsChanged(const QSet<QUuid>& ids);
    /// A tile among the last twelve came into view: the owner may load the next page.
    void needMore();
    /// A paint of the grid drew tiles with their clips' records (not placeholders).
    void tilesPainted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    void relayout();
    void syncSelection();
    void selectionChangedByView();
    void schedulePagingCheck();
    void checkPaging();
    void hover(const QPoint& position);
    void clearHover();
    void requestStill(const QUuid& id);
    void requestSheet(const QUuid& id);
    void makePicture(const QUuid& id, const QImage& still);
    void prepareAround(int first, int last);
    void updateRowOf(const QUuid& id);

    ClipListModel* m_model = nullptr;
    QPointer<ClipBrowserModel> m_browser;
    QPointer<ThumbnailCatalog> m_thumbnails;
    std::unique_ptr<ClipCell> m_cell;
    qreal m_itemWidth = ClipTileGeometry::defaultPreferredWidth;
    ClipTileGeometry m_geometry;

    QSet<QUuid> m_selectedIDs;
    int m_syncing = 0;

    bool m_pagingCheckPending = false;
    std::optional<std::pair<int, int>> m_reportedRange;
    int m_reportedCount = -1;

    // Thumbnails held for painting: the stills of recently shown clips (shared with the
    // catalogue's memory), the contact sheets of recently hovered clips, what is on its
    // way, and the clips found without a still at the catalogue's current revision.
    QCache<QUuid, QImage> m_stills;
    QCache<QUuid, QImage> m_sheets;
    QSet<QUuid> m_stillsLoading;
    QSet<QUuid> m_stillsMissing;
    QSet<QUuid> m_sheetsLoading;
    bool m_loadingInline = false;
    TaskScope m_loads;

    // The tile pictures made from the stills, for one picture size and pixel ratio: made
    // in worker threads (scaling and rounding a still is the dearest part of a new tile),
    // each tied to the still it was made from. A change of size drops them all.
    struct TilePicture {
        qint64 stillKey = 0;
        QImage image;
    };
    QCache<QUuid, TilePicture> m_pictures;
    QSet<QUuid> m_picturesMaking;
    QSizeF m_pictureSize;
    qreal m_pictureRatio = 0;
    // Pictures on their way, all dropped when the size they are made for changes.
    TaskScope m_pictureTasks;
    // Threads of the grid's own: the shared pool stays free for the painting work that Qt
    // spreads over it (filling the viewport), which the main thread waits for.
    QThreadPool m_picturePool;

    int m_hoverRow = -1;
    std::optional<int> m_scrubIndex;
};

} // namespace vt
