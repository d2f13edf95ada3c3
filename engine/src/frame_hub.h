#pragma once

// How frames travel from a source (live, player) to its consumers (previews, writers,
// players of "mp://NAME"): the source publishes each frame to every attached sink.

#include "av.h"
#include "formats.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zj8 {

// Sample format of every audio frame that travels between engine objects.
inline constexpr AVSampleFormat kAudioFormat = AV_SAMPLE_FMT_FLTP;

// One video frame and the sound of its duration.
struct MFrame {
    av::SharedFrame video; // null when the source has no picture
    av::SharedFrame audio; // kAudioFormat; null when the source has no sound
    double time_s = 0;     // source time (file time for a player)
    std::int64_t seq = 0;  // consecutive number of the frame in the source's output
    AVRational rate{25, 1};
};
using MFramePtr = std::shared_ptr<const MFrame>;

// What a source puts out, known before its first frame.
struct StreamFormat {
    VideoGeometry video;    // width 0: no picture
    int audio_rate = 48000; // 0: no sound
    int audio_channels = 2;
};

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // Runs on the source's thread; must return at once (queue or drop).
    virtual void push(const MFramePtr& frame) = 0;
};

class FrameHub {
  public:
    // Called with the new number of sinks, outside the hub's lock.
    explicit FrameHub(std::function<void(std::size_t)> onCountChange = {})
        : onCountChange_(std::move(onCountChange)) {}

    void add(const std::shared_ptr<FrameSink>& sink);
    void remove(const FrameSink* sink);
    // Every sink but `skip` gets the frame.
    void publish(const MFramePtr& frame, const FrameSink* skip = nullptr);
    std::size_t count() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<FrameSink>> sinks_;
    std::function<void(std::size_t)> onCountChange_;
};

// Implemented by every engine object that produces frames.
class MediaSource {
  public:
    virtual ~MediaSource() = default;
    // The source runs while it has sinks (or was started explicitly).
    virtual void attach(const std::shared_ptr<FrameSink>& sink) = 0;
    virtual void detach(const FrameSink* sink) = 0;
    virtual StreamFormat outputFormat() const = 0;
};

} // namespace zj8
