#include "platform/Logging.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(Logging, TheMediaFrameworksChatterIsOffAndOurOwnLinesStayOn)
{
    log::quietMediaFramework();
    const struct {
        const char* category;
        QtMsgType type;
        bool enabled;
    } cases[] = {
        // FFmpeg's messages about the framework's playback, the Qt plugin's plain debug lines, its info lines.
        {"com.vellumtrove.Vellumtrove.media-framework", QtDebugMsg, false},
        {"default", QtDebugMsg, false},
        {"qt.multimedia.ffmpeg.decoder", QtInfoMsg, false},
        // What still shows: the framework's warnings and every line of our own components.
        {"com.vellumtrove.Vellumtrove.media-framework", QtWarningMsg, true},
        {"default", QtWarningMsg, true},
        {"qt.multimedia.ffmpeg.decoder", QtWarningMsg, true},
        {"com.vellumtrove.Vellumtrove.media", QtDebugMsg, true},
        {"com.vellumtrove.Vellumtrove.player", QtInfoMsg, true},
        {"com.vellumtrove.Vellumtrove.app", QtDebugMsg, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.category) + " " + std::to_string(int(c.type)));
        const QLoggingCategory category(c.category);
        EXPECT_EQ(category.isEnabled(c.type), c.enabled);
    }
    EXPECT_FALSE(log::mediaFramework().isDebugEnabled());
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(log::mediaFramework().isDebugEnabled()) << "the rules were the only thing turning it off";
}

} // namespace
} // namespace vt
