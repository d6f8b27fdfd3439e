/*
 * Shows the duplicate sets as painted cards in a tree view and lets a copy be revealed in the file
 * manager. While painting, the delegate asks still() for thumbnails; that answers from the cache
 * or starts a read and returns a null image, and the repaint after the read finds the still held.
 * A new catalogue revision throws away the stills and the reads under way. Clicks, Space and the
 * menu all end in reveal(), which checks the availability itself. Drawing, hit tests and tool tips
 * use the same full-width row rectangle, so they agree on where things lie.
 */
#include "browser/DuplicateList.h"

#include "platform/Logging.h"
#include "ui/ClipReveal.h"
#include "ui/Dialogs.h"
#include "ui/IconProvider.h"
#include "ui/PaintedRowButton.h"
#include "ui/PlainText.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QScrollBar>
#include <QToolTip>

namespace vt {

namespace {

// Enough stills for several screens of cards.
constexpr int heldStills = 300;

} // namespace

DuplicateList::DuplicateList(QList<DuplicateGroup> groups, LibraryRepository repository, ThumbnailCatalog* thumbnails, Dialogs& dialogs,
                             QWidget* parent)
    : QTreeView(parent)
    , m_model(std::move(groups))
    , m_repository(std::move(repository))
    , m_thumbnails(thumbnails)
    , m_dialogs(dialogs)
    , m_stills(heldStills)
{
    setObjectName(QStringLiteral("duplicateList"));
    setAccessibleName(tr("Sets of duplicates"));
    // Every copy's reveal button carries the same symbol; it is recorded on the list.
    setProperty(IconProvider::symbolProperty, QStringLiteral("magnifyingglass"));
    m_delegate = new DuplicateCardDelegate([this](const QUuid& id) { return still(id); }, this);
    setModel(&m_model);
    setItemDelegate(m_delegate);
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeping the bar in place at all times keeps the viewport's width, and so the cards' width,
    // independent of how many sets there are.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    PaintedRowButton::Behaviour reveal;
    reveal.place = [this](const QModelIndex& copy) { return m_delegate->copyLayout(rowRect(copy), copy).reveal; };
    reveal.has = &DuplicateGroupModel::isCopy;
    reveal.enabled = [](const QModelIndex& copy) { return copy.data(DuplicateGroupModel::RevealableRole).toBool(); };
    // Return and Enter stay the sheet's: they close it through "Done", also right after a reveal.
    reveal.keys = {Qt::Key_Space};
    m_revealButton = new PaintedRowButton(this, std::move(reveal));
    connect(m_revealButton, &PaintedRowButton::hoveredChanged, this, [this](const QModelIndex& copy) { m_delegate->setHoveredReveal(copy); });
    connect(m_revealButton, &PaintedRowButton::pressedChanged, this, [this](const QModelIndex& copy) { m_delegate->setPressedReveal(copy); });
    // A file that is not online cannot be shown, as its disabled button says.
    connect(m_revealButton, &PaintedRowButton::clicked, this, &DuplicateList::reveal);
    connect(m_revealButton, &PaintedRowButton::menuRequested, this, &DuplicateList::openCopyMenu);
    // The cards sit on the sheet's own background.
    viewport()->setAutoFillBackground(false);
    // A set always shows its copies.
    expandAll();
    // setItemsExpandable() stops only the user's own folding; a collapse() from code is undone
    // here, since a folded set would lose its copies' rows from the card.
    connect(this, &QTreeView::collapsed, this, &QTreeView::expand);
    if (m_thumbnails) {
        connect(m_thumbnails, &ThumbnailCatalog::revisionChanged, this, [this] {
            // Every shown still is asked for again.
            m_stills.clear();
            // Cancelled reads return before they take their id out of m_stillsLoading, so that set
            // is emptied below. An id left behind would make still() take it as being read and not
            // ask again.
            m_stillLoads.cancel();
            m_stillsLoading.clear();
            viewport()->update();
        });
    }
}

DuplicateList::~DuplicateList() = default;

QString DuplicateList::revealToolTip()
{
    return tr("Show in File Manager");
}

QRect DuplicateList::rowRect(const QModelIndex& index) const
{
    const QRect item = visualRect(index);
    return {0, item.top(), viewport()->width(), item.height()};
}

QRect DuplicateList::cardRect(int row) const
{
    const QModelIndex index = m_model.index(row, 0);
    return m_delegate->cardRect(rowRect(index), index);
}

DuplicateCardDelegate::CopyLayout DuplicateList::copyLayout(int row, int copy) const
{
    const QModelIndex index = m_model.copyIndex(row, copy);
    return m_delegate->copyLayout(rowRect(index), index);
}

QList<int> DuplicateList::visibleCards() const
{
    QList<int> rows;
    const QRect shown = viewport()->rect();
    // The walk starts at the card under the viewport's top edge, not at set 0, which matters with
    // thousands of sets. If a copy lies there, its set's row has scrolled out above while the card
    // is still partly in sight, so the parent is taken. An empty spot falls back to row 0.
    QModelIndex first = indexAt(QPoint(DuplicateCardDelegate::padding, 0));
    if (DuplicateGroupModel::isCopy(first))
        first = first.parent();
    for (int row = first.isValid() ? first.row() : 0; row < m_model.rowCount(); ++row) {
        const QRect card = cardRect(row);
        if (card.top() > shown.bottom())
            break;
        if (card.intersects(shown))
            rows.append(row);
    }
    return rows;
}

QImage DuplicateList::stillOf(const QUuid& assetID) const
{
    const QImage* held = m_stills.object(assetID);
    return held ? *held : QImage();
}

QImage DuplicateList::still(const QUuid& assetID)
{
    if (const QImage* held = m_stills.object(assetID))
        return *held;
    // A repaint can ask for the same still many times before the read ends; the set of ids keeps
    // that to one read.
    if (!m_thumbnails || m_stillsLoading.contains(assetID))
        return {};
    // Asked for while painting: read now, painted when it comes.
    m_stillsLoading.insert(assetID);
    m_stillLoads.start([this, thumbnails = m_thumbnails, assetID](TaskToken token) -> QCoro::Task<void> {
        std::optional<QImage> read;
        // The catalogue is held by a QPointer, which turns null if it is destroyed before the task
        // gets here.
        if (thumbnails) {
            QCoro::Task<std::optional<QImage>> reading = thumbnails->image(assetID);
            read = co_await reading;
        }
        if (!token)
            co_return;
        // The id leaves the set as the result enters the cache. QCache owns the image and counts
        // each as one by default, so past 300 stills the least recently used go and are read again
        // when next painted.
        m_stillsLoading.remove(assetID);
        // None included: a copy without a still keeps the placeholder and is not asked again.
        m_stills.insert(assetID, new QImage(read.value_or(QImage())));
        viewport()->update();
    });
    return {};
}

void DuplicateList::reveal(const QModelIndex& copy)
{
    const DuplicateClip* clip = m_model.copyAt(copy);
    if (!clip || clip->item.asset.availability != AssetAvailability::online)
        return;
    // The task ends on its own even when the sheet has closed.
    m_reveals.start([locator = m_repository.locator(), asset = clip->item.asset, dialogs = &m_dialogs](TaskToken) {
        // The task works on its own locator and asset and does not use the list. Dialogs is held
        // by address, so it has to outlive the task.
        return revealClipFile(locator, asset, dialogs, log::browser);
    });
}

QMenu* DuplicateList::copyMenu(const QModelIndex& copy)
{
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("copyMenu"));
        m_revealAction = m_menu->addAction(revealToolTip());
        m_revealAction->setObjectName(QStringLiteral("revealAction"));
        connect(m_revealAction, &QAction::triggered, this, [this] { reveal(m_menuCopy); });
    }
    // One menu serves every copy and its action reads this index when triggered, so it is set,
    // with the enabled state, before each opening. Being persistent, it turns invalid if its row
    // goes, and reveal() then does nothing.
    m_menuCopy = copy;
    m_revealAction->setEnabled(copy.data(DuplicateGroupModel::RevealableRole).toBool());
    return m_menu;
}

void DuplicateList::openCopyMenu(const QModelIndex& copy)
{
    if (!m_model.copyAt(copy))
        return;
    QMenu* menu = copyMenu(copy);
    menu->popup(viewport()->mapToGlobal(m_delegate->copyLayout(rowRect(copy), copy).reveal.bottomLeft()));
    // Opened from the keyboard: Return takes the item at once.
    if (m_revealAction->isEnabled())
        menu->setActiveAction(m_revealAction);
}

void DuplicateList::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The delegate paints the whole row; nothing is ever selected, and the
    // keyboard's current row is marked only while the list has the focus.
    QStyleOptionViewItem row = option;
    row.rect = QRect(0, option.rect.top(), viewport()->width(), option.rect.height());
    row.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected | QStyle::State_MouseOver);
    if (hasFocus() && index == currentIndex())
        row.state |= QStyle::State_HasFocus;
    // Calling the delegate directly passes over the tree's own row drawing, with its background
    // and branches.
    m_delegate->paint(painter, row, index);
}

void DuplicateList::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu key does not point at a row, so it takes the current one.
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (DuplicateGroupModel::isCopy(index)) {
        setCurrentIndex(index);
        if (event->reason() == QContextMenuEvent::Mouse)
            copyMenu(index)->popup(event->globalPos());
        else
            openCopyMenu(index);
    }
    // Accepted over a set or empty space too, so that the event does not go on to the parent
    // widget.
    event->accept();
}

bool DuplicateList::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTreeView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QPoint point = help->pos();
    // The button comes first: its tip names the action, and the given rectangle makes the tip
    // vanish once the pointer leaves it.
    if (const QModelIndex copy = m_revealButton->at(point); copy.isValid()) {
        QToolTip::showText(help->globalPos(), revealToolTip(), viewport(), m_delegate->copyLayout(rowRect(copy), copy).reveal);
        return true;
    }
    // A name or path cut short shows whole.
    const QModelIndex index = indexAt(point);
    if (DuplicateGroupModel::isCopy(index)) {
        const QRect row = rowRect(index);
        const DuplicateCardDelegate::CopyLayout layout = m_delegate->copyLayout(row, index);
        const QString name = index.data(Qt::DisplayRole).toString();
        const QString path = index.data(DuplicateGroupModel::RelativePathRole).toString();
        QString whole;
        if (layout.name.contains(point) && m_delegate->shownFileName(row, index) != PlainText::name(name))
            whole = name;
        else if (layout.path.contains(point) && m_delegate->shownPath(row, index) != PlainText::name(path))
            whole = path;
        if (!whole.isEmpty()) {
            QToolTip::showText(help->globalPos(), PlainText::toolTip(whole), viewport());
            return true;
        }
    }
    // Nothing to tell here, so a tip left from another spot goes. Returning true keeps the view
    // from looking up a tip of its own.
    QToolTip::hideText();
    return true;
}

} // namespace vt
