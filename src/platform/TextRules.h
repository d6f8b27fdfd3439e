#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace vt {

/// The text rules every subsystem shares: folding, trimming, user-perceived
/// characters, code-point order and the user's language. All of them work
/// without a locale, so the same text gives the same result on every machine.
struct TextRules {
    /// Removes white space and line breaks (Unicode separators, U+0009 to U+000D, U+0085) at both ends.
    static QString trimmedOfWhiteSpace(QStringView text);
    /// Removes spaces, the other Unicode space separators and tabs at both ends; line breaks stay.
    static QString trimmedOfBlanks(QStringView text);

    /// Case- and diacritic-insensitive folding without a locale; nothing is trimmed.
    /// "Café" gives "cafe", "ÄRGER" gives "arger". The result is in composed (NFC) form.
    static QString fold(QStringView text);

    /// The folded form of typed text: trimmed, then folded.
    static QString trimAndFold(QStringView text);

    /// True when the two texts are canonically equivalent (equal after composition).
    static bool canonicallyEqual(QStringView a, QStringView b);

    /// Plain text order: compares the code points of the composed forms, no locale,
    /// so capitals come before small letters and characters beyond U+FFFF after U+FFFF.
    /// Negative, zero or positive like strcmp.
    static int compareCodePoints(QStringView a, QStringView b);
    /// compareCodePoints(a, b) < 0.
    static bool codePointLess(QStringView a, QStringView b) { return compareCodePoints(a, b) < 0; }

    /// The user-perceived characters (grapheme clusters) of a text, in order.
    static QStringList graphemes(QStringView text);
    /// The number of user-perceived characters of a text.
    static qsizetype graphemeCount(QStringView text);

    /// Each word (a run of characters between white space and line breaks) with its first
    /// character in upper case and the rest in lower case: "sonnen UNTERGANG" gives "Sonnen Untergang".
    static QString capitalisedWords(QStringView text);

    /// The user's language: the language code of the current default locale, read afresh
    /// at every call; "en" when the locale has none (the "C" and "POSIX" locales).
    static QString userLanguageCode();
    /// The language code of one locale by the same rule.
    static QString languageCode(const QLocale& locale);
};

} // namespace vt
