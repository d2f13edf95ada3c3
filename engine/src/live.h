#pragma once

// MLive: the capture source. It captures while something consumes it (a preview, a writer,
// the time delay) or after an explicit ObjectStart, on its own thread, paced by the card or
// by its own clock for the built-in test signal.
//
// Time delay, properties "object::mdelay.*" (all text): "enabled" "true"/"false" (switching
// off returns at once; the file is removed and the frames freed on a thread of their own);
// "buffer_size_mem" ("100M": bytes of compressed frames held in memory); "buffer_path" (the
// file older frames spill into; its folder is created; the file is removed when the delay
// goes off or the object closes); "buffer_size_disk" (bound of the file, "256G" by default,
// and never more than a quarter of the disk's free space found when the delay was switched
// on); "buffer_duration" (seconds the buffer holds at most, "3600" by default); "quality"
// (20 .. 100; other texts are refused); "time" (set: the delay in seconds, clamped to
// 0 .. available; read: the current delay); "available" (read: seconds buffered);
// "live_preview" ("true": the preview shows real time while every other consumer gets the
// delay); "stat::error" (read: why the file cannot be made or grow, "" while it can);
// "stat::full" (read: "true" once the buffer holds all its bounds allow).

#include "closer.h"
#include "delay_buffer.h"
#include "device_settings.h"
#include "devices.h"
#include "format_slots.h"
#include "object_base.h"
#include "writer_config.h"

#include <atomic>
#include <map>
#include <optional>
#include <thread>

namespace zj8 {

class LiveSource final : public SourceBase, public IMDevice, public FormatSlots, public IMPersist {
  public:
    explicit LiveSource(std::weak_ptr<Engine> engine);
    ~LiveSource() override;

    StreamFormat outputFormat() const override;

    int DeviceGetCount(int flags, const std::string& category) const override;
    std::string DeviceGetByIndex(int flags, const std::string& category, int index,
                                 std::string* description) const override;
    void DeviceSet(const std::string& category, const std::string& name,
                   const std::string& param) override;
    std::string DeviceGet(const std::string& category, std::string* param,
                          int* index) const override;
    bool DeviceShowProps(const std::string& category, const std::string& pageType,
                         std::uintptr_t parentWindow) override;
    std::shared_ptr<IMAttributes> DevicePropsGet(const std::string& category,
                                                 const std::string& pageType) override;

    void PersistSaveToFile(const std::string& objectName, const std::string& path,
                           const std::string& params) override;
    void PersistLoad(const std::string& objectName, const std::string& path,
                     const std::string& params) override;

  private:
    struct Config {
        std::string videoDevice, videoLine, audioDevice, audioLine;
        std::map<std::string, std::string> params; // by category
    };

    void doStart(const std::shared_ptr<IMObject>& source) override;
    void propSet(const std::string& name, const std::string& value) override;
    bool propGet(const std::string& name, std::string& value) const override;
    // Capture thread: a live frame to its consumers, through the delay when it is on.
    void deliver(const MFramePtr& frame);
    void setDelay(bool on);
    void doClose() override;
    void onDemand(std::size_t sinks) override;
    void formatChosen(eMFormatType type) override;

    void startCapture();
    void stopCapture();
    bool onCaptureThread() const { return loopId_.load() == std::this_thread::get_id(); }
    void captureLoop();
    void restartIfRunning();
    void capture(Config cfg, M_VID_PROPS video, M_AUD_PROPS audio);
    std::vector<std::string> names(const std::string& category) const;
    // The options a driver device opens with, kept per device name.
    std::shared_ptr<OptionSet> streamOptions(const devices::Device& device);
    std::vector<std::pair<std::string, std::string>> streamValues(const std::string& device) const;
    static std::optional<devices::Device> findDevice(const std::vector<devices::Device>& list,
                                                     const std::string& name);

    mutable std::mutex cfgMutex_;
    Config cfg_;
    std::atomic<bool> explicitStart_{false};
    std::mutex runMutex_;
    std::atomic<bool> stop_{true};
    std::atomic<bool> capturing_{false};
    // Asked from the capture thread itself (a callback): its loop captures again when the
    // current capture ends. Decided under loopMutex_, never held while joining.
    std::mutex loopMutex_;
    bool restart_ = false;
    std::atomic<std::thread::id> loopId_{};
    std::thread thread_;

    mutable std::mutex delayMutex_;
    DelaySettings delaySettings_;
    std::string memoryText_ = "100M", diskText_ = "256G"; // as last accepted
    std::shared_ptr<DelayBuffer> delay_;
    std::atomic<bool> delayOn_{false};
    std::atomic<bool> livePreview_{false};
    // Old buffers finish here; their last frame may still go through this source, whose
    // bases outlive this member.
    Closer closer_;
    const std::shared_ptr<GeneratorSettings> generator_ = std::make_shared<GeneratorSettings>();
    mutable std::mutex streamMutex_;
    std::map<std::string, std::shared_ptr<OptionSet>> streamOptions_;
};

} // namespace zj8
