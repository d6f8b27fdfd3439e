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

/// RFC 3339 in UTC with whole seconds and "Z" ("2026-08-14T16:05:09Z"). The
/// fraction is cut off, never rounded up, so the stamp is never later than the
/// moment it stands for.
QString rfc3339Text(const QDateTime& date);

/// Reads "yyyy-MM-ddTHH:mm:ssZ"; also accepts a fraction of a second and a
/// numeric offset ("+02:00") instead of "Z". The result is in UTC.
std::optional<QDateTime> parseRfc3339(QStringView text);

} // namespace vt
