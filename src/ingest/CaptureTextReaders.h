#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// Small readers shared by the capture metadata providers. Camera files are outside
// input: every reader is strict and gives nothing rather than a guess.
namespace vt::capture {

/// A C-locale decimal number that spans the whole text (no leading white space);
/// nothing for other text and for values that are not finite.
std::optional<double> parseDecimal(const QString& text);

/// Internet date and time: "yyyy-MM-ddTHH:mm:ss" with "Z" or "+hh:mm"; `fractional` asks
/// for the form with fractional seconds, which is then required.
std::optional<QDateTime> parseInternetDate(const QString& text, bool fractional);
/// "yyyy-MM-dd<separator>HH:mm:ss" without a zone, read as UTC.
std::optional<QDateTime> parseZonelessIsoDate(const QString& text, QChar separator);
/// "yyyy:MM:dd HH:mm:ss", read in the system's time zone.
std::optional<QDateTime> parseExifLocalDate(const QString& text);
/// "yyyy:MM:dd HH:mm:ss" followed by "Z" or an offset "+hh:mm".
std::optional<QDateTime> parseExifZonedDate(const QString& text);

/// Opens `path` for reading without blocking and reads at most `limit` bytes, but only
/// when it is a regular file; nothing for FIFOs, devices, folders, symbolic links and
/// unreadable files.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit);

} // namespace vt::capture
