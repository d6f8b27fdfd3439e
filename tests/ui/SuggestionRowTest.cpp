/*
 * Checks one row of a tag suggestion list: a coloured dot, name, alias, parent path, and a check
 * mark or usage count at the right. The tests build a row, or a whole list in a narrow column,
 * show it, and look up the parts by object name to compare text, visibility, fonts and positions.
 * They cover how style, locale and applied state choose the visible parts, and how overlong or
 * awkward names are cut to one line and shown whole in a tooltip. Widgets must be shown before
 * their parts are checked, because Qt reports children of a hidden window as not visible.
 */
#include "support-ui/SampleTags.h"
#include "support-ui/Screenshots.h"
#include "ui/Appearance.h"
#include "ui/IconProvider.h"
#include "ui/OneLineLabel.h"
#include "ui/SuggestionList.h"
#include "ui/SuggestionRow.h"
#include "ui/TagDot.h"
#include "ui/TagPalette.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vt {
namespace {

using test::sampleTag;

// Pointers into a row's children; the row owns them, so they are valid only while it lives. A part
// that isn't found is null, which the tests check before using it.
struct RowParts {
    TagDot* dot;
    QLabel* name;
    QLabel* alias;
    QLabel* path;
    QLabel* checkmark;
    QLabel* count;
};

// The height a plain label of `label`'s font and margins asks for to show the characters
// of its text on one line, line breaks taken out. Characters the font lacks come from
// whichever fallback fonts the system has, and those set the line's height; measured
// this way, the height holds on any system.
int oneLineHeight(const QLabel& label)
{
    QString line = label.text();
    line.remove(QRegularExpression(QStringLiteral("[\\n\\r\\v\\f\\x{85}\\x{2028}\\x{2029}]")));
    QLabel reference;
    // Fixed to plain text, so that a name which looks like markup is measured by its characters
    // and not rendered as rich text.
    reference.setTextFormat(Qt::PlainText);
    reference.setFont(label.font());
    // Margins and indent count towards a label's size hint, so the reference needs the same ones
    // for the heights to be comparable.
    reference.setContentsMargins(label.contentsMargins());
    reference.setMargin(label.margin());
    reference.setIndent(label.indent());
    reference.setText(line);
    return reference.sizeHint().height();
}

// Finds hidden parts too, so a pointer that isn't null says nothing about what the user sees;
// visibility is checked separately.
RowParts parts(const SuggestionRow& row)
{
    return {row.findChild<TagDot*>(QStringLiteral("suggestionRowDot")), row.findChild<QLabel*>(QStringLiteral("suggestionRowName")),
            row.findChild<QLabel*>(QStringLiteral("suggestionRowAlias")), row.findChild<QLabel*>(QStringLiteral("suggestionRowPath")),
            row.findChild<QLabel*>(QStringLiteral("suggestionRowCheckmark")), row.findChild<QLabel*>(QStringLiteral("suggestionRowCount"))};
}

// What a row shows, as text; absent parts are empty.
struct Shown {
    QString alias;
    QString path;
    bool checkmark = false;
    QString count;
};

TEST(SuggestionRow, ShowsAliasPathAndCountOrCheckmark)
{
    IconProvider::installFallbackTheme();
    const QStringList lakePath{QStringLiteral("nature"), QStringLiteral("water")};
    const TagSuggestion lake = sampleTag(QStringLiteral("Lake"), lakePath, 1234, QStringLiteral("dusk"));
    // Names are wrapped in Unicode directional isolates (U+2068 and U+2069), so right-to-left text
    // in one of them can't reorder the dot, the arrows or the neighbouring names.
    const QString dusk = QStringLiteral("· \u2068dusk\u2069");
    const QString lakeTrail = QStringLiteral("\u2068nature\u2069 \u203A \u2068water\u2069");
    // An applied tag shows the check mark in place of its count, even when that is 1,234. Counts
    // of 0 and -3 show nothing, so a number appears from 1 upwards.
    const struct {
        TagSuggestion tag;
        bool applied;
        Shown shown;
    } cases[] = {
        {lake, false, {dusk, lakeTrail, false, QStringLiteral("1,234")}},
        {lake, true, {dusk, lakeTrail, true, QString()}},
        {sampleTag(QStringLiteral("Beach"), {}, 0, std::nullopt), false, {}},
        {sampleTag(QStringLiteral("Beach"), {}, 0, std::nullopt), true, {QString(), QString(), true, QString()}},
        {sampleTag(QStringLiteral("Beach"), {}, 1, std::nullopt), false, {QString(), QString(), false, QStringLiteral("1")}},
        {sampleTag(QStringLiteral("Beach"), {}, -3, std::nullopt), false, {}},
    };
    for (const auto& c : cases) {
        SuggestionRow row(c.tag, false, c.applied);
        // A fixed locale makes 1234 read "1,234" whatever the system's settings are.
        row.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        row.show();
        const RowParts p = parts(row);
        const std::string what = c.tag.displayName.toStdString() + (c.applied ? " applied" : "") + " " + std::to_string(c.tag.usageCount);
        ASSERT_TRUE(p.dot && p.name && p.alias && p.path && p.checkmark && p.count) << what;
        EXPECT_EQ(p.dot->color(), tagColor(c.tag.canonicalKey)) << what;
        EXPECT_EQ(p.dot->width(), 6) << what;
        EXPECT_TRUE(p.name->isVisible()) << what;
        EXPECT_EQ(p.name->text(), PlainText::name(c.tag.displayName)) << what;
        // A hidden part is read as empty text, so one comparison covers both its visibility and
        // its wording.
        EXPECT_EQ(p.alias->isVisible() ? p.alias->text() : QString(), c.shown.alias) << what;
        EXPECT_EQ(p.path->isVisible() ? p.path->text() : QString(), c.shown.path) << what;
        EXPECT_EQ(p.checkmark->isVisible(), c.shown.checkmark) << what;
        EXPECT_EQ(IconProvider::symbolOf(p.checkmark), QStringLiteral("checkmark")) << what;
        EXPECT_EQ(p.count->isVisible() ? p.count->text() : QString(), c.shown.count) << what;
        // Path, check mark and count sit at the right edge, after the name and alias.
        if (p.path->isVisible()) {
            // Only the Lake cases show a path, and they show an alias as well, so the alias has a
            // real position to compare with. QRect's right() is the last column inside the
            // rectangle, so a larger x means the two don't overlap.
            EXPECT_GT(p.path->x(), p.alias->geometry().right()) << what;
        }
    }
}

TEST(SuggestionRow, FollowsTheLocaleAndItsAppliedAndHighlightedState)
{
    SuggestionRow row(sampleTag(QStringLiteral("Beach"), {}, 1234, std::nullopt), false, false);
    row.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    row.show();
    const RowParts p = parts(row);
    EXPECT_EQ(p.count->text(), QStringLiteral("1,234"));
    // The row is already on screen, so the count has to be formatted again when the locale
    // changes; German groups thousands with a point.
    row.setLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(p.count->text(), QStringLiteral("1.234"));

    // Applied can be switched both ways on a live row, and the count must come back when it is
    // taken off.
    row.setApplied(true);
    EXPECT_TRUE(p.checkmark->isVisible());
    EXPECT_FALSE(p.count->isVisible());
    row.setApplied(false);
    EXPECT_FALSE(p.checkmark->isVisible());
    EXPECT_TRUE(p.count->isVisible());

    // A row that isn't highlighted has a fully transparent background, so whatever lies behind it
    // shows through.
    EXPECT_EQ(row.backgroundColor().alpha(), 0);
    row.setHighlighted(true);
    EXPECT_EQ(row.backgroundColor(), Appearance::withOpacity(Appearance::accent(row.palette()), 0.18));
}

// The styles differ most in the right edge. With a count of 0 the editor shows nothing but the
// search field shows "0"; the review style shows neither path nor count, only the check mark once
// applied.
TEST(SuggestionRow, EachStyleSizesItsPartsAndChoosesItsRightEdge)
{
    IconProvider::installFallbackTheme();
    using Style = SuggestionRow::Style;
    using TextStyle = Appearance::TextStyle;
    const QStringList lakePath{QStringLiteral("nature"), QStringLiteral("water")};
    const QString lakeTrail = QStringLiteral("\u2068nature\u2069 › \u2068water\u2069");
    const struct {
        const char* what;
        Style style;
        qint64 usageCount;
        bool applied;
        int dot;
        std::optional<TextStyle> nameStyle; // none: the row's own body font
        TextStyle countStyle;
        bool countSecondary;
        // Only path, check mark and count are compared in this test; the alias field is left empty
        // and not read.
        Shown shown;
    } cases[] = {
        {"editor", Style::tagEditor, 1234, false, 6, std::nullopt, TextStyle::caption2, false, {QString(), lakeTrail, false, QStringLiteral("1,234")}},
        {"editor unused", Style::tagEditor, 0, false, 6, std::nullopt, TextStyle::caption2, false, {QString(), lakeTrail, false, QString()}},
        {"review", Style::review, 1234, false, 6, TextStyle::callout, TextStyle::caption2, false, {}},
        {"review applied", Style::review, 1234, true, 6, TextStyle::callout, TextStyle::caption2, false, {QString(), QString(), true, QString()}},
        {"search", Style::searchField, 1234, false, 7, TextStyle::callout, TextStyle::caption, true, {QString(), QString(), false, QStringLiteral("1,234")}},
        {"search unused", Style::searchField, 0, false, 7, TextStyle::callout, TextStyle::caption, true, {QString(), QString(), false, QStringLiteral("0")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SuggestionRow row(sampleTag(QStringLiteral("Lake"), lakePath, c.usageCount), false, c.applied, c.style);
        row.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        row.show();
        const RowParts p = parts(row);
        ASSERT_TRUE(p.dot && p.name && p.path && p.checkmark && p.count);
        // Both the wanted and the actual size are checked, because a layout could stretch or
        // squeeze a dot whose size hint is right.
        EXPECT_EQ(p.dot->sizeHint(), QSize(c.dot, c.dot));
        EXPECT_EQ(p.dot->width(), c.dot);
        const QFont name = c.nameStyle ? Appearance::font(*c.nameStyle, row.font()) : row.font();
        EXPECT_EQ(p.name->font().pointSizeF(), name.pointSizeF());
        EXPECT_EQ(p.count->font().pointSizeF(), Appearance::font(c.countStyle, row.font()).pointSizeF());
        EXPECT_EQ(p.count->palette().color(QPalette::WindowText),
                  c.countSecondary ? Appearance::secondary(row.palette()) : Appearance::tertiary(row.palette()));
        // Counts line up in a column: every digit as wide as the next.
        const QFontMetricsF digits(p.count->font());
        // Each digit is measured against '0' in the label's own font, so a font with a narrow '1'
        // would fail here.
        for (char digit = '1'; digit <= '9'; ++digit)
            EXPECT_DOUBLE_EQ(digits.horizontalAdvance(QLatin1Char(digit)), digits.horizontalAdvance(QLatin1Char('0'))) << digit;
        EXPECT_EQ(p.path->isVisible() ? p.path->text() : QString(), c.shown.path);
        EXPECT_EQ(p.checkmark->isVisible(), c.shown.checkmark);
        EXPECT_EQ(p.count->isVisible() ? p.count->text() : QString(), c.shown.count);
    }
}

// A long text may be shortened only in the part that holds it, and the row must still fit the
// column. Line breaks and direction marks in names must neither add a line nor disturb the text
// around them.
TEST(SuggestionRow, KeepsEveryTextOfAHostileTagToOneCutLineInsideItsList)
{
    IconProvider::installFallbackTheme();
    const QString huge = QString(100, QLatin1Char('W')); // the longest name a tag takes
    const struct {
        const char* what;
        TagSuggestion tag;
        // Null means that no part may be cut: those texts are short enough and test only the
        // characters in them.
        const char* cut; // the part that has to give up characters
        // The exact path text, compared only where it is given. A line break in a parent turns
        // into the visible sign U+21B5, while the override character U+202E is dropped altogether,
        // so "ab", override, "c" reads "abc".
        const char16_t* path = nullptr;
    } cases[] = {
        {"a 100-character name", sampleTag(huge, {QStringLiteral("nature")}, 3), "suggestionRowName"},
        {"a 100-character alias", sampleTag(QStringLiteral("Lake"), {}, 3, huge), "suggestionRowAlias"},
        {"a 100-character parent", sampleTag(QStringLiteral("Lake"), {huge}, 3), "suggestionRowPath"},
        {"line breaks everywhere", sampleTag(QStringLiteral("one\ntwo\r\nthree"), {QStringLiteral("up\nper")}, 3, QStringLiteral("a\u2028b")), nullptr,
         u"\u2068up\u21B5per\u2069"},
        // An override in one parent turns around neither the parent nor what follows it.
        {"an override in a parent", sampleTag(QStringLiteral("Lake"), {QStringLiteral("ab\u202Ec"), QStringLiteral("water")}, 3), nullptr,
         u"\u2068abc\u2069 \u203A \u2068water\u2069"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The tag editor's column is this narrow.
        QWidget column;
        // The column owns its layout and list and is rebuilt for each case, so no widths carry
        // over from the one before.
        auto* layout = new QVBoxLayout(&column);
        auto* list = new SuggestionList(&column);
        layout->addWidget(list);
        list->setSuggestions({c.tag}, -1, {});
        column.resize(320, 200);
        column.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
        // Forces any pending layout to run now, so the positions read below are final.
        column.layout()->activate();
        auto* row = list->findChild<SuggestionRow*>();
        ASSERT_TRUE(row);
        // A layout can hold its window wider than the size asked for, so the minimum is checked
        // too: a long name that raised it would push the column past 320.
        EXPECT_LE(column.minimumSizeHint().width(), 320) << "the list asks for no more than the column";
        EXPECT_LE(row->geometry().right(), column.width());
        test::keepScreenshot(column, QStringLiteral("suggestion-row-%1.png").arg(QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-'))));
        if (c.path) {
            EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("suggestionRowPath"))->text(), QString::fromUtf16(c.path));
        }
        // Text is checked for line breaks even in hidden parts; position and height only matter
        // for visible ones, so the loop skips the rest after that.
        for (const char* name : {"suggestionRowName", "suggestionRowAlias", "suggestionRowPath"}) {
            auto* part = row->findChild<OneLineLabel*>(QLatin1String(name));
            ASSERT_TRUE(part) << name;
            EXPECT_FALSE(part->text().contains(QLatin1Char('\n')) || part->text().contains(QChar(0x2028))) << name;
            if (!part->isVisible())
                continue;
            EXPECT_LE(part->geometry().right(), row->width()) << name;
            EXPECT_LE(part->sizeHint().height(), oneLineHeight(*part)) << name << ": one line";
            // Works in both directions: the named part must be shortened and the others must not.
            // With a 100-character name, the path "nature" has to stay whole.
            const bool cut = c.cut && QLatin1String(name) == QLatin1String(c.cut);
            EXPECT_EQ(part->isElided(), cut) << name;
            if (cut) {
                EXPECT_TRUE(part->text().contains(QChar(0x2026))) << name << ": an ellipsis shows where text was left out";
                // Cutting changes only what is displayed; the tooltip must still hold all 100
                // characters.
                EXPECT_TRUE(part->toolTip().contains(huge)) << name << ": the whole text on hover";
            }
        }
    }
}

// The tooltip belongs to a label that doesn't get the pointer itself, so the row has to find the
// label under the position and show its text. This is tried with a long name and then with a long
// alias.
TEST(SuggestionRow, ACutTextShowsItsWholeTextOnHoverThoughTheRowTakesThePointer)
{
    IconProvider::installFallbackTheme();
    const QString huge = QString(100, QLatin1Char('W'));
    for (const QString& part : {QStringLiteral("suggestionRowName"), QStringLiteral("suggestionRowAlias")}) {
        SCOPED_TRACE(part.toStdString());
        QWidget column;
        auto* layout = new QVBoxLayout(&column);
        auto* list = new SuggestionList(SuggestionRow::Style::searchField, &column);
        layout->addWidget(list);
        const bool name = part == QStringLiteral("suggestionRowName");
        // The long text goes into the part under test, and the other parts stay short or empty, so
        // it is clear which label has to be cut.
        list->setSuggestions({name ? sampleTag(huge, {}, 3) : sampleTag(QStringLiteral("Lake"), {}, 3, huge)}, -1, {});
        column.resize(320, 200);
        column.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
        column.layout()->activate();
        SuggestionRow* row = list->rows().constFirst();
        auto* label = row->findChild<OneLineLabel*>(part);
        // A label that fits would make the rest of the test meaningless, so it stops here unless
        // the text really was cut.
        ASSERT_TRUE(label->isElided());
        // The list hands the pointer to the row, so the hover reaches the row, not the label.
        const QPoint at = label->geometry().center();
        // The label's geometry is in its parent's coordinates, used here as the row's; the event
        // carries the same point again in screen coordinates.
        QHelpEvent hover(QEvent::ToolTip, at, row->mapToGlobal(at));
        QApplication::sendEvent(row, &hover);
        EXPECT_TRUE(QToolTip::isVisible());
        // Looks for the full text, since the shortened one with its ellipsis would not help the
        // user.
        EXPECT_TRUE(QToolTip::text().contains(huge));
        QToolTip::hideText();
    }
}

} // namespace
} // namespace vt
