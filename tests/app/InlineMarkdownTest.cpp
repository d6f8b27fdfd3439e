/*
 * Checks a small inline Markdown reader from parsing to what Qt displays. Source text becomes a
 * list of styled runs, the runs become HTML, and a body of text becomes paragraphs ready for
 * labels. The tests follow that path: run lists are compared first, then the HTML is loaded into a
 * QTextDocument to see the visible text and the character formats. Much of the work is in the
 * negative cases, where unknown syntax, HTML and unwanted link targets must come out as plain
 * text.
 */
#include "app/InlineMarkdown.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

namespace vt {
namespace {

using Span = InlineMarkdown::Run;

// These helpers fill the fields of a run by position: text, strong, emphasis, code, link. A new
// field in the middle of the type would silently shift what they set, so they must follow its
// order.
Span text(const QString& t)
{
    return Span{t};
}
Span strong(const QString& t)
{
    return Span{t, true};
}
Span emphasis(const QString& t)
{
    return Span{t, false, true};
}
Span code(const QString& t)
{
    return Span{t, false, false, true};
}
Span link(const QString& t, const QString& target)
{
    return Span{t, false, false, false, target};
}

// Writes runs in a compact form for failure messages. A bold word followed by plain text reads
// "[S|bold] [| and ] ", and a link adds "L:" and its target before the bar.
std::string describe(const QList<Span>& runs)
{
    QString out;
    for (const Span& run : runs) {
        out += u'[';
        if (run.strong)
            out += u'S';
        if (run.emphasis)
            out += u'E';
        if (run.code)
            out += u'C';
        if (!run.link.isEmpty())
            out += QStringLiteral("L:") + run.link;
        out += u'|' + run.text + QStringLiteral("] ");
    }
    return out.toStdString();
}

/// What a label shows for rich text: the visible characters, line breaks as "\n".
QString visibleText(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText().replace(QChar::LineSeparator, u'\n');
}

/// The character format Qt gives the first occurrence of `needle` in the rendered text.
QTextCharFormat formatOf(const QString& html, const QString& needle)
{
    // Goes through Qt's own HTML import, so the test judges the style a reader would see and not
    // how the markup is spelled.
    QTextDocument document;
    document.setHtml(html);
    const QTextCursor found = document.find(needle);
    EXPECT_FALSE(found.isNull()) << needle.toStdString();
    QTextCursor inside(&document);
    // A cursor's character format is that of the character before it. One step past the start of
    // the match therefore gives the format of its first character; the start itself would give
    // that of the text in front.
    inside.setPosition(found.selectionStart() + 1);
    return inside.charFormat();
}

// Compares the exact list of runs, so a wrong split fails as well as a wrong style. Text that is
// not valid syntax must come back unchanged, marks included.
TEST(HelpParagraphs, InlineSyntaxBecomesRunsAndEverythingElseStaysLiteral)
{
    // Styles combine within one run: "***both***" gives a single run with two flags. A link whose
    // text changes style is split, so "[**big** link](…)" gives two runs with the same target. In
    // "*foo**bar*" the inner marks find no partner and stay as letters of the emphasised run.
    const struct {
        const char* source;
        QList<Span> runs;
    } cases[] = {
        {"plain words", {text("plain words")}},
        {"**bold** and *italic*", {strong("bold"), text(" and "), emphasis("italic")}},
        {"__bold__ and _italic_", {strong("bold"), text(" and "), emphasis("italic")}},
        {"***both***", {Span{"both", true, true}}},
        {"**Rating.** One to five", {strong("Rating."), text(" One to five")}},
        {"press `Ctrl+R` now", {text("press "), code("Ctrl+R"), text(" now")}},
        {"`` a`b ``", {code("a`b")}},
        {"`**not bold**`", {code("**not bold**")}},
        {"[the site](https://example.org/a_b)", {link("the site", "https://example.org/a_b")}},
        {"[**big** link](http://example.org)", {Span{"big", true, false, false, "http://example.org"}, link(" link", "http://example.org")}},
        {"[no link] (here)", {text("[no link] (here)")}},
        {"[unclosed](http://example.org", {text("[unclosed](http://example.org")}},
        // Not emphasis: inside words, unmatched, or followed by a blank.
        {"snake_case_name", {text("snake_case_name")}},
        {"**unclosed bold", {text("**unclosed bold")}},
        {"2 * 3 * 4", {text("2 * 3 * 4")}},
        {"`unclosed code", {text("`unclosed code")}},
        {"\\*escaped\\* \\`too\\`", {text("*escaped* `too`")}},
        {"*foo**bar*", {emphasis("foo**bar")}},
        // Block syntax shows as typed, one line each.
        {"- first\n- second", {text("- first\n- second")}},
        {"* first\n* second", {text("* first\n* second")}},
        {"# Heading\n> quote", {text("# Heading\n> quote")}},
        {"| `←` | Previous |\n|---|---|", {text("| "), code("←"), text(" | Previous |\n|---|---|")}},
        // White space kept, single line feeds too.
        {"line one\nline  two\t!", {text("line one\nline  two\t!")}},
        // HTML is text.
        {"<b>x</b> &amp; <script>", {text("<b>x</b> &amp; <script>")}},
    };
    for (const auto& c : cases) {
        const auto runs = InlineMarkdown::parse(QString::fromUtf8(c.source));
        // The result is an optional. It must hold a value before the comparison reads it, even for
        // sources without any syntax.
        ASSERT_TRUE(runs.has_value()) << c.source;
        EXPECT_EQ(*runs, c.runs) << c.source << "\n got: " << describe(*runs) << "\nwant: " << describe(c.runs);
    }
}

// One bad character makes the whole text unparsable: the result is empty, and the character is not
// just dropped or replaced.
TEST(HelpParagraphs, TextWithControlCharactersOrBrokenSurrogatesIsNotParsed)
{
    // The last two cases are the two halves of one surrogate pair, 0xd83d and 0xde00. Together
    // they encode the emoji that is accepted below; alone neither is a valid character.
    const QString cases[] = {
        QStringLiteral("bell \a here"),
        QStringLiteral("nul ") + QChar(0) + QStringLiteral(" here"),
        QStringLiteral("carriage\rreturn"),
        QStringLiteral("escape \x1b[31m"),
        QStringLiteral("lone ") + QChar(0xd83d) + QStringLiteral(" high"),
        QStringLiteral("lone ") + QChar(0xde00) + QStringLiteral(" low"),
    };
    for (const QString& source : cases)
        EXPECT_FALSE(InlineMarkdown::parse(source).has_value()) << source.toStdString();
    // Tab and line feed are control characters too, but they are ordinary white space in a help
    // text and must pass, as must a complete surrogate pair.
    EXPECT_TRUE(InlineMarkdown::parse(QStringLiteral("tab\tand emoji 😀\nline")).has_value());
}

TEST(HelpParagraphs, OnlyAbsoluteHttpLinksWithAHostMayBeOpened)
{
    const struct {
        const char* destination;
        bool openable;
    } cases[] = {
        {"https://example.org/help?x=1", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"mailto:someone@example.org", false},
        {"ftp://example.org/file", false},
        {"/relative/path", false},
        {"example.org", false},
        {"https://", false},
        {"https:///no-host", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InlineMarkdown::openableLink(QString::fromUtf8(c.destination)).has_value(), c.openable) << c.destination;
}

// Checks each source twice, as HTML and as the text a label would show, because correct escaping
// has to be undone exactly once by the display.
TEST(HelpParagraphs, RichTextEscapesEverythingAndAnchorsOnlyOpenableLinks)
{
    // For a refused link the visible word remains and no anchor is written. In the accepted link
    // the "&" of the target appears as "&amp;" within the attribute, while the label shows just
    // "site".
    const struct {
        const char* source;
        const char* visible; ///< what the label shows
        const char* mustContain;
        const char* mustNotContain;
    } cases[] = {
        {"<script>alert(1)</script> & \"q\"", "<script>alert(1)</script> & \"q\"", "&lt;script&gt;", "<script"},
        {"<a href=\"https://evil.example\">x</a>", "<a href=\"https://evil.example\">x</a>", "&lt;a href", "<a href"},
        {"[click](javascript:alert(1))", "click", "click", "<a "},
        {"[file](file:///etc/passwd)", "file", "file", "<a "},
        {"[site](https://example.org/a?b=1&c=2)", "site", "<a href=\"https://example.org/a?b=1&amp;c=2\">site</a>", "javascript"},
        {"[quote](https://example.org/\"onmouseover=\"x)", "quote", "quote", "onmouseover"},
        {"first\nsecond", "first\nsecond", "first<br>second", "\n"},
        {"two  spaces and\ta tab", "two  spaces and\ta tab", "two  spaces", ""},
    };
    for (const auto& c : cases) {
        const auto runs = InlineMarkdown::parse(QString::fromUtf8(c.source));
        ASSERT_TRUE(runs.has_value()) << c.source;
        const QString html = InlineMarkdown::html(*runs);
        EXPECT_EQ(visibleText(html), QString::fromUtf8(c.visible)) << c.source << "\n"
                                                                   << html.toStdString();
        EXPECT_TRUE(html.contains(QString::fromUtf8(c.mustContain))) << c.source << "\n"
                                                                     << html.toStdString();
        // An empty entry means there is nothing to rule out. It has to be skipped, because every
        // string contains the empty string and the check would fail.
        if (*c.mustNotContain) {
            EXPECT_FALSE(html.contains(QString::fromUtf8(c.mustNotContain))) << c.source << "\n"
                                                                             << html.toStdString();
        }
    }
}

TEST(HelpParagraphs, QtShowsStrongEmphasisCodeAndLinksWithTheirStyles)
{
    const auto runs = InlineMarkdown::parse(QStringLiteral("**Bold** then *slanted* then `mono` then [site](https://example.org)"));
    ASSERT_TRUE(runs.has_value());
    const QString html = InlineMarkdown::html(*runs);
    EXPECT_EQ(visibleText(html), QStringLiteral("Bold then slanted then mono then site"));

    // Bold and slanted words are each checked for the other style as well, so a style that spreads
    // beyond its own run is noticed.
    EXPECT_GE(formatOf(html, QStringLiteral("Bold")).fontWeight(), QFont::Bold);
    EXPECT_FALSE(formatOf(html, QStringLiteral("Bold")).fontItalic());
    EXPECT_TRUE(formatOf(html, QStringLiteral("slanted")).fontItalic());
    EXPECT_LT(formatOf(html, QStringLiteral("slanted")).fontWeight(), QFont::Bold);
    const QTextCharFormat mono = formatOf(html, QStringLiteral("mono"));
    // A fixed-width font can be recorded as a flag or as a family name, so any one of the three
    // forms counts.
    EXPECT_TRUE(mono.fontFixedPitch() || mono.fontFamilies().toStringList().contains(QStringLiteral("monospace"))
                || mono.fontFamilies().toStringList().contains(QStringLiteral("Courier New,courier")));
    const QTextCharFormat anchor = formatOf(html, QStringLiteral("site"));
    EXPECT_TRUE(anchor.isAnchor());
    EXPECT_EQ(anchor.anchorHref(), QStringLiteral("https://example.org"));
    // The search stops at the first "then", which stands between the bold and the slanted words,
    // so plain text must not have become part of the link.
    EXPECT_FALSE(formatOf(html, QStringLiteral("then")).isAnchor());
}

// Covers how a body is cut up and what happens to a paragraph the parser refuses: it alone falls
// back to plain text, and its neighbours keep their formatting.
TEST(HelpParagraphs, BlankLinesSeparateParagraphsAndUnparsableOnesStayPlainText)
{
    const QString bell = QStringLiteral("Beep \a **not bold**");
    // Four paragraphs come out of this. The blanks at the outer ends of the first are trimmed
    // while its single line feed stays, several blank lines count as one break, and so does a line
    // that holds only spaces.
    const QString body = QStringLiteral("\n  First *one*\nstill first  \n\n\n\nSecond\n\n   \n\n") + bell + QStringLiteral("\n\n<i>last</i>");
    const QList<InlineMarkdown::Paragraph> paragraphs = InlineMarkdown::paragraphs(body);
    ASSERT_EQ(paragraphs.size(), 4);

    EXPECT_EQ(paragraphs[0].format, Qt::RichText);
    EXPECT_EQ(visibleText(paragraphs[0].text), QStringLiteral("First one\nstill first"));
    EXPECT_EQ(visibleText(paragraphs[1].text), QStringLiteral("Second"));
    // The paragraph with the control character keeps its asterisks as typed, and its format tells
    // the label not to look for markup.
    EXPECT_EQ(paragraphs[2], (InlineMarkdown::Paragraph{bell, Qt::PlainText}));
    EXPECT_EQ(paragraphs[3].format, Qt::RichText);
    EXPECT_EQ(visibleText(paragraphs[3].text), QStringLiteral("<i>last</i>"));

    // A body of nothing but white space gives no paragraphs, not one empty paragraph.
    EXPECT_TRUE(InlineMarkdown::paragraphs(QStringLiteral(" \n\n\t\n")).isEmpty());
}

} // namespace
} // namespace vt
