#pragma once

// Sound of a preview to the machine's default output, through libavdevice (PulseAudio, else
// ALSA). When no output can be opened the sound is dropped without a word.

#include "frame_hub.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace zj8 {

class AudioOut {
  public:
    // `device`: a PulseAudio sink name; "" for the default output.
    explicit AudioOut(std::string device = {});
    ~AudioOut();
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    // Any thread; never blocks. Frames beyond a short queue are dropped.
    void push(const av::SharedFrame& audio);

  private:
    void run();
    std::string device_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<av::SharedFrame> queue_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace zj8
