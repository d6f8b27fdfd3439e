/*
 * Builds plain-text labels in a given text style; both overloads take text and font from one
 * helper and differ only in where the colour comes from.
 */
#include "ui/StyledLabel.h"

#include "ui/PlainText.h"

#include <QApplication>
#include <QLabel>

namespace vt {

namespace {

QLabel* labelInStyle(const QString& text, Appearance::TextStyle style, QWidget* parent)
{
    QLabel* label = PlainText::label(text, parent);
    label->setFont(Appearance::font(style, QApplication::font()));
    return label;
}

} // namespace

QLabel* styledLabel(const QString& text, Appearance::TextStyle style, QColor (*tone)(const QPalette&), QWidget* parent)
{
    QLabel* label = labelInStyle(text, style, parent);
    // The tone is asked once, with the palette the label has at this moment.
    if (tone)
        Appearance::setTextColor(label, tone(label->palette()));
    return label;
}

QLabel* styledLabel(const QString& text, Appearance::TextStyle style, const QColor& color, QWidget* parent)
{
    QLabel* label = labelInStyle(text, style, parent);
    Appearance::setTextColor(label, color);
    return label;
}

} // namespace vt
