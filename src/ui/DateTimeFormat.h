#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace vt {

/// Dates and times as the windows show them to the user.
class DateTimeFormat {
public:
    /// The moment in the user's time zone: the locale's long date without the weekday and
    /// with the month's short name ("Mar 7, 2024"), a comma, then its short time ("3:04 PM").
    static QString abbreviated(const QDateTime& moment, const QLocale& locale = QLocale());

    /// The locale's date format of abbreviated(): its long format with the weekday
    /// left out and the month's name shortened.
    static QString abbreviatedDateFormat(const QLocale& locale);
};

} // namespace vt
