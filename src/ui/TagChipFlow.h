#pragma once

#include "tags/TagSuggestion.h"
#include "ui/TagDot.h"
#include "ui/TagPalette.h"

#include <QList>
#include <QSet>
#include <QUuid>
#include <QWidget>

class QLabel;

namespace vt {

class WrappingChips;

/// The tags of a selection of clips as chips in two groups: first those every clip carries,
/// unlabelled, then under "On some clips" those only some carry. An empty group takes no
/// place; with both empty nothing shows.
class TagChipFlow : public QWidget {
    Q_OBJECT
public:
    /// Chips take their colours from `coloring`: the tag palette unless a test gives another.
    explicit TagChipFlow(TagColoring coloring = &tagColor, QWidget* parent = nullptr);

    /// Shows the two groups in the order given. `isBatch` says two or more clips are edited
    /// (the chips look the same either way); `isEditable` false hides every remove button.
    void setContent(const QList<TagSuggestion>& common, const QList<TagSuggestion>& partial, const QSet<QUuid>& pendingIDs,
                    bool isBatch, bool isEditable);

    bool isBatch() const { return m_batch; }
    WrappingChips* commonChips() const { return m_common; }
    WrappingChips* partialChips() const { return m_partial; }

    /// Adds `tag` to `tags` in name order (TagSuggestion::insertInNameOrder).
    static void insertInNameOrder(QList<TagSuggestion>& tags, const TagSuggestion& tag);

Q_SIGNALS:
    /// A chip's remove button was clicked: remove that tag from every selected clip.
    void removeRequested(const vt::TagSuggestion& tag);

private:
    WrappingChips* m_common;
    QWidget* m_partialGroup;
    QLabel* m_partialLabel;
    WrappingChips* m_partial;
    bool m_batch = false;
};

} // namespace vt
