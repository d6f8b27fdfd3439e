#include "browser/ClipCollectionView.h"

#include "browser/ClipCellDelegate.h"
#include "browser/model/ClipBrowserModel.h"
#include "ingest/ThumbnailCatalog.h"
#include "ui/PlainText.h"

#include <QCoro/QCoroFuture>
#include <QEvent>
#include <QItemSelection>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOption>
#include <QTimer>
#include <QToolTip>
#include <QtConcurrent>

#include <cmath>

namespace vt {

namespace {

// Half the spacing lies around every grid cell, the other half of the side inset is the
// viewport's margin: cells of tile + spacing then leave the spacing between tiles and the
// full inset at the grid's edges.
constexpr int cellMargin = int(ClipTileGeometry::spacing / 2);
constexpr int viewportMargin = int(ClipTileGeometry::inset - ClipTileGeometry::spacing / 2);
// The list view starts a new line when a cell would reach the viewport's last pixel, so
// a row of cells that fills the grid's width exactly would lose its last column. The
// viewport reaches one pixel further right than the grid's width to keep it.
constexpr int wrapAllowance = 1;
// Threads that make tile pictures.
constexpr int picturingThreads = 2;

// The raster paint engine spreads a fill or line taller than about a hundred pixel rows
// over the global thread pool and waits until every piece is done. The grid's scroll bar
// runs the height of the window and is painted again on every scroll step, so each frame
// waited on other threads several times over; with the pool busy or the processors taken
// such a wait lasted tens of milliseconds. Painted band by band into a small image and
// copied in, the scroll bar is drawn on the painting thread alone and waits for nothing.
// (Clipping the painter to each band would not do: the style sets clips of its own.)
class BandedScrollBarStyle : public QProxyStyle {
public:
    /// Rows of one band: below the height the engine spreads.
    static constexpr int bandHeight = 48;

    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        const QRect area = option->rect;
        // The bar stays in place (its width never moves the tiles) but shows
        // nothing while every tile fits.
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
            control == CC_ScrollBar && bar && bar->maximum <= bar->minimum)
            return;
        if (control != CC_ScrollBar || area.height() <= bandHeight || !painter->device()) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const qreal ratio = painter->device()->devicePixelRatio();
        const QSize pixels = (QSizeF(area.width(), bandHeight) * ratio).toSize();
        if (m_band.size() != pixels) {
            m_band = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            m_band.setDevicePixelRatio(ratio);
        }
        const QRect clip = painter->hasClipping() ? painter->clipBoundingRect().toAlignedRect() : area;
        for (int top = area.top(); top <= area.bottom(); top += bandHeight) {
            const QRect band(area.left(), top, area.width(), std::min(bandHeight, area.bottom() + 1 - top));
            if (!clip.intersects(band))
                continue;
            m_band.fill(Qt::transparent);
            QPainter bandPainter(&m_band);
            bandPainter.setRenderHints(painter->renderHints());
            bandPainter.setFont(painter->font());
            bandPainter.translate(-band.topLeft());
            QProxyStyle::drawComplexControl(control, option, &bandPainter, widget);
            bandPainter.end();
            painter->drawImage(QRectF(band), m_band, QRectF(QPointF(), QSizeF(band.size()) * ratio));
        }
    }

private:
    mutable QImage m_band;
};

} // namespace

ClipCollectionView::ClipCollectionView(ThumbnailCatalog* thumbnails, QWidget* parent)
    : QListView(parent)
    , m_model(new ClipListModel(this))
    , m_thumbnails(thumbnails)
    , m_cell(std::make_unique<ClipCell>(font()))
    , m_stills(ThumbnailCatalog::imageCacheLimit)
    , m_sheets(ThumbnailCatalog::sheetCacheLimit)
    , m_pictures(ThumbnailCatalog::imageCacheLimit)
{
    m_picturePool.setMaxThreadCount(picturingThreads);
    setObjectName(QStringLiteral("clipCollectionView"));
    // Rows of equal tiles, laid out from their uniform size alone: no per-item layout.
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setLayoutMode(QListView::SinglePass);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // A band dragged from between the tiles selects the tiles it touches.
    setSelectionRectVisible(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Always there, so a change of the scroll range never changes the width the
    // tiles fill; its style draws nothing while there is nothing to scroll.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* scrollBarStyle = new BandedScrollBarStyle(style()->name());
    scrollBarStyle->setParent(this);
    verticalScrollBar()->setStyle(scrollBarStyle);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(viewportMargin, viewportMargin, viewportMargin - wrapAllowance, viewportMargin);
    setBackgroundRole(QPalette::Window);
    viewport()->setBackgroundRole(QPalette::Window);
    // Hover scrubbing follows the pointer without a button pressed.
    viewport()->setMouseTracking(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Files are dragged out as copies; nothing is dropped in.
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setAcceptDrops(false);

    setModel(m_model);
    setItemDelegate(new ClipCellDelegate(*this));
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ClipCollectionView::selectionChangedByView);
    // The model's own update brackets: the selection model drops the rows that go while
    // the guard is up, and the owner's selection is applied again once the rows are in.
    connect(m_model, &ClipListModel::aboutToUpdate, this, [this] { ++m_syncing; });
    connect(m_model, &ClipListModel::contentsUpdated, this, [this] {
        --m_syncing;
        syncSelection();
        schedulePagingCheck();
    });
    if (m_thumbnails)
        connect(m_thumbnails, &ThumbnailCatalog::revisionChanged, this, [this] {
            // Tiles without a still ask again when next painted.
            m_stillsMissing.clear();
            viewport()->update();
        });
    relayout();
}

ClipCollectionView::~ClipCollectionView() = default;

void ClipCollectionView::setIDs(const QList<QUuid>& ids)
{
    m_model->setIDs(ids);
}

void ClipCollectionView::setIDs(const QList<QUuid>& ids, const QList<QUuid>& base, ClipListModel::Difference change)
{
    m_model->setIDs(ids, base, change);
}

void ClipCollectionView::setItems(const QList<AssetListItem>& items)
{
    m_model->setItems(items);
}

void ClipCollectionView::updateItems(const QList<AssetListItem>& items)
{
    m_model->updateItems(items);
}

void ClipCollectionView::setDuplicateFingerprints(const QSet<QString>& fingerprints)
{
    m_model->setDuplicateFingerprints(fingerprints);
}

void ClipCollectionView::setFileLocation(ClipListModel::FileLocation location)
{
    m_model->setFileLocation(std::move(location));
}

void ClipCollectionView::setItemWidth(qreal width)
{
    if (width == m_itemWidth)
        return;
    m_itemWidth = width;
    relayout();
}

void ClipCollectionView::relayout()
{
    // The grid's width is the viewport's with the side insets around it.
    const qreal boundsWidth = viewport()->width() - wrapAllowance + 2 * viewportMargin;
    if (auto geometry = ClipTileGeometry::forWidth(boundsWidth, m_itemWidth))
        m_geometry = *geometry;
    else if (m_geometry.tileSize.isEmpty())
        m_geometry = ClipTileGeometry{1, QSizeF(m_itemWidth, ClipTileGeometry::tileHeight(m_itemWidth))};
    const QSize cell(int(m_geometry.tileSize.width()) + 2 * cellMargin,
                     int(std::ceil(m_geometry.tileSize.height())) + 2 * cellMargin);
    if (cell != gridSize())
        setGridSize(cell);
    verticalScrollBar()->setSingleStep(cell.height() / 4);
    schedulePagingCheck();
}

QRectF ClipCollectionView::tileRect(int row) const
{
    const QRect cell = visualRect(m_model->index(row));
    return QRectF(QPointF(cell.topLeft()) + QPointF(cellMargin, cellMargin), m_geometry.tileSize);
}

void ClipCollectionView::setBrowserModel(ClipBrowserModel* browser)
{
    disconnect(m_model, nullptr, this, nullptr);
    disconnect(selectionModel(), nullptr, this, nullptr);
    QItemSelectionModel* ownSelection = selectionModel();
    ClipListModel* own = m_model;
    m_browser = browser;
    m_model = browser->rows();
    m_selectedIDs.clear();
    setModel(m_model);
    QItemSelectionModel* made = selectionModel();
    setSelectionModel(browser->selection());
    delete made;
    delete ownSelection;
    if (own->parent() == this)
        delete own;
    connect(m_model, &ClipListModel::contentsUpdated, this, &ClipCollectionView::schedulePagingCheck);
    schedulePagingCheck();
}

QSet<QUuid> ClipCollectionView::selectedIDs() const
{
    return m_browser ? m_browser->selectedIDs() : m_selectedIDs;
}

void ClipCollectionView::setSelectedIDs(const QSet<QUuid>& ids)
{
    if (m_browser) {
        m_browser->setSelectedIDs(ids);
        return;
    }
    m_selectedIDs = ids;
    syncSelection();
}

void ClipCollectionView::syncSelection()
{
    const QList<int> desired = m_model->rows(m_selectedIDs);
    QList<int> current;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        current.append(index.row());
    std::sort(current.begin(), current.end());
    if (current == desired)
        return;
    QItemSelection selection;
    for (qsizetype at = 0; at < desired.size();) {
        qsizetype end = at;
        while (end + 1 < desired.size() && desired.at(end + 1) == desired.at(end) + 1)
            ++end;
        selection.select(m_model->index(desired.at(at)), m_model->index(desired.at(end)));
        at = end + 1;
    }
    ++m_syncing;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    --m_syncing;
}

void ClipCollectionView::selectionChangedByView()
{
    if (m_syncing > 0)
        return;
    QSet<QUuid> ids;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        if (const QUuid id = m_model->id(index.row()); !id.isNull())
            ids.insert(id);
    m_selectedIDs = ids;
    Q_EMIT selectedIDsChanged(ids);
}

std::optional<std::pair<int, int>> ClipCollectionView::visibleRows()
{
    const int count = m_model->rowCount();
    const QSize cell = gridSize();
    if (count == 0 || cell.isEmpty())
        return std::nullopt;
    executeDelayedItemsLayout();
    const int columns = std::max(1, m_geometry.columns);
    const int top = verticalOffset();
    const int height = viewport()->height();
    if (height <= 0)
        return std::nullopt;
    const int firstLine = top / cell.height();
    const int lastLine = (top + height - 1) / cell.height();
    const int first = firstLine * columns;
    if (first >= count)
        return std::nullopt;
    const int last = std::min(count - 1, (lastLine + 1) * columns - 1);
    return std::pair{first, last};
}

void ClipCollectionView::schedulePagingCheck()
{
    if (m_pagingCheckPending)
        return;
    m_pagingCheckPending = true;
    // After the layout that the change asked for.
    QTimer::singleShot(0, this, [this] {
        m_pagingCheckPending = false;
        checkPaging();
    });
}

void ClipCollectionView::checkPaging()
{
    if (!isVisible())
        return;
    const int count = m_model->rowCount();
    const auto range = visibleRows();
    if (!range)
        return;
    // Tiles that came into view: a new range or a new list.
    if (range == m_reportedRange && count == m_reportedCount)
        return;
    m_reportedRange = range;
    m_reportedCount = count;
    prepareAround(range->first, range->second);
    if (asksForMore(range->second, count))
        Q_EMIT needMore();
}

void ClipCollectionView::prepareAround(int first, int last)
{
    // The tiles one screen below and above the visible ones: their stills are asked for and
    // their pictures made before a scroll brings them into view.
    if (m_pictureRatio <= 0 || m_pictureSize != ClipCell::pictureSize(m_geometry.tileSize))
        return;
    const int span = last - first + 1;
    const int count = m_model->rowCount();
    auto prepare = [&](int row) {
        const QUuid id = m_model->id(row);
        if (id.isNull())
            return;
        if (const QImage* still = m_stills.object(id)) {
            if (!hasTilePicture(row))
                makePicture(id, *still);
        } else if (!m_stillsLoading.contains(id) && !m_stillsMissing.contains(id)) {
            requestStill(id);
        }
    };
    for (int row = last + 1; row <= std::min(count - 1, last + span); ++row)
        prepare(row);
    for (int row = first - 1; row >= std::max(0, first - span); --row)
        prepare(row);
}

QString ClipCollectionView::toolTipAt(const QPoint& position) const
{
    const QModelIndex index = indexAt(position);
    const AssetListItem* item = m_model->item(index.row());
    if (!index.isValid() || !item)
        return {};
    const QRectF tile = tileRect(index.row());
    const bool isDuplicate = m_model->isDuplicate(*item);
    const std::optional<QString> text = m_cell->helpText(tile, *item, isDuplicate, QPointF(position));
    if (!text)
        return {};
    // The file name would cover the frames of a picture being scrubbed; the
    // badges keep their help, and the name rows below still give the name.
    if (isScrubbing(index.row()) && *text == PlainText::name(item->asset.relativePath)
        && m_cell->layout(tile, *item, isDuplicate).picture.contains(QPointF(position)))
        return {};
    return PlainText::toolTip(*text);
}

bool ClipCollectionView::isScrubbing(int row) const
{
    return row >= 0 && row == m_hoverRow && m_scrubIndex && m_sheets.object(m_model->id(row));
}

ThumbnailPainter::State ClipCollectionView::thumbnailState(int row)
{
    ThumbnailPainter::State state;
    const QUuid id = m_model->id(row);
    if (id.isNull())
        return state;
    // Asked before reading: a still the catalogue holds in memory arrives at once, in
    // this paint, and not with the next one.
    if (!m_stills.contains(id) && !m_stillsLoading.contains(id) && !m_stillsMissing.contains(id)) {
        m_loadingInline = true;
        requestStill(id);
        m_loadingInline = false;
    }
    if (const QImage* still = m_stills.object(id))
        state.still = *still;
    if (row == m_hoverRow && m_scrubIndex) {
        state.scrubIndex = m_scrubIndex;
        if (const QImage* sheet = m_sheets.object(id))
            state.contactSheet = *sheet;
    }
    return state;
}

QImage ClipCollectionView::tilePicture(int row, qreal devicePixelRatio)
{
    const QUuid id = m_model->id(row);
    const QImage* still = id.isNull() ? nullptr : m_stills.object(id);
    if (!still)
        return {};
    const QSizeF size = ClipCell::pictureSize(m_geometry.tileSize);
    if (size != m_pictureSize || devicePixelRatio != m_pictureRatio) {
        // Pictures of another size are of no use any more, and neither are those on their way.
        m_pictures.clear();
        m_picturesMaking.clear();
        m_pictureSize = size;
        m_pictureRatio = devicePixelRatio;
        m_pictureTasks.cancel();
    }
    if (const TilePicture* made = m_pictures.object(id); made && made->stillKey == still->cacheKey())
        return made->image;
    makePicture(id, *still);
    return {};
}

bool ClipCollectionView::hasTilePicture(int row) const
{
    const QUuid id = m_model->id(row);
    const QImage* still = id.isNull() ? nullptr : m_stills.object(id);
    const TilePicture* made = id.isNull() ? nullptr : m_pictures.object(id);
    return still && made && made->stillKey == still->cacheKey()
           && m_pictureSize == ClipCell::pictureSize(m_geometry.tileSize);
}

void ClipCollectionView::makePicture(const QUuid& id, const QImage& still)
{
    if (m_picturesMaking.contains(id))
        return;
    m_picturesMaking.insert(id);
    m_pictureTasks.start([this, id, still, size = m_pictureSize, ratio = m_pictureRatio](TaskToken token) -> QCoro::Task<void> {
        QFuture<QImage> future =
            QtConcurrent::run(&m_picturePool, [still, size, ratio] { return ClipCell::makePicture(still, size, ratio); });
        QImage picture = co_await future;
        if (!token)
            co_return;
        m_picturesMaking.remove(id);
        m_pictures.insert(id, new TilePicture{still.cacheKey(), std::move(picture)});
        updateRowOf(id);
    });
}

void ClipCollectionView::requestStill(const QUuid& id)
{
    if (!m_thumbnails) {
        m_stillsMissing.insert(id);
        return;
    }
    m_stillsLoading.insert(id);
    m_loads.start([this, id, thumbnails = m_thumbnails](TaskToken token) -> QCoro::Task<void> {
        std::optional<QImage> still;
        if (thumbnails) {
            auto task = thumbnails->image(id);
            still = co_await std::move(task);
        }
        if (!token)
            co_return;
        m_stillsLoading.remove(id);
        if (still && !still->isNull()) {
            m_stills.insert(id, new QImage(*still));
            // A still asked for ahead of the view gets its picture ready as well.
            if (!m_loadingInline && m_pictureRatio > 0)
                makePicture(id, *still);
        } else {
            // Not asked again before the catalogue's next revision.
            m_stillsMissing.insert(id);
        }
        if (!m_loadingInline)
            updateRowOf(id);
    });
}

void ClipCollectionView::requestSheet(const QUuid& id)
{
    // One load per clip at a time, however often the pointer moves.
    if (!m_thumbnails || m_sheetsLoading.contains(id) || m_sheets.contains(id))
        return;
    m_sheetsLoading.insert(id);
    m_loads.start([this, id, thumbnails = m_thumbnails](TaskToken token) -> QCoro::Task<void> {
        std::optional<QImage> sheet;
        if (thumbnails) {
            auto task = thumbnails->contactSheet(id);
            sheet = co_await std::move(task);
        }
        if (!token)
            co_return;
        m_sheetsLoading.remove(id);
        if (sheet && !sheet->isNull())
            m_sheets.insert(id, new QImage(*sheet));
        updateRowOf(id);
    });
}

void ClipCollectionView::updateRowOf(const QUuid& id)
{
    // The hovered and visible tiles are the ones that load; look there first.
    if (m_model->id(m_hoverRow) == id) {
        update(m_model->index(m_hoverRow));
        return;
    }
    if (const auto range = visibleRows()) {
        for (int row = range->first; row <= range->second; ++row)
            if (m_model->id(row) == id) {
                update(m_model->index(row));
                return;
            }
    }
}

void ClipCollectionView::hover(const QPoint& position)
{
    const QModelIndex index = indexAt(position);
    int row = -1;
    std::optional<int> scrub;
    if (index.isValid() && m_model->item(index.row())) {
        const QRectF tile = tileRect(index.row());
        const QRectF picture(tile.topLeft(), QSizeF(tile.width(), tile.width() * 9 / 16));
        if (picture.contains(position)) {
            row = index.row();
            scrub = ThumbnailPainter::scrubIndex(position.x() - picture.left(), picture.width());
        }
    }
    if (row != m_hoverRow && m_hoverRow >= 0)
        update(m_model->index(m_hoverRow));
    const bool changed = row != m_hoverRow || scrub != m_scrubIndex;
    m_hoverRow = row;
    m_scrubIndex = scrub;
    if (row < 0)
        return;
    requestSheet(m_model->id(row));
    // A file-name tooltip shown before the frames came goes; a badge's help stays.
    if (isScrubbing(row) && toolTipAt(position).isEmpty())
        QToolTip::hideText();
    if (changed)
        update(m_model->index(row));
}

void ClipCollectionView::clearHover()
{
    if (m_hoverRow >= 0)
        update(m_model->index(m_hoverRow));
    m_hoverRow = -1;
    m_scrubIndex.reset();
}

void ClipCollectionView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    relayout();
}

void ClipCollectionView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        m_cell = std::make_unique<ClipCell>(font());
        viewport()->update();
    }
    QListView::changeEvent(event);
}

void ClipCollectionView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    relayout();
}

void ClipCollectionView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::NoButton)
        hover(event->position().toPoint());
    QListView::mouseMoveEvent(event);
}

void ClipCollectionView::leaveEvent(QEvent* event)
{
    clearHover();
    QListView::leaveEvent(event);
}

void ClipCollectionView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    clearHover();
    schedulePagingCheck();
}

bool ClipCollectionView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave)
        clearHover();
    const bool handled = QListView::viewportEvent(event);
    if (event->type() == QEvent::Paint)
        if (auto* delegate = qobject_cast<ClipCellDelegate*>(itemDelegate()); delegate && delegate->takePaintedRecord())
            Q_EMIT tilesPainted();
    return handled;
}

} // namespace vt
