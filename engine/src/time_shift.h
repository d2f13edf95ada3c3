#pragma once

// A network input that cannot seek, read on a thread of its own into a bounded ring of
// compressed packets. The player reads the ring through a cursor, so it can pause a live
// stream or go back to a moment it showed (an export from the in mark) while the stream
// keeps arriving.

#include "av.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace zj8 {

struct TimeShiftLimits {
    double seconds = 600;                   // newest minus oldest packet time
    std::size_t bytes = 256u * 1024 * 1024; // packet data held
    std::size_t ahead = 16u * 1024 * 1024;  // read ahead of the cursor (paced input only)
};

enum class TimeShiftInput {
    Live,  // arrives on the sender's clock: read always, the oldest packets give way
    Paced, // a finished file that cannot seek: read ahead of the cursor only so far
};

class TimeShift {
  public:
    // Reads `in` (already opened, its unwanted streams discarded) until it ends or `stop`
    // is set; `stop` must also make `in`'s interrupt callback answer 1. `keyStream` is the
    // stream whose key packets start a picture (the video, else the sound). Times are in
    // seconds of the media: packet time minus `start_s`.
    TimeShift(AVFormatContext& in, TimeShiftInput kind, int keyStream, double start_s,
              const std::atomic<bool>& stop, TimeShiftLimits limits = {});
    ~TimeShift();
    TimeShift(const TimeShift&) = delete;
    TimeShift& operator=(const TimeShift&) = delete;

    enum class Read { Packet, End, Cancelled };
    // The packet at the cursor, waiting for it when the cursor is at the live edge. `jumped`
    // is set when packets between the last read and this one were dropped from the ring.
    Read read(AVPacket& out, bool& jumped, const std::atomic<bool>& cancel);
    // Puts the cursor on the key packet at or before `time_s`, or on the oldest one kept.
    void seek(double time_s);

    // What the ring holds now (times of its oldest and newest packet, bytes held).
    double oldest() const;
    double newest() const;
    std::size_t bytes() const;

  private:
    struct Entry {
        av::PacketPtr packet;
        double time;
        bool key;            // a key packet of the key stream
        std::int64_t offset; // bytes of every packet read before this one
    };
    void run();
    void trimLocked();
    bool droppableLocked() const;
    void dropFrontLocked();
    std::size_t unreadLocked() const;

    AVFormatContext& in_;
    const TimeShiftInput kind_;
    const int keyStream_;
    const double start_;
    const std::atomic<bool>& stop_;
    const TimeShiftLimits limits_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Entry> ring_;
    std::int64_t first_ = 0;  // sequence number of ring_.front()
    std::int64_t cursor_ = 0; // sequence number of the next packet to read
    std::size_t bytes_ = 0;
    std::size_t keys_ = 0;
    std::int64_t total_ = 0; // bytes of every packet read
    double newest_ = 0;
    // Reader thread only: what is added to the input's times so that they go on over a jump
    // of its clock, and whether a packet with a time was read yet.
    double shift_s_ = 0;
    bool timed_ = false;
    bool ended_ = false;
    std::thread thread_;
};

} // namespace zj8
