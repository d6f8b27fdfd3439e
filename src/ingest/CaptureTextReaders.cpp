/*
 * Strict parsers for numbers and dates, and a bounded file reader. Each date reader matches a
 * fixed pattern, then hands the captured digits to makeDate(), which refuses impossible calendar
 * values. Where the text carries a zone, offsetFrom() turns it into seconds first and the result
 * is converted to UTC. The patterns and the C locale are function statics, built on first use and
 * then shared by later calls.
 */
#include "ingest/CaptureTextReaders.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::capture {

namespace {

// Created once and kept for the life of the process. It fixes the decimal separator to a point, so
// a user locale with a decimal comma cannot change what parseDecimal() accepts.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// An offset wins over a zone; with neither, the fields are read in the system's time zone.
std::optional<QDateTime> makeDate(int year, int month, int day, int hour, int minute, int second, int msec,
                                  const QTimeZone* zone, std::optional<int> offsetSeconds)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    // The patterns check only digit counts, so values such as 30 February, hour 24 or second 60
    // are refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime result;
    if (offsetSeconds)
        result = QDateTime(date, time, Qt::OffsetFromUTC, *offsetSeconds);
    else if (zone)
        result = QDateTime(date, time, *zone);
    else
        result = QDateTime(date, time, Qt::LocalTime);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

int milliseconds(QStringView fraction)
{
    // Fractional digits beyond the millisecond are dropped.
    QString digits = fraction.left(3).toString();
    // Padding goes on the right because these are decimal places: "5" becomes "500", so 500 ms,
    // while "0409" is cut to "040", so 40 ms.
    while (digits.size() < 3)
        digits.append(QLatin1Char('0'));
    return digits.toInt();
}

// Expects text already matched as "Z" or a sign with "hh:mm"; the fixed positions and front()
// depend on it. "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
std::optional<int> offsetFrom(QStringView zone)
{
    if (zone == u"Z")
        return 0;
    const int sign = zone.front() == QLatin1Char('-') ? -1 : 1;
    const int hours = zone.mid(1, 2).toInt();
    const int minutes = zone.mid(4, 2).toInt();
    if (hours > 18 || minutes > 59)
        return std::nullopt;
    return sign * (hours * 3600 + minutes * 60);
}

} // namespace

std::optional<double> parseDecimal(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    const char first = bytes.front();
    // strtod would skip leading white space; the whole text must be the number.
    if (first == ' ' || first == '\t' || first == '\n' || first == '\r' || first == '\v' || first == '\f')
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = strtod_l(bytes.constData(), &end, cLocale());
    // The number must end where the text ends, so "12 mm" is refused, as is text in which no
    // number was found.
    if (end != bytes.constData() + bytes.size() || end == bytes.constData())
        return std::nullopt;
    // strtod also accepts "inf" and "nan", and "1e999" overflows to infinity; none of them may get
    // through as a number.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QDateTime> parseInternetDate(const QString& text, bool fractional)
{
    static const QRegularExpression plain(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z|[+-]\d{2}:\d{2})$)"));
    static const QRegularExpression withFraction(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d+)(Z|[+-]\d{2}:\d{2})$)"));
    const auto match = (fractional ? withFraction : plain).match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int msec = fractional ? milliseconds(match.capturedView(7)) : 0;
    // The fraction takes group 7 in the longer pattern, which moves the zone to group 8.
    const auto offset = offsetFrom(match.capturedView(fractional ? 8 : 7));
    if (!offset)
        return std::nullopt;
    auto date = makeDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                         match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), msec,
                         nullptr, offset);
    // The instant stays the same: 12:00:00+02:00 becomes 10:00:00 UTC.
    if (date)
        date = date->toUTC();
    return date;
}

std::optional<QDateTime> parseZonelessIsoDate(const QString& text, QChar separator)
{
    // The separator is captured as any character and compared afterwards, so one compiled pattern
    // serves every separator a caller passes.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(.)(\d{2}):(\d{2}):(\d{2})$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch() || match.capturedView(4) != QStringView(&separator, 1))
        return std::nullopt;
    const QTimeZone utc = QTimeZone::utc();
    return makeDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                    match.captured(5).toInt(), match.captured(6).toInt(), match.captured(7).toInt(), 0, &utc,
                    std::nullopt);
}

std::optional<QDateTime> parseExifLocalDate(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^(\d{4}):(\d{2}):(\d{2}) (\d{2}):(\d{2}):(\d{2})$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // No zone and no offset selects local time, so the same text gives different instants on
    // machines in different time zones.
    return makeDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                    match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), 0, nullptr,
                    std::nullopt);
}

std::optional<QDateTime> parseExifZonedDate(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4}):(\d{2}):(\d{2}) (\d{2}):(\d{2}):(\d{2})(Z|[+-]\d{2}:\d{2})$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto offset = offsetFrom(match.capturedView(7));
    if (!offset)
        return std::nullopt;
    auto date = makeDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                         match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), 0, nullptr,
                         offset);
    if (date)
        date = date->toUTC();
    return date;
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit)
{
    const QByteArray encoded = QFile::encodeName(path);
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below anyway.
    // O_NOFOLLOW: a link beside a clip may point at any file of the machine.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    // The type is checked on the open descriptor rather than the path, so the file checked is the
    // one read even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data;
    // The size only guides the reservation; the file may grow or shrink, and the loop below
    // decides how much is read.
    const qint64 wanted = std::min<qint64>(limit, info.st_size);
    data.reserve(wanted);
    char buffer[65536];
    bool failed = false;
    while (data.size() < limit) {
        // Never asks for more than is left: a limit of 100000 allows 65536 bytes and then at most
        // 34464. A longer file is cut at the limit without an error, so a caller that must notice
        // this needs a limit above what it accepts.
        const qint64 chunk = std::min<qint64>(sizeof buffer, limit - data.size());
        const ssize_t got = ::read(fd, buffer, static_cast<size_t>(chunk));
        if (got < 0) {
            // A signal interrupted the read before any data came; this is not a failure, so try
            // again.
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (got == 0)
            break;
        data.append(buffer, got);
    }
    ::close(fd);
    // A read error part of the way through discards what was gathered, so a broken read is not
    // mistaken for a short file.
    if (failed)
        return std::nullopt;
    return data;
}

} // namespace vt::capture
