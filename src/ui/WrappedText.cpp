/*
 * Keeps a read-only text edit exactly as tall as its wrapped text, so it needs no scroll bars.
 * Changes of text, width, font or style lead to fitHeight, which pins the height that
 * heightForWidth measures. That measurement uses a separate document, so its margin, font and wrap
 * mode have to match those of the visible one.
 */
#include "ui/WrappedText.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextDocument>

#include <cmath>

namespace vt {

WrappedText::WrappedText(QWidget* parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setFocusPolicy(Qt::ClickFocus);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // Ignored lets the layout disregard the hinted width, so a long line cannot push the column
    // wider.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappedText::setText(const QString& text)
{
    // The second condition lets an empty text through while the document is empty, so a first call
    // with no text still fits the height.
    if (text == m_text && !document()->isEmpty())
        return;
    m_text = text;
    setPlainText(text);
    fitHeight();
}

int WrappedText::heightForWidth(int width) const
{
    QTextDocument measure;
    measure.setDocumentMargin(0);
    measure.setDefaultFont(font());
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    measure.setDefaultTextOption(option);
    // A space stands in for empty text, so the height is that of one line.
    measure.setPlainText(m_text.isEmpty() ? QStringLiteral(" ") : m_text);
    // Contents margins (an indent its column gives it) narrow the text as well.
    const QMargins margins = contentsMargins();
    // Kept at 1 or more because QTextDocument takes a negative width as no wrapping. A width of
    // 200 with a left margin of 16 and no frame leaves 184.
    measure.setTextWidth(std::max(1, width - 2 * frameWidth() - margins.left() - margins.right()));
    return int(std::ceil(measure.size().height())) + 2 * frameWidth() + margins.top() + margins.bottom();
}

QSize WrappedText::sizeHint() const
{
    // As wide as the text on one line, but the size policy lets the layout give less.
    const int width = fontMetrics().horizontalAdvance(m_text) + 2 * frameWidth() + 2;
    return QSize(width, heightForWidth(this->width() > 0 ? this->width() : width));
}

QSize WrappedText::minimumSizeHint() const
{
    return QSize(0, fontMetrics().height());
}

QMimeData* WrappedText::createMimeDataFromSelection() const
{
    QString selected = textCursor().selectedText();
    selected.remove(QChar(0x2068));
    selected.remove(QChar(0x2069));
    // The cursor reports breaks between paragraphs as U+2029, which other programs may not show as
    // a new line.
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    auto* data = new QMimeData;
    data->setText(selected);
    return data;
}

void WrappedText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    fitHeight();
}

void WrappedText::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitHeight();
}

void WrappedText::fitHeight()
{
    const int height = heightForWidth(width());
    // Setting the height sends another resize event, which comes back here; the comparison ends
    // that loop. The minimum is compared too, since a height that happens to match may not be
    // pinned yet.
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
    verticalScrollBar()->setValue(0);
}

} // namespace vt
