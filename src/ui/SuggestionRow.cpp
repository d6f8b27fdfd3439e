/*
 * Lays out one tag suggestion as a single line and keeps it in step with its state. The
 * constructor creates every label once, whatever the style; afterwards the style, the applied flag
 * and the suggestion decide which trailing labels are visible. applyFonts() sets what derives from
 * the row's font and palette, refreshTrailing() what derives from the applied flag and the locale,
 * and the setters and change events call the one they need. The highlight needs neither, being a
 * background painted behind the labels.
 */
#include "ui/SuggestionRow.h"

#include "ui/Appearance.h"
#include "ui/IconProvider.h"
#include "ui/OneLineLabel.h"
#include "ui/PlainText.h"
#include "ui/TagDot.h"
#include "ui/TagPalette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace vt {

namespace {

constexpr double highlightOpacity = 0.18;

} // namespace

SuggestionRow::SuggestionRow(const TagSuggestion& suggestion, bool isHighlighted, bool isApplied, QWidget* parent)
    : SuggestionRow(suggestion, isHighlighted, isApplied, Style::tagEditor, parent)
{
}

SuggestionRow::SuggestionRow(const TagSuggestion& suggestion, bool isHighlighted, bool isApplied, Style style, QWidget* parent)
    : QWidget(parent)
    , m_suggestion(suggestion)
    , m_highlighted(isHighlighted)
    , m_applied(isApplied)
    , m_style(style)
{
    setObjectName(QStringLiteral("suggestionRow"));
    PlainText::setAccessibleName(this, suggestion.displayName);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);

    m_dot = new TagDot(style == Style::searchField ? 7 : 6, tagColor(suggestion.canonicalKey), this);
    m_dot->setObjectName(QStringLiteral("suggestionRowDot"));
    // Every text here is catalogue text: shown literally, each on one line cut to
    // the row's width, so a long name never widens the list.
    auto* name = new OneLineLabel(Qt::ElideMiddle, this);
    name->setFullText(PlainText::name(suggestion.displayName));
    m_name = name;
    m_name->setObjectName(QStringLiteral("suggestionRowName"));
    auto* alias = new OneLineLabel(Qt::ElideRight, this);
    alias->setFullText(suggestion.matchedAlias ? tr("· %1").arg(PlainText::name(*suggestion.matchedAlias)) : QString());
    m_alias = alias;
    m_alias->setObjectName(QStringLiteral("suggestionRowAlias"));
    m_alias->setVisible(suggestion.matchedAlias.has_value());
    // The nearest parent is kept when the path is cut.
    auto* path = new OneLineLabel(Qt::ElideLeft, this);
    path->setFullText(PlainText::path(suggestion.path, TagSuggestion::pathSeparator));
    m_path = path;
    m_path->setObjectName(QStringLiteral("suggestionRowPath"));
    m_checkmark = new QLabel(this);
    m_checkmark->setObjectName(QStringLiteral("suggestionRowCheckmark"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("suggestionRowCount"));
    m_count->setTextFormat(Qt::PlainText);
    for (QLabel* label : {m_name, m_alias, m_path, m_count})
        label->setWordWrap(false);

    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    row->addWidget(m_alias, 0, Qt::AlignVCenter);
    // The expanding spacer takes the spare width, which keeps the name and alias at the left and
    // pushes the path, check mark and count to the right edge.
    row->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(m_path, 0, Qt::AlignVCenter);
    row->addWidget(m_checkmark, 0, Qt::AlignVCenter);
    row->addWidget(m_count, 0, Qt::AlignVCenter);
    // Both calls use the labels through their pointers, so they must come after all of them are
    // created.
    applyFonts();
    refreshTrailing();
}

void SuggestionRow::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    // Only the background depends on the highlight, so a repaint is enough and the layout stays as
    // it is.
    update();
}

void SuggestionRow::setApplied(bool applied)
{
    if (applied == m_applied)
        return;
    m_applied = applied;
    refreshTrailing();
}

QColor SuggestionRow::backgroundColor() const
{
    return m_highlighted ? Appearance::withOpacity(Appearance::accent(palette()), highlightOpacity) : QColor(Qt::transparent);
}

// Sizes and colours are computed from the row's own font and palette and then fixed on the labels,
// so this has to run again whenever either changes.
void SuggestionRow::applyFonts()
{
    const QFont small = Appearance::font(Appearance::TextStyle::caption2, font());
    const QFont caption = Appearance::font(Appearance::TextStyle::caption, font());
    // The editor's name keeps the row's own (body) font.
    if (m_style != Style::tagEditor)
        m_name->setFont(Appearance::font(Appearance::TextStyle::callout, font()));
    m_alias->setFont(caption);
    m_path->setFont(small);
    m_count->setFont(Appearance::withMonospacedDigits(m_style == Style::searchField ? caption : small));
    Appearance::setTextColor(m_alias, Appearance::tertiary(palette()));
    Appearance::setTextColor(m_path, Appearance::tertiary(palette()));
    Appearance::setTextColor(m_count, m_style == Style::searchField ? Appearance::secondary(palette()) : Appearance::tertiary(palette()));
    // The check mark is a square as high as one line of the small caption: a line height of 13
    // gives a 13 by 13 icon.
    const int side = QFontMetrics(small).height();
    IconProvider::apply(m_checkmark, QStringLiteral("checkmark"), QSize(side, side), Appearance::secondary(palette()));
}

void SuggestionRow::refreshTrailing()
{
    m_checkmark->setVisible(m_applied);
    m_path->setVisible(m_style == Style::tagEditor && !m_suggestion.path.isEmpty());
    bool counted = false;
    switch (m_style) {
    case Style::tagEditor:
        // In the editor the check mark takes the place of the count: a tag used 3 times shows "3"
        // until it is applied, and an unused one shows no number.
        counted = !m_applied && m_suggestion.usageCount >= 1;
        break;
    case Style::review:
        break;
    case Style::searchField:
        counted = true;
        break;
    }
    // Grouped for the user's locale ("1,234" in English, "1.234" in German).
    m_count->setText(counted ? locale().toString(m_suggestion.usageCount) : QString());
    m_count->setVisible(counted);
}

void SuggestionRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    // The count is stored as formatted text, so a new locale needs it written again.
    case QEvent::LocaleChange:
        refreshTrailing();
        break;
    case QEvent::FontChange:
    // applyFonts() sets fonts on the child labels, not on the row, so it does not bring the row
    // back here with another font change.
    case QEvent::PaletteChange:
        applyFonts();
        break;
    default:
        break;
    }
}

bool SuggestionRow::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // The list may let the whole row take the pointer; a cut text still shows its whole
        // text when the pointer rests on it.
        const auto* help = static_cast<QHelpEvent*>(event);
        for (const QLabel* label : {m_name, m_alias, m_path}) {
            // The event position and the label geometries are both in the row's coordinates, so
            // they compare without mapping. The visibility test matters because a hidden label can
            // keep an old geometry under the pointer.
            if (label->isVisible() && label->geometry().contains(help->pos()) && !label->toolTip().isEmpty()) {
                QToolTip::showText(help->globalPos(), label->toolTip(), this, label->geometry());
                return true;
            }
        }
    }
    return QWidget::event(event);
}

void SuggestionRow::paintEvent(QPaintEvent*)
{
    // Without a highlight nothing is painted, and whatever lies behind the row shows through.
    if (!m_highlighted)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
}

} // namespace vt
