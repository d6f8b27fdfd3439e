#include "review/TagHierarchyList.h"

#include "review/TagHierarchyDelegate.h"
#include "ui/IconProvider.h"
#include "ui/PaintedRowButton.h"
#include "ui/PlainText.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>

namespace vt {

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
}

void TagHierarchyList::setTags(const QList<TagRepository::TagWithWords>& inUse)
{
    m_parentButton->clear();
    m_model.setTags(inUse);
    fitHeight();
}

void TagHierarchyList::setWorking(bool working)
{
    m_working = working;
    static_cast<TagHierarchyDelegate*>(itemDelegate())->setWorking(working);
    viewport()->update();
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
