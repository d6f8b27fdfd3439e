#pragma once

#include "tags/TagRepository.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;

namespace vt {

/// One tag in use in the "Manage Tags" sheet: its colour, name, ancestors and usage
/// count, and a pull-down menu that files it at the top level or under another tag.
/// The row only reports the choice; the sheet makes the change.
class TagHierarchyRow : public QWidget {
    Q_OBJECT
public:
    /// Called with the chosen parent, or with none for the top level.
    using SetParent = std::function<void(const std::optional<TagSuggestion>&)>;

    /// `allTags` are the tags that may be offered as parents, in the sheet's order.
    TagHierarchyRow(TagRepository::TagWithWords entry, QList<TagSuggestion> allTags, bool isWorking, SetParent onSetParent,
                    QWidget* parent = nullptr);

    const TagSuggestion& tag() const { return m_entry.suggestion; }
    /// The tags the menu offers as parents: `allTags` without the tag itself and without
    /// the tags whose path holds its key, by display name as a file manager sorts names.
    QList<TagSuggestion> eligibleParents() const;

    bool isWorking() const { return m_working; }
    /// While working the menu cannot be opened.
    void setWorking(bool working);

    /// The menu, made when first needed and filled afresh each time it is about to show.
    QMenu* parentMenu();
    QToolButton* parentMenuButton() const { return m_menuButton; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fillMenu();

    TagRepository::TagWithWords m_entry;
    QList<TagSuggestion> m_allTags;
    bool m_working;
    SetParent m_onSetParent;
    QToolButton* m_menuButton;
    QMenu* m_menu = nullptr;
};

} // namespace vt
