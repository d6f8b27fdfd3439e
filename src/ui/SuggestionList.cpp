#include "ui/SuggestionList.h"

#include "ui/SuggestionRow.h"

#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace vt {

SuggestionList::SuggestionList(QWidget* parent)
    : SuggestionList(SuggestionRow::Style::tagEditor, parent)
{
}

SuggestionList::SuggestionList(SuggestionRow::Style style, QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_style(style)
{
    setObjectName(QStringLiteral("suggestionList"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void SuggestionList::setSuggestions(const QList<TagSuggestion>& tags, int highlighted, const QSet<QUuid>& appliedIDs)
{
    QList<QUuid> shownIDs;
    for (const SuggestionRow* row : std::as_const(m_rows))
        shownIDs.append(row->suggestion().id);
    QList<QUuid> listedIDs;
    for (const TagSuggestion& tag : tags)
        listedIDs.append(tag.id);
    if (shownIDs != listedIDs) {
        for (SuggestionRow* row : std::as_const(m_rows)) {
            // Later, not now: the row whose click brought us here may be among them.
            row->hide();
            row->deleteLater();
        }
        m_rows.clear();
        for (const TagSuggestion& tag : tags) {
            auto* row = new SuggestionRow(tag, false, false, m_style, this);
            row->setCursor(Qt::PointingHandCursor);
            // The whole row takes the click: its parts never keep the pointer to themselves.
            for (QWidget* part : row->findChildren<QWidget*>())
                part->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->installEventFilter(this);
            m_layout->addWidget(row);
            m_rows.append(row);
        }
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        SuggestionRow* row = m_rows.at(i);
        row->setHighlighted(i == highlighted);
        row->setApplied(appliedIDs.contains(row->suggestion().id));
    }
}

bool SuggestionList::eventFilter(QObject* watched, QEvent* event)
{
    // The press belongs to the row, so it never reaches the view around the list.
    const bool onRow = std::any_of(m_rows.cbegin(), m_rows.cend(), [&](const SuggestionRow* row) { return row == watched; });
    if (event->type() == QEvent::MouseButtonPress && onRow)
        return true;
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        for (SuggestionRow* row : std::as_const(m_rows)) {
            if (row == watched && mouse->button() == Qt::LeftButton && row->rect().contains(mouse->position().toPoint())) {
                // A copy: the handler may replace the rows.
                const TagSuggestion tag = row->suggestion();
                Q_EMIT chosen(tag);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vt
