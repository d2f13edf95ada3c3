/*
 * Supplies the picture helpers of the preview path: a pool that recycles BGRA images handed to
 * surfaces, aspect and fit arithmetic, a deinterlacing graph built on demand, and a waveform
 * painter. ImagePool::take hands out an image, and share wraps it in a shared_ptr whose deleter
 * returns it through give. held counts the images still out. The deleter holds the pool only
 * weakly, so an image that outlives its pool is simply deleted. Deinterlacer rebuilds its graph
 * when the frame size or format changes, and stops trying for good once no filter builds.
 */
#include "picture.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <algorithm>
#include <string>

namespace zj8 {

// Reuses the most recently returned image when there is one; its pixel buffer is resized only when
// the byte count differs.
std::unique_ptr<MPreviewImage> ImagePool::take(int width, int height) {
    std::unique_ptr<MPreviewImage> image;
    {
        std::lock_guard lock(mutex_);
        if (!free_.empty()) {
            image = std::move(free_.back());
            free_.pop_back();
        }
    }
    if (!image)
        image = std::make_unique<MPreviewImage>();
    image->width = width;
    image->height = height;
    // Rows aligned for the scaler's vector code.
    image->stride = (width * 4 + 63) & ~63;
    const std::size_t bytes = static_cast<std::size_t>(image->stride) * height;
    if (image->pixels.size() != bytes)
        image->pixels.resize(bytes);
    // Resets the per-picture fields left over from the image's previous use.
    image->fill = false;
    image->time_s = 0;
    return image;
}

std::shared_ptr<const MPreviewImage> ImagePool::share(std::unique_ptr<MPreviewImage> image) {
    // Counted before the wrapper exists, and counted down in give.
    held_.fetch_add(1);
    std::weak_ptr<ImagePool> pool = weak_from_this();
    return std::shared_ptr<const MPreviewImage>(image.release(), [pool](const MPreviewImage* p) {
        // The const is cast away only to hand the object back to the pool, which owns it as
        // non-const.
        auto* mine = const_cast<MPreviewImage*>(p);
        if (auto owner = pool.lock())
            owner->give(mine);
        else
            delete mine;
    });
}

void ImagePool::give(MPreviewImage* image) {
    held_.fetch_sub(1);
    // Taking ownership first frees the image when the pool already keeps enough spares.
    std::unique_ptr<MPreviewImage> owned(image);
    std::lock_guard lock(mutex_);
    // A few spare images are enough: the surface holds at most three.
    if (free_.size() < 4)
        free_.push_back(std::move(owned));
}

double displayAspect(const AVFrame& f) {
    // The height is raised to at least 1 against division by zero; for example, 720x480 with
    // sample aspect 10/11 gives 1.5 * 10/11, about 1.364.
    double dar = double(f.width) / std::max(1, f.height);
    // A zero or negative sample aspect, meaning unknown, leaves the pixels square.
    if (f.sample_aspect_ratio.num > 0 && f.sample_aspect_ratio.den > 0)
        dar *= av_q2d(f.sample_aspect_ratio);
    return dar;
}

MSize fitInside(double aspect, MSize box) {
    // Tries the full box width first and falls back to the full height when that is too tall; for
    // example, aspect 16/9 in 1000x500 gives 1000x563, which is too tall, so 889x500.
    MSize s{box.width, static_cast<int>(box.width / aspect + 0.5)};
    if (s.height > box.height) {
        s.height = box.height;
        s.width = static_cast<int>(box.height * aspect + 0.5);
    }
    // Clears the lowest bit so each side is even, and keeps at least 2; the 889 above becomes 888.
    s.width = std::max(2, s.width & ~1);
    s.height = std::max(2, s.height & ~1);
    return s;
}

struct Deinterlacer::Graph {
    av::GraphPtr graph;
    AVFilterContext* src = nullptr;
    AVFilterContext* sink = nullptr;
};

Deinterlacer::Deinterlacer() = default;
Deinterlacer::~Deinterlacer() = default;

av::FramePtr Deinterlacer::process(const AVFrame& frame) {
    // Once both filters have failed to build, every later frame returns nullptr without retrying.
    if (broken_)
        return nullptr;
    // A change of size or pixel format drops the graph, and the new one must fill up again before
    // it gives pictures.
    if (!graph_ || frame.width != width_ || frame.height != height_ || frame.format != format_) {
        graph_.reset();
        width_ = frame.width;
        height_ = frame.height;
        format_ = frame.format;
        // The buffer source mirrors the frame; a time base of 1/1 matches the counter pts set
        // below, and a zero part of the sample aspect is raised to 1.
        const std::string args =
            "video_size=" + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
            ":pix_fmt=" + std::to_string(frame.format) + ":time_base=1/1:pixel_aspect=" +
            std::to_string(std::max(1, frame.sample_aspect_ratio.num)) + "/" +
            std::to_string(std::max(1, frame.sample_aspect_ratio.den));
        // bwdif is tried first, and yadif only when bwdif's graph cannot be built; send_frame
        // gives one output per input.
        for (const char* filter : {"bwdif=mode=send_frame:parity=auto:deint=interlaced",
                                   "yadif=mode=send_frame:parity=auto:deint=interlaced"}) {
            auto g = std::make_unique<Graph>();
            g->graph.reset(avfilter_graph_alloc());
            // A failed allocation ends the attempts outright instead of trying the next filter.
            if (!g->graph)
                break;
            g->graph->nb_threads = 1;
            if (avfilter_graph_create_filter(&g->src, avfilter_get_by_name("buffer"), "in",
                                             args.c_str(), nullptr, g->graph.get()) < 0 ||
                avfilter_graph_create_filter(&g->sink, avfilter_get_by_name("buffersink"), "out",
                                             nullptr, nullptr, g->graph.get()) < 0)
                continue;
            // outs names the buffer source as the input of the parsed chain, and ins names the
            // sink as its output, the direction avfilter_graph_parse_ptr expects.
            AVFilterInOut* outs = avfilter_inout_alloc();
            AVFilterInOut* ins = avfilter_inout_alloc();
            outs->name = av_strdup("in");
            outs->filter_ctx = g->src;
            ins->name = av_strdup("out");
            ins->filter_ctx = g->sink;
            int rc = avfilter_graph_parse_ptr(g->graph.get(), filter, &ins, &outs, nullptr);
            // Whatever parsing left unconsumed is freed on every path, success or failure.
            avfilter_inout_free(&ins);
            avfilter_inout_free(&outs);
            if (rc >= 0)
                rc = avfilter_graph_config(g->graph.get(), nullptr);
            if (rc >= 0) {
                graph_ = std::move(g);
                break;
            }
        }
        if (!graph_) {
            broken_ = true;
            return nullptr;
        }
    }
    // A new reference to the caller's frame, so its pts can be set without touching the caller's
    // frame.
    auto in = av::allocFrame();
    if (av_frame_ref(in.get(), &frame) < 0)
        return nullptr;
    in->pts = pts_++;
    // Frames flagged progressive pass the filter untouched.
    if (av_buffersrc_add_frame_flags(graph_->src, in.get(), AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
        return nullptr;
    auto out = av::allocFrame();
    // Any negative return, an empty sink included, yields nullptr.
    if (av_buffersink_get_frame(graph_->sink, out.get()) < 0)
        return nullptr;
    return out;
}

void drawWaveform(MPreviewImage& image, const AVFrame& audio) {
    if (audio.nb_samples <= 0 || image.width <= 0 || image.height <= 0)
        return;
    // At most two channels are drawn; each column spans the combined minimum and maximum of both.
    const int channels = std::min(2, audio.ch_layout.nb_channels);
    if (channels <= 0)
        return;
    const int mid = image.height / 2;
    // A full-scale sample of ±1.0 reaches a quarter of the height above or below the middle, so
    // the trace stays within the middle half.
    const int half = std::max(1, image.height / 4);
    const int n = audio.nb_samples;
    for (int x = 0; x < image.width; ++x) {
        // Column x covers samples from x*n/width up to (x+1)*n/width, at least one; for example,
        // 1024 samples over 640 columns give column 0 one sample and column 1 two.
        const int from = static_cast<int>(static_cast<long long>(x) * n / image.width);
        const int to =
            std::max(from + 1, static_cast<int>(static_cast<long long>(x + 1) * n / image.width));
        // lo starts above and hi below every in-range sample, so the first sample sets both.
        float lo = 1, hi = -1;
        for (int c = 0; c < channels; ++c) {
            const float* s = reinterpret_cast<const float*>(audio.extended_data[c]);
            for (int i = from; i < std::min(to, n); ++i) {
                lo = std::min(lo, s[i]);
                hi = std::max(hi, s[i]);
            }
        }
        // A higher sample is drawn further up, since y grows downward; clamping keeps out-of-range
        // samples inside the picture.
        const int top = std::clamp(mid - static_cast<int>(hi * half), 0, image.height - 1);
        const int bottom = std::clamp(mid - static_cast<int>(lo * half), 0, image.height - 1);
        for (int y = top; y <= bottom; ++y) {
            auto* px = image.pixels.data() + static_cast<std::size_t>(y) * image.stride + x * 4;
            px[0] = 0x00; // B
            px[1] = 0xFF; // G
            px[2] = 0x00; // R
            px[3] = 0xFF;
        }
    }
}

} // namespace zj8
