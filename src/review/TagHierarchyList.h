#pragma once

#include "review/TagHierarchyModel.h"

#include "ui/SheetRowList.h"

#include <QPointer>
#include <QToolButton>

#include <optional>

class QMenu;

namespace vt {

class PaintedRowButton;

/// Every tag in use in the "Manage Tags" sheet, painted rather than built of
/// widgets (a load holds up to two thousand): each row shows the tag's colour,
/// name, ancestors and uses, and a pull-down that files it at the top level or
/// under another tag. The list only reports the choice; the sheet makes the change.
/// The list is as tall as its rows: the sheet scrolls it. The keyboard walks the
/// rows with the arrows; Tab then reaches the current row's pull-down, a control a
/// screen reader names, which Space or the menu key opens.
class TagHierarchyList : public SheetRowList {
    Q_OBJECT
public:
    explicit TagHierarchyList(QWidget* parent = nullptr);
    ~TagHierarchyList() override;

    TagHierarchyModel& tags() { return m_model; }
    const TagHierarchyModel& tags() const { return m_model; }
    /// Replaces every row and fits the list's height to them.
    void setTags(const QList<TagRepository::TagWithWords>& inUse);

    bool isWorking() const { return m_working; }
    /// While working no menu can be opened and the pull-down control is disabled; the
    /// keyboard that was on the control waits on the list and goes back to it after.
    void setWorking(bool working);

    /// Where the row's pull-down lies, in the viewport's coordinates.
    QRect parentButtonRect(int row) const;
    /// The menu for the row, filled afresh each time it is about to show: "Top level",
    /// then a divider and each eligible parent under its path.
    QMenu* parentMenu(int row);
    /// Opens the row's menu under its pull-down; nothing while working.
    void openParentMenu(int row);

    static QString parentButtonToolTip();
    /// The control that stands for the current row's pull-down (the first row's while
    /// none is current), over its painted picture; hidden while there are no rows. It
    /// is the list's sibling, next after it for Tab: a screen reader finds no widget
    /// among a list's rows.
    QToolButton* pullDown() const { return m_pullDown; }

Q_SIGNALS:
    /// The user chose a parent for `tag`, or the top level for none.
    void parentChosen(const vt::TagSuggestion& tag, const std::optional<vt::TagSuggestion>& parent);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void updateGeometries() override;
    bool event(QEvent* event) override;

private:
    void fillMenu();
    /// The row the pull-down control stands for.
    int pullDownRow() const;
    /// Makes the pull-down control a child of the list's parent, next after the list for Tab.
    void adoptPullDown();
    /// Puts the pull-down control over its row's painted pull-down and names its tag.
    void placePullDown();

    TagHierarchyModel m_model;
    PaintedRowButton* m_parentButton;
    QPointer<QToolButton> m_pullDown;
    bool m_working = false;
    bool m_pullDownHadFocus = false; ///< the keyboard left the pull-down control when the work began
    QMenu* m_menu = nullptr;
    std::optional<TagSuggestion> m_menuTag;
};

} // namespace vt
