#pragma once

// Audio level metering: the producing thread feeds every audio frame, readers take a snapshot.

#include "engine/interfaces.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <chrono>
#include <memory>
#include <mutex>

namespace zj8 {

class LevelMeter {
  public:
    // Producer thread: a kAudioFormat frame.
    void feed(const AVFrame& audio);
    // Back to silence (the object stopped).
    void reset();
    M_AUDIO_TRACK_LOUDNESS snapshot() const;

  private:
    using Clock = std::chrono::steady_clock;
    mutable std::mutex mutex_;
    M_AUDIO_TRACK_LOUDNESS current_ = silent();
    // Peaks of the window being measured; published when the window closes.
    std::array<float, M_AUDIO_TRACK_LOUDNESS::kMaxChannels> windowPeak_{};
    int windowSamples_ = 0;
    Clock::time_point lastFeed_{};
    static M_AUDIO_TRACK_LOUDNESS silent();
};

// The one audio track of an object (all its channels), over the object's meter.
class MeterTrack : public IMAudioTrack {
  public:
    explicit MeterTrack(std::shared_ptr<const LevelMeter> meter) : meter_(std::move(meter)) {}
    void TrackLoudnessGet(M_AUDIO_TRACK_LOUDNESS& input,
                          M_AUDIO_TRACK_LOUDNESS& output) const override;

  private:
    std::shared_ptr<const LevelMeter> meter_;
};

} // namespace zj8
