/*
 * Builds the inline question about a resembling tag and keeps its look in step with the prompt.
 * The constructor creates the layout and wiring once; refresh() then fills in the fonts, words,
 * icon and colours, and runs again for a new prompt, font or language. The sentence comes from the
 * static message(), which depends only on the prompt it is given and the current translation.
 * paintEvent() draws the tinted box behind the children.
 */
#include "ui/MergePromptView.h"

#include "ui/Appearance.h"
#include "ui/ElidingButton.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/WrappedText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace vt {

namespace {

constexpr double promptFillOpacity = 0.08;
constexpr double outlineOpacity = 0.25;
constexpr qreal cornerRadius = 6;

// Only a spelling match counts as not suggested by a model; meaning and translation both do, and
// so would a reason added later.
bool suggestedByModel(TagSimilarity::Candidate::Reason reason)
{
    return reason != TagSimilarity::Candidate::Reason::spelling;
}

} // namespace

MergePromptView::MergePromptView(const MergePrompt& prompt, QWidget* parent)
    : QWidget(parent)
    , m_prompt(prompt)
{
    setObjectName(QStringLiteral("mergePrompt"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto* question = new QHBoxLayout;
    question->setSpacing(6);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("mergePromptIcon"));
    // Wraps inside a word too: a long typed word or tag name cannot widen the editor's column.
    m_message = new WrappedText(this);
    m_message->setObjectName(QStringLiteral("mergePromptMessage"));
    // The keyboard stays with the tag entry; the sentence can still be selected with the mouse.
    m_message->setFocusPolicy(Qt::NoFocus);
    // The message's stretch of 1 gives it the width the icon leaves, and top alignment keeps the
    // icon beside the first line when the sentence wraps.
    question->addWidget(m_icon, 0, Qt::AlignTop);
    question->addWidget(m_message, 1, Qt::AlignTop);
    column->addLayout(question);

    auto* answers = new QHBoxLayout;
    answers->setSpacing(8);
    m_useExisting = new ElidingButton(this);
    m_useExisting->setObjectName(QStringLiteral("mergePromptUseExisting"));
    m_createAnyway = new QPushButton(this);
    m_createAnyway->setObjectName(QStringLiteral("mergePromptCreateAnyway"));
    for (QPushButton* button : {static_cast<QPushButton*>(m_useExisting), m_createAnyway}) {
        // No keyboard shortcut of their own: Return stays with the tag entry, and a click
        // leaves the keyboard where it was.
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
    }
    // In a narrow view the button carrying the tag name gives up width, while "Create anyway"
    // keeps its full size hint. In a wide view the stretch at the end takes the spare room.
    m_useExisting->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_createAnyway->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    answers->addWidget(m_useExisting);
    answers->addWidget(m_createAnyway);
    answers->addStretch(1);
    column->addLayout(answers);

    connect(m_useExisting, &QPushButton::clicked, this, &MergePromptView::useExistingRequested);
    connect(m_createAnyway, &QPushButton::clicked, this, &MergePromptView::createAnywayRequested);
    // Comes last because it writes to the icon, the message and both buttons, which must exist by
    // then.
    refresh();
}

// Refills the existing children, so the signal connections stay valid and nothing is rebuilt.
void MergePromptView::setPrompt(const MergePrompt& prompt)
{
    m_prompt = prompt;
    refresh();
}

QString MergePromptView::message(const MergePrompt& prompt)
{
    using Reason = TagSimilarity::Candidate::Reason;
    const QString typed = PlainText::name(prompt.typed);
    const QString name = PlainText::name(prompt.candidate.tag.displayName);
    const qint64 count = prompt.candidate.tag.usageCount;
    // Every word goes in with one multi-argument arg(), so a "%2" inside a typed word or
    // a tag name is never taken for a placeholder.
    if (count > 0) {
        // The count is put in by tr() before the words, so a typed "%n" stays as typed.
        const int clips = int(std::min<qint64>(count, std::numeric_limits<int>::max()));
        switch (prompt.candidate.reason) {
        case Reason::spelling:
            return tr("“%1” looks a lot like “%2”, which is on %n clips.", nullptr, clips).arg(typed, name);
        case Reason::meaning:
            return tr("“%1” seems to mean much the same as “%2”, which is on %n clips.", nullptr, clips).arg(typed, name);
        case Reason::translation:
            return tr("“%1” looks like another language's word for “%2”, which is on %n clips.", nullptr, clips).arg(typed, name);
        }
    }
    // Reached with a count of zero or below, where the sentence leaves out the clips: a spelling
    // match of "beech" with an unused "Beach" gives “beech” looks a lot like the existing tag
    // “Beach”.
    switch (prompt.candidate.reason) {
    case Reason::spelling:
        return tr("“%1” looks a lot like the existing tag “%2”.").arg(typed, name);
    case Reason::meaning:
        return tr("“%1” seems to mean much the same as the existing tag “%2”.").arg(typed, name);
    case Reason::translation:
        return tr("“%1” looks like another language's word for the existing tag “%2”.").arg(typed, name);
    }
    // Reached only when the reason is none of the three enumerators above.
    return {};
}

// Sets fonts on the children and never on the view itself, so the FontChange that leads here is
// not raised again by this call.
void MergePromptView::refresh()
{
    const QFont callout = Appearance::font(Appearance::TextStyle::callout, font());
    const QFont caption = Appearance::font(Appearance::TextStyle::caption, font());
    m_message->setFont(callout);
    m_message->setText(message());
    PlainText::setAccessibleName(m_message, message());
    PlainText::setAccessibleName(this, message());

    // The icon is a square as high as a caption line, so it grows and shrinks with the font.
    const int side = QFontMetrics(caption).height();
    if (suggestedByModel(m_prompt.candidate.reason)) {
        IconProvider::apply(m_icon, QStringLiteral("sparkles"), QSize(side, side), Appearance::accent(palette()));
        m_icon->setAccessibleName(tr("Suggested by on-device intelligence"));
    } else {
        IconProvider::apply(m_icon, QStringLiteral("questionmark.circle"), QSize(side, side), Appearance::secondary(palette()));
        // Clears the name a model's suggestion may have left, since one view can show both kinds
        // of prompt in turn.
        m_icon->setAccessibleName(QString());
    }

    for (QPushButton* button : {static_cast<QPushButton*>(m_useExisting), m_createAnyway})
        button->setFont(callout);
    m_createAnyway->setText(tr("Create anyway"));
    // The prominent button: filled with the accent colour.
    QPalette prominent = m_useExisting->palette();
    // Starts from the button's own palette and replaces two roles, leaving its other colours as
    // they were.
    prominent.setColor(QPalette::Button, Appearance::accent(palette()));
    prominent.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
    m_useExisting->setPalette(prominent);
    m_useExisting->setFullText(tr("Use “%1”").arg(PlainText::name(m_prompt.candidate.tag.displayName)));
    PlainText::setAccessibleName(m_useExisting, tr("Use “%1”").arg(m_prompt.candidate.tag.displayName));
    update();
}

void MergePromptView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange)
        refresh();
}

void MergePromptView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Appearance::accent(palette());
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(box, Appearance::withOpacity(accent, promptFillOpacity));
    // The outline lies inside the edge: half its width in.
    QPainterPath outline;
    // A pen 1 wide reaches 0.5 to each side of its path. In a view 200 wide the path runs from 0.5
    // to 199.5, so the stroke covers 0 to 1 and 199 to 200 and is not clipped. The radius of 5.5
    // keeps the corner centres at 6, the same as the fill's.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    painter.setPen(QPen(Appearance::withOpacity(accent, outlineOpacity), 1));
    // A new painter has no brush, so this draws the stroke alone and does not tint the box a
    // second time.
    painter.drawPath(outline);
}

} // namespace vt
