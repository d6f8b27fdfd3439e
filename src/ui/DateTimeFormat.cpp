#include "ui/DateTimeFormat.h"

#include <QRegularExpression>

namespace vt {

QString DateTimeFormat::abbreviatedDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday goes with the separator that follows it ("dddd, ") or, at the
    // end, the one before it; the month's full name becomes its short one.
    static const QRegularExpression weekday(QStringLiteral("dddd[,.]?\\s*|\\s*[,.]?\\s*dddd"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format.trimmed();
}

QString DateTimeFormat::abbreviated(const QDateTime& moment, const QLocale& locale)
{
    const QDateTime local = moment.toLocalTime();
    return locale.toString(local.date(), abbreviatedDateFormat(locale)) + QStringLiteral(", ")
           + locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace vt
