#include "ui/PlainText.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextDocument>
#include <QTextLayout>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace vt {
namespace {

// Texts a catalogue, a sidecar or a file name may hold that Qt would otherwise
// take as markup or as a shortcut mark.
const QString hostileTexts[] = {
    QStringLiteral("<b>bold</b> take"),
    QStringLiteral("Tom & Jerry"),
    QStringLiteral("&Quit"),
    QStringLiteral("<img src=\"file:///etc/passwd\">"),
    QStringLiteral("a\ttab  and  spaces"),
    QStringLiteral("line one\nline two"),
    QStringLiteral("&lt;escaped&gt;"),
};

TEST(PlainText, LabelsShowTheTextAsWritten)
{
    for (const QString& text : hostileTexts) {
        QLabel* label = PlainText::label(text);
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
        EXPECT_EQ(label->text(), text);
        delete label;
    }
}

TEST(PlainText, ToolTipsRenderBackToTheSameText)
{
    for (const QString& text : hostileTexts) {
        const QString tip = PlainText::toolTip(text);
        // A tooltip Qt takes as plain text would be shown literally anyway; ours
        // is always markup, whose rendering must give back the original text.
        ASSERT_TRUE(Qt::mightBeRichText(tip)) << tip.toStdString();
        QTextDocument document;
        document.setHtml(tip);
        EXPECT_EQ(document.toPlainText(), text) << tip.toStdString();
    }
    EXPECT_TRUE(PlainText::toolTip({}).isEmpty());
}

TEST(PlainText, WindowTitlesShowTheTextAsWrittenOnOneLine)
{
    const struct {
        const char16_t* text;
        const char16_t* shown;
    } cases[] = {
        {u"Take [*].mov", u"Take [*].mov"},
        {u"[*]", u"[*]"},
        {u"a [*][*] b [*]", u"a [*][*] b [*]"},
        {u"<b>bold</b> & co", u"<b>bold</b> & co"},
        {u"line one\nline two", u"line one\u21B5line two"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        QWidget window;
        PlainText::setWindowTitle(&window, text);
        window.setWindowModified(false);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.windowHandle()->title(), QString::fromUtf16(c.shown));
    }
}

TEST(PlainText, ButtonsActionsAndMenusGetNoShortcutFromAnAmpersand)
{
    for (const QString& text : hostileTexts) {
        QPushButton button;
        PlainText::setButtonText(&button, text);
        EXPECT_TRUE(QKeySequence::mnemonic(button.text()).isEmpty()) << text.toStdString();

        QAction action;
        PlainText::setActionText(&action, text);
        EXPECT_TRUE(QKeySequence::mnemonic(action.text()).isEmpty()) << text.toStdString();
        QTextDocument document;
        document.setHtml(action.toolTip());
        EXPECT_EQ(document.toPlainText(), text);

        QMenu menu;
        PlainText::setMenuTitle(&menu, text);
        EXPECT_TRUE(QKeySequence::mnemonic(menu.title()).isEmpty()) << text.toStdString();
    }
    EXPECT_EQ(PlainText::escapeMnemonic(QStringLiteral("A && B & C")), QStringLiteral("A &&&& B && C"));
}

TEST(PlainText, NamesAreIsolatedForDirectionAndShownOnOneLine)
{
    const struct {
        const char16_t* name;
        const char16_t* shown;
    } cases[] = {
        {u"", u""},
        {u"harbour-dawn.mp4", u"\u2068harbour-dawn.mp4\u2069"},
        {u"\u05E9\u05DC\u05D5\u05DD.mov", u"\u2068\u05E9\u05DC\u05D5\u05DD.mov\u2069"},
        // Line breaks of every kind become one visible mark each; tabs and controls a space.
        {u"day\none", u"\u2068day\u21B5one\u2069"},
        {u"day\r\none\rtwo", u"\u2068day\u21B5one\u21B5two\u2069"},
        {u"a\u2028b\u2029c\u0085d\ve\ff", u"\u2068a\u21B5b\u21B5c\u21B5d\u21B5e\u21B5f\u2069"},
        {u"a\tb\u0007c\u007Fd", u"\u2068a b c d\u2069"},
        // The name's own direction controls go: only our isolate is left.
        {u"invoice\u202Eiva.pdf.avi", u"\u2068invoiceiva.pdf.avi\u2069"},
        {u"a\u2069\u202Eb", u"\u2068ab\u2069"},
        {u"a\u2067b", u"\u2068ab\u2069"},
        {u"\u2066a\u2069b\u200E\u200F\u061C", u"\u2068ab\u2069"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(PlainText::name(name), QString::fromUtf16(c.shown)) << name.toStdString();
        EXPECT_FALSE(PlainText::name(name).contains(QLatin1Char('\n')));
        // One line without the isolate: the name's own characters, breaks marked.
        const QString shown = QString::fromUtf16(c.shown);
        EXPECT_EQ(PlainText::oneLine(name), shown.mid(1, shown.size() - 2)) << name.toStdString();
    }
}

TEST(PlainText, AnOverrideInANameDoesNotReorderTheTextAroundIt)
{
    // "A", then a name with a right-to-left override, then "B": laid out, B must
    // stay at the right end of the line, after every letter of the name.
    const QString names[] = {QStringLiteral("x\u202Eyz"), QStringLiteral("x\u2069\u202Eyz")};
    for (const QString& raw : names) {
        const QString line = QStringLiteral("A ") + PlainText::name(raw) + QStringLiteral(" B");
        QTextLayout layout(line, QFont());
        layout.beginLayout();
        QTextLine row = layout.createLine();
        layout.endLayout();
        ASSERT_TRUE(row.isValid());
        const qsizetype b = line.lastIndexOf(QLatin1Char('B'));
        const qreal bx = row.cursorToX(int(b));
        for (const char letter : {'A', 'x', 'y', 'z'}) {
            const qsizetype at = line.indexOf(QLatin1Char(letter));
            EXPECT_LT(row.cursorToX(int(at)), bx) << letter << " of " << raw.toStdString();
        }
        // Without the isolate the override reaches B and moves it.
        const QString bare = QStringLiteral("A ") + raw + QStringLiteral(" B");
        QTextLayout bareLayout(bare, QFont());
        bareLayout.beginLayout();
        QTextLine bareRow = bareLayout.createLine();
        bareLayout.endLayout();
        EXPECT_LT(bareRow.cursorToX(int(bare.lastIndexOf(QLatin1Char('B')))), bareRow.cursorToX(int(bare.indexOf(QLatin1Char('z')))))
            << "the case shows nothing: " << raw.toStdString();
    }
}

// Every bidirectional control (Unicode's Bidi_Control).
const char16_t bidiControls[] = {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0x200E, 0x200F, 0x061C};

TEST(PlainText, NoBidiControlInANameCanReorderTheNameItself)
{
    for (const char16_t control : bidiControls) {
        // "ab", the control, then "cd 1 2": laid out, every character keeps its order.
        const QString raw = QStringLiteral("ab") + QChar(control) + QStringLiteral("cd 1 2");
        SCOPED_TRACE(QString::number(control, 16).toStdString());
        const QString shown = PlainText::name(raw);
        EXPECT_EQ(shown, QStringLiteral("\u2068abcd 1 2\u2069"));
        EXPECT_EQ(PlainText::oneLine(raw), QStringLiteral("abcd 1 2"));
        EXPECT_EQ(PlainText::withoutBidiControls(raw), QStringLiteral("abcd 1 2"));
        EXPECT_TRUE(PlainText::isBidiControl(control));
        const QString line = QStringLiteral("A ") + shown + QStringLiteral(" B");
        QTextLayout layout(line, QFont());
        layout.beginLayout();
        QTextLine row = layout.createLine();
        layout.endLayout();
        qreal last = -1;
        for (const char character : {'A', 'a', 'b', 'c', 'd', '1', '2', 'B'}) {
            const qreal x = row.cursorToX(int(line.indexOf(QLatin1Char(character))));
            EXPECT_GT(x, last) << character;
            last = x;
        }

        // Worded text keeps its isolates closed and loses every other control.
        const QString worded = QStringLiteral("Remove ") + PlainText::name(QStringLiteral("x")) + QChar(control) + QStringLiteral("?");
        const QString kept = PlainText::wordedLine(worded);
        EXPECT_EQ(kept.count(QChar(0x2068)) + kept.count(QChar(0x2066)) + kept.count(QChar(0x2067)), kept.count(QChar(0x2069)));
        EXPECT_EQ(PlainText::withoutBidiControls(kept), QStringLiteral("Remove x?"));
        for (const QChar c : kept)
            EXPECT_TRUE(!PlainText::isBidiControl(c.unicode()) || (c.unicode() >= 0x2066 && c.unicode() <= 0x2069));

        // Tooltips and titles of buttons, actions and menus hold no active control either.
        QTextDocument tip;
        tip.setHtml(PlainText::toolTip(shown));
        EXPECT_EQ(tip.toPlainText(), shown);
        tip.setHtml(PlainText::toolTip(QStringLiteral("In ") + raw));
        EXPECT_EQ(PlainText::wordedLine(tip.toPlainText()), tip.toPlainText()) << "only closed isolates are left";
        QPushButton button;
        PlainText::setButtonText(&button, shown);
        EXPECT_EQ(button.text(), shown);
        PlainText::setButtonText(&button, raw);
        EXPECT_FALSE(button.text().contains(QChar(0x202E)));

        // What a screen reader reads holds no control at all, isolates included.
        QWidget widget;
        PlainText::setAccessibleName(&widget, shown);
        PlainText::setAccessibleDescription(&widget, QStringLiteral("in ") + shown);
        EXPECT_EQ(widget.accessibleName(), QStringLiteral("abcd 1 2"));
        EXPECT_EQ(widget.accessibleDescription(), QStringLiteral("in abcd 1 2"));
        EXPECT_EQ(PlainText::windowTitle(shown + QStringLiteral(" \u2014 Vellumtrove")), QStringLiteral("abcd 1 2 \u2014 Vellumtrove"));
    }
    EXPECT_FALSE(PlainText::isBidiControl(u'a'));
    EXPECT_FALSE(PlainText::isBidiControl(0x200D)); // a joiner keeps emoji together, it reorders nothing
}

TEST(PlainText, ALabelShowingANameIsReadWithoutItsIsolate)
{
    QLabel label;
    PlainText::setLabel(&label, PlainText::name(QStringLiteral("take.mov")));
    EXPECT_EQ(label.accessibleName(), QStringLiteral("take.mov"));
    PlainText::setLabel(&label, QStringLiteral("No Selection"));
    EXPECT_EQ(label.accessibleName(), QString()) << "read by its text again";
    // A name of its own stays.
    label.setAccessibleName(QStringLiteral("File name"));
    PlainText::setLabel(&label, PlainText::name(QStringLiteral("take.mov")));
    EXPECT_EQ(label.accessibleName(), QStringLiteral("File name"));
}

} // namespace
} // namespace vt
