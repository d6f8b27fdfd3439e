#include "inspector/GstSeekCorrection.h"

#include "inspector/QtMediaPlayer.h"
#include "platform/LogCapture.h"
#include "support/MediaFixtures.h"

#include <QTemporaryDir>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vt {
namespace {

const QString gstreamer = QStringLiteral("gstreamer");
/// The Qt the correction was tried with.
const QString triedQt = QStringLiteral("6.4.2");

/// A seek as it reached the source of a pipeline.
struct ReachedSeek {
    guint32 seqnum = GST_SEQNUM_INVALID;
    GstSeekFlags flags = GST_SEEK_FLAG_NONE;
    GstSeekType startType = GST_SEEK_TYPE_NONE;
    gint64 start = 0;
    GstSeekType stopType = GST_SEEK_TYPE_NONE;
    gint64 stop = 0;

    bool openEnded() const { return stopType == GST_SEEK_TYPE_NONE || stop == -1; }
};

constexpr gint64 clipLength = 20 * GST_SECOND;

/// A seek as Qt 6.4's GStreamer backend makes one: a flush, stopping at the clip's length.
GstEvent* qtSeek(gint64 start)
{
    GstEvent* seek = gst_event_new_seek(1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, start, GST_SEEK_TYPE_SET, clipLength);
    gst_event_set_seqnum(seek, gst_util_seqnum_next());
    return seek;
}

/// videotestsrc ! identity ! fakesink, paused, built by hand. Every seek that identity passes
/// on toward the source is recorded there and goes no further, so the source never moves.
class HandBuiltPipeline {
public:
    /// `programStream`: a bin with an MPEG program stream demuxer joins the pipeline, as the
    /// decoder bin adds one for such a file.
    explicit HandBuiltPipeline(bool programStream = false)
    {
        gst_init(nullptr, nullptr);
        m_pipeline = gst_pipeline_new(nullptr);
        GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
        GstElement* pass = gst_element_factory_make("identity", nullptr);
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        EXPECT_TRUE(source && pass && sink) << "GStreamer's base and core elements are missing";
        if (!source || !pass || !sink)
            return;
        gst_bin_add_many(GST_BIN(m_pipeline), source, pass, sink, nullptr);
        EXPECT_TRUE(gst_element_link_many(source, pass, sink, nullptr));
        if (programStream) {
            GstElement* decoder = gst_bin_new(nullptr);
            gst_bin_add(GST_BIN(m_pipeline), decoder);
            GstElement* demuxer = gst_element_factory_make("mpegpsdemux", nullptr);
            EXPECT_TRUE(demuxer) << "GStreamer's MPEG program stream demuxer is missing";
            if (demuxer)
                gst_bin_add(GST_BIN(decoder), demuxer);
        }
        GstPad* toSource = gst_element_get_static_pad(pass, "sink");
        gst_pad_add_probe(toSource, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, record, this, nullptr);
        gst_object_unref(toSource);
        gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
        EXPECT_EQ(gst_element_get_state(m_pipeline, nullptr, nullptr, 10 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    }
    ~HandBuiltPipeline()
    {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
    HandBuiltPipeline(const HandBuiltPipeline&) = delete;
    HandBuiltPipeline& operator=(const HandBuiltPipeline&) = delete;

    /// Seeks the pipeline with `seek` as Qt does; the seeks that reached the source.
    std::vector<ReachedSeek> seek(GstEvent* seek)
    {
        m_reached.clear();
        gst_element_send_event(m_pipeline, seek);
        return m_reached;
    }

private:
    static GstPadProbeReturn record(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_SEEK)
            return GST_PAD_PROBE_OK;
        ReachedSeek seek;
        seek.seqnum = gst_event_get_seqnum(event);
        gst_event_parse_seek(event, nullptr, nullptr, &seek.flags, &seek.startType, &seek.start, &seek.stopType, &seek.stop);
        static_cast<HandBuiltPipeline*>(data)->m_reached.push_back(seek);
        return GST_PAD_PROBE_DROP;
    }

    GstElement* m_pipeline = nullptr;
    std::vector<ReachedSeek> m_reached;
};

/// Seeks `pipeline` to `start` as Qt does; the one seek that reached its source, which
/// kept the sent seek's sequence number.
ReachedSeek seekOnce(HandBuiltPipeline& pipeline, gint64 start)
{
    GstEvent* sent = qtSeek(start);
    const guint32 seqnum = gst_event_get_seqnum(sent);
    const std::vector<ReachedSeek> reached = pipeline.seek(sent);
    EXPECT_EQ(reached.size(), 1u) << "seeks reaching the source for one sent";
    if (reached.empty())
        return {};
    EXPECT_EQ(reached.front().seqnum, seqnum);
    return reached.front();
}

TEST(GstSeekCorrectionTest, EverySeekThroughAPipelineBuiltInTheWatchIsAccurateAndOpenEnded)
{
    log::LogCapture logs;
    GstSeekCorrection correction(gstreamer, triedQt);
    HandBuiltPipeline pipeline;
    correction.stopWatching();

    // The first seek, and a later one (Qt's rewind after the end) alike.
    for (const gint64 start : {5 * GST_SECOND, gint64(0)}) {
        SCOPED_TRACE(start);
        const ReachedSeek reached = seekOnce(pipeline, start);
        EXPECT_EQ(reached.flags, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
        EXPECT_EQ(reached.startType, GST_SEEK_TYPE_SET);
        EXPECT_EQ(reached.start, start);
        EXPECT_TRUE(reached.openEnded()) << "stops at " << reached.stop;
    }
    EXPECT_TRUE(logs.messages(QStringLiteral("player")).isEmpty()) << logs.messages(QStringLiteral("player")).join(u'\n').toStdString();
}

struct UntouchedCase {
    const char* name;
    const char* backend;
    const char* qtVersion;
    bool builtInTheWatch;
    const char* logged; ///< what the player's log says, in part; null for nothing
};

TEST(GstSeekCorrectionTest, PipelinesItWasNotAskedToCorrectAreLeftUntouched)
{
    const UntouchedCase cases[] = {
        {"built after the watch", "gstreamer", "6.4.2", false, "No GStreamer pipeline was built for the player"},
        {"under the FFmpeg backend", "ffmpeg", "6.4.2", true, nullptr},
        {"on a Qt it was not tried with", "gstreamer", "6.5.3", true, "Qt 6.5.3's GStreamer backend"},
    };
    for (const UntouchedCase& c : cases) {
        SCOPED_TRACE(c.name);
        log::LogCapture logs;
        std::unique_ptr<HandBuiltPipeline> pipeline;
        {
            GstSeekCorrection correction(QString::fromLatin1(c.backend), QString::fromLatin1(c.qtVersion));
            if (c.builtInTheWatch)
                pipeline = std::make_unique<HandBuiltPipeline>();
            correction.stopWatching();
            if (!c.builtInTheWatch)
                pipeline = std::make_unique<HandBuiltPipeline>();

            const ReachedSeek reached = seekOnce(*pipeline, 5 * GST_SECOND);
            EXPECT_EQ(reached.flags, GST_SEEK_FLAG_FLUSH);
            EXPECT_EQ(reached.start, 5 * GST_SECOND);
            EXPECT_EQ(reached.stopType, GST_SEEK_TYPE_SET);
            EXPECT_EQ(reached.stop, clipLength);
        }
        const QStringList lines = logs.messages(QStringLiteral("player"));
        if (c.logged) {
            EXPECT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
            EXPECT_TRUE(!lines.isEmpty() && lines.front().contains(QLatin1String(c.logged))) << lines.join(u'\n').toStdString();
        } else {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
        }
    }
}

TEST(GstSeekCorrectionTest, TwoPlayersInOneProcessEachCorrectTheirOwnPipeline)
{
    // Program streams, whose seeks go back by the clip's own first time stamp: each
    // pipeline's seeks show which correction they went through.
    GstSeekCorrection first(gstreamer, triedQt);
    HandBuiltPipeline firstPipeline(true);
    first.stopWatching();
    GstSeekCorrection second(gstreamer, triedQt);
    HandBuiltPipeline secondPipeline(true);
    second.stopWatching();
    first.setOrigin(2.0);
    second.setOrigin(5.0);

    // Back by the origin and a second more than a key frame interval.
    const ReachedSeek one = seekOnce(firstPipeline, 10 * GST_SECOND);
    EXPECT_EQ(one.start, 7 * GST_SECOND);
    EXPECT_EQ(one.flags, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    EXPECT_TRUE(one.openEnded());
    const ReachedSeek other = seekOnce(secondPipeline, 10 * GST_SECOND);
    EXPECT_EQ(other.start, 4 * GST_SECOND);
    EXPECT_EQ(other.flags, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    EXPECT_TRUE(other.openEnded());
}

class GstSeekCorrectionPlayerTest : public test::MediaClipSuite {};

// Qt builds each player's pipeline while the player is made: every one is claimed, and the
// correction stays on for the Qt this runs with.
TEST_F(GstSeekCorrectionPlayerTest, EveryPlayerMadeHereClaimsThePipelineQtBuildsForIt)
{
    const QString path = test::makeClip(folder(), QStringLiteral("claimed.mp4"), test::testPicture() + test::h264());
    ASSERT_FALSE(path.isEmpty());
    log::LogCapture logs;
    {
        QtMediaPlayer first(path);
        QtMediaPlayer second(path);
    }
    QtMediaPlayer third(path);
    EXPECT_TRUE(logs.messages(QStringLiteral("player")).isEmpty()) << logs.messages(QStringLiteral("player")).join(u'\n').toStdString();
}

} // namespace
} // namespace vt
