#pragma once

#include <QString>

#include <memory>

namespace vt {

/// Makes every seek through the pipeline that Qt 6.4's GStreamer backend builds for one
/// QMediaPlayer accurate and open-ended, because that backend seeks with a flush alone and
/// stops each seek at the clip's duration counted from zero: MPEG transport and program
/// streams (which the demuxer seeks by an estimate) land up to a second away, and a clip
/// whose time stamps start late stops that much before its end once it has been sought.
///
/// Every seek sent upstream through a pipeline claimed here, Qt's own included (a rewind
/// after the end, a flush after the output moved), is rewritten on its way: accurate, no
/// stop, the same sequence number.
///
/// GStreamer's MPEG program stream demuxer goes to the pack whose system clock reference
/// is the time asked for, which in such files leads the pictures' time stamps by about the
/// stream's first time stamp, and decodes from the next key frame there. Its seeks are
/// moved back by that lead and a key frame interval, and the segments answering them
/// start where the seek was asked to go again, so that the sinks drop the frames before it.
///
/// The pipeline is Qt's own, built privately: this applies only to the backend and the Qt
/// it was tried with (Qt 6.4) and turns itself off, saying so in the log, on any other.
class GstSeekCorrection {
public:
    /// Watches this thread for the next GStreamer pipeline built on it (the pipeline of
    /// the QMediaPlayer made next) when `backend` is the process's media backend
    /// "gstreamer" and `qtVersion` the Qt it runs on (qVersion()) is one it was tried with.
    GstSeekCorrection(const QString& backend, const QString& qtVersion);
    ~GstSeekCorrection();
    GstSeekCorrection(const GstSeekCorrection&) = delete;
    GstSeekCorrection& operator=(const GstSeekCorrection&) = delete;

    /// Ends the watch: the player has been made and given its source. Logs when no
    /// pipeline was claimed while it lasted.
    void stopWatching();

    /// The backend's time of the clip's first picture.
    void setOrigin(double seconds);

    struct Correction;

private:
    std::shared_ptr<Correction> m_correction; ///< null where it is off
};

} // namespace vt
