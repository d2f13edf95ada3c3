#pragma once

// A source's preview: pictures converted to 32-bit RGB for the GUI's surface, sound to the
// machine's default output. Both work on the preview's own threads, so a slow GUI never
// holds up the source: a new picture replaces one not yet converted.

#include "closer.h"
#include "engine/interfaces.h"
#include "frame_hub.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace zj8 {

// How the preview shapes its pictures; changed from any thread, read per picture.
struct PreviewShape {
    std::atomic<bool> letterBox{true};    // "maintain_ar": "letter-box" / "none"
    std::atomic<bool> deinterlace{false}; // "deinterlace": "1" / "0"
    std::atomic<bool> waveform{false};    // "object::overlay_waveform": "1" / "0"
};

class PreviewOutput {
  public:
    explicit PreviewOutput(FrameHub& hub);
    ~PreviewOutput();
    PreviewOutput(const PreviewOutput&) = delete;
    PreviewOutput& operator=(const PreviewOutput&) = delete;

    void setSurface(const std::shared_ptr<IMPreviewSurface>& surface);
    void enable(bool audio, bool video);
    void fullScreen(bool on, int display);
    // Detaches from the source: no picture after it; the sound ends on a thread of its own.
    void shutdown();
    // true when the property is one of the preview's own (and is applied).
    bool setProperty(const std::string& name, const std::string& value);

    // The sink the preview keeps on the hub (null when off): a source that sends the preview
    // something else than its other consumers skips it on the hub and uses push().
    const FrameSink* sink() const;
    void push(const MFramePtr& frame);

  private:
    class Sink;
    void update();
    void retire(std::shared_ptr<Sink> old);

    FrameHub& hub_;
    std::shared_ptr<PreviewShape> shape_ = std::make_shared<PreviewShape>();
    mutable std::mutex mutex_;
    std::shared_ptr<IMPreviewSurface> surface_;
    bool audio_ = false;
    bool video_ = false;
    std::shared_ptr<Sink> sink_;
    Closer closer_; // last: waits for the sinks it ends before the rest goes
};

// Size of the pictures when the surface does not tell its own: a panel is rarely bigger.
inline constexpr int kPreviewMaxWidth = 960;
inline constexpr int kPreviewMaxHeight = 540;
// Pictures the GUI may hold before further ones are dropped.
inline constexpr int kPreviewInFlight = 3;

// Makes the image a surface shows for a frame: deinterlaced when asked, scaled straight into
// pooled memory at the surface's size, with the waveform drawn over it when asked. Used by
// previews and by the renderer's screens. Not thread-safe: one per thread.
class SurfacePainter {
  public:
    SurfacePainter();
    ~SurfacePainter();
    struct Options {
        MSize box;             // the surface's size; {0,0}: the preview default
        bool letterBox = true; // false: the picture fills `box`
        bool deinterlace = false;
        bool waveform = false;
    };
    // nullptr when the frame has no picture or the surface already holds enough images.
    std::shared_ptr<const MPreviewImage> paint(const MFrame& frame, const Options& options);
    int held() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zj8
