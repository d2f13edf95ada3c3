#pragma once

// Reading media: the probe behind an item's "file::info::*" properties, and the decoder a
// player reads from. Files and network URLs alike; network opens are bounded in time.

#include "av.h"
#include "formats.h"

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace zj8 {

// How long opening a network URL may take before the item is refused.
inline constexpr double kNetworkOpenSeconds = 5.0;

struct ProbeInfo {
    std::map<std::string, std::string> props; // "file::info::..." -> value
    double duration_s = 0;                    // 0 when unknown (live streams)
    bool hasVideo = false;
    bool hasAudio = false;
    VideoGeometry video;
};

// What FFmpeg finds in `url`, or nullopt when it is no media (missing, a folder, text, ...).
std::optional<ProbeInfo> probeMedia(const std::string& url);

struct OpenDeadline;
class TimeShift;

// Decodes the best video and audio streams of a file or URL, in file time. A network input
// that cannot seek (a live stream) is read into a time-shift ring on a thread of its own, so
// that seeks within what was received work on it as on a file.
class MediaReader {
  public:
    enum class Kind { Video, Audio, End };

    // Throws EngineError when the media cannot be opened. `cancel` aborts blocking reads.
    MediaReader(const std::string& url, const std::atomic<bool>& cancel);
    ~MediaReader();

    bool hasVideo() const { return videoStream_ >= 0; }
    bool hasAudio() const { return audioStream_ >= 0; }
    VideoGeometry geometry() const { return geometry_; }
    double duration() const { return duration_; }
    double startTime() const { return start_; }

    // Positions the reader so that the next frames start at or before `time_s`.
    void seek(double time_s);
    // The next decoded frame and its file time (seconds from the media's start).
    Kind next(av::FramePtr& frame, double& time_s);

  private:
    double timeOf(const AVFrame& f, int stream) const;
    // The next packet of the input or of its ring; false at its end.
    bool readPacket();

    std::unique_ptr<OpenDeadline> deadline_; // declared before in_: outlives it
    av::InputPtr in_;
    std::unique_ptr<TimeShift> shift_; // reads in_ on its own thread; goes before in_
    av::CodecPtr vdec_, adec_;
    int videoStream_ = -1, audioStream_ = -1;
    VideoGeometry geometry_;
    double duration_ = 0;
    double start_ = 0;
    bool eof_ = false;
    bool videoDone_ = false, audioDone_ = false;
    double lastVideoTime_ = -1;
    av::PacketPtr pkt_ = av::allocPacket();
};

} // namespace zj8
