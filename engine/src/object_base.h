#pragma once

// What every engine object shares: name, state, the reason of the last failure, the
// callback, free-form properties. Sources add the frame hub, level meter and preview.

#include "engine/engine.h"
#include "frame_hub.h"
#include "levels.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace zj8 {

class PreviewOutput;
class VirtualSource;

class ObjectBase : public IMObject,
                   public IMProps,
                   public std::enable_shared_from_this<ObjectBase> {
  public:
    explicit ObjectBase(std::weak_ptr<Engine> engine);
    ~ObjectBase() override;

    void ObjectNameSet(const std::string& name) override;
    std::string ObjectNameGet() const override;
    // Bookkeeping here; the kind's own work in doStart/doClose. A failure becomes the error
    // state with its reason in "stat::error".
    void ObjectStart(const std::shared_ptr<IMObject>& source) final;
    void ObjectClose() final;
    eMState ObjectStateGet() const override { return state_.load(); }
    void ObjectCallbackSet(const std::shared_ptr<IMCallback>& callback,
                           std::int64_t userData) override;
    void ObjectVirtualSourceCreate(bool on, const std::string& name,
                                   const std::string& params) override;

    void PropsSet(const std::string& name, const std::string& value) final;
    std::string PropsGet(const std::string& name) const final;

  protected:
    void setState(eMState s) { state_.store(s); }
    // Error state with its reason; callable from any thread.
    void fail(const std::string& reason);
    void clearError();
    // Runs the callback (on the calling engine thread) when one is set.
    void fireEvent(const std::string& name, const std::string& param);
    void fireFrame(const MFrameInfo& info);
    std::shared_ptr<Engine> engine() const { return engine_.lock(); }
    std::string prop(const std::string& name) const;

    // Kinds answer their own properties first; nullopt-like "" with false means not theirs.
    virtual bool propGet(const std::string& name, std::string& value) const;
    virtual void propSet(const std::string& name, const std::string& value);

  private:
    virtual void doStart(const std::shared_ptr<IMObject>& source) = 0;
    virtual void doClose() = 0;
    // Removes this object's virtual source of that name, if it has one.
    void dropVirtualSource(const std::string& name);
    // Taken under the lock, so that the callback runs without it.
    std::pair<std::shared_ptr<IMCallback>, std::int64_t> callback() const;

    std::weak_ptr<Engine> engine_;
    std::atomic<eMState> state_{eMS_Closed};
    mutable std::mutex mutex_;
    std::string name_;
    std::string error_;
    std::map<std::string, std::string> props_;
    std::shared_ptr<IMCallback> callback_;
    std::int64_t userData_ = 0;
    std::map<std::string, std::unique_ptr<VirtualSource>> virtualSources_;
};

// A producer of frames with levels and a preview.
class SourceBase : public ObjectBase, public MediaSource, public IMAudio, public IMPreview {
  public:
    explicit SourceBase(std::weak_ptr<Engine> engine);
    ~SourceBase() override;

    void attach(const std::shared_ptr<FrameSink>& sink) override { hub_.add(sink); }
    void detach(const FrameSink* sink) override { hub_.remove(sink); }

    int AudioTracksGetCount() const override { return 1; }
    std::shared_ptr<IMAudioTrack> AudioTrackGetByIndex(int index) const override;

    void PreviewWindowSet(const std::string& channel,
                          const std::shared_ptr<IMPreviewSurface>& surface) override;
    void PreviewEnable(const std::string& channel, bool audio, bool video) override;
    void PreviewFullScreen(const std::string& channel, bool on, int display) override;

  protected:
    // Who gets a frame: everyone; everyone but the preview; the preview alone (a live
    // source whose preview shows real time while its other consumers get the delay).
    enum class Audience { All, AllButPreview, PreviewOnly };
    // Producer thread: meters, callback, every sink of the audience.
    void emit(const MFramePtr& frame, Audience audience = Audience::All);
    // The preview's own properties ("maintain_ar", "deinterlace", "object::overlay_waveform").
    void propSet(const std::string& name, const std::string& value) override;
    void resetLevels() { meter_->reset(); }
    // Stops the preview's worker; kinds call it first in their destructors, before their
    // own members go.
    void shutdownPreview();
    std::size_t sinkCount() const { return hub_.count(); }

  private:
    // Called whenever the number of sinks changes (outside the hub's lock).
    virtual void onDemand(std::size_t sinks) { (void)sinks; }

    std::shared_ptr<LevelMeter> meter_ = std::make_shared<LevelMeter>();
    FrameHub hub_;
    std::unique_ptr<PreviewOutput> preview_;
};

} // namespace zj8
