/*
 * Draws one line of text cut to the widget's width. The cut is never stored: painting, the cut
 * test and the tooltip each work it out from the kept text and the current width, so a resize
 * leaves nothing stale.
 */
#include "ui/ElidedLabel.h"

#include "ui/PlainText.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QFontMetrics>
#include <QPainter>

namespace vt {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
{
    // Ignored lets the layout give less width than the hint asks, which is when cutting starts;
    // the height stays fixed at one line.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : ElidedLabel(mode, parent)
{
    setText(text);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    PlainText::setAccessibleName(this, text);
    updateGeometry();
    update();
}

QString ElidedLabel::line() const
{
    // Line breaks would make a second line that a one-line label cannot show.
    return PlainText::oneLine(m_text);
}

QString ElidedLabel::shownText() const
{
    // Cut first, then isolated for direction, so that the isolate survives the cut.
    return PlainText::name(fontMetrics().elidedText(line(), m_mode, width()));
}

bool ElidedLabel::isElided() const
{
    // Compared before PlainText::name() adds its isolate, which would make an uncut text look
    // different.
    return fontMetrics().elidedText(line(), m_mode, width()) != line();
}

QString ElidedLabel::hoverText() const
{
    return isElided() ? PlainText::name(m_text) : QString();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(line()) + 2, metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

bool ElidedLabel::event(QEvent* event)
{
    // The tooltip is worked out when asked for, so it follows every resize.
    if (event->type() == QEvent::ToolTip) {
        const QString text = hoverText();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), PlainText::toolTip(text), this);
        // Handled even with nothing to show; otherwise QWidget would pass the request on to the
        // parent, whose tooltip could appear here.
        return true;
    }
    return QWidget::event(event);
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The hints are measured with the font, so the layout has to ask for them again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

} // namespace vt
