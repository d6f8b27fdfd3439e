#include "inspector/GstSeekCorrection.h"

#include "platform/Logging.h"

#include <QVersionNumber>

#include <gst/gst.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace vt {

/// What the seeks of one pipeline are corrected by; shared by the pipeline's probes.
struct GstSeekCorrection::Correction {
    std::atomic<bool> claimed{false};       ///< a pipeline has taken it
    std::atomic<bool> programStream{false}; ///< an MPEG program stream demuxer reads the clip
    std::atomic<gint64> origin{0};          ///< nanoseconds: the first picture's time

    /// A program stream's latest seek, moved back: its segments start where it was asked to.
    std::mutex mutex;
    guint32 movedSeek = GST_SEQNUM_INVALID;
    gint64 askedStart = 0;
};

namespace {

using CorrectionRef = std::shared_ptr<GstSeekCorrection::Correction>;

/// The correction for the pipeline being built on this thread while a watch is on.
thread_local const CorrectionRef* t_watched = nullptr;

GQuark correctionQuark()
{
    static const GQuark quark = g_quark_from_static_string("vellumtrove-seek-correction");
    return quark;
}

constexpr const char* correctedField = "vellumtrove-corrected";

/// How much further back a program stream's seek goes than its clock reference's lead:
/// more than the key frame interval of the streams cameras and DVDs write (half a second).
constexpr gint64 programStreamMargin = GST_SECOND;

void deleteCorrectionRef(gpointer data) { delete static_cast<CorrectionRef*>(data); }

/// The correction of the pipeline that holds `object`, or null.
CorrectionRef correctionOf(GstObject* object)
{
    GstObject* top = GST_OBJECT(gst_object_ref(object));
    while (GstObject* parent = gst_object_get_parent(top)) {
        gst_object_unref(top);
        top = parent;
    }
    const auto* correction = static_cast<CorrectionRef*>(g_object_get_qdata(G_OBJECT(top), correctionQuark()));
    CorrectionRef found = correction ? *correction : nullptr;
    gst_object_unref(top);
    return found;
}

/// Makes an upstream seek accurate and open-ended (and moves a program stream's back),
/// keeping its sequence number so that the demuxer still takes the copies that reach
/// it from each sink for one seek. The corrected seek is marked: it passes further
/// probes on its way as it is.
GstPadProbeReturn correctSeek(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_SEEK)
        return GST_PAD_PROBE_OK;
    const GstStructure* fields = gst_event_get_structure(event);
    if (fields && gst_structure_has_field(fields, correctedField))
        return GST_PAD_PROBE_OK;
    gdouble rate = 1.0;
    GstFormat format = GST_FORMAT_UNDEFINED;
    GstSeekFlags flags = GST_SEEK_FLAG_NONE;
    GstSeekType startType = GST_SEEK_TYPE_NONE;
    GstSeekType stopType = GST_SEEK_TYPE_NONE;
    gint64 start = 0;
    gint64 stop = 0;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    if (format != GST_FORMAT_TIME || rate <= 0.0)
        return GST_PAD_PROBE_OK;
    const auto& correction = *static_cast<CorrectionRef*>(data);
    if (startType == GST_SEEK_TYPE_SET && correction->programStream) {
        // Far enough back that the demuxer's next key frame comes before the point asked
        // for; the segment that answers starts at that point again (startSegmentWhereAsked).
        const std::lock_guard lock(correction->mutex);
        correction->movedSeek = gst_event_get_seqnum(event);
        correction->askedStart = start;
        start = std::max<gint64>(0, start - correction->origin - programStreamMargin);
    }
    GstEvent* corrected = gst_event_new_seek(rate, format, GstSeekFlags(flags | GST_SEEK_FLAG_ACCURATE), startType, start,
                                             GST_SEEK_TYPE_SET, gint64(GST_CLOCK_TIME_NONE));
    gst_structure_set(gst_event_writable_structure(corrected), correctedField, G_TYPE_BOOLEAN, TRUE, nullptr);
    gst_event_set_seqnum(corrected, gst_event_get_seqnum(event));
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = corrected;
    return GST_PAD_PROBE_OK;
}

/// The segments answering a program stream's moved seek start where the seek was asked
/// to go: the sinks drop what the decoder gives before it, from the key frame on.
GstPadProbeReturn startSegmentWhereAsked(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT)
        return GST_PAD_PROBE_OK;
    const auto& correction = *static_cast<CorrectionRef*>(data);
    gint64 asked = 0;
    {
        const std::lock_guard lock(correction->mutex);
        if (correction->movedSeek == GST_SEQNUM_INVALID || gst_event_get_seqnum(event) != correction->movedSeek)
            return GST_PAD_PROBE_OK;
        asked = correction->askedStart;
    }
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    if (!segment || segment->format != GST_FORMAT_TIME || segment->rate <= 0.0 || guint64(asked) <= segment->start)
        return GST_PAD_PROBE_OK;
    GstSegment moved;
    gst_segment_copy_into(segment, &moved);
    moved.time += guint64(asked) - moved.start;
    moved.start = guint64(asked);
    moved.position = guint64(asked);
    GstEvent* corrected = gst_event_new_segment(&moved);
    gst_event_set_seqnum(corrected, gst_event_get_seqnum(event));
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = corrected;
    return GST_PAD_PROBE_OK;
}

void watchPad(GstElement*, GstPad* pad, gpointer data)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    const auto& correction = *static_cast<CorrectionRef*>(data);
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, correctSeek, new CorrectionRef(correction), deleteCorrectionRef);
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, startSegmentWhereAsked, new CorrectionRef(correction),
                      deleteCorrectionRef);
}

// Seeks reach the demuxer upstream from the sinks through the output pads of the
// elements at the pipeline's top (Qt's stream selectors, the decoder bin): each of
// them, those they add later included, corrects what passes.
void watchElement(GstElement* element, const CorrectionRef& correction)
{
    auto* data = new CorrectionRef(correction);
    g_signal_connect_data(element, "pad-added", G_CALLBACK(watchPad), data, GClosureNotify(+[](gpointer d, GClosure*) { deleteCorrectionRef(d); }),
                          GConnectFlags(0));
    GstIterator* pads = gst_element_iterate_src_pads(element);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        watchPad(element, GST_PAD(g_value_get_object(&item)), data);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
}

gboolean elementAdded(GSignalInvocationHint*, guint count, const GValue* values, gpointer)
{
    if (count < 2)
        return TRUE;
    auto* bin = static_cast<GObject*>(g_value_get_object(&values[0]));
    auto* element = static_cast<GObject*>(g_value_get_object(&values[1]));
    if (!GST_IS_BIN(bin) || !GST_IS_ELEMENT(element))
        return TRUE;
    if (GST_IS_PIPELINE(bin) && !GST_OBJECT_PARENT(bin)) {
        if (t_watched && !g_object_get_qdata(bin, correctionQuark())) {
            g_object_set_qdata_full(bin, correctionQuark(), new CorrectionRef(*t_watched), deleteCorrectionRef);
            (*t_watched)->claimed = true;
            t_watched = nullptr; // one pipeline per player
        }
        if (const auto* correction = static_cast<CorrectionRef*>(g_object_get_qdata(bin, correctionQuark())))
            watchElement(GST_ELEMENT(element), *correction);
        return TRUE;
    }
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(element));
    if (factory && g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "mpegpsdemux") == 0)
        if (const CorrectionRef correction = correctionOf(GST_OBJECT(bin)))
            correction->programStream = true;
    return TRUE; // stays installed
}

void installHook()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        gst_init(nullptr, nullptr);
        const guint signal = g_signal_lookup("element-added", GST_TYPE_BIN);
        if (signal != 0)
            g_signal_add_emission_hook(signal, 0, elementAdded, nullptr, nullptr);
    });
}

} // namespace

GstSeekCorrection::GstSeekCorrection(const QString& backend, const QString& qtVersion)
{
    if (backend != QStringLiteral("gstreamer"))
        return;
    // The Qt whose GStreamer backend it was tried with: the pipeline it reaches into is
    // Qt's private one, which another Qt may build otherwise.
    const QVersionNumber triedWith(6, 4);
    if (!triedWith.isPrefixOf(QVersionNumber::fromString(qtVersion))) {
        qCInfo(log::player).noquote() << QStringLiteral("Seeks are left as Qt %1's GStreamer backend makes them: their correction was tried with Qt %2 only")
                                             .arg(qtVersion, triedWith.toString());
        return;
    }
    installHook();
    m_correction = std::make_shared<Correction>();
    t_watched = &m_correction;
}

GstSeekCorrection::~GstSeekCorrection()
{
    if (t_watched == &m_correction)
        t_watched = nullptr;
}

void GstSeekCorrection::stopWatching()
{
    if (t_watched == &m_correction)
        t_watched = nullptr;
    if (m_correction && !m_correction->claimed) {
        qCWarning(log::player) << "No GStreamer pipeline was built for the player: its seeks are left as Qt makes them";
        m_correction.reset();
    }
}

void GstSeekCorrection::setOrigin(double seconds)
{
    if (m_correction && std::isfinite(seconds))
        m_correction->origin = gint64(std::llround(std::max(0.0, seconds) * double(GST_SECOND)));
}

} // namespace vt
