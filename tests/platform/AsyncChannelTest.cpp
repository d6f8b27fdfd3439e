/*
 * Checks that a channel carries values from a producer thread to a coroutine reading them as a
 * stream, and that the stream ends either normally or with the producer's exception. The same
 * reader runs for both endings and turns what it saw into a list of texts, which makes them
 * comparable.
 */
#include "platform/AsyncChannel.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace vt {
namespace {

// What the consumer read: the values, then "end" or the failure's text.
QCoro::Task<QStringList> readAll(QCoro::AsyncGenerator<int> stream)
{
    // Values read before a failure stay in the list, so the result shows both what arrived and how
    // it ended.
    QStringList seen;
    try {
        for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it)
            seen.append(QString::number(*it));
        seen.append(QStringLiteral("end"));
    } catch (const std::exception& error) {
        seen.append(QString::fromUtf8(error.what()));
    }
    co_return seen;
}

TEST(AsyncChannel, TheStreamEndsAfterTheValuesPushedBeforeItsEndOnAnotherThread)
{
    struct Case {
        const char* name;
        bool fails;
        QStringList expected;
    };
    const Case cases[] = {
        {"finished", false, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("end")}},
        {"failed", true, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("lost")}},
    };
    for (const Case& c : cases) {
        int gone = 0;
        auto channel = AsyncChannel<int>::create([&gone] { ++gone; });
        auto stream = AsyncChannel<int>::stream(channel);
        std::thread producer([&] {
            channel->push(1);
            channel->push(2);
            if (c.fails)
                channel->fail(std::make_exception_ptr(std::runtime_error("lost")));
            else
                channel->finish();
            channel->push(3); // after the end: dropped
        });
        // Joining first means that everything was pushed before the first read, so the channel has
        // to hold the values and the ending until a consumer comes.
        producer.join();
        EXPECT_EQ(QCoro::waitFor(readAll(std::move(stream))), c.expected) << c.name;
        EXPECT_EQ(gone, 1) << c.name;
    }
}

} // namespace
} // namespace vt
