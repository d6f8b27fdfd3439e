#include "review/TagHierarchyList.h"

#include "review/TagHierarchyDelegate.h"
#include "ui/IconProvider.h"
#include "ui/PaintedRowButton.h"
#include "ui/PlainText.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>

#include <utility>

namespace vt {

namespace {

// The pull-down of the current row as a control of its own, for the keyboard and screen
// readers: the rows are painted, so no widget stands behind their pull-downs. It lies over
// the row's painted pull-down, lets the pointer through to the row, and draws only its
// focus ring; pressing it (Space) or the menu key asks for the menu.
class PullDownStandIn final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Menu) {
            Q_EMIT pressed();
            return;
        }
        QToolButton::keyPressEvent(event);
    }
};

} // namespace

TagHierarchyList::TagHierarchyList(QWidget* parent)
    : SheetRowList(QStringLiteral("tagHierarchyList"), tr("All tags in use"), parent)
{
    // Every row carries the same symbol; it is recorded on the list.
    setProperty(IconProvider::symbolProperty, QStringLiteral("arrow.turn.down.right"));
    setRows(&m_model, new TagHierarchyDelegate(this));
    PaintedRowButton::Behaviour pullDown;
    pullDown.place = [this](const QModelIndex& index) { return parentButtonRect(index.row()); };
    // Opens on the press, as a pull-down does; Return is left to the sheet's default button.
    pullDown.acts = PaintedRowButton::Acts::onPress;
    pullDown.keys = {Qt::Key_Space};
    m_parentButton = new PaintedRowButton(this, std::move(pullDown));
    connect(m_parentButton, &PaintedRowButton::hoveredChanged, this,
            [this](const QModelIndex& index) { static_cast<TagHierarchyDelegate*>(itemDelegate())->setHoveredRow(index.row()); });
    connect(m_parentButton, &PaintedRowButton::clicked, this, [this](const QModelIndex& index) { openParentMenu(index.row()); });
    connect(m_parentButton, &PaintedRowButton::menuRequested, this, [this](const QModelIndex& index) { openParentMenu(index.row()); });

    // Parentless until the list has a parent of its own, whose child it then becomes.
    m_pullDown = new PullDownStandIn;
    m_pullDown->setObjectName(QStringLiteral("parentPullDown"));
    m_pullDown->setAccessibleName(parentButtonToolTip());
    m_pullDown->setFocusPolicy(Qt::TabFocus);
    m_pullDown->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pullDown->hide();
    connect(m_pullDown, &QToolButton::pressed, this, [this] {
        // Opens at once, as a press on the painted pull-down does; the release clicks nothing.
        m_pullDown->setDown(false);
        openParentMenu(pullDownRow());
    });
    adoptPullDown();
}

TagHierarchyList::~TagHierarchyList()
{
    delete m_pullDown;
}

void TagHierarchyList::setTags(const QList<TagRepository::TagWithWords>& inUse)
{
    // The keyboard stays on its tag across the reload that follows a change.
    const QModelIndex current = currentIndex();
    const std::optional<QUuid> currentTag = current.isValid() ? std::optional(m_model.tag(current.row()).id) : std::nullopt;
    m_parentButton->clear();
    m_model.setTags(inUse);
    fitHeight();
    for (int row = 0; currentTag && row < m_model.rowCount(); ++row) {
        if (m_model.tag(row).id == *currentTag) {
            setCurrentIndex(m_model.index(row));
            break;
        }
    }
    placePullDown();
}

void TagHierarchyList::adoptPullDown()
{
    if (!m_pullDown)
        return;
    m_pullDown->setParent(parentWidget());
    if (parentWidget())
        setTabOrder(this, m_pullDown);
    placePullDown();
}

int TagHierarchyList::pullDownRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : 0;
}

void TagHierarchyList::placePullDown()
{
    // The rows are first set while the list is being built, before the control is made.
    if (!m_pullDown)
        return;
    const int row = pullDownRow();
    QWidget* parent = parentWidget();
    if (row >= m_model.rowCount() || !parent || m_pullDown->parentWidget() != parent || isHidden()) {
        m_pullDown->hide();
        return;
    }
    const TagSuggestion& tag = m_model.tag(row);
    const QRect button = parentButtonRect(row);
    m_pullDown->setGeometry(QRect(viewport()->mapTo(parent, button.topLeft()), button.size()));
    m_pullDown->raise();
    m_pullDown->setAccessibleDescription(PlainText::withoutBidiControls(
        tag.path.isEmpty() ? tr("%1, now at the top level").arg(tag.displayName) : tr("%1, now under %2").arg(tag.displayName, tag.pathText())));
    m_pullDown->show();
}

void TagHierarchyList::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    SheetRowList::currentChanged(current, previous);
    placePullDown();
}

bool TagHierarchyList::event(QEvent* event)
{
    const bool handled = SheetRowList::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
        adoptPullDown();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        placePullDown();
        break;
    default:
        break;
    }
    return handled;
}

void TagHierarchyList::updateGeometries()
{
    SheetRowList::updateGeometries();
    // The pull-downs keep to the rows' trailing edge.
    placePullDown();
}

void TagHierarchyList::setWorking(bool working)
{
    m_working = working;
    static_cast<TagHierarchyDelegate*>(itemDelegate())->setWorking(working);
    viewport()->update();
    if (!m_pullDown)
        return;
    // Disabled, the control would hand the keyboard on to whatever follows it: the list
    // holds it meanwhile, and gives it back to the control when the work is done.
    if (working && m_pullDown->hasFocus()) {
        setFocus(Qt::OtherFocusReason);
        m_pullDownHadFocus = true;
    }
    m_pullDown->setEnabled(!working);
    if (!working && std::exchange(m_pullDownHadFocus, false) && hasFocus() && m_pullDown->isVisible())
        m_pullDown->setFocus(Qt::OtherFocusReason);
}

QString TagHierarchyList::parentButtonToolTip()
{
    return tr("File this tag under a broader one");
}

QRect TagHierarchyList::parentButtonRect(int row) const
{
    const QModelIndex index = m_model.index(row);
    return static_cast<TagHierarchyDelegate*>(itemDelegate())->buttonRect(visualRect(index), index);
}

QMenu* TagHierarchyList::parentMenu(int row)
{
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("parentMenu"));
        connect(m_menu, &QMenu::aboutToShow, this, &TagHierarchyList::fillMenu);
    }
    m_menuTag = m_model.tag(row);
    return m_menu;
}

void TagHierarchyList::openParentMenu(int row)
{
    if (m_working || row < 0 || row >= m_model.rowCount())
        return;
    QMenu* menu = parentMenu(row);
    menu->popup(viewport()->mapToGlobal(parentButtonRect(row).bottomLeft()));
}

void TagHierarchyList::fillMenu()
{
    m_menu->clear();
    if (!m_menuTag)
        return;
    const TagSuggestion tag = *m_menuTag;
    QAction* topLevel = m_menu->addAction(tr("Top level"));
    topLevel->setObjectName(QStringLiteral("topLevelAction"));
    connect(topLevel, &QAction::triggered, this, [this, tag] { Q_EMIT parentChosen(tag, std::nullopt); });
    // Up to two thousand rows each offer up to two thousand parents: the items are
    // made only for the menu being opened.
    const QList<TagSuggestion> parents = TagHierarchyModel::eligibleParents(tag, m_model.tags());
    if (parents.isEmpty())
        return;
    m_menu->addSeparator();
    for (const TagSuggestion& parent : parents) {
        QAction* action = m_menu->addAction(QString());
        PlainText::setActionText(action, parent.pathWithName());
        action->setData(parent.id);
        connect(action, &QAction::triggered, this, [this, tag, parent] { Q_EMIT parentChosen(tag, parent); });
    }
}

void TagHierarchyList::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (index.isValid())
        openParentMenu(index.row());
    event->accept();
}

bool TagHierarchyList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex button = m_parentButton->at(help->pos());
        if (button.isValid())
            QToolTip::showText(help->globalPos(), parentButtonToolTip(), viewport(), parentButtonRect(button.row()));
        else
            QToolTip::hideText();
        return true;
    }
    return SheetRowList::viewportEvent(event);
}

} // namespace vt
