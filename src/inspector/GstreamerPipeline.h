#pragma once

#include <memory>

namespace vt {

/// The GStreamer pipeline that Qt's GStreamer backend builds for one QMediaPlayer.
///
/// Qt 6.4 seeks that pipeline without asking for accuracy, so MPEG transport and
/// program streams (which the demuxer seeks by an estimate) land up to a second
/// away, and it ends every seek at the clip's duration counted from zero, so a
/// clip whose time stamps start late stops that much before its end once it has
/// been sought. Every seek sent through a pipeline found here, Qt's own included
/// (a rewind after the end, a flush after the output moved), is made accurate and
/// runs to the clip's end.
///
/// GStreamer's MPEG program stream demuxer goes to the pack whose system clock
/// reference is the time asked for, which in such files leads the pictures' time
/// stamps by about the stream's first time stamp, and decodes from the next key
/// frame there. Its seeks are moved back by that lead and a key frame interval,
/// and the segments answering them start where the seek was asked to go again, so
/// that the sinks drop the frames before it.
class GstreamerPipeline {
public:
    /// Watches this thread for the pipeline of the next QMediaPlayer made on it,
    /// when the process plays with the GStreamer backend.
    GstreamerPipeline();
    ~GstreamerPipeline();
    GstreamerPipeline(const GstreamerPipeline&) = delete;
    GstreamerPipeline& operator=(const GstreamerPipeline&) = delete;

    /// Ends the watch: the player has been made and given its source.
    void stopWatching();

    /// The backend's time of the clip's first picture.
    void setOrigin(double seconds);

    struct Correction;

private:
    std::shared_ptr<Correction> m_correction; ///< null where the backend is another
};

} // namespace vt
