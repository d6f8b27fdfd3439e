#include "ui/PlainText.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>

namespace vt {

void PlainText::setLabel(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QLabel* PlainText::label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    setLabel(label, text);
    return label;
}

QLabel* PlainText::heading(const QString& text, double scale, QWidget* parent)
{
    QLabel* heading = label(text, parent);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * scale);
    heading->setFont(font);
    return heading;
}

QString PlainText::toolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    // Qt guesses whether a tooltip is markup; escaped text inside a paragraph
    // is always taken as markup and so always shows as written.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}

void PlainText::setToolTip(QWidget* widget, const QString& text)
{
    widget->setToolTip(toolTip(text));
}

QString PlainText::escapeMnemonic(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

void PlainText::setButtonText(QAbstractButton* button, const QString& text)
{
    button->setText(escapeMnemonic(text));
}

void PlainText::setActionText(QAction* action, const QString& text)
{
    action->setText(escapeMnemonic(text));
    action->setToolTip(toolTip(text));
    action->setIconText(escapeMnemonic(text));
}

void PlainText::setMenuTitle(QMenu* menu, const QString& text)
{
    menu->setTitle(escapeMnemonic(text));
}

} // namespace vt
