#include "tags/SearchQuery.h"

#include "platform/TextRules.h"

namespace vt {

namespace {

struct FieldKeys {
    SearchQuery::Field field;
    std::initializer_list<const char*> keys; // UTF-8, composed (NFC)
};

// In enumeration order: the first field that knows a key wins.
const FieldKeys kFieldKeys[] = {
    {SearchQuery::Field::camera, {"camera", "kamera", "cam"}},
    {SearchQuery::Field::lens, {"lens", "objektiv"}},
    {SearchQuery::Field::iso, {"iso"}},
    {SearchQuery::Field::aperture, {"aperture", "blende", "f"}},
    {SearchQuery::Field::shutter, {"shutter", "verschluss", "belichtungszeit"}},
    {SearchQuery::Field::profile, {"profile", "profil", "gamma", "farbprofil"}},
    {SearchQuery::Field::date, {"date", "datum", "jahr", "year", "month", "monat"}},
    {SearchQuery::Field::duration, {"duration", "dauer", "laenge", "länge", "length"}},
    {SearchQuery::Field::resolution, {"resolution", "aufloesung", "auflösung"}},
    {SearchQuery::Field::project, {"project", "projekt"}},
    {SearchQuery::Field::location, {"location", "ort", "gps"}},
};

QString joined(const QStringList& graphemes, qsizetype from, qsizetype to)
{
    QString text;
    for (qsizetype i = from; i < to; ++i)
        text += graphemes.at(i);
    return text;
}

} // namespace

SearchQuery::Calendar SearchQuery::Calendar::current()
{
    return {QDateTime::currentDateTimeUtc(), QTimeZone::systemTimeZone()};
}

QStringList SearchQuery::tokenize(QStringView text)
{
    // Character by character (user-perceived characters): a blank or a quote
    // carrying a combining mark is an ordinary character.
    QStringList tokens;
    QString current;
    bool quoting = false;
    for (const QString& character : TextRules::graphemes(text)) {
        if (character == QLatin1String("\"")) {
            quoting = !quoting;
        } else if (character == QLatin1String(" ") && !quoting) {
            if (!current.isEmpty())
                tokens.append(std::exchange(current, QString()));
        } else {
            current += character;
        }
    }
    if (!current.isEmpty())
        tokens.append(current);
    return tokens;
}

std::optional<SearchQuery::Field> SearchQuery::fieldForAlias(QStringView alias)
{
    const QString key = alias.toString().toLower().normalized(QString::NormalizationForm_C);
    for (const FieldKeys& entry : kFieldKeys)
        for (const char* word : entry.keys)
            if (key == QString::fromUtf8(word))
                return entry.field;
    return std::nullopt;
}

QString SearchQuery::textForName(QStringView name)
{
    // A double quote inside the name would end the quoted phrase early and
    // turn the rest into stray words; the language has no escape for it.
    QString words = name.toString();
    words.remove(QLatin1Char('"'));
    const QString plain = words.contains(QLatin1Char(' ')) ? QLatin1Char('"') + words + QLatin1Char('"') : words;
    // Quotes do not protect a filter or an exclusion; a token that begins with
    // a blank is neither, and the blank is no word of the full-text match.
    const SearchQuery read(plain);
    if (read.filters.isEmpty() && read.excludedTerms.isEmpty())
        return plain;
    return QStringLiteral("\" ") + words + QLatin1Char('"');
}

QStringList SearchQuery::aliases(Field field)
{
    QStringList words;
    for (const FieldKeys& entry : kFieldKeys)
        if (entry.field == field)
            for (const char* word : entry.keys)
                words.append(QString::fromUtf8(word));
    return words;
}

SearchQuery::SearchQuery(QStringView text)
{
    for (const QString& token : tokenize(text)) {
        const QStringList characters = TextRules::graphemes(token);
        // The filter form is tried first: "-camera:sony" has no key word
        // before its colon, so it falls through to the exclusion form.
        const qsizetype colon = characters.indexOf(QStringLiteral(":"));
        if (colon > 0) {
            const auto field = fieldForAlias(joined(characters, 0, colon));
            if (field && colon + 1 < characters.size()) {
                Comparison comparison = Comparison::equals;
                qsizetype valueStart = colon + 1;
                if (characters.at(valueStart) == QLatin1String("<")) {
                    comparison = Comparison::lessThan;
                    ++valueStart;
                } else if (characters.at(valueStart) == QLatin1String(">")) {
                    comparison = Comparison::greaterThan;
                    ++valueStart;
                }
                filters.append({*field, comparison, joined(characters, valueStart, characters.size())});
                continue;
            }
        }
        if (characters.size() >= 2 && characters.first() == QLatin1String("-"))
            excludedTerms.append(joined(characters, 1, characters.size()).toLower());
        else
            terms.append(token.toLower());
    }
}

} // namespace vt
