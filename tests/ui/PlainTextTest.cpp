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
        // An override stays inside the isolate, where the isolate's end also ends it.
        {u"invoice\u202Efdp.avi", u"\u2068invoice\u202Efdp.avi\u2069"},
        {u"\u05E9\u05DC\u05D5\u05DD.mov", u"\u2068\u05E9\u05DC\u05D5\u05DD.mov\u2069"},
        // Line breaks of every kind become one visible mark each; tabs and controls a space.
        {u"day\none", u"\u2068day\u21B5one\u2069"},
        {u"day\r\none\rtwo", u"\u2068day\u21B5one\u21B5two\u2069"},
        {u"a\u2028b\u2029c\u0085d\ve\ff", u"\u2068a\u21B5b\u21B5c\u21B5d\u21B5e\u21B5f\u2069"},
        {u"a\tb\u0007c\u007Fd", u"\u2068a b c d\u2069"},
        // A stray isolate end cannot close ours early; isolates left open are closed.
        {u"a\u2069\u202Eb", u"\u2068a\u202Eb\u2069"},
        {u"a\u2067b", u"\u2068a\u2067b\u2069\u2069"},
        {u"\u2066a\u2069b", u"\u2068\u2066a\u2069b\u2069"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(PlainText::name(name), QString::fromUtf16(c.shown)) << name.toStdString();
        EXPECT_FALSE(PlainText::name(name).contains(QLatin1Char('\n')));
        // One line without the isolate: the name's own characters, breaks marked.
        const QString shown = QString::fromUtf16(c.shown);
        if (!name.contains(QChar(0x2069)) && !name.contains(QChar(0x2067)))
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

} // namespace
} // namespace vt
