/*
 * Checks the prompt that asks whether a newly typed tag should become an existing similar one. A
 * helper builds prompts from a typed word, a tag name, a usage count and a reason; the tests pass
 * them to the static message function or to a view, then find the view's parts by object name and
 * compare text, icon, signals and geometry. Sizes are read only after the widget is shown and its
 * layout activated, because positions are not settled before that.
 */
#include "ui/IconProvider.h"
#include "ui/MergePromptView.h"
#include "ui/PlainText.h"
#include "ui/WrappedText.h"
#include "support-ui/Screenshots.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vt {
namespace {

using Reason = TagSimilarity::Candidate::Reason;

// The default id is new on each call, so two prompts built without one ask about different tags
// even when the names agree; the equality test passes its own id for that reason.
MergePrompt prompt(const QString& typed, const QString& name, qint64 usage, Reason reason, double similarity = 0.8,
                   QUuid id = QUuid::createUuid())
{
    MergePrompt p;
    p.typed = typed;
    p.candidate.tag.id = id;
    p.candidate.tag.canonicalKey = name.toLower();
    p.candidate.tag.displayName = name;
    p.candidate.tag.usageCount = usage;
    p.candidate.similarity = similarity;
    p.candidate.reason = reason;
    return p;
}

TEST(MergePromptView, AsksInOneOfSixSentences)
{
    // The expected sentences spell out U+2068 and U+2069, the marks that open and close a
    // direction isolate, so that a right-to-left word cannot reorder the text around it. A missing
    // mark fails the comparison although the sentence looks the same on screen.
    const struct {
        Reason reason;
        qint64 usage;
        const char16_t* sentence;
    } cases[] = {
        {Reason::spelling, 3, u"“\u2068beachh\u2069” looks a lot like “\u2068Beach\u2069”, which is on 3 clips."},
        {Reason::spelling, 0, u"“\u2068beachh\u2069” looks a lot like the existing tag “\u2068Beach\u2069”."},
        {Reason::meaning, 12, u"“\u2068beachh\u2069” seems to mean much the same as “\u2068Beach\u2069”, which is on 12 clips."},
        {Reason::meaning, 0, u"“\u2068beachh\u2069” seems to mean much the same as the existing tag “\u2068Beach\u2069”."},
        {Reason::translation, 12, u"“\u2068beachh\u2069” looks like another language's word for “\u2068Beach\u2069”, which is on 12 clips."},
        {Reason::translation, 0, u"“\u2068beachh\u2069” looks like another language's word for the existing tag “\u2068Beach\u2069”."},
        // The singular for one, no grouping, and a count below 0 reads as none.
        {Reason::spelling, 1, u"“\u2068beachh\u2069” looks a lot like “\u2068Beach\u2069”, which is on 1 clip."},
        {Reason::spelling, 1234567, u"“\u2068beachh\u2069” looks a lot like “\u2068Beach\u2069”, which is on 1234567 clips."},
        {Reason::translation, -2, u"“\u2068beachh\u2069” looks like another language's word for the existing tag “\u2068Beach\u2069”."},
    };
    for (const auto& c : cases) {
        const MergePrompt p = prompt(QStringLiteral("beachh"), QStringLiteral("Beach"), c.usage, c.reason);
        const QString expected = QString::fromUtf16(c.sentence);
        EXPECT_EQ(MergePromptView::message(p), expected);
        // The static function and the label in a real view are compared with the same text, so the
        // view cannot drift from the function.
        MergePromptView view(p);
        EXPECT_EQ(view.findChild<WrappedText*>(QStringLiteral("mergePromptMessage"))->text(), expected);
    }
}

TEST(MergePromptView, KeepsTheWordsExactlyAsTyped)
{
    // With chained QString::arg calls, the typed word "%2" would itself be filled with the tag
    // name by the second call. The last row catches that, and the first two show that outer spaces
    // and quotation marks are kept.
    const struct {
        QString typed;
        QString name;
        const char16_t* sentence;
    } cases[] = {
        {
            QStringLiteral("  Strand "),
            QStringLiteral("Beach"),
            u"“\u2068  Strand \u2069” looks like another language's word for “\u2068Beach\u2069”, which is on 12 clips.",
        },
        {
            QStringLiteral("say “hi”"),
            QStringLiteral("\"Hi\""),
            u"“\u2068say “hi”\u2069” looks like another language's word for “\u2068\"Hi\"\u2069”, which is on 12 clips.",
        },
        // Placeholders inside the words stay text.
        {
            QStringLiteral("%2"),
            QStringLiteral("%1 %3"),
            u"“\u2068%2\u2069” looks like another language's word for “\u2068%1 %3\u2069”, which is on 12 clips.",
        },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MergePromptView::message(prompt(c.typed, c.name, 12, Reason::translation)), QString::fromUtf16(c.sentence));
}

TEST(MergePromptView, ShowsWhyTheTagWasOffered)
{
    IconProvider::installFallbackTheme();
    const struct {
        Reason reason;
        const char* symbol;
        const char* spoken;
    } cases[] = {
        {Reason::spelling, "questionmark.circle", ""},
        {Reason::meaning, "sparkles", "Suggested by on-device intelligence"},
        {Reason::translation, "sparkles", "Suggested by on-device intelligence"},
    };
    // One view takes all the prompts in turn, so the icon and its spoken name have to follow
    // setPrompt and not just the constructor.
    MergePromptView view(prompt(QStringLiteral("x"), QStringLiteral("y"), 1, Reason::spelling));
    auto* icon = view.findChild<QLabel*>(QStringLiteral("mergePromptIcon"));
    ASSERT_TRUE(icon);
    for (const auto& c : cases) {
        view.setPrompt(prompt(QStringLiteral("sunsett"), QStringLiteral("Sunset"), 4, c.reason));
        EXPECT_EQ(IconProvider::symbolOf(icon), QLatin1String(c.symbol));
        EXPECT_EQ(icon->accessibleName(), QLatin1String(c.spoken));
        EXPECT_FALSE(icon->pixmap().isNull()) << c.symbol;
        EXPECT_TRUE(icon->text().isEmpty()); // the label is only spoken
    }
}

TEST(MergePrompt, IsTheSameQuestionForTheSameWordAndTag)
{
    const QUuid beach = QUuid::createUuid();
    const MergePrompt base = prompt(QStringLiteral("beachh"), QStringLiteral("Beach"), 3, Reason::spelling, 0.8, beach);
    // The rows differ from the base in one respect or several. New reason, similarity, usage or
    // tag name leaves the prompts equal, while another tag id or another typed word does not;
    // "Beachh" against "beachh" shows that case counts.
    const struct {
        MergePrompt other;
        bool equal;
    } cases[] = {
        {base, true},
        {prompt(QStringLiteral("beachh"), QStringLiteral("Beach"), 3, Reason::meaning, 0.95, beach), true},
        {prompt(QStringLiteral("beachh"), QStringLiteral("Strand"), 99, Reason::translation, 1.0, beach), true},
        {prompt(QStringLiteral("beachh"), QStringLiteral("Beach"), 3, Reason::spelling, 0.8, QUuid::createUuid()), false},
        {prompt(QStringLiteral("beach"), QStringLiteral("Beach"), 3, Reason::spelling, 0.8, beach), false},
        {prompt(QStringLiteral("Beachh"), QStringLiteral("Beach"), 3, Reason::spelling, 0.8, beach), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Both orders and the negated operator are tried, so the comparison has to be symmetric
        // and != has to agree with ==.
        EXPECT_EQ(base == cases[i].other, cases[i].equal) << "case " << i;
        EXPECT_EQ(cases[i].other == base, cases[i].equal) << "case " << i;
        EXPECT_EQ(base != cases[i].other, !cases[i].equal) << "case " << i;
    }
}

TEST(MergePromptView, EachButtonAnswersOncePerClickAndLeavesTheKeyboardAlone)
{
    MergePromptView view(prompt(QStringLiteral("beachh"), QStringLiteral("Beach"), 3, Reason::spelling));
    view.resize(600, 200);
    view.show();
    view.layout()->activate();
    auto* useExisting = view.findChild<QPushButton*>(QStringLiteral("mergePromptUseExisting"));
    auto* createAnyway = view.findChild<QPushButton*>(QStringLiteral("mergePromptCreateAnyway"));
    ASSERT_TRUE(useExisting && createAnyway);
    EXPECT_EQ(useExisting->text(), QStringLiteral("Use “\u2068Beach\u2069”"));
    EXPECT_EQ(useExisting->accessibleName(), QStringLiteral("Use “Beach”")) << "read out without the isolate";
    EXPECT_EQ(createAnyway->text(), QStringLiteral("Create anyway"));
    EXPECT_LT(useExisting->x(), createAnyway->x()); // both at the leading edge
    // With a width of 600 the limit is 300 + 150 = 450, so buttons stretched across the row or
    // pushed to its far end would fail.
    EXPECT_LT(createAnyway->geometry().right(), view.width() / 2 + view.width() / 4);

    QSignalSpy used(&view, &MergePromptView::useExistingRequested);
    QSignalSpy created(&view, &MergePromptView::createAnywayRequested);
    QTest::mouseClick(useExisting, Qt::LeftButton);
    EXPECT_EQ(used.size(), 1);
    EXPECT_EQ(created.size(), 0);
    // Two clicks must give two signals: the view does not disable itself or swallow an answer
    // after the first.
    QTest::mouseClick(createAnyway, Qt::LeftButton);
    QTest::mouseClick(createAnyway, Qt::LeftButton);
    EXPECT_EQ(used.size(), 1);
    EXPECT_EQ(created.size(), 2);
    // In a dialog, an auto-default button can take the Return key, and a button that accepts focus
    // would take it from the text field when clicked. The shortcut is checked because Qt derives
    // one from an "&" in a button's text.
    for (QPushButton* button : {useExisting, createAnyway}) {
        EXPECT_FALSE(button->autoDefault());
        EXPECT_FALSE(button->isDefault());
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(button->shortcut().isEmpty());
    }
}

TEST(MergePromptView, CutsALongNameShortOnItsButtonButWrapsTheSentence)
{
    // Four copies of 41 characters, less the last space, give a name of 163 characters, far too
    // long for a button in a view 360 wide.
    const QString name = QStringLiteral("Golden hour over the harbour at low tide ").repeated(4).trimmed();
    MergePromptView view(prompt(QStringLiteral("goldn"), name, 7, Reason::spelling));
    view.setFixedWidth(360);
    // heightForWidth returns -1 for a widget whose height does not depend on its width, so the
    // size hint stands in then.
    view.resize(360, view.heightForWidth(360) > 0 ? view.heightForWidth(360) : view.sizeHint().height());
    view.show();
    view.layout()->activate();
    auto* useExisting = view.findChild<QPushButton*>(QStringLiteral("mergePromptUseExisting"));
    auto* message = view.findChild<WrappedText*>(QStringLiteral("mergePromptMessage"));
    ASSERT_TRUE(useExisting && message);
    EXPECT_LE(useExisting->geometry().right(), view.width());
    // Cut at its end, inside the name's direction isolate.
    EXPECT_TRUE(useExisting->text().endsWith(QStringLiteral("…")) || useExisting->text().endsWith(QStringLiteral("…\u2069")))
        << useExisting->text().toStdString();
    EXPECT_FALSE(useExisting->text().contains(u'\n'));
    // A screen reader still gets the whole name, although the visible text is cut.
    EXPECT_EQ(useExisting->accessibleName(), QStringLiteral("Use “%1”").arg(name));
    EXPECT_EQ(message->text(), MergePromptView::message(view.prompt())); // never cut
    // Three line heights prove that the sentence wrapped instead of running out of view on one
    // line.
    EXPECT_GE(message->height(), 3 * message->fontMetrics().lineSpacing());
}

TEST(MergePromptView, KeepsToTheTagEditorsColumnWhateverTheWords)
{
    IconProvider::installFallbackTheme();
    const QString word = QString(100, QLatin1Char('W')); // the longest name a tag takes
    const struct {
        const char* what;
        QString typed;
        QString name;
        bool cut; // the "Use" button has to give up characters
    } cases[] = {
        {"a 100-character typed word", word, QStringLiteral("Beach"), false},
        {"a 100-character tag name", QStringLiteral("beachh"), word, true},
        {"an ampersand", QStringLiteral("fish and chip"), QStringLiteral("Fish & Chips"), false},
        {"markup", QStringLiteral("<b>bold"), QStringLiteral("<b>bold</b>"), false},
        {"a line break", QStringLiteral("first\nline"), QStringLiteral("first\n") + word.left(80), true},
        {"a right-to-left override", QStringLiteral("ab\u202Ecd"), QStringLiteral("ab\u202E") + word.left(80), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The tag editor's column in the inspector is this narrow.
        QWidget column;
        auto* layout = new QVBoxLayout(&column);
        // Both the layout and the view are owned by the column, so each round's widgets go when it
        // leaves scope.
        auto* view = new MergePromptView(prompt(c.typed, c.name, 3, Reason::spelling), &column);
        layout->addWidget(view);
        column.resize(288, 400);
        column.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
        layout->activate();
        test::keepScreenshot(column, QStringLiteral("merge-prompt-%1.png").arg(QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-'))));
        // Qt does not let a window with a layout get smaller than the layout's minimum, so a
        // demanding prompt would widen the column itself. The edge checks below compare with the
        // column's actual width and would then still pass; this one compares with the fixed 288.
        EXPECT_LE(column.minimumSizeHint().width(), 288) << "the prompt asks for no more than the column";
        auto* useExisting = view->findChild<QPushButton*>(QStringLiteral("mergePromptUseExisting"));
        auto* createAnyway = view->findChild<QPushButton*>(QStringLiteral("mergePromptCreateAnyway"));
        auto* message = view->findChild<WrappedText*>(QStringLiteral("mergePromptMessage"));
        ASSERT_TRUE(useExisting && createAnyway && message);
        // Mapping the point at x = width gives the position just past a part's right edge, in the
        // column's coordinates, so being equal to the column's width still fits.
        for (QWidget* part : {static_cast<QWidget*>(useExisting), static_cast<QWidget*>(createAnyway), static_cast<QWidget*>(message)})
            EXPECT_LE(part->mapTo(&column, QPoint(part->width(), 0)).x(), column.width()) << part->objectName().toStdString();

        // This is the uncut text. PlainText::name has to supply the isolate marks as well, since
        // an uncut button is compared with it exactly.
        const QString whole = QStringLiteral("Use “%1”").arg(PlainText::name(c.name));
        QString literal = useExisting->text();
        // Undoes the doubling that makes Qt draw a literal "&". "Fish && Chips" becomes "Fish &
        // Chips", and escaping that gives the button's text back; a lone "&" would come back
        // doubled and fail to match.
        literal.replace(QLatin1String("&&"), QLatin1String("&"));
        EXPECT_EQ(PlainText::escapeMnemonic(literal), useExisting->text()) << "no \"&\" becomes a shortcut mark";
        EXPECT_FALSE(literal.contains(u'\n'));
        if (c.cut) {
            // The cut keeps the name's direction isolate closed.
            QString cut = literal;
            // The text is peeled from its end: first the closing isolate, then the ellipsis. What
            // is left must be an unchanged beginning of the whole text, so characters may be
            // dropped but none altered.
            if (cut.endsWith(QChar(0x2069)))
                cut.chop(1);
            ASSERT_TRUE(cut.endsWith(QChar(0x2026)));
            EXPECT_TRUE(whole.startsWith(cut.chopped(1)));
            EXPECT_EQ(useExisting->toolTip(), PlainText::toolTip(whole)) << "the whole name on hover";
        } else {
            EXPECT_EQ(literal, whole);
            // The tooltip appears only where something was cut, as it would otherwise repeat the
            // button.
            EXPECT_TRUE(useExisting->toolTip().isEmpty());
        }
    }
}

} // namespace
} // namespace vt
