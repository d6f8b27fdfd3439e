/*
 * Turns one parsed field filter into a SQL condition with its bound arguments, and holds the
 * readers for the values such a filter can carry. clause() lowercases the value, chooses the
 * condition by field and, for numbers, dates, durations and widths, hands the text to the matching
 * reader. A reader that cannot make sense of the text returns nothing, and then clause() returns
 * nothing too, so the filter restricts nothing. The readers build on integerValue() and
 * decimalValue(), and no code here touches the database.
 */
#include "tags/SearchQuery.h"

#include "platform/DateFormats.h"
#include "platform/TextRules.h"

#include <clocale>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <locale.h>

namespace vt {

namespace {

// Qt sets the process locale from the environment, so strtod alone would
// read "2,8" in a German session; the C locale keeps the point.
locale_t cLocale()
{
    // Built once, on first use, and kept for the life of the process; the process-wide locale is
    // left as it is.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// The result is concatenated into the SQL text, so it must stay one of these fixed strings and
// never carry typed text.
QString operatorFor(SearchQuery::Comparison comparison)
{
    switch (comparison) {
    case SearchQuery::Comparison::lessThan: return QStringLiteral("<");
    case SearchQuery::Comparison::greaterThan: return QStringLiteral(">");
    case SearchQuery::Comparison::equals: break;
    }
    return QStringLiteral("=");
}

QString containsPattern(const QString& value)
{
    // "%" and "_" typed by the user stay LIKE wildcards; the pattern is bound.
    return QLatin1Char('%') + value + QLatin1Char('%');
}

// The stored date text of both ends of a range: the years it can hold.
bool isStorable(const QDateTime& date)
{
    if (!date.isValid())
        return false;
    // The year is taken in UTC, so midnight on 1 January of year 1 in a zone east of Greenwich is
    // already out of range.
    const int year = date.toUTC().date().year();
    return year >= 1 && year <= 9999;
}

// Compares whole graphemes, so a letter carrying a combining mark does not match the plain one.
// Prefix and suffix may overlap: "last-days" passes for "last-" and "-days" by sharing its hyphen,
// and the caller has to allow for that.
bool hasAffixes(const QStringList& characters, const char* prefix, const char* suffix)
{
    const qsizetype p = qsizetype(std::strlen(prefix)), s = qsizetype(std::strlen(suffix));
    if (characters.size() < std::max(p, s))
        return false;
    for (qsizetype i = 0; i < p; ++i)
        if (characters.at(i) != QLatin1String(prefix + i, 1))
            return false;
    for (qsizetype i = 0; i < s; ++i)
        if (characters.at(characters.size() - s + i) != QLatin1String(suffix + i, 1))
            return false;
    return true;
}

// Floor division and remainder for month arithmetic (month 0 is December before).
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

} // namespace

std::optional<qint64> SearchQuery::integerValue(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // Empty text and a lone sign hold no digits and are no number.
    if (i == text.size())
        return std::nullopt;
    // Accumulated on the negative side, which also holds the smallest value.
    qint64 value = 0;
    // "42" runs through 0, -4 and -42, and the sign is turned at the end.
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (__builtin_mul_overflow(value, qint64(10), &value) || __builtin_sub_overflow(value, qint64(c - u'0'), &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    // The smallest value has no positive counterpart: "-9223372036854775808" reads, but the same
    // digits without the minus do not.
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

std::optional<double> SearchQuery::decimalValue(QStringView text)
{
    // strtod would stop at the start of empty text, which is also its end, and the check below
    // would accept it as 0.
    if (text.isEmpty())
        return std::nullopt;
    // strtod skips leading white space by itself, so it has to be refused here.
    switch (text.front().unicode()) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u'\0':
        return std::nullopt;
    default:
        break;
    }
    const QByteArray utf8 = text.toUtf8();
    char* end = nullptr;
    const double value = strtod_l(utf8.constData(), &end, cLocale());
    // Read to the end (a NUL inside stops the reading short); an overflow, an
    // infinity or NaN is no number a clip's column can be compared with.
    if (end != utf8.constData() + utf8.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> SearchQuery::durationSeconds(QStringView value)
{
    // Split into graphemes so that the unit is a whole last character. "90s" gives 90, "1.5m"
    // gives 90 and a bare "90" is read as seconds.
    const QStringList characters = TextRules::graphemes(value.toString().toLower());
    const auto numberBefore = [&](const char* unit) -> std::optional<double> {
        if (characters.isEmpty() || characters.last() != QLatin1String(unit))
            return std::nullopt;
        return decimalValue(characters.mid(0, characters.size() - 1).join(QString()));
    };
    if (const auto seconds = numberBefore("s"))
        return seconds;
    if (const auto minutes = numberBefore("m")) {
        // A finite number of minutes can still overflow here, as "1e308m" does.
        const double seconds = *minutes * 60;
        if (!std::isfinite(seconds))
            return std::nullopt;
        return seconds;
    }
    return decimalValue(characters.join(QString()));
}

std::optional<qint64> SearchQuery::minimumWidth(QStringView value)
{
    // Each word stands for a lower bound below the usual frame width, so "4k" (3400) also takes in
    // frames 3840 wide. Other text must be a plain integer.
    static const std::pair<const char*, qint64> words[] = {{"8k", 7000}, {"6k", 5000}, {"4k", 3400}, {"uhd", 3400}, {"1080p", 1800}, {"fhd", 1800}, {"hd", 1800}, {"720p", 1200}};
    const QString lower = value.toString().toLower();
    for (const auto& [word, width] : words)
        if (lower == QLatin1String(word))
            return width;
    return integerValue(lower);
}

std::optional<std::pair<QDateTime, QDateTime>> SearchQuery::dateRange(QStringView value, const Calendar& calendar)
{
    const QString lower = value.toString().toLower();
    const QStringList characters = TextRules::graphemes(lower);

    if (hasAffixes(characters, "last-", "-days")) {
        // The affixes take ten characters, so only a longer text has a middle: "last-7-days" has
        // eleven and leaves "7". An empty or non-numeric middle falls through to the year and
        // month reading below.
        const QString middle = characters.size() > 10 ? characters.mid(5, characters.size() - 10).join(QString()) : QString();
        if (const auto days = integerValue(middle)) {
            // A negative count would put the start after now, and a count
            // beyond the calendar's years has no date: both give no range.
            constexpr qint64 maximumDays = 3'700'000; // about 10,000 years
            if (*days < 0 || *days > maximumDays)
                return std::nullopt;
            const QDateTime now = calendar.now.toTimeZone(calendar.timeZone);
            // addDays counts calendar days in the user's zone, so the start keeps the local clock
            // time across a daylight-saving change.
            const QDateTime start = now.addDays(-*days);
            if (!isStorable(start) || !isStorable(now))
                return std::nullopt;
            return std::pair{start, now};
        }
    }

    QList<qint64> numbers;
    // Pieces that are no integer are skipped, and only the first two numbers count: "2024-05-17"
    // covers all of May 2024.
    for (const QString& piece : lower.split(QLatin1Char('-'), Qt::SkipEmptyParts))
        if (const auto number = integerValue(piece))
            numbers.append(*number);
    if (numbers.isEmpty())
        return std::nullopt;
    const qint64 year = numbers.at(0);
    if (year < 1901 || year > 2199)
        return std::nullopt;
    // The month is not range-checked: 13 rolls over into January of the next
    // year, 0 back into December, within the years a date can be stored in.
    const qint64 month = numbers.size() >= 2 ? numbers.at(1) : 1;
    // Months are counted from year 0. "2024-13" gives 24288 + 12 = 24300, which is January 2025;
    // "2024-00" gives 24287, which is December 2023.
    qint64 monthIndex = 0;
    if (__builtin_mul_overflow(year, qint64(12), &monthIndex) || __builtin_add_overflow(monthIndex, month - 1, &monthIndex))
        return std::nullopt;
    const qint64 startYear = floorDiv(monthIndex, 12);
    // Stopping at 9998 leaves room for the end of the range, which can fall in the following year.
    if (startYear < 1 || startYear > 9998)
        return std::nullopt;
    const QDate first(int(startYear), int(monthIndex - startYear * 12) + 1, 1);
    const QDate next = numbers.size() == 1 ? first.addYears(1) : first.addMonths(1);
    // The first instant of the day, also where midnight falls in a daylight-saving gap.
    const QDateTime start = first.startOfDay(calendar.timeZone);
    // The end is the first instant of the next year or month, and BETWEEN in clause() includes it.
    const QDateTime end = next.startOfDay(calendar.timeZone);
    if (!isStorable(start) || !isStorable(end))
        return std::nullopt;
    return std::pair{start, end};
}

std::optional<SearchQuery::Clause> SearchQuery::clause(const Filter& filter, const Calendar& calendar)
{
    const QString value = filter.value.toLower();
    const QString op = operatorFor(filter.comparison);
    // Only iso, aperture and duration use the comparison; the other fields ignore it. The
    // execution code swaps the SQL of camera, lens, profile and location for its own text but
    // binds the arguments made here, so the number and order of markers must agree in both places.
    switch (filter.field) {
    case Field::camera:
        return Clause{QStringLiteral("(LOWER(c.camera_model) LIKE ? OR LOWER(c.camera_make) LIKE ?)"),
                      {containsPattern(value), containsPattern(value)}};
    case Field::lens:
        return Clause{QStringLiteral("LOWER(c.lens_model) LIKE ?"), {containsPattern(value)}};
    case Field::iso:
        if (const auto iso = integerValue(value))
            return Clause{QStringLiteral("c.iso ") + op + QStringLiteral(" ?"), {*iso}};
        return std::nullopt;
    case Field::aperture:
        if (const auto aperture = decimalValue(value))
            return Clause{QStringLiteral("c.aperture ") + op + QStringLiteral(" ?"), {*aperture}};
        return std::nullopt;
    // These two are recognised as fields but add no condition.
    case Field::shutter:
    case Field::project:
        return std::nullopt;
    case Field::profile: {
        // Hyphens and blanks are dropped on both sides, so "s-log3" and "S Log3" both compare as
        // "slog3".
        QString squeezed = value;
        squeezed.remove(QLatin1Char('-')).remove(QLatin1Char(' '));
        return Clause{QStringLiteral("REPLACE(REPLACE(LOWER(c.color_profile), '-', ''), ' ', '') LIKE ?"), {containsPattern(squeezed)}};
    }
    case Field::date:
        // A clip without a capture date is judged by when it was first seen. The arguments must
        // stay start, then end, because the execution code reuses them as the range for its date
        // lookup.
        if (const auto range = dateRange(value, calendar))
            return Clause{QStringLiteral("COALESCE(c.captured_at, a.first_seen_at) BETWEEN ? AND ?"),
                          {databaseDateText(range->first), databaseDateText(range->second)}};
        return std::nullopt;
    case Field::duration:
        if (const auto seconds = durationSeconds(value))
            return Clause{QStringLiteral("m.duration_sec ") + op + QStringLiteral(" ?"), {*seconds}};
        return std::nullopt;
    case Field::resolution:
        // Always a minimum, whatever comparison was typed.
        if (const auto width = minimumWidth(value))
            return Clause{QStringLiteral("m.width >= ?"), {*width}};
        return std::nullopt;
    case Field::location:
        return Clause{QStringLiteral("LOWER(c.location_name) LIKE ?"), {containsPattern(value)}};
    }
    return std::nullopt;
}

} // namespace vt
