#pragma once

// A source's preview: pictures converted to 32-bit RGB for the GUI's surface, sound to the
// machine's default output. Both work on the preview's own threads, so a slow GUI never
// holds up the source: a new picture replaces one not yet converted.

#include "engine/interfaces.h"
#include "frame_hub.h"

#include <memory>
#include <mutex>

namespace zj8 {

class PreviewOutput {
  public:
    explicit PreviewOutput(FrameHub& hub);
    ~PreviewOutput();
    PreviewOutput(const PreviewOutput&) = delete;
    PreviewOutput& operator=(const PreviewOutput&) = delete;

    void setSurface(const std::shared_ptr<IMPreviewSurface>& surface);
    void enable(bool audio, bool video);
    void fullScreen(bool on, int display);
    // Detaches from the source and joins the threads.
    void shutdown();

  private:
    struct Shared;
    class Sink;
    void update();

    FrameHub& hub_;
    std::mutex mutex_;
    std::shared_ptr<IMPreviewSurface> surface_;
    bool audio_ = false;
    bool video_ = false;
    std::shared_ptr<Sink> sink_;
};

// Largest picture the preview converts to; a panel is never bigger, and this keeps the
// per-frame conversion of 1080 sources cheap.
inline constexpr int kPreviewMaxWidth = 960;
inline constexpr int kPreviewMaxHeight = 540;
// Pictures the GUI may hold before further ones are dropped.
inline constexpr int kPreviewInFlight = 3;

} // namespace zj8
