#pragma once

#include "tags/TagSuggestion.h"

#include <QWidget>

class QLabel;

namespace vt {

class TagDot;

/// One autocomplete result: the tag's colour dot and name, "· alias" when the tag was found
/// through another of its words, and at the right edge what its style shows (a path, a
/// check mark, a count). The row that Return would apply is highlighted. Choosing the row
/// is up to the list around it.
class SuggestionRow : public QWidget {
    Q_OBJECT
public:
    /// Where the row is shown, which decides its sizes and what its right edge holds.
    enum class Style {
        /// The tag editor's: the name in the body font; the path, then the check mark of an
        /// applied tag or else the count when at least 1, in the small caption.
        tagEditor,
        /// Review mode's: the name in the callout font; only the check mark of an applied tag.
        review,
        /// The search field's: a 7-point dot, the name in the callout font and the count,
        /// 0 included, in the caption font with digits of equal width; no path.
        searchField,
    };

    /// The dot takes the tag's palette colour, as in every other view.
    SuggestionRow(const TagSuggestion& suggestion, bool isHighlighted, bool isApplied, QWidget* parent = nullptr);
    SuggestionRow(const TagSuggestion& suggestion, bool isHighlighted, bool isApplied, Style style, QWidget* parent = nullptr);

    const TagSuggestion& suggestion() const { return m_suggestion; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    bool isApplied() const { return m_applied; }
    void setApplied(bool applied);
    Style style() const { return m_style; }

    /// What the row paints behind itself; transparent unless highlighted.
    QColor backgroundColor() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshTrailing();
    void applyFonts();

    TagSuggestion m_suggestion;
    bool m_highlighted;
    bool m_applied;
    Style m_style;
    TagDot* m_dot;
    QLabel* m_name;
    QLabel* m_alias;
    QLabel* m_path;
    QLabel* m_checkmark;
    QLabel* m_count;
};

} // namespace vt
