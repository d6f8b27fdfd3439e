/*
 * Checks a delayed lookup of tag suggestions: text goes in, a wait lets typing settle, a coroutine
 * reads the tags, and the result arrives at a callback. The wait runs on a fake clock that the
 * tests advance by hand, while the reads and their results go through the real event loop, hence
 * the qWaitFor calls.
 */
#include "ui/SuggestionLookup.h"

#include "platform/Error.h"
#include "platform/LogCapture.h"
#include "platform/Logging.h"
#include "support-ui/FakeClock.h"
#include "support-ui/SampleTags.h"

#include <QTest>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace std::chrono_literals;

class SuggestionLookupTest : public ::testing::Test {
protected:
    // Makes a reader that notes each word and limit it is asked for and answers at once with the
    // given tags.
    SuggestionLookup::Reader reader(QList<TagSuggestion> tags)
    {
        return [this, tags](QString word, qint64 limit) -> QCoro::Task<QList<TagSuggestion>> {
            asked.append(word);
            limits.append(limit);
            co_return tags;
        };
    }

    test::FakeClock clock;
    QStringList asked;
    QList<qint64> limits;
    // An entry without a value differs from an empty list: the first is reported when there is no
    // reader, the second for blank text or a failed read.
    QList<std::optional<QList<TagSuggestion>>> reports;
    // Declared after the clock and the lists its callback fills, so it is destroyed before them.
    SuggestionLookup lookup{120ms, 8, log::browser, "Looking up tags",
                            [this](std::optional<QList<TagSuggestion>> found) { reports.append(std::move(found)); }, clock};
    TagSuggestion beach = test::sampleTag(QStringLiteral("Beach"), {}, 3);
};

TEST_F(SuggestionLookupTest, ReadsTheChosenWordOnceABurstIsQuiet)
{
    lookup.setReader(reader({beach}));
    // Only the last word is looked up: "calm be" gives "be".
    lookup.setWordOf([](const QString& text) { return text.section(QLatin1Char(' '), -1); });
    lookup.request(QStringLiteral("calm b"));
    clock.advance(100ms);
    lookup.request(QStringLiteral("calm be"));
    clock.advance(100ms);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(lookup.isWaiting());
    // The second request restarted the 120 ms wait, so 200 ms after the first request only 100 had
    // counted; these 20 complete it.
    clock.advance(20ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.isEmpty(); }, 2000));
    EXPECT_EQ(asked, QStringList{QStringLiteral("be")});
    EXPECT_EQ(limits, QList<qint64>{8});
    EXPECT_EQ(reports, (QList<std::optional<QList<TagSuggestion>>>{QList<TagSuggestion>{beach}}));
}

TEST_F(SuggestionLookupTest, BlankTextListsNothingAndWithoutAReaderNothingIsRead)
{
    lookup.runNow(QStringLiteral("beach"));
    lookup.setReader(reader({beach}));
    lookup.runNow(QStringLiteral(" \t "));
    EXPECT_TRUE(asked.isEmpty()) << "a blank text is never read";
    EXPECT_EQ(reports, (QList<std::optional<QList<TagSuggestion>>>{std::nullopt, QList<TagSuggestion>{}}));
}

TEST_F(SuggestionLookupTest, AChangeDropsTheReadUnderWayAndAFailureIsLoggedAndListsNothing)
{
    log::LogCapture capture;
    int ended = 0;
    lookup.setReader([this, &ended](QString word, qint64) -> QCoro::Task<QList<TagSuggestion>> {
        asked.append(word);
        // These are real delays: "s" ends long after "se", so its late result must be discarded.
        co_await QCoro::sleepFor(word == QStringLiteral("s") ? 200ms : 10ms);
        // Counted before the throw, so the failing read is included in the wait below.
        ++ended;
        if (word == QStringLiteral("se"))
            throw Error(QStringLiteral("disk gone"));
        co_return QList<TagSuggestion>{beach};
    });
    lookup.runNow(QStringLiteral("s"));
    lookup.request(QStringLiteral("se"));
    clock.advance(120ms);
    // The first read still ends, later than the second: wait for both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 2; }, 2000));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("s"), QStringLiteral("se")}));
    EXPECT_EQ(reports, (QList<std::optional<QList<TagSuggestion>>>{QList<TagSuggestion>{}}));
    ASSERT_EQ(capture.messages(QStringLiteral("browser")).size(), 1);
    EXPECT_TRUE(capture.messages(QStringLiteral("browser")).constFirst().contains(QStringLiteral("disk gone")));
}

} // namespace
} // namespace vt
