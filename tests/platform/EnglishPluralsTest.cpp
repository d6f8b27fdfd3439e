/*
 * Checks that counted English texts, written in the source in the plural, come out in the singular
 * for a count of one. Each lookup goes through QCoreApplication::translate, as in the application,
 * so the translator has to be installed before these tests run. A text it does not know falls
 * through to Qt's own handling, which fills in the number and leaves the words alone.
 */
#include "platform/EnglishPlurals.h"

#include "support/LocaleScope.h"

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

namespace vt {
namespace {

using test::LocaleScope;

// Counted texts go through Qt's %n forms and the translator the application installs.
TEST(EnglishPluralsTest, CountedTextsUseTheSingularForOneOnly)
{
    // The expected texts contain grouped numbers such as 20,000, so the locale is fixed here
    // rather than taken from the machine.
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    // Three kinds of placeholder behave differently. %Ln becomes the number in the locale's digits
    // and %n the plain number, while %lld, %1 and %2 stay in the text for the caller to fill, so
    // there the count merely picks the wording. Verbs must follow the noun: "aren't connected and
    // are" becomes "isn't connected and is".
    const struct {
        const char* source;
        int count;
        const char* shown;
    } cases[] = {
        {"%Ln clips", 0, "0 clips"},
        {"%Ln clips", 1, "1 clip"},
        {"%Ln clips", 2, "2 clips"},
        {"%Ln clips", 20000, "20,000 clips"},
        {"%Ln found", 1, "1 found"},
        {"%Ln found", 1500, "1,500 found"},
        {"%Ln copies", 1, "1 copy"},
        {"%Ln copies", 3, "3 copies"},
        {"%Ln clips selected", 1, "1 clip selected"},
        {"%Ln sets of duplicates", 1, "1 set of duplicates"},
        {"%Ln sets of duplicates", 2, "2 sets of duplicates"},
        {"%Ln libraries", 1, "1 library"},
        {"Saving %Ln metadata files…", 1, "Saving 1 metadata file…"},
        {"Saving %Ln metadata files…", 1234, "Saving 1,234 metadata files…"},
        {"Scanning %Ln libraries", 1, "Scanning 1 library"},
        {"Scanning %Ln libraries", 4, "Scanning 4 libraries"},
        {"Re-read metadata for %Ln libraries?", 1, "Re-read metadata for 1 library?"},
        {"%Ln libraries aren't connected and are left out.", 1, "1 library isn't connected and is left out."},
        {"%Ln libraries aren't connected and are left out.", 2, "2 libraries aren't connected and are left out."},
        {"Every %Ln minutes", 1, "Every 1 minute"},
        {"Every %Ln minutes", 45, "Every 45 minutes"},
        {"Select %Ln clips or fewer", 12, "Select 12 clips or fewer"},
        {"“%1” looks a lot like “%2”, which is on %n clips.", 1, "“%1” looks a lot like “%2”, which is on 1 clip."},
        {"“%1” seems to mean much the same as “%2”, which is on %n clips.", 1,
         "“%1” seems to mean much the same as “%2”, which is on 1 clip."},
        {"“%1” looks like another language's word for “%2”, which is on %n clips.", 1,
         "“%1” looks like another language's word for “%2”, which is on 1 clip."},
        {"Searching — %lld files found", 1, "Searching — %lld file found"},
        {"Added %lld clips", 1, "Added %lld clip"},
        {"Added %lld clips", 2, "Added %lld clips"},
        {"Re-read metadata for %lld clips", 1, "Re-read metadata for %lld clip"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QCoreApplication::translate("AnyView", c.source, nullptr, c.count), QString::fromUtf8(c.shown))
            << c.source << " with " << c.count;
    }
}

TEST(EnglishPluralsTest, OtherTextsAreLeftToQt)
{
    // Texts without a count, and counted texts the table does not hold, come back as written.
    EXPECT_EQ(QCoreApplication::translate("AnyView", "Settings…"), QStringLiteral("Settings…"));
    EXPECT_EQ(QCoreApplication::translate("AnyView", "%n widgets", nullptr, 1), QStringLiteral("1 widgets"));
    // A null string is how a Qt translator says it has no translation. An empty but non-null one
    // would count as a translation and blank the text.
    EXPECT_TRUE(EnglishPlurals::forms(QStringLiteral("%n widgets"), 1).isNull());

    // Digits follow the default locale.
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(QCoreApplication::translate("AnyView", "%Ln clips", nullptr, 20000), QStringLiteral("20.000 clips"));
}

} // namespace
} // namespace vt
