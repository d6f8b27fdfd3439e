#include "ui/PlainText.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QWidget>

namespace vt {

namespace {

constexpr char16_t firstStrongIsolate = 0x2068;
constexpr char16_t popDirectionalIsolate = 0x2069;
constexpr char16_t lineBreakMark = 0x21B5; // ↵

bool opensIsolate(char16_t c) { return c == 0x2066 || c == 0x2067 || c == firstStrongIsolate; }

} // namespace

QString PlainText::oneLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        switch (c) {
        case u'\r':
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i; // CR LF is one break
            line += QChar(lineBreakMark);
            break;
        case u'\n':
        case u'\v':
        case u'\f':
        case 0x0085: // next line
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
            line += QChar(lineBreakMark);
            break;
        default:
            if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
                line += QLatin1Char(' ');
            else
                line += QChar(c);
        }
    }
    return line;
}

QString PlainText::name(const QString& text)
{
    if (text.isEmpty())
        return {};
    const QString line = oneLine(text);
    QString isolated;
    isolated.reserve(line.size() + 4);
    isolated += QChar(firstStrongIsolate);
    int open = 0;
    for (const QChar c : line) {
        if (opensIsolate(c.unicode())) {
            ++open;
        } else if (c.unicode() == popDirectionalIsolate) {
            // A close without its opening would end our own isolate early.
            if (open == 0)
                continue;
            --open;
        }
        isolated += c;
    }
    for (; open > 0; --open)
        isolated += QChar(popDirectionalIsolate);
    isolated += QChar(popDirectionalIsolate);
    return isolated;
}

QString PlainText::path(const QStringList& names, const QString& separator)
{
    QStringList shown;
    shown.reserve(names.size());
    for (const QString& entry : names)
        shown.append(name(entry));
    return shown.join(separator);
}

QString PlainText::windowTitle(const QString& text)
{
    QString title = oneLine(text);
    title.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    return title;
}

void PlainText::setWindowTitle(QWidget* window, const QString& text)
{
    window->setWindowTitle(windowTitle(text));
}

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
    styleAsHeading(heading, scale);
    return heading;
}

void PlainText::styleAsHeading(QLabel* label, double scale)
{
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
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
