#include "time_shift.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zj8 {

namespace {

// A packet whose time lies this far from the newest one starts a new timeline: an encoder
// that restarted, a clock that wrapped. Packets of a stream arrive well within this of each
// other, sound and picture interleaved.
constexpr double kTimelineJump_s = 3.0;

// Moves a packet's times by `shift_s` seconds.
void shiftPacket(AVPacket& pkt, const AVStream& st, double shift_s) {
    const std::int64_t by =
        av_rescale_q(std::llround(shift_s * AV_TIME_BASE), AV_TIME_BASE_Q, st.time_base);
    if (pkt.pts != AV_NOPTS_VALUE)
        pkt.pts += by;
    if (pkt.dts != AV_NOPTS_VALUE)
        pkt.dts += by;
}

} // namespace

TimeShift::TimeShift(AVFormatContext& in, TimeShiftInput kind, int keyStream, double start_s,
                     const std::atomic<bool>& stop, TimeShiftLimits limits)
    : in_(in), kind_(kind), keyStream_(keyStream), start_(start_s), stop_(stop), limits_(limits) {
    thread_ = std::thread([this] { run(); });
}

TimeShift::~TimeShift() {
    // The owner has set stop_, which also breaks a read blocked in the network layer; the
    // lock keeps the wake-up from slipping between the reader's check and its wait.
    { std::lock_guard lock(mutex_); }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void TimeShift::run() {
    auto pkt = av::allocPacket();
    while (!stop_) {
        const int rc = av_read_frame(&in_, pkt.get());
        if (rc == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (rc < 0)
            break;
        const AVStream& st = *in_.streams[pkt->stream_index];
        if (st.discard == AVDISCARD_ALL) {
            av_packet_unref(pkt.get());
            continue;
        }
        const std::int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (ts != AV_NOPTS_VALUE) {
            // The ring and the player see one timeline that goes on over the jump, a frame
            // after the newest time, so that trimming, pause and seek keep working.
            const double time = ts * av_q2d(st.time_base) - start_ + shift_s_;
            if (timed_ && std::abs(time - newest_) > kTimelineJump_s) {
                const double step = pkt->duration > 0 ? pkt->duration * av_q2d(st.time_base)
                                                      : 0.04;
                shift_s_ += newest_ + step - time;
            }
            timed_ = true;
            if (shift_s_ != 0)
                shiftPacket(*pkt, st, shift_s_);
        }
        Entry e{av::allocPacket(), 0, false, total_};
        av_packet_move_ref(e.packet.get(), pkt.get());
        e.key = e.packet->stream_index == keyStream_ && (e.packet->flags & AV_PKT_FLAG_KEY);
        std::unique_lock lock(mutex_);
        // A packet without a time takes the last one's: it still sits in stream order.
        e.time = ts != AV_NOPTS_VALUE ? ts * av_q2d(st.time_base) - start_ + shift_s_
                 : ring_.empty()      ? newest_
                                      : ring_.back().time;
        newest_ = ring_.empty() ? e.time : std::max(newest_, e.time);
        const auto size = std::size_t(std::max(0, e.packet->size));
        bytes_ += size;
        total_ += std::int64_t(size);
        keys_ += e.key;
        ring_.push_back(std::move(e));
        trimLocked();
        cv_.notify_all();
        if (kind_ == TimeShiftInput::Paced)
            cv_.wait(lock, [&] { return stop_.load() || unreadLocked() <= limits_.ahead; });
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    cv_.notify_all();
}

void TimeShift::dropFrontLocked() {
    const Entry& e = ring_.front();
    bytes_ -= std::size_t(std::max(0, e.packet->size));
    keys_ -= e.key;
    ring_.pop_front();
    ++first_;
}

std::size_t TimeShift::unreadLocked() const {
    const std::int64_t index = cursor_ - first_;
    if (index >= std::int64_t(ring_.size()))
        return 0;
    return std::size_t(total_ - ring_[std::size_t(std::max<std::int64_t>(0, index))].offset);
}

// A live input gives way whatever the cursor; a paced one keeps what the cursor has not read.
bool TimeShift::droppableLocked() const {
    return ring_.size() > 1 && (kind_ == TimeShiftInput::Live || first_ < cursor_);
}

void TimeShift::trimLocked() {
    auto over = [&] {
        return bytes_ > limits_.bytes || newest_ - ring_.front().time > limits_.seconds;
    };
    while (droppableLocked() && over()) {
        dropFrontLocked();
        // The oldest packet kept starts a picture, so going back to it shows one at once.
        if (keys_ > 0)
            while (droppableLocked() && !ring_.front().key)
                dropFrontLocked();
    }
}

TimeShift::Read TimeShift::read(AVPacket& out, bool& jumped, const std::atomic<bool>& cancel) {
    jumped = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (cursor_ < first_) {
            // Held back longer than the ring keeps (a long pause): go on from the oldest.
            cursor_ = first_;
            jumped = true;
        }
        const std::int64_t index = cursor_ - first_;
        if (index < std::int64_t(ring_.size())) {
            av_packet_ref(&out, ring_[std::size_t(index)].packet.get());
            ++cursor_;
            if (kind_ == TimeShiftInput::Paced)
                cv_.notify_all(); // room to read ahead
            return Read::Packet;
        }
        if (ended_)
            return Read::End;
        if (cancel || stop_)
            return Read::Cancelled;
        // The cancel flag is another object's: look at it now and then.
        cv_.wait_for(lock, std::chrono::milliseconds(50));
    }
}

void TimeShift::seek(double time_s) {
    {
        std::lock_guard lock(mutex_);
        cursor_ = first_;
        for (std::size_t i = ring_.size(); i-- > 0;)
            if (ring_[i].key && ring_[i].time <= time_s) {
                cursor_ = first_ + std::int64_t(i);
                break;
            }
    }
    cv_.notify_all();
}

double TimeShift::oldest() const {
    std::lock_guard lock(mutex_);
    return ring_.empty() ? 0 : ring_.front().time;
}

double TimeShift::newest() const {
    std::lock_guard lock(mutex_);
    return newest_;
}

std::size_t TimeShift::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

} // namespace zj8
