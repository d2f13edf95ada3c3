#include "preview.h"

#include "audio_out.h"
#include "picture.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace zj8 {

namespace {

// Screens only: a bilinear filter is as sharp as the eye can tell at preview sizes and a
// fraction of bicubic's cost.
constexpr int kScreenScaleFlags = SWS_BILINEAR;

bool truthy(const std::string& v) {
    return v == "1" || v == "true";
}

} // namespace

struct SurfacePainter::Impl {
    av::Scaler scaler{kScreenScaleFlags};
    Deinterlacer deinterlacer;
    std::shared_ptr<ImagePool> pool = std::make_shared<ImagePool>();
};

SurfacePainter::SurfacePainter() : impl_(std::make_unique<Impl>()) {}
SurfacePainter::~SurfacePainter() = default;

int SurfacePainter::held() const {
    return impl_->pool->held();
}

std::shared_ptr<const MPreviewImage> SurfacePainter::paint(const MFrame& frame, const Options& o) {
    if (!frame.video || impl_->pool->held() >= kPreviewInFlight)
        return nullptr;
    const AVFrame* picture = frame.video.get();
    av::FramePtr progressive;
    if (o.deinterlace && picture->interlaced_frame) {
        progressive = impl_->deinterlacer.process(*picture);
        if (progressive)
            picture = progressive.get();
    }
    const double aspect = displayAspect(*frame.video);
    MSize box = o.box;
    bool fill = !o.letterBox;
    if (box.width <= 0 || box.height <= 0) {
        // No size from the surface: a modest picture of the source's shape, no wider than
        // the source; the surface stretches it when it is to fill.
        box = fitInside(aspect, {std::min(picture->width, kPreviewMaxWidth), kPreviewMaxHeight});
    }
    const MSize size = fill ? MSize{std::max(2, box.width & ~1), std::max(2, box.height & ~1)}
                            : fitInside(aspect, box);
    auto image = impl_->pool->take(size.width, size.height);
    std::uint8_t* dst[4] = {image->pixels.data(), nullptr, nullptr, nullptr};
    const int stride[4] = {image->stride, 0, 0, 0};
    impl_->scaler.convertInto(*picture, size.width, size.height, AV_PIX_FMT_BGRA, dst, stride);
    image->time_s = frame.time_s;
    image->fill = fill;
    if (o.waveform && frame.audio)
        drawWaveform(*image, *frame.audio);
    return impl_->pool->share(std::move(image));
}

// Converts on its own thread; holds at most one picture waiting for conversion.
class PreviewOutput::Sink : public FrameSink {
  public:
    Sink(std::shared_ptr<IMPreviewSurface> surface, std::shared_ptr<PreviewShape> shape, bool audio,
         bool video)
        : surface_(std::move(surface)), shape_(std::move(shape)), video_(video) {
        if (audio)
            audio_ = std::make_unique<AudioOut>();
        if (video)
            thread_ = std::thread([this] { run(); });
    }
    ~Sink() override { stopPictures(); }

    // No picture reaches the surface after it; the sound may still drain.
    void stopPictures() {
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
        SurfacePainter painter;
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
            try {
                SurfacePainter::Options o;
                o.box = surface_->PreviewSize();
                o.letterBox = shape_->letterBox;
                o.deinterlace = shape_->deinterlace;
                o.waveform = shape_->waveform;
                if (auto image = painter.paint(*frame, o))
                    surface_->PreviewImage(std::move(image));
            } catch (...) {
                // A picture that cannot be converted or shown is skipped.
            }
        }
    }

    std::shared_ptr<IMPreviewSurface> surface_;
    std::shared_ptr<PreviewShape> shape_;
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
        retire(std::move(old));
}

void PreviewOutput::retire(std::shared_ptr<Sink> old) {
    hub_.remove(old.get());
    old->stopPictures();
    // Its sound device drains for a moment: not on the caller's thread.
    closer_.run([old = std::move(old)] {});
}

bool PreviewOutput::setProperty(const std::string& name, const std::string& value) {
    if (name == "maintain_ar")
        shape_->letterBox = value != "none";
    else if (name == "deinterlace")
        shape_->deinterlace = truthy(value);
    else if (name == "object::overlay_waveform")
        shape_->waveform = truthy(value);
    else
        return false;
    return true;
}

const FrameSink* PreviewOutput::sink() const {
    std::lock_guard lock(mutex_);
    return sink_.get();
}

void PreviewOutput::push(const MFramePtr& frame) {
    std::shared_ptr<Sink> s;
    {
        std::lock_guard lock(mutex_);
        s = sink_;
    }
    if (s)
        s->push(frame);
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
            sink_ = fresh = std::make_shared<Sink>(surface_, shape_, audio_, video_);
    }
    // The new sink goes in first, so that a running live source never sees zero consumers
    // (and stops) while a preview is only being changed.
    if (fresh)
        hub_.add(fresh);
    if (old)
        retire(std::move(old));
}

} // namespace zj8
