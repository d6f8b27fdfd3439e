#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace vt {

/// The catalogue's date text: "yyyy-MM-dd HH:mm:ss.SSS" in UTC.
QString databaseDateText(const QDateTime& date);

/// Reads the catalogue's date text or one of its shorter forms
/// ("yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd" as midnight), all UTC.
std::optional<QDateTime> parseDatabaseDate(QStringView text);

/// Seconds since the start of 1970 (UTC) as a date; fractions kept to the millisecond.
std::optional<QDateTime> dateFromEpochSeconds(double seconds);

} // namespace vt
