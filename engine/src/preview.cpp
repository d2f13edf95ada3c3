#include "preview.h"

#include "audio_out.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

namespace zj8 {

namespace {

// Fits a picture of display aspect `dar` inside the preview's largest size.
void previewSize(const AVFrame& f, int& w, int& h) {
    double dar = double(f.width) / std::max(1, f.height);
    if (f.sample_aspect_ratio.num > 0 && f.sample_aspect_ratio.den > 0)
        dar *= av_q2d(f.sample_aspect_ratio);
    w = std::min(f.width, kPreviewMaxWidth);
    h = static_cast<int>(w / dar + 0.5);
    if (h > kPreviewMaxHeight) {
        h = kPreviewMaxHeight;
        w = static_cast<int>(h * dar + 0.5);
    }
    w = std::max(2, w & ~1);
    h = std::max(2, h & ~1);
}

} // namespace

// Converts on its own thread; holds at most one picture waiting for conversion.
class PreviewOutput::Sink : public FrameSink {
  public:
    Sink(std::shared_ptr<IMPreviewSurface> surface, bool audio, bool video)
        : surface_(std::move(surface)), video_(video) {
        if (audio)
            audio_ = std::make_unique<AudioOut>();
        if (video)
            thread_ = std::thread([this] { run(); });
    }
    ~Sink() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void push(const MFramePtr& frame) override {
        if (audio_ && frame->audio)
            audio_->push(frame->audio);
        if (!video_ || !frame->video)
            return;
        {
            std::lock_guard lock(mutex_);
            pending_ = frame;
        }
        cv_.notify_one();
    }

  private:
    void run() {
        av::Scaler scaler;
        auto inFlight = std::make_shared<std::atomic<int>>(0);
        for (;;) {
            MFramePtr frame;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return stop_ || pending_; });
                if (stop_)
                    return;
                frame = std::move(pending_);
                pending_.reset();
            }
            if (inFlight->load() >= kPreviewInFlight)
                continue;
            try {
                int w, h;
                previewSize(*frame->video, w, h);
                auto rgb = scaler.convert(*frame->video, w, h, AV_PIX_FMT_BGRA);
                auto image = std::make_unique<MPreviewImage>();
                image->width = w;
                image->height = h;
                image->stride = w * 4;
                image->time_s = frame->time_s;
                image->pixels.resize(static_cast<size_t>(image->stride) * h);
                for (int y = 0; y < h; ++y)
                    std::copy_n(rgb->data[0] + y * rgb->linesize[0], image->stride,
                                image->pixels.data() + static_cast<size_t>(y) * image->stride);
                inFlight->fetch_add(1);
                std::shared_ptr<const MPreviewImage> shared(image.release(),
                                                            [inFlight](const MPreviewImage* p) {
                                                                inFlight->fetch_sub(1);
                                                                delete p;
                                                            });
                surface_->PreviewImage(std::move(shared));
            } catch (...) {
                // A picture that cannot be converted or shown is skipped.
            }
        }
    }

    std::shared_ptr<IMPreviewSurface> surface_;
    bool video_;
    std::unique_ptr<AudioOut> audio_;
    std::mutex mutex_;
    std::condition_variable cv_;
    MFramePtr pending_;
    bool stop_ = false;
    std::thread thread_;
};

PreviewOutput::PreviewOutput(FrameHub& hub) : hub_(hub) {}

PreviewOutput::~PreviewOutput() {
    shutdown();
}

void PreviewOutput::shutdown() {
    std::shared_ptr<Sink> old;
    {
        std::lock_guard lock(mutex_);
        old = std::move(sink_);
        surface_.reset();
    }
    if (old)
        hub_.remove(old.get());
}

void PreviewOutput::setSurface(const std::shared_ptr<IMPreviewSurface>& surface) {
    {
        std::lock_guard lock(mutex_);
        surface_ = surface;
    }
    update();
}

void PreviewOutput::enable(bool audio, bool video) {
    {
        std::lock_guard lock(mutex_);
        audio_ = audio;
        video_ = video;
    }
    update();
}

void PreviewOutput::fullScreen(bool on, int display) {
    std::shared_ptr<IMPreviewSurface> s;
    {
        std::lock_guard lock(mutex_);
        s = surface_;
    }
    if (s)
        s->PreviewFullScreen(on, display);
}

void PreviewOutput::update() {
    std::shared_ptr<Sink> old, fresh;
    {
        std::lock_guard lock(mutex_);
        old = std::move(sink_);
        if (surface_ && (audio_ || video_))
            sink_ = fresh = std::make_shared<Sink>(surface_, audio_, video_);
    }
    // The new sink goes in first, so that a running live source never sees zero consumers
    // (and stops) while a preview is only being changed.
    if (fresh)
        hub_.add(fresh);
    if (old)
        hub_.remove(old.get());
}

} // namespace zj8
