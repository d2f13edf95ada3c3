#include "renderer.h"

#include "audio_out.h"
#include "devices.h"
#include "preview.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/imgutils.h>
}

#include <chrono>
#include <cmath>
#include <cstring>

namespace zj8 {

namespace {

// Periods of the output the source's frames wait before they are shown: a source a little
// late (its thread woke late on a busy machine) is then still on time for the output.
constexpr int kLeadPeriods = 3;
// Frames the output may run behind its source before it drops: enough to ride out a late
// wake-up of the output's own thread, after which it catches up.
constexpr std::size_t kSlackFrames = 15;

// The V4L2 output through libavdevice: raw pictures in the output format.
class V4l2Output {
  public:
    V4l2Output(const std::string& node, const VideoGeometry& g) : g_(g) {
        avdevice_register_all();
        AVFormatContext* raw = nullptr;
        av::check(avformat_alloc_output_context2(&raw, nullptr, "video4linux2", node.c_str()),
                  "avformat_alloc_output_context2(video4linux2)");
        ctx_.reset(raw);
        AVStream* st = avformat_new_stream(ctx_.get(), nullptr);
        if (!st)
            throw EngineError("avformat_new_stream failed");
        st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        st->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
        st->codecpar->format = AV_PIX_FMT_YUV420P;
        st->codecpar->width = g.width;
        st->codecpar->height = g.height;
        st->time_base = AVRational{g.rate_den, g.rate_num};
        av::check(avformat_write_header(ctx_.get(), nullptr), "cannot open " + node);
    }
    ~V4l2Output() { av_write_trailer(ctx_.get()); }

    void write(const AVFrame& picture, std::int64_t n) {
        auto frame = scaler_.convert(picture, g_.width, g_.height, AV_PIX_FMT_YUV420P);
        const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, g_.width, g_.height, 1);
        auto pkt = av::allocPacket();
        av::check(av_new_packet(pkt.get(), size), "av_new_packet");
        av_image_copy_to_buffer(pkt->data, size, frame->data, frame->linesize, AV_PIX_FMT_YUV420P,
                                g_.width, g_.height, 1);
        pkt->pts = pkt->dts = n;
        av::check(av_write_frame(ctx_.get(), pkt.get()), "av_write_frame(video4linux2)");
    }

  private:
    VideoGeometry g_;
    av::OutputPtr ctx_;
    av::Scaler scaler_;
};

std::string paramValue(const std::string& params, const std::string& key) {
    const auto at = params.find(key + "=");
    if (at == std::string::npos)
        return {};
    auto value = params.substr(at + key.size() + 1);
    if (!value.empty() && (value.front() == '\'' || value.front() == '"')) {
        const char quote = value.front();
        value = value.substr(1, value.find(quote, 1) - 1);
    } else {
        value = value.substr(0, value.find(' '));
    }
    return value;
}

} // namespace

struct Renderer::Run : FrameSink {
    // Source side.
    std::shared_ptr<MediaSource> source;
    std::shared_ptr<IMObject> sourceObject;
    // Device side.
    std::shared_ptr<IMOutputSurface> screen;
    MSize screenSize;
    std::unique_ptr<V4l2Output> v4l2;
    std::unique_ptr<AudioOut> audio;
    VideoGeometry format; // output format; rate 0: the source's
    bool rateControl = true;

    std::mutex mutex;
    std::condition_variable cv;
    std::deque<MFramePtr> queue;
    bool stop = false;
    std::thread thread;

    std::atomic<std::int64_t> frames{0}, repeated{0}, dropped{0};
    std::atomic<double> avOffset{0};
    std::function<void(const std::string&)> fail;
    av::Scaler weaveScaler; // the run's thread only

    void push(const MFramePtr& frame) override {
        {
            std::lock_guard lock(mutex);
            if (stop)
                return;
            queue.push_back(frame);
            // Without a clock the output takes frames as they come; one that cannot keep up
            // loses the oldest.
            while (queue.size() > 2 * kSlackFrames + 2) {
                queue.pop_front();
                dropped.fetch_add(1);
            }
        }
        cv.notify_one();
    }

    void present(const MFrame& frame, std::int64_t n, SurfacePainter& painter) {
        if (frame.video) {
            if (screen) {
                SurfacePainter::Options o;
                o.box = screenSize;
                if (auto image = painter.paint(frame, o))
                    screen->PreviewImage(std::move(image));
            } else if (v4l2) {
                v4l2->write(*frame.video, n);
            }
        }
        frames.fetch_add(1);
    }

    void run() {
        try {
            if (rateControl)
                paced();
            else
                asTheyCome();
        } catch (const std::exception& e) {
            fail(e.what());
        }
    }

    void asTheyCome() {
        SurfacePainter painter;
        for (std::int64_t n = 0;; ++n) {
            MFramePtr frame;
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [this] { return stop || !queue.empty(); });
                if (stop)
                    return;
                frame = std::move(queue.front());
                queue.pop_front();
            }
            if (audio && frame->audio)
                audio->push(frame->audio);
            present(*frame, n, painter);
        }
    }

    // An interlaced output fed two progressive frames in one period (59.94p to 29.97i, say)
    // shows both, one in each field: the first in time in the field the format sends first.
    // nullptr when they cannot be woven (interlaced already: they keep their own fields).
    MFramePtr weave(const MFrame& first, const MFrame& second) {
        if (!first.video || !second.video || first.video->interlaced_frame ||
            second.video->interlaced_frame)
            return nullptr;
        const int w = format.width > 0 ? format.width : second.video->width;
        const int h = format.height > 0 ? format.height : second.video->height;
        auto fit = [&](const AVFrame& f) -> av::SharedFrame {
            if (f.width == w && f.height == h && f.format == AV_PIX_FMT_YUV420P)
                return nullptr;
            return av::share(weaveScaler.convert(f, w, h, AV_PIX_FMT_YUV420P));
        };
        const auto a = fit(*first.video), b = fit(*second.video);
        const AVFrame& top =
            format.scan == eMST_TopFieldFirst ? (a ? *a : *first.video) : (b ? *b : *second.video);
        const AVFrame& bottom =
            format.scan == eMST_TopFieldFirst ? (b ? *b : *second.video) : (a ? *a : *first.video);
        auto out = av::allocVideo(w, h, AV_PIX_FMT_YUV420P);
        for (int p = 0; p < 3; ++p) {
            const int rows = p == 0 ? h : (h + 1) / 2;
            const int bytes = p == 0 ? w : (w + 1) / 2;
            for (int r = 0; r < rows; ++r) {
                const AVFrame& from = r % 2 == 0 ? top : bottom;
                std::memcpy(out->data[p] + std::ptrdiff_t(r) * out->linesize[p],
                            from.data[p] + std::ptrdiff_t(r) * from.linesize[p], bytes);
            }
        }
        av_frame_copy_props(out.get(), first.video.get());
        out->sample_aspect_ratio = AVRational{format.sar_num, format.sar_den};
        out->interlaced_frame = 1;
        out->top_field_first = format.scan == eMST_TopFieldFirst;
        auto frame = std::make_shared<MFrame>(second);
        frame->video = av::share(std::move(out));
        frame->time_s = first.time_s;
        return frame;
    }

    // The output clock: one picture per period of the output format. Each tick takes as many
    // source frames as the rate ratio gives (their sound all goes out, the last picture is
    // shown); a tick with nothing new repeats the picture with silence, and frames beyond
    // the slack are dropped with their sound.
    void paced() {
        using Clock = std::chrono::steady_clock;
        SurfacePainter painter;
        MFramePtr shown, lastTaken;
        double credit = 0, audioSeconds = 0, videoSeconds = 0; // videoSeconds: source time
        // The source's first frame sets the rate when the format has none.
        {
            std::unique_lock lock(mutex);
            cv.wait(lock, [this] { return stop || !queue.empty(); });
            if (stop)
                return;
        }
        AVRational outRate{format.rate_num, format.rate_den};
        const AVRational inRate = [&] {
            std::lock_guard lock(mutex);
            return queue.front()->rate;
        }();
        if (outRate.num <= 0)
            outRate = inRate;
        const double period = av_q2d(AVRational{outRate.den, outRate.num});
        const double ratio = av_q2d(inRate) / av_q2d(outRate);
        const auto perTick = static_cast<std::size_t>(std::max(1.0, std::ceil(ratio)));
        const std::size_t lead = kLeadPeriods * perTick;
        {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return stop || queue.size() >= lead; });
            if (stop)
                return;
        }
        const double sourcePeriod = av_q2d(AVRational{inRate.den, inRate.num});
        const bool interlacedOut = format.scan != eMST_Progressive;
        auto due = Clock::now();
        for (std::int64_t n = 0;; ++n) {
            {
                std::unique_lock lock(mutex);
                if (cv.wait_until(lock, due, [this] { return stop; }))
                    return;
            }
            const auto now = Clock::now();
            due +=
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period));
            if (now - due > std::chrono::seconds(1))
                due = now;                 // the machine stalled: start afresh rather than race
            const bool onTime = now < due; // not catching up after a late wake-up
            credit += ratio;
            int want = static_cast<int>(std::floor(credit + 1e-9));
            credit -= want;
            std::vector<MFramePtr> taken;
            {
                std::lock_guard lock(mutex);
                while (want > 0 && !queue.empty()) {
                    taken.push_back(std::move(queue.front()));
                    queue.pop_front();
                    --want;
                }
                // Too far behind: the oldest go, picture and sound together.
                while (queue.size() > kSlackFrames) {
                    queue.pop_front();
                    dropped.fetch_add(1);
                }
                // On time with more waiting than the lead (a repeated frame came in after
                // all): one goes, so that the output does not stay later than it was.
                if (onTime && !taken.empty() && queue.size() > lead) {
                    queue.pop_front();
                    dropped.fetch_add(1);
                }
            }
            if (!shown && taken.empty())
                continue; // nothing to show yet
            if (want > 0)
                repeated.fetch_add(1);
            // The source's timeline: every frame taken, and every frame missing, whose place
            // silence takes so that later sound stays on its picture.
            for (const auto& f : taken) {
                videoSeconds += sourcePeriod;
                if (f->audio) {
                    if (audio)
                        audio->push(f->audio);
                    audioSeconds += double(f->audio->nb_samples) / f->audio->sample_rate;
                }
            }
            if (!taken.empty())
                shown = taken.back();
            // A double-rate source that is a frame short this time still fills both fields:
            // the earlier one from the frame taken before.
            if (interlacedOut && ratio > 1.5 && !taken.empty()) {
                const MFramePtr& earlier = taken.size() >= 2 ? taken[taken.size() - 2] : lastTaken;
                if (earlier)
                    if (auto woven = weave(*earlier, *taken.back()))
                        shown = std::move(woven);
            }
            if (!taken.empty())
                lastTaken = taken.back();
            if (want > 0 && shown->audio) {
                auto silence = av::allocAudio(
                    shown->audio->ch_layout.nb_channels, shown->audio->sample_rate,
                    static_cast<int>(std::lround(want * sourcePeriod * shown->audio->sample_rate)),
                    kAudioFormat);
                av_samples_set_silence(silence->extended_data, 0, silence->nb_samples,
                                       silence->ch_layout.nb_channels, kAudioFormat);
                audioSeconds += double(silence->nb_samples) / silence->sample_rate;
                if (audio)
                    audio->push(av::share(std::move(silence)));
            }
            videoSeconds += want * sourcePeriod;
            avOffset = audioSeconds - videoSeconds;
            present(*shown, n, painter);
        }
    }
};

Renderer::~Renderer() {
    stop();
}

std::vector<std::string> Renderer::names() const {
    std::vector<std::string> out;
    if (auto e = engine())
        for (const auto& s : e->OutputScreensGet())
            out.push_back(s.name);
    for (const auto& d : devices::outputDevices())
        out.push_back(d.name);
    return out;
}

int Renderer::DeviceGetCount(int, const std::string& category) const {
    return category == "renderer" ? static_cast<int>(names().size()) : 0;
}

std::string Renderer::DeviceGetByIndex(int, const std::string& category, int index,
                                       std::string* description) const {
    if (description)
        description->clear();
    if (category != "renderer")
        return {};
    const auto list = names();
    return index >= 0 && index < int(list.size()) ? list[index] : std::string();
}

void Renderer::DeviceSet(const std::string& category, const std::string& name,
                         const std::string& param) {
    if (category != "renderer")
        throw EngineError("a renderer has only \"renderer\" devices, not \"" + category + "\"");
    if (name.empty())
        return;
    const auto list = names();
    if (std::find(list.begin(), list.end(), name) == list.end())
        throw EngineError("no output device named \"" + name + "\" on this machine");
    std::lock_guard lock(mutex_);
    device_ = name;
    param_ = param;
}

std::string Renderer::DeviceGet(const std::string& category, std::string* param, int* index) const {
    std::string name, p;
    {
        std::lock_guard lock(mutex_);
        if (category == "renderer") {
            name = device_;
            p = param_;
        }
    }
    if (param)
        *param = p;
    if (index) {
        const auto list = names();
        auto it = std::find(list.begin(), list.end(), name);
        *index = name.empty() || it == list.end() ? -1 : static_cast<int>(it - list.begin());
    }
    return name;
}

bool Renderer::DeviceShowProps(const std::string&, const std::string&, std::uintptr_t) {
    return false;
}

void Renderer::doStart(const std::shared_ptr<IMObject>& source) {
    stop();
    clearError();
    auto media = std::dynamic_pointer_cast<MediaSource>(source);
    if (!media)
        throw EngineError("the renderer needs a source object (a live source or a player)");
    std::string device, param;
    {
        std::lock_guard lock(mutex_);
        device = device_;
        param = param_;
    }
    if (device.empty())
        throw EngineError("no output device chosen");

    auto run = std::make_shared<Run>();
    run->source = media;
    run->sourceObject = source;
    const std::string rc = prop("rate-control");
    run->rateControl = rc != "false" && rc != "0";
    const auto sourceFormat = media->outputFormat();
    const auto convert = videoFormat(eMFT_Convert);
    run->format = convert ? geometryOf(*convert) : sourceFormat.video;

    bool found = false;
    if (auto e = engine()) {
        for (const auto& s : e->OutputScreensGet()) {
            if (s.name == device && s.surface) {
                run->screen = s.surface;
                run->screenSize = s.size;
                found = true;
            }
        }
    }
    if (!found) {
        for (const auto& d : devices::outputDevices()) {
            if (d.name == device) {
                if (run->format.width <= 0)
                    throw EngineError("no output format for " + device);
                run->v4l2 = std::make_unique<V4l2Output>(d.url, run->format);
                found = true;
            }
        }
    }
    if (!found)
        throw EngineError("the output device \"" + device + "\" is no longer on this machine");
    if (sourceFormat.audio_rate > 0 && sourceFormat.audio_channels > 0)
        run->audio = std::make_unique<AudioOut>(paramValue(param, "audio"));
    run->fail = [this](const std::string& reason) { fail(reason); };
    if (run->screen)
        run->screen->OutputShow(true);
    {
        std::lock_guard lock(mutex_);
        run_ = run;
    }
    setState(eMS_Running);
    run->thread = std::thread([run] { run->run(); });
    media->attach(run);
}

void Renderer::stop() {
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(mutex_);
        run = std::move(run_);
    }
    if (!run)
        return;
    run->source->detach(run.get());
    {
        std::lock_guard lock(run->mutex);
        run->stop = true;
    }
    run->cv.notify_all();
    if (run->thread.joinable()) {
        if (run->thread.get_id() == std::this_thread::get_id())
            run->thread.detach(); // closed from its own failure path: it ends by itself
        else
            run->thread.join();
    }
    if (run->screen)
        run->screen->OutputShow(false);
    // Keep the last figures readable after the close.
    {
        std::lock_guard lock(mutex_);
        lastFrames_ = run->frames.load();
        lastRepeated_ = run->repeated.load();
        lastDropped_ = run->dropped.load();
        lastOffset_ = run->avOffset.load();
    }
    // The sound device drains, the V4L2 device closes: not on the caller's thread.
    closer_.run([run = std::move(run)] {});
}

void Renderer::doClose() {
    stop();
    if (ObjectStateGet() != eMS_Error)
        setState(eMS_Closed);
}

bool Renderer::propGet(const std::string& name, std::string& value) const {
    std::lock_guard lock(mutex_);
    const Run* r = run_.get();
    if (name == "stat::frames")
        value = std::to_string(r ? r->frames.load() : lastFrames_);
    else if (name == "stat::repeated")
        value = std::to_string(r ? r->repeated.load() : lastRepeated_);
    else if (name == "stat::dropped")
        value = std::to_string(r ? r->dropped.load() : lastDropped_);
    else if (name == "stat::av_offset")
        value = av::formatNumber(r ? r->avOffset.load() : lastOffset_, 4);
    else if (name == "rate-control" && prop(name).empty())
        value = "true";
    else
        return false;
    return true;
}

} // namespace zj8
