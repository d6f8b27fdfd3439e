#include "ui/PlainText.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextDocument>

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

} // namespace
} // namespace vt
