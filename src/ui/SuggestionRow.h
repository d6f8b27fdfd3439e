#pragma once

#include "tags/TagSuggestion.h"

#include <QWidget>

class QLabel;

namespace vt {

class TagDot;

/// One autocomplete result: the tag's colour dot and name, "· alias" when the tag was found
/// through another of its words, and at the right edge its path and either a check mark
/// (every selected clip carries it) or how many clips carry it. The row that Return would
/// apply is highlighted. Choosing the row is up to the list around it.
class SuggestionRow : public QWidget {
    Q_OBJECT
public:
    /// The dot takes the tag's palette colour, as in every other view.
    SuggestionRow(const TagSuggestion& suggestion, bool isHighlighted, bool isApplied, QWidget* parent = nullptr);

    const TagSuggestion& suggestion() const { return m_suggestion; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    bool isApplied() const { return m_applied; }
    void setApplied(bool applied);
    /// Whether the path and the count show at the right edge (the default); without them
    /// only the check mark of an applied tag is left there.
    bool showsDetails() const { return m_showsDetails; }
    void setShowsDetails(bool showsDetails);

    /// What the row paints behind itself; transparent unless highlighted.
    QColor backgroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshTrailing();
    void applyFonts();

    TagSuggestion m_suggestion;
    bool m_highlighted;
    bool m_applied;
    bool m_showsDetails = true;
    TagDot* m_dot;
    QLabel* m_name;
    QLabel* m_alias;
    QLabel* m_path;
    QLabel* m_checkmark;
    QLabel* m_count;
};

} // namespace vt
