/*
 * Pins the texts that dates and identifiers are written as and read back from. The writers bring a
 * date to UTC first, so one instant has one text whatever its zone. The readers return an optional
 * that is empty for a text they refuse. The tests share no state, and most compare tables of
 * literal inputs with the exact result.
 */
#include "platform/DateFormats.h"
#include "platform/Identifiers.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(DatabaseDates, WritesUtcWithMillisecondsWhateverTheZone)
{
    const QDateTime eastOfUtc(QDate(2024, 5, 17), QTime(12, 0, 0, 500), QTimeZone(3 * 3600));
    // Half a second past noon, three hours east, is 09:00:00.500 in UTC. The next check compares
    // instants, so the date read back may carry a different zone and still be equal.
    EXPECT_EQ(databaseDateText(eastOfUtc), QStringLiteral("2024-05-17 09:00:00.500"));
    EXPECT_EQ(parseDatabaseDate(databaseDateText(eastOfUtc)), eastOfUtc);
}

TEST(DatabaseDates, WritesTheSameTextAsQtsFormatterAcrossTheRange)
{
    // Written without the locale's formatter: the text must stay what the catalogue
    // has always held, padded years and every zone included.
    const QDateTime dates[] = {
        QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), QTimeZone::utc()),
        QDateTime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc()),
        QDateTime(QDate(999, 12, 31), QTime(1, 2, 3, 4), QTimeZone::utc()),
        QDateTime(QDate(1, 1, 1), QTime(0, 0, 0, 7), QTimeZone::utc()),
        QDateTime(QDate(9999, 12, 31), QTime(20, 0, 0, 10), QTimeZone::utc()),
        QDateTime(QDate(2001, 1, 1), QTime(0, 30), QTimeZone(-(5 * 3600 + 1800))),
        QDateTime(QDate(2024, 5, 17), QTime(12, 0), Qt::LocalTime),
        QDateTime::fromMSecsSinceEpoch(1'715'940'000'123, Qt::UTC),
        QDateTime(QDate(-5, 3, 1), QTime(12, 0), QTimeZone::utc()),
        QDateTime(),
    };
    // Qt works out the expected text at run time because the local-time entry depends on the
    // machine's zone. The last entry is an invalid date, for which Qt gives empty text, so the
    // writer must too.
    for (const QDateTime& date : dates)
        EXPECT_EQ(databaseDateText(date), date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))) << qPrintable(date.toString(Qt::ISODateWithMs));
}

TEST(DatabaseDates, ReadsEveryStoredForm)
{
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    const auto utc = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
        return std::optional(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc()));
    };
    // Parts left off the end count as zero: 10:20 is read as 10:20:00.000. An impossible day or
    // hour, or a T as separator, refuses the whole text.
    const Case cases[] = {
        {"2024-05-17 10:20:30.123", utc(2024, 5, 17, 10, 20, 30, 123)},
        {"2024-05-17 10:20:30", utc(2024, 5, 17, 10, 20, 30)},
        {"2024-05-17 10:20", utc(2024, 5, 17, 10, 20)},
        {"2024-05-17", utc(2024, 5, 17)},
        {"2024-02-30", std::nullopt},
        {"2024-05-17T10:20:30", std::nullopt},
        {"2024-05-17 25:00", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDatabaseDate(QString::fromLatin1(c.text)), c.expected) << c.text;
    EXPECT_EQ(dateFromEpochSeconds(0), utc(1970, 1, 1));
    EXPECT_EQ(dateFromEpochSeconds(1.5), utc(1970, 1, 1, 0, 0, 1, 500));
}

TEST(Identifiers, BlobAndTextForms)
{
    const QUuid id = QUuid::fromString(QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427"));
    EXPECT_EQ(uuidText(id), QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"));
    EXPECT_EQ(uuidBlob(id).size(), 16);
    // One reader takes both forms, 16 raw bytes or hyphenated text in either letter case. Fifteen
    // bytes fit neither.
    EXPECT_EQ(uuidFromBlobOrText(uuidBlob(id)), id);
    EXPECT_EQ(uuidFromBlobOrText(uuidText(id).toLatin1()), id);
    EXPECT_EQ(uuidFromBlobOrText(uuidText(id).toLower().toLatin1()), id);
    EXPECT_EQ(uuidFromBlobOrText(uuidBlob(id).left(15)), std::nullopt);
    EXPECT_EQ(uuidFromText(QStringLiteral("1B4E28BA+2FA1-11D2-883F-0016D3CCA427")), std::nullopt);
    EXPECT_EQ(uuidFromText(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA42G")), std::nullopt);
}

} // namespace
} // namespace vt

namespace vt {
namespace {

TEST(Rfc3339Dates, WritesUtcWholeSecondsTruncated)
{
    const QDateTime lateInSecond(QDate(2026, 8, 14), QTime(18, 5, 9, 999), QTimeZone(2 * 3600));
    EXPECT_EQ(rfc3339Text(lateInSecond), QStringLiteral("2026-08-14T16:05:09Z"));
    // Before 1970 the fraction is cut towards the earlier second too.
    const QDateTime before1970 = QDateTime::fromMSecsSinceEpoch(-500, QTimeZone::utc());
    // Minus 500 ms is 23:59:59.500 on the last day of 1969. Dividing by 1000 towards zero would
    // give second 0, and so a text in 1970.
    EXPECT_EQ(rfc3339Text(before1970), QStringLiteral("1969-12-31T23:59:59Z"));
}

TEST(Rfc3339Dates, ReadsTheWrittenFormAndItsVariants)
{
    const auto utc = [](int h, int mi, int s, int ms = 0) {
        return std::optional(QDateTime(QDate(2026, 8, 14), QTime(h, mi, s, ms), QTimeZone::utc()));
    };
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    // The offset is taken away to reach UTC, so 18:05:09+02:00 and 15:35:09-00:30 both give
    // 16:05:09. Digits past the milliseconds are cut: .123456 becomes 123 ms. A text with neither
    // Z nor offset is refused, as it does not name one instant.
    const Case cases[] = {
        {"2026-08-14T16:05:09Z", utc(16, 5, 9)},
        {"2026-08-14T16:05:09.25Z", utc(16, 5, 9, 250)},
        {"2026-08-14T16:05:09.123456Z", utc(16, 5, 9, 123)},
        {"2026-08-14T18:05:09+02:00", utc(16, 5, 9)},
        {"2026-08-14T15:35:09-00:30", utc(16, 5, 9)},
        {"2026-08-14t16:05:09z", utc(16, 5, 9)},
        {"2026-08-14T16:05:09", std::nullopt},
        {"2026-08-14 16:05:09Z", std::nullopt},
        {"2026-08-14T16:05:09.Z", std::nullopt},
        {"2026-08-14T16:05:09+0200", std::nullopt},
        {"2026-02-30T16:05:09Z", std::nullopt},
        {"2026-08-14T24:05:09Z", std::nullopt},
        {"2026-08-14T16:05:09Zjunk", std::nullopt},
        {"1786723509", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseRfc3339(QString::fromLatin1(c.text)), c.expected) << c.text;
}

} // namespace
} // namespace vt
