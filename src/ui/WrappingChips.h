#pragma once

#include "tags/TagSuggestion.h"
#include "ui/TagDot.h"
#include "ui/TagPalette.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>
#include <QWidget>

namespace vt {

class FlowLayout;
class TagChip;

/// One group of tag chips wrapped into lines (5 points apart in a line, lines 6 points
/// apart), in list order. Chips are kept by tag id, so a chip keeps its hover state while
/// the list around it changes.
class WrappingChips : public QWidget {
    Q_OBJECT
public:
    WrappingChips(bool isPartial, TagColoring coloring = &tagColor, QWidget* parent = nullptr);

    /// Shows `tags` in this order; a chip is pending when its id is in `pendingIDs`.
    void setTags(const QList<TagSuggestion>& tags, const QSet<QUuid>& pendingIDs, bool isEditable);

    bool isPartial() const { return m_partial; }
    /// Whether a click anywhere on an editable chip removes its tag (see TagChip).
    void setRemovesOnClick(bool removesOnClick);
    /// The chips in display order.
    QList<TagChip*> chips() const;

Q_SIGNALS:
    /// A chip's remove button was clicked.
    void removeRequested(const vt::TagSuggestion& tag);

private:
    bool m_partial;
    TagColoring m_coloring;
    bool m_removesOnClick = false;
    FlowLayout* m_flow;
    QHash<QUuid, TagChip*> m_chips;
};

} // namespace vt
