#pragma once

// Pictures for screens (previews, output windows): converted once, straight into the image
// the GUI paints, at the size it is painted, into memory that is reused from picture to
// picture.

#include "engine/interfaces.h"
#include "frame_hub.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace zj8 {

// Images handed to a surface come back here when the surface lets go of them.
class ImagePool : public std::enable_shared_from_this<ImagePool> {
  public:
    // An image of that size, from the pool when one is free (its old pixels stay: the caller
    // overwrites them all).
    std::unique_ptr<MPreviewImage> take(int width, int height);
    // Shares the image with a surface; counts it as held until the surface drops it.
    std::shared_ptr<const MPreviewImage> share(std::unique_ptr<MPreviewImage> image);
    int held() const { return held_.load(); }

  private:
    void give(MPreviewImage* image);
    std::mutex mutex_;
    std::vector<std::unique_ptr<MPreviewImage>> free_;
    std::atomic<int> held_{0};
};

// Display shape of a frame as width / height.
double displayAspect(const AVFrame& frame);
// The largest size of `aspect` inside `box`, even in both directions.
MSize fitInside(double aspect, MSize box);

// A deinterlacer (bwdif, else yadif) that keeps the frame rate: one picture per frame.
class Deinterlacer {
  public:
    Deinterlacer();
    ~Deinterlacer();
    Deinterlacer(const Deinterlacer&) = delete;
    Deinterlacer& operator=(const Deinterlacer&) = delete;
    // The deinterlaced picture, or nullptr while the filter fills up (its first frame) or
    // when no deinterlacer could be built (the caller shows the frame as it is).
    av::FramePtr process(const AVFrame& frame);

  private:
    struct Graph;
    std::unique_ptr<Graph> graph_;
    int width_ = 0, height_ = 0, format_ = -1;
    std::int64_t pts_ = 0;
    bool broken_ = false;
};

// Draws the sound of `audio` (kAudioFormat) as a green trace across the middle of a BGRA
// image, one column per slice of samples.
void drawWaveform(MPreviewImage& image, const AVFrame& audio);

} // namespace zj8
