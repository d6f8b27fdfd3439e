#include "platform/TextRules.h"

#include "platform/UserLanguage.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace vt {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

QString TextRules::trimmedOfWhiteSpace(QStringView text)
{
    // QChar::isSpace covers exactly the separators and the C0/NEL line breaks.
    return text.trimmed().toString();
}

QString TextRules::trimmedOfBlanks(QStringView text)
{
    // Typed tag words and camera texts are trimmed by this one rule.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start).toString();
}

QString TextRules::fold(QStringView text)
{
    // Decompose, drop the combining marks, case-fold, and compose again so
    // that scripts with precomposed characters (Hangul, for one) come out as
    // they went in. Tag::canonicalKeyFor folds by the same steps.
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            stripped.append(c);
    return stripped.toCaseFolded().normalized(QString::NormalizationForm_C);
}

QString TextRules::trimAndFold(QStringView text)
{
    return fold(text.trimmed());
}

bool TextRules::canonicallyEqual(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    return a.toString().normalized(QString::NormalizationForm_C) == b.toString().normalized(QString::NormalizationForm_C);
}

namespace {

// UTF-16 units compare in code-point order once the surrogates (which stand
// for code points above U+FFFF) are moved above U+E000..U+FFFF.
char16_t codePointOrderUnit(char16_t u)
{
    if (u >= 0xE000)
        return char16_t(u - 0x800);
    if (u >= 0xD800)
        return char16_t(u + 0x2000);
    return u;
}

} // namespace

int TextRules::compareCodePoints(QStringView a, QStringView b)
{
    const QString left = a.toString().normalized(QString::NormalizationForm_C);
    const QString right = b.toString().normalized(QString::NormalizationForm_C);
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = codePointOrderUnit(left.at(i).unicode());
        const char16_t y = codePointOrderUnit(right.at(i).unicode());
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (left.size() == right.size())
        return 0;
    return left.size() < right.size() ? -1 : 1;
}

QStringList TextRules::graphemes(QStringView text)
{
    QStringList clusters;
    if (text.isEmpty())
        return clusters;
    const QString copy = text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, copy);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            clusters.append(copy.mid(start, end - start));
        start = end;
    }
    return clusters;
}

qsizetype TextRules::graphemeCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const QString copy = text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, copy);
    qsizetype count = 0;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start)
            ++count;
        start = end;
    }
    return count;
}

QString TextRules::capitalisedWords(QStringView text)
{
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    for (const QString& cluster : graphemes(text)) {
        if (cluster.at(0).isSpace()) {
            result.append(cluster);
            wordStart = true;
        } else {
            result.append(wordStart ? cluster.toUpper() : cluster.toLower());
            wordStart = false;
        }
    }
    return result;
}

QString TextRules::userLanguageCode()
{
    return userLanguage();
}

QString TextRules::languageCode(const QLocale& locale)
{
    return userLanguage(locale);
}

} // namespace vt
