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

/// Each line break as "↵", tabs and other control characters as spaces;
/// with `keepIsolates` false every bidirectional control goes, else all but the isolates.
QString lineOf(const QString& text, bool keepIsolates)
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
            else if (!PlainText::isBidiControl(c) || (keepIsolates && (opensIsolate(c) || c == popDirectionalIsolate)))
                line += QChar(c);
        }
    }
    return line;
}

/// Worded text's isolates, each closed (a close without its opening would end an
/// isolate around it early, so it goes); every other bidirectional control goes.
QString balancedIsolates(const QString& text)
{
    QString balanced;
    balanced.reserve(text.size() + 2);
    int open = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (opensIsolate(u)) {
            ++open;
        } else if (u == popDirectionalIsolate) {
            if (open == 0)
                continue;
            --open;
        } else if (PlainText::isBidiControl(u)) {
            continue;
        }
        balanced += c;
    }
    for (; open > 0; --open)
        balanced += QChar(popDirectionalIsolate);
    return balanced;
}

} // namespace

bool PlainText::isBidiControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

QString PlainText::withoutBidiControls(const QString& text)
{
    QString plain = text;
    plain.removeIf([](QChar c) { return isBidiControl(c.unicode()); });
    return plain;
}

QString PlainText::oneLine(const QString& text)
{
    return lineOf(text, false);
}

QString PlainText::wordedLine(const QString& text)
{
    return balancedIsolates(lineOf(text, true));
}

QString PlainText::name(const QString& text)
{
    if (text.isEmpty())
        return {};
    return QChar(firstStrongIsolate) + oneLine(text) + QChar(popDirectionalIsolate);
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
    // A label is read out by its text unless it has a name of its own: one showing
    // isolated names gets their plain text as its name, and loses it with them.
    static const char* const plainNameSet = "vtPlainAccessibleName";
    const QString plain = withoutBidiControls(text);
    const bool wasSet = label->property(plainNameSet).toBool();
    if (plain != text && (wasSet || label->accessibleName().isEmpty())) {
        label->setAccessibleName(plain);
        label->setProperty(plainNameSet, true);
    } else if (plain == text && wasSet) {
        label->setAccessibleName(QString());
        label->setProperty(plainNameSet, false);
    }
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
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(balancedIsolates(text).toHtmlEscaped());
}

void PlainText::setToolTip(QWidget* widget, const QString& text)
{
    widget->setToolTip(toolTip(text));
    // A widget without a description of its own is described by its tooltip, which a
    // screen reader would read with its markup and isolates: it gets the plain text.
    static const char* const plainDescriptionSet = "vtPlainAccessibleDescription";
    if (!widget->property(plainDescriptionSet).toBool() && !widget->accessibleDescription().isEmpty())
        return;
    widget->setAccessibleDescription(withoutBidiControls(text));
    widget->setProperty(plainDescriptionSet, !text.isEmpty());
}

void PlainText::setAccessibleName(QWidget* widget, const QString& text)
{
    widget->setAccessibleName(withoutBidiControls(text));
}

void PlainText::setAccessibleDescription(QWidget* widget, const QString& text)
{
    widget->setAccessibleDescription(withoutBidiControls(text));
}

QString PlainText::escapeMnemonic(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

void PlainText::setButtonText(QAbstractButton* button, const QString& text)
{
    button->setText(escapeMnemonic(balancedIsolates(text)));
}

void PlainText::setActionText(QAction* action, const QString& text)
{
    const QString shown = escapeMnemonic(balancedIsolates(text));
    action->setText(shown);
    action->setToolTip(toolTip(text));
    action->setIconText(shown);
}

void PlainText::setMenuTitle(QMenu* menu, const QString& text)
{
    menu->setTitle(escapeMnemonic(balancedIsolates(text)));
}

} // namespace vt
