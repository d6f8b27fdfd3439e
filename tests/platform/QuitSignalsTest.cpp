#include "platform/QuitSignals.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

namespace vt {
namespace {

// A termination signal becomes a request to quit on the main thread instead
// of ending the process where it stands.
TEST(QuitSignals, EachTerminationSignalBecomesOneRequestToQuit)
{
    platform::QuitSignals quitSignals;
    QSignalSpy requested(&quitSignals, &platform::QuitSignals::quitRequested);
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        requested.clear();
        ASSERT_EQ(::raise(signalNumber), 0);
        ASSERT_TRUE(requested.count() == 1 || requested.wait(5000)) << signalNumber;
        EXPECT_EQ(requested.count(), 1) << signalNumber;
        EXPECT_EQ(requested.first().first().toInt(), signalNumber);
    }
}

} // namespace
} // namespace vt
