#include "ui/ElidingButton.h"

#include "ui/OneLineLabel.h"
#include "ui/PlainText.h"

#include <QEvent>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace vt {

namespace {

// Room QPushButton leaves between its icon and its title.
constexpr int iconGap = 4;

} // namespace

ElidingButton::ElidingButton(QWidget* parent)
    : QPushButton(parent)
{
    // A push button's policy never lets the layout give it less than its whole title.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidingButton::setFullText(const QString& text)
{
    m_full = PlainText::wordedLine(text);
    PlainText::setAccessibleName(this, m_full);
    updateGeometry();
    elide();
}

QSize ElidingButton::sizeFor(int textWidth, bool withText) const
{
    // As QPushButton measures itself, for a title of the given width.
    QStyleOptionButton option;
    initStyleOption(&option);
    if (!withText)
        option.text.clear();
    int width = textWidth;
    int height = fontMetrics().height();
    if (!icon().isNull()) {
        width += option.iconSize.width() + iconGap;
        height = std::max(height, option.iconSize.height());
    }
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(width, height), this);
}

QSize ElidingButton::sizeHint() const
{
    return sizeFor(fontMetrics().horizontalAdvance(m_full), !m_full.isEmpty());
}

QSize ElidingButton::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    const QSize least = sizeFor(OneLineLabel::shortestCut * fontMetrics().averageCharWidth(), !m_full.isEmpty());
    return {std::min(whole.width(), least.width()), whole.height()};
}

void ElidingButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    elide();
}

void ElidingButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        elide();
    }
}

void ElidingButton::elide()
{
    QString shown = m_full;
    // Before the first layout the button has no width of its own yet: it shows the whole title.
    if ((testAttribute(Qt::WA_Resized) || isVisible()) && width() < sizeHint().width()) {
        const int frame = sizeFor(0, false).width();
        shown = fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width() - frame));
    }
    m_elided = shown != m_full;
    const QString title = PlainText::escapeMnemonic(shown);
    if (title != text())
        setText(title);
    PlainText::setToolTip(this, m_elided ? m_full : QString());
}

} // namespace vt
