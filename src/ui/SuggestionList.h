#pragma once

#include "tags/TagSuggestion.h"
#include "ui/SuggestionRow.h"

#include <QList>
#include <QSet>
#include <QUuid>
#include <QWidget>

class QVBoxLayout;

namespace vt {

/// The rows of a tag entry's suggestions, stacked in list order without space between
/// them. Rows are kept while the listed tags stay the same, so a row under the pointer
/// survives a move of the highlight; a click on a row reports its tag. What a chosen tag
/// does is up to the entry around the list.
class SuggestionList : public QWidget {
    Q_OBJECT
public:
    explicit SuggestionList(QWidget* parent = nullptr);
    /// Rows drawn in `style`.
    explicit SuggestionList(SuggestionRow::Style style, QWidget* parent = nullptr);

    /// Shows `tags`, the row at `highlighted` highlighted (none when out of range) and a
    /// check mark on every row whose tag is in `appliedIDs`.
    void setSuggestions(const QList<TagSuggestion>& tags, int highlighted, const QSet<QUuid>& appliedIDs);
    /// The rows in list order.
    const QList<SuggestionRow*>& rows() const { return m_rows; }

Q_SIGNALS:
    /// A row was clicked.
    void chosen(const vt::TagSuggestion& tag);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVBoxLayout* m_layout;
    QList<SuggestionRow*> m_rows;
    SuggestionRow::Style m_style;
};

} // namespace vt
