/*
 * Keeps a source's sinks in a list under a mutex and reports every change in their number through
 * the optional callback. publish copies the list under the lock and pushes outside it, so a slow
 * or re-entrant sink never holds the lock.
 */
#include "frame_hub.h"

#include <algorithm>

namespace zj8 {

void FrameHub::add(const std::shared_ptr<FrameSink>& sink) {
    std::size_t n;
    {
        std::lock_guard lock(mutex_);
        // Adding a sink that is already present does nothing and reports no change.
        if (std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end())
            return;
        sinks_.push_back(sink);
        n = sinks_.size();
    }
    if (onCountChange_)
        onCountChange_(n);
}

void FrameHub::remove(const FrameSink* sink) {
    std::size_t n;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(sinks_.begin(), sinks_.end(),
                               [sink](const auto& s) { return s.get() == sink; });
        // An unknown pointer returns without calling the callback.
        if (it == sinks_.end())
            return;
        sinks_.erase(it);
        n = sinks_.size();
    }
    if (onCountChange_)
        onCountChange_(n);
}

void FrameHub::publish(const MFramePtr& frame, const FrameSink* skip) {
    std::vector<std::shared_ptr<FrameSink>> sinks;
    {
        std::lock_guard lock(mutex_);
        // The copy holds shared references, keeping each sink alive through its push even if it is
        // removed meanwhile; a sink removed during publish may still get this frame.
        sinks = sinks_;
    }
    for (const auto& s : sinks)
        if (s.get() != skip)
            s->push(frame);
}

std::size_t FrameHub::count() const {
    std::lock_guard lock(mutex_);
    return sinks_.size();
}

} // namespace zj8
