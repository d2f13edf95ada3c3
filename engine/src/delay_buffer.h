#pragma once

// The live source's time delay: every frame is compressed (intra-only, so any frame can be
// shown at once) into a memory buffer; once the memory budget is used, the oldest frames
// spill into a ring in the buffer file. Each live frame in sends one frame out: the one
// captured `delay` seconds before it, with its own sound.
//
// The ring leaves room for recordings on the same disk: it takes at most a quarter of the
// space free on the file's disk when the path is first seen (the delay switched on), and
// never more than "buffer_size_disk"; the whole buffer holds at most `max_seconds`. At a
// bound the oldest frames go; a ring that cannot grow further stays at the size it reached.

#include "frame_hub.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zj8 {

struct DelaySettings {
    std::string path;                        // "" keeps everything in memory
    std::int64_t memory_bytes = 100LL << 20; // "buffer_size_mem"
    std::int64_t disk_bytes = 256LL << 30;   // bound of the ring in the file
    double max_seconds = 3600;               // bound of the buffered length
    int quality = 100;                       // 20 .. 100
};

class DelayBuffer {
  public:
    // `out` runs on the buffer's own thread for every frame it sends on.
    DelayBuffer(DelaySettings settings, std::function<void(const MFramePtr&)> out);
    // Waits as close() does.
    ~DelayBuffer();
    // Never waits: no frame goes out after it, push drops, and the buffer's thread frees the
    // frames and removes the file on its way out.
    void stop();
    // stop(), then waits for the thread (freeing and removal included; not when called from
    // the buffer's own thread, which then finishes by itself).
    void close();
    DelayBuffer(const DelayBuffer&) = delete;
    DelayBuffer& operator=(const DelayBuffer&) = delete;

    // The capture thread hands each live frame over; never blocks (a full queue drops).
    void push(const MFramePtr& frame);

    // From any thread; they take effect with the next frame.
    void setQuality(int quality);
    void setMemory(std::int64_t bytes);
    void setDiskBound(std::int64_t bytes);
    void setMaxSeconds(double seconds);
    void setPath(const std::string& path);
    // Asks for a delay in seconds, clamped to 0 .. available; returns what was set.
    double setDelay(double seconds);
    double delay() const;     // seconds between the newest live frame and the one sent on
    double available() const; // seconds buffered
    std::int64_t memoryBytes() const;
    std::int64_t diskBytes() const;
    std::int64_t dropped() const { return dropped_.load(); }
    // Why the buffer cannot use its file (cannot create, cannot grow); "" while it can.
    std::string error() const;
    // The buffer holds all its bounds allow: the oldest frames go as new ones come.
    bool full() const;

    struct Entry;
    struct Store;

  private:
    void run();
    void process(const MFramePtr& frame, double captured);
    // Compresses the live frame into the buffer and applies the bounds.
    void keep(Store& s, const MFramePtr& frame, double captured, const DelaySettings& cfg);
    void sendDelayed(Store& s, const Entry& send, const MFrame& live);
    void release(); // the buffer's thread, or once it has ended

    std::function<void(const MFramePtr&)> out_;
    std::unique_ptr<Store> store_; // touched by the thread only, but for the figures
    mutable std::mutex mutex_;     // guards the settings, the queue and the figures below
    std::condition_variable cv_;
    DelaySettings settings_;
    struct Pending {
        MFramePtr frame;
        double captured; // steady clock, seconds
    };
    std::deque<Pending> queue_;
    double lastSourceTime_ = -1; // of the frame pushed last, and where it was placed
    double lastCaptured_ = 0;
    bool stop_ = false;
    double wantDelay_ = 0; // seconds
    double delay_ = 0;
    double available_ = 0;
    std::string error_;
    bool full_ = false;
    std::atomic<std::int64_t> dropped_{0};
    std::thread thread_;
};

// "100M", "512K", "2G", "1048576": bytes (binary units); false for anything else.
bool parseByteSize(const std::string& text, std::int64_t& bytes);

} // namespace zj8
