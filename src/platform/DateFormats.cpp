/*
 * Converts dates between QDateTime and two text forms, the catalogue's and RFC 3339, and from
 * epoch seconds, with UTC results throughout. Both parsers work by fixed positions: digits() reads
 * each number, separators are compared one by one, and QDate and QTime then judge whether the
 * numbers form a real date and time. Anything that does not fit gives nullopt, never a partly read
 * date. The functions share no state beyond digits().
 */
#include "platform/DateFormats.h"

#include <QTimeZone>

#include <cmath>

namespace vt {

namespace {

// Fixed-width digits at text[pos..pos+count), or -1.
int digits(QStringView text, qsizetype pos, int count)
{
    // Text that is too short gives -1 like a wrong character, so callers may ask for a field
    // before they know the length.
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[pos + i].unicode();
        // Only ASCII digits count; a sign, a space or another script's digit fails the whole
        // field.
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

QString databaseDateText(const QDateTime& date)
{
    // Written digit by digit: a catalogue write stores several dates per row, and
    // the formatter behind toString() reads its pattern and the locale every time.
    const QDateTime utc = date.toUTC();
    const QDate day = utc.date();
    const QTime time = utc.time();
    const int year = day.year();
    // The fixed buffer has room for four year digits without a sign, so other years, and invalid
    // dates, go through Qt's formatter.
    if (!utc.isValid() || year < 1 || year > 9999)
        return utc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    char16_t text[23];
    // Fills a field from its last digit backwards, which pads with zeros: put(5, 8, 2) writes '8'
    // at 6, then '0' at 5.
    const auto put = [&text](int at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            text[at + i] = char16_t(u'0' + value % 10);
    };
    put(0, year, 4);
    text[4] = u'-';
    put(5, day.month(), 2);
    text[7] = u'-';
    put(8, day.day(), 2);
    text[10] = u' ';
    put(11, time.hour(), 2);
    text[13] = u':';
    put(14, time.minute(), 2);
    text[16] = u':';
    put(17, time.second(), 2);
    text[19] = u'.';
    put(20, time.msec(), 3);
    return QString(reinterpret_cast<const QChar*>(text), 23);
}

std::optional<QDateTime> parseDatabaseDate(QStringView text)
{
    // yyyy-MM-dd[ HH:mm[:ss[.SSS]]]
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    // The order matters: day is -1 unless ten characters exist, so the separators at 4 and 7 are
    // read only when they are there.
    if (year < 0 || month < 0 || day < 0 || text.size() < 10 || text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    int hour = 0, minute = 0, second = 0, millis = 0;
    if (text.size() == 10) {
        // a date alone is midnight UTC
    } else if ((text.size() == 16 || text.size() == 19 || text.size() == 23) && text[10] == u' ' && text[13] == u':') {
        hour = digits(text, 11, 2);
        minute = digits(text, 14, 2);
        if (hour < 0 || minute < 0)
            return std::nullopt;
        // The 16-character form ends after the minutes and keeps seconds and milliseconds at zero.
        if (text.size() >= 19) {
            if (text[16] != u':' || (second = digits(text, 17, 2)) < 0)
                return std::nullopt;
        }
        if (text.size() == 23) {
            if (text[19] != u'.' || (millis = digits(text, 20, 3)) < 0)
                return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // QTime refuses hour 24 and second 60, so a leap second gives nullopt.
    const QTime time(hour, minute, second, millis);
    if (!time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

std::optional<QDateTime> dateFromEpochSeconds(double seconds)
{
    // Rounds to the nearest millisecond, halves away from zero: 2.0625 s is 2062.5 ms and becomes
    // 2063. NaN and infinity survive the rounding and are refused below.
    const double millis = std::round(seconds * 1000.0);
    // QDateTime covers far more, but keep the conversion itself in range.
    if (!std::isfinite(millis) || std::fabs(millis) > 9.0e15)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis), Qt::UTC);
}

QString rfc3339Text(const QDateTime& date)
{
    // Formatting the fields drops the milliseconds, which truncates (also before 1970).
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseRfc3339(QStringView text)
{
    // yyyy-MM-ddTHH:mm:ss[.f+](Z|+hh:mm|-hh:mm)
    if (text.size() < 20 || text[4] != u'-' || text[7] != u'-' || (text[10] != u'T' && text[10] != u't')
        || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    qsizetype pos = 19;
    int millis = 0;
    if (text[pos] == u'.') {
        ++pos;
        const qsizetype start = pos;
        // Each digit weighs a tenth of the one before, and integer division brings the weight to 0
        // after three digits. So ".5" gives 500, and ".1239" gives 100 + 20 + 3 + 0 = 123, cut
        // rather than rounded.
        int scale = 100;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
            millis += (text[pos].unicode() - u'0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
    }
    int offsetSeconds = 0;
    if (pos < text.size() && (text[pos] == u'Z' || text[pos] == u'z')) {
        ++pos;
    } else if (pos + 6 == text.size() && (text[pos] == u'+' || text[pos] == u'-') && text[pos + 3] == u':') {
        // Exactly six characters are left here, so both reads stay inside the text.
        const int offsetHours = digits(text, pos + 1, 2), offsetMinutes = digits(text, pos + 4, 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        // "-05:30" gives (5 * 60 + 30) * 60 * -1 = -19800 seconds.
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (text[pos] == u'-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The fields are local to the offset, so UTC is found by subtracting it: 16:05 at "+02:00"
    // becomes 14:05.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

} // namespace vt
