#pragma once

// MRenderer: sends a source (a live source, delayed when its delay is on, or a player) to an
// output device. Devices, category "renderer": the screens the program registered
// (Engine::OutputScreensSet) and the machine's V4L2 output nodes; sound goes to the default
// PulseAudio/ALSA output, or to the PulseAudio sink named by the device parameter
// "audio=NAME". Its eMFT_Convert format is the output format: pictures are scaled to it (a
// screen shows it at the screen's size) and frame-rate converted to its clock; an interlaced
// format fed a progressive source at twice its frame rate gets two frames woven into each
// picture, one per field, in the format's field order.
// Properties: "rate-control" ("true", the default: paced by the output format's clock,
// repeating or dropping frames to stay real time; "false": frames go out as they come);
// "stat::frames" (pictures put out), "stat::repeated" and "stat::dropped" (beyond what the
// frame-rate conversion needs), "stat::av_offset" (seconds of sound put out minus seconds
// of picture), "stat::error".

#include "closer.h"
#include "format_slots.h"
#include "object_base.h"

#include <condition_variable>
#include <deque>
#include <thread>

namespace zj8 {

class Renderer final : public ObjectBase, public IMDevice, public FormatSlots {
  public:
    explicit Renderer(std::weak_ptr<Engine> engine) : ObjectBase(std::move(engine)) {}
    ~Renderer() override;

    int DeviceGetCount(int flags, const std::string& category) const override;
    std::string DeviceGetByIndex(int flags, const std::string& category, int index,
                                 std::string* description) const override;
    void DeviceSet(const std::string& category, const std::string& name,
                   const std::string& param) override;
    std::string DeviceGet(const std::string& category, std::string* param,
                          int* index) const override;
    bool DeviceShowProps(const std::string& category, const std::string& pageType,
                         std::uintptr_t parentWindow) override;

    struct Run;

  private:
    void doStart(const std::shared_ptr<IMObject>& source) override;
    void doClose() override;
    bool propGet(const std::string& name, std::string& value) const override;
    void stop();
    std::vector<std::string> names() const;

    mutable std::mutex mutex_;
    std::string device_, param_;
    std::shared_ptr<Run> run_;
    std::int64_t lastFrames_ = 0, lastRepeated_ = 0, lastDropped_ = 0;
    double lastOffset_ = 0;
    Closer closer_;
};

} // namespace zj8
