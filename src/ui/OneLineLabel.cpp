#include "ui/OneLineLabel.h"

#include "ui/PlainText.h"

#include <QEvent>

#include <algorithm>

namespace vt {

OneLineLabel::OneLineLabel(Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent)
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void OneLineLabel::setFullText(const QString& text)
{
    const QString line = PlainText::wordedLine(text);
    if (line == m_full)
        return;
    m_full = line;
    // Read out whole, as plain text.
    PlainText::setAccessibleName(this, m_full);
    updateGeometry();
    elide();
}

bool OneLineLabel::isElided() const
{
    return text() != m_full;
}

QSize OneLineLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(m_full) + 2 + margins.left() + margins.right(), QLabel::sizeHint().height()};
}

QSize OneLineLabel::minimumSizeHint() const
{
    // A short text keeps its whole width, so that beside a long one only the long one is cut.
    const int least = std::min(sizeHint().width(), shortestCut * fontMetrics().averageCharWidth());
    return {least, QLabel::minimumSizeHint().height()};
}

void OneLineLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void OneLineLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        elide();
    }
}

void OneLineLabel::elide()
{
    const int room = std::max(0, contentsRect().width());
    // Before the first layout the label has no width of its own yet: it shows the whole line.
    const QString shown = testAttribute(Qt::WA_Resized) || isVisible() ? fontMetrics().elidedText(m_full, m_mode, room) : m_full;
    if (shown != text())
        setText(shown);
    PlainText::setToolTip(this, shown == m_full ? QString() : m_full);
}

} // namespace vt
