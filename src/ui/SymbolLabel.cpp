/*
 * Pairs an icon label with a text label in one row; setContent() fills both, and symbol() and
 * text() read back from the widgets, not from copies.
 */
#include "ui/SymbolLabel.h"

#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>

namespace vt {

SymbolLabel::SymbolLabel(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel)
    , m_text(PlainText::label({}))
{
    m_icon->setObjectName(QStringLiteral("symbolLabelIcon"));
    m_text->setObjectName(QStringLiteral("symbolLabelText"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_icon);
    layout->addWidget(m_text);
}

void SymbolLabel::setContent(const QString& symbol, const QString& text, std::optional<QColor> color)
{
    m_color = color;
    // The symbol is a square as high as a line of this widget's font: a height of 16 gives a 16 by
    // 16 symbol.
    const int side = fontMetrics().height();
    if (color)
        IconProvider::apply(m_icon, symbol, QSize(side, side), *color);
    else
        IconProvider::apply(m_icon, symbol, QSize(side, side));
    setProperty(IconProvider::symbolProperty, symbol);
    PlainText::setLabel(m_text, text);
    QPalette palette = m_text->palette();
    // Without a colour the widget's own palette is read, since the text label's may still hold the
    // colour of an earlier call.
    palette.setColor(QPalette::WindowText, color ? *color : this->palette().color(QPalette::WindowText));
    m_text->setPalette(palette);
}

QString SymbolLabel::symbol() const { return IconProvider::symbolOf(this); }

QString SymbolLabel::text() const { return m_text->text(); }

} // namespace vt
