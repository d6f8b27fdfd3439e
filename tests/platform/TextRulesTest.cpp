/*
 * Pins down the text rules with tables of inputs and expected results, covering folding, counting
 * of characters, ordering, language codes and two kinds of trimming. The rows favour text whose
 * UTF-16 units, code points and visible characters differ in number or order, where a simpler
 * implementation would give another answer. The trimming functions differ over line breaks, and
 * the tests on folding and on blanks hold the two sides of that difference.
 */
#include "platform/TextRules.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(TextRules, FoldsCaseAndDiacriticsWithoutLocaleAndTrimsOnlyWhenAsked)
{
    // Each input is folded twice, with and without trimming, so the third column keeps the outer
    // white space that the second loses. Hangul syllables decompose canonically into separate
    // letters, so a fold that decomposes to strip accents must compose again to pass that row.
    const struct {
        QString input;
        // A null QString compares equal to an empty one, so the row of no-break spaces does not
        // settle which of the two is returned.
        QString trimAndFold;
        QString fold;
    } cases[] = {
        {QStringLiteral("Café "), QStringLiteral("cafe"), QStringLiteral("cafe ")},
        {QStringLiteral("ÄRGER"), QStringLiteral("arger"), QStringLiteral("arger")},
        {QStringLiteral("\t Golden Hour\n\u2028"), QStringLiteral("golden hour"), QStringLiteral("\t golden hour\n\u2028")},
        {QStringLiteral("Cafe\u0301"), QStringLiteral("cafe"), QStringLiteral("cafe")},       // decomposed accent
        {QStringLiteral("İstanbul"), QStringLiteral("istanbul"), QStringLiteral("istanbul")}, // no Turkish rule
        {QStringLiteral("한국"), QStringLiteral("한국"), QStringLiteral("한국")},             // stays composed
        {QStringLiteral("\u00a0\u00a0"), QString(), QStringLiteral("\u00a0\u00a0")},
        {QStringLiteral("50% Grey_x"), QStringLiteral("50% grey_x"), QStringLiteral("50% grey_x")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextRules::trimAndFold(c.input), c.trimAndFold) << c.input.toStdString();
        EXPECT_EQ(TextRules::fold(c.input), c.fold) << c.input.toStdString();
    }
}

TEST(TextRules, CountsUserPerceivedCharacters)
{
    const struct {
        QString text;
        // Neither code units nor code points: the flag is two code points in four units, the
        // family three emoji and two joiners in eight units, and each counts as one.
        qsizetype count;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("ab"), 2},
        {QStringLiteral("e\u0301"), 1},
        {QStringLiteral("🇩🇪"), 1},
        {QStringLiteral("👨‍👩‍👧"), 1},
        {QStringLiteral("a😀b"), 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextRules::graphemeCount(c.text), c.count) << c.text.toStdString();
        // The list and the count must agree, since callers may use either for the same text.
        EXPECT_EQ(TextRules::graphemes(c.text).size(), c.count) << c.text.toStdString();
    }
    EXPECT_EQ(TextRules::graphemes(QStringLiteral("ae\u0301😀")),
              QStringList({QStringLiteral("a"), QStringLiteral("e\u0301"), QStringLiteral("😀")}));
}

TEST(TextRules, OrdersByCodePointsAfterComposition)
{
    const struct {
        QString a;
        QString b;
        // Composition decides the "Cafg" row: é is U+00E9, above g at U+0067, while a bare e at
        // U+0065 would sort below it. For the last row, the surrogate pair of U+10000 starts with
        // 0xD800, so comparing units would put it before U+E000.
        int sign;
    } cases[] = {
        {QStringLiteral("Zebra"), QStringLiteral("apple"), -1}, // capitals first, no locale
        {QStringLiteral("apple"), QStringLiteral("Éclair"), -1},
        {QStringLiteral("a"), QStringLiteral("ab"), -1},
        {QStringLiteral("Caf\u00e9"), QStringLiteral("Cafe\u0301"), 0}, // canonically equivalent
        {QStringLiteral("Cafe\u0301"), QStringLiteral("Cafg"), 1},      // compared as é (U+00E9)
        // UTF-16 unit order would put the surrogate pair of U+1F600 before U+FF21.
        {QStringLiteral("\uFF21"), QStringLiteral("😀"), -1},
        {QStringLiteral("\uE000"), QStringLiteral("𐀀"), -1},
    };
    for (const auto& c : cases) {
        const int result = TextRules::compareCodePoints(c.a, c.b);
        // Reduces the result to -1, 0 or 1, because only its sign is checked: a result of 5 gives
        // 1 - 0 = 1.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a.toStdString() << " vs " << c.b.toStdString();
        // Swapping the arguments must flip the sign, as a sort needs; equal texts stay at 0.
        const int reverse = TextRules::compareCodePoints(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
    }
    EXPECT_TRUE(TextRules::canonicallyEqual(QStringLiteral("Caf\u00e9"), QStringLiteral("Cafe\u0301")));
    // Only composition is evened out here, not accents, unlike fold().
    EXPECT_FALSE(TextRules::canonicallyEqual(QStringLiteral("Cafe"), QStringLiteral("Café")));
}

TEST(TextRules, UserLanguageIsTheLocalesLanguageOrEnglish)
{
    // The territory is dropped, so Swiss German gives plain "de". The last three rows name the C
    // locale, which has no language of its own and falls back to English.
    const struct {
        QLocale locale;
        const char* code;
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Switzerland), "de"},
        {QLocale(QLocale::French, QLocale::Canada), "fr"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "en"},
        {QLocale::c(), "en"},
        {QLocale(QStringLiteral("POSIX")), "en"},
        {QLocale(QStringLiteral("C")), "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextRules::languageCode(c.locale), QLatin1String(c.code)) << c.locale.name().toStdString();

    // Read afresh at every call, so a changed default applies at once.
    const QLocale previous;
    // A default-constructed QLocale copies the current default, so previous had to be made before
    // this call.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_EQ(TextRules::userLanguageCode(), QStringLiteral("ja"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(TextRules::userLanguageCode(), QStringLiteral("en"));
    // The default is shared by the whole process and would leak into later tests. The checks above
    // are EXPECTs, so a failed one still gets here.
    QLocale::setDefault(previous);
}

TEST(TextRules, TrimsBlanksButKeepsLineBreaks)
{
    // Trimming stops at the first character that is not a blank, and a line break counts as such:
    // in the U+2028 row the spaces on both sides go and the separator stays.
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {QStringLiteral("  Beach\t"), QStringLiteral("Beach")},
        {QStringLiteral("\u00a0\u2003Beach\u3000"), QStringLiteral("Beach")}, // other space separators
        {QStringLiteral("\nBeach\n"), QStringLiteral("\nBeach\n")},           // line breaks stay
        {QStringLiteral(" \u2028 "), QStringLiteral("\u2028")},
        {QStringLiteral("\r\n"), QStringLiteral("\r\n")},
        {QStringLiteral("Golden \t Hour"), QStringLiteral("Golden \t Hour")}, // inside untouched
        {QStringLiteral(" \t "), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextRules::trimmedOfBlanks(c.input), c.expected) << c.input.toStdString();
    // Two pasted line breaks survive this trimming; the white-space trimming removes them.
    EXPECT_EQ(TextRules::graphemeCount(TextRules::trimmedOfBlanks(QStringLiteral("\n\n"))), 2);
    EXPECT_TRUE(TextRules::trimmedOfWhiteSpace(QStringLiteral("\n\n")).isEmpty());
}

} // namespace
} // namespace vt
