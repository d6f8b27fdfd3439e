/*
 * Supplies English wording for counted texts through Qt's translator lookup. tr() reaches
 * translate(), which passes the source text and count to forms(); that finds the text in one
 * shared table, picks the singular or plural, and puts the number in. A text outside the table
 * yields a null string, which makes Qt try its next translator and finally use the source text
 * itself. install() needs the application object to exist, because it becomes the translator's
 * parent.
 */
#include "platform/EnglishPlurals.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>

namespace vt {

namespace {

// Plural source texts and their singulars. A text whose word does not change
// ("%Ln found") is listed too, so that its digits follow the locale.
const QHash<QString, QString>& singulars()
{
    // Keys are compared character for character, including "…" and curly quotes, so a wording
    // changed at its tr() call must change here too, or a count of one shows the plural. Adjacent
    // literals are joined into one key. The table is built on first use and stays unchanged
    // afterwards.
    static const QHash<QString, QString> table{
        {QStringLiteral("%Ln clips"), QStringLiteral("%Ln clip")},
        {QStringLiteral("%Ln found"), QStringLiteral("%Ln found")},
        {QStringLiteral("%Ln copies"), QStringLiteral("%Ln copy")},
        {QStringLiteral("%Ln clips selected"), QStringLiteral("%Ln clip selected")},
        {QStringLiteral("%Ln sets of duplicates"), QStringLiteral("%Ln set of duplicates")},
        {QStringLiteral("%Ln libraries"), QStringLiteral("%Ln library")},
        {QStringLiteral("Saving %Ln metadata files…"), QStringLiteral("Saving %Ln metadata file…")},
        {QStringLiteral("Scanning %Ln libraries"), QStringLiteral("Scanning %Ln library")},
        {QStringLiteral("Re-read metadata for %Ln libraries?"), QStringLiteral("Re-read metadata for %Ln library?")},
        {QStringLiteral("%Ln libraries aren't connected and are left out."),
         QStringLiteral("%Ln library isn't connected and is left out.")},
        {QStringLiteral("Every %Ln minutes"), QStringLiteral("Every %Ln minute")},
        {QStringLiteral("Vellumtrove can't save changes to its catalogue right now. If you quit now, %Ln changes you made will "
                        "be lost. If you wait, Vellumtrove saves them as soon as it can, then quits."),
         QStringLiteral("Vellumtrove can't save changes to its catalogue right now. If you quit now, %Ln change you made will "
                        "be lost. If you wait, Vellumtrove saves it as soon as it can, then quits.")},
        {QStringLiteral("Waiting to save %Ln changes…"), QStringLiteral("Waiting to save %Ln change…")},
        {QStringLiteral("Not saved yet: the catalogue is busy. Vellumtrove saves %Ln changes as soon as the catalogue takes "
                        "changes again."),
         QStringLiteral("Not saved yet: the catalogue is busy. Vellumtrove saves %Ln change as soon as the catalogue takes "
                        "changes again.")},
        {QStringLiteral("Select %Ln clips or fewer"), QStringLiteral("Select %Ln clip or fewer")},
        {QStringLiteral("%Ln uses, at the top level"), QStringLiteral("%Ln use, at the top level")},
        {QStringLiteral("%Ln uses, under %1"), QStringLiteral("%Ln use, under %1")},
        {QStringLiteral("“%1” looks a lot like “%2”, which is on %n clips."),
         QStringLiteral("“%1” looks a lot like “%2”, which is on %n clip.")},
        {QStringLiteral("“%1” seems to mean much the same as “%2”, which is on %n clips."),
         QStringLiteral("“%1” seems to mean much the same as “%2”, which is on %n clip.")},
        {QStringLiteral("“%1” looks like another language's word for “%2”, which is on %n clips."),
         QStringLiteral("“%1” looks like another language's word for “%2”, which is on %n clip.")},
        // The scan's status texts keep printf-style numbers, filled in by the caller.
        {QStringLiteral("Searching — %lld files found"), QStringLiteral("Searching — %lld file found")},
        {QStringLiteral("Added %lld clips"), QStringLiteral("Added %lld clip")},
        {QStringLiteral("Re-read metadata for %lld clips"), QStringLiteral("Re-read metadata for %lld clip")},
    };
    return table;
}

} // namespace

void EnglishPlurals::install()
{
    // Remembers the translator across calls, so that a second call does not install another one.
    static EnglishPlurals* installed = nullptr;
    if (installed)
        return;
    installed = new EnglishPlurals(QCoreApplication::instance());
    QCoreApplication::installTranslator(installed);
}

QString EnglishPlurals::forms(const QString& plural, int count)
{
    // Looks up by the plural even for a count of one, since the plural is what the source code
    // passes to tr().
    const auto found = singulars().constFind(plural);
    if (found == singulars().cend())
        return {};
    // Only exactly one takes the singular; zero gives "0 clips". Placeholders such as "%1" and
    // "%lld" stay in the text for the caller to fill.
    QString text = count == 1 ? *found : plural;
    // With US English as default locale, 1234 becomes "1,234" for "%Ln" but "1234" for "%n". "%Ln"
    // does not contain "%n", so neither replacement disturbs the other.
    text.replace(QLatin1String("%Ln"), QLocale().toString(count));
    text.replace(QLatin1String("%n"), QString::number(count));
    return text;
}

QString EnglishPlurals::translate(const char*, const char* sourceText, const char*, int n) const
{
    // Qt passes -1 for a tr() call without a count; the null string leaves such texts to the usual
    // lookup.
    if (n < 0 || !sourceText)
        return {};
    return forms(QString::fromUtf8(sourceText), n);
}

} // namespace vt
