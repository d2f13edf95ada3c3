/*
 * A live capture source. A capture thread turns either a V4L2 card or an FFmpeg test pattern into
 * video frames, and pairs each frame with the sound samples its duration calls for. That sound
 * comes either from a capture device read on its own thread or from a generated sine. Frames go
 * straight to consumers or through an optional delay buffer, with an undelayed preview beside it.
 * startCapture, stopCapture and captureLoop keep to one capture thread through stop_, restart_ and
 * capturing_, so that a change of device or format, even one made from a callback on that thread,
 * restarts capture with the new choice. Device choices, stream options and delay settings are
 * exposed as named properties and saved to and loaded from an XML file.
 */
#include "live.h"

#include "devices.h"
#include "persist_xml.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavfilter/buffersink.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <fstream>
#include <numbers>
#include <sstream>

namespace zj8 {

namespace {

// First sample of frame `n` at `rate` frames per second: keeps 29.97 sound exact over hours.
std::int64_t sampleAt(std::int64_t n, int sampleRate, AVRational rate) {
    // Rescales frame n by the frame duration into sample units, rounding to nearest. Per-frame
    // counts come from differences of absolute positions, so rounding never accumulates. At
    // 30000/1001 and 48000 Hz, frames 0 to 5 start at 0, 1602, 3203, 4805, 6406 and 8008. That
    // gives counts of 1602, 1601, 1602, 1601 and 1602, exactly 8008 per five frames.
    return av_rescale_q(n, AVRational{rate.den, rate.num}, AVRational{1, sampleRate});
}

// Stops a blocking FFmpeg read when the capture is told to stop.
int interruptWhenStopping(void* opaque) {
    // FFmpeg calls this during blocking I/O with the opaque pointer set in openDevice. A non-zero
    // return makes the pending operation return an error.
    return static_cast<const std::atomic<bool>*>(opaque)->load() ? 1 : 0;
}

// A capture device's best stream of one type, ready to decode.
struct DeviceInput {
    // Owns the opened demuxer. dec decodes the stream whose index av_find_best_stream chose.
    av::InputPtr in;
    av::CodecPtr dec;
    int stream = -1;
};

// Its blocking reads give up once `stop` is set.
DeviceInput openDevice(const devices::Device& dev, AVMediaType type, av::Dict& opts,
                       const std::atomic<bool>& stop) {
    // Needed before av_find_input_format can look up device drivers by name.
    avdevice_register_all();
    AVFormatContext* raw = avformat_alloc_context();
    // The callback is installed before avformat_open_input, so opening and probing can also be cut
    // short by stop. The const_cast only fills the void* slot, and the callback only loads the
    // flag.
    raw->interrupt_callback = {interruptWhenStopping, const_cast<std::atomic<bool>*>(&stop)};
    // On failure avformat_open_input frees the context itself, which is why raw is handed to d.in
    // only after it succeeds.
    av::check(avformat_open_input(&raw, dev.url.c_str(), av_find_input_format(dev.driver.c_str()),
                                  opts.out()),
              "avformat_open_input(" + dev.url + ")");
    DeviceInput d;
    d.in.reset(raw);
    av::check(avformat_find_stream_info(d.in.get(), nullptr), "avformat_find_stream_info");
    const AVCodec* codec = nullptr;
    // av::check passes the non-negative stream index through, and codec receives the decoder for
    // that stream.
    d.stream =
        av::check(av_find_best_stream(d.in.get(), type, -1, -1, &codec, 0), "av_find_best_stream");
    // The decoder is configured from the stream's parameters before it is opened, with no decoder
    // options.
    d.dec.reset(avcodec_alloc_context3(codec));
    av::check(avcodec_parameters_to_context(d.dec.get(), d.in->streams[d.stream]->codecpar),
              "avcodec_parameters_to_context");
    av::check(avcodec_open2(d.dec.get(), codec, nullptr), "avcodec_open2");
    return d;
}

// The colour bars with a running clock, from FFmpeg's own generators.
class TestSignal {
  public:
    TestSignal(const VideoGeometry& g, const GeneratorSettings::Picture& picture) {
        const std::string source = testPatternSource(picture.pattern);
        // The pattern source may already carry options after '=', in which case the geometry joins
        // with ':'. A source name without options, such as testsrc2, becomes
        // "testsrc2=size=1280x720:rate=25/1:sar=1/1".
        const std::string bars =
            source + (source.find('=') == std::string::npos ? "=" : ":") +
            "size=" + std::to_string(g.width) + "x" + std::to_string(g.height) +
            ":rate=" + std::to_string(g.rate_num) + "/" + std::to_string(g.rate_den) +
            ":sar=" + std::to_string(g.sar_num) + "/" + std::to_string(g.sar_den);
        // The font scales with picture height and never goes below 16. 1080 lines give 90, while
        // 144 lines give 12, which is raised to 16.
        const int fontSize = std::max(16, g.height / 12);
        const std::string clock =
            ",drawtext=fontfile=" ZJ8_FONT_FILE ":text='%{localtime\\:%H\\\\\\:%M\\\\\\:%S}'"
            ":fontsize=" +
            std::to_string(fontSize) +
            ":fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=8:x=(w-tw)/2:y=h*0.06";
        // Without the font (or drawtext) the bars still run, only without the clock.
        if (!picture.clock || !build(bars + clock + ",format=yuv420p"))
            if (!build(bars + ",format=yuv420p"))
                throw EngineError("cannot generate the test signal");
    }

    // Pulls one frame from the sink. The generator yields frames on demand, so the caller's pacing
    // sets the rate.
    av::FramePtr next() {
        auto f = av::allocFrame();
        av::check(av_buffersink_get_frame(sink_, f.get()), "av_buffersink_get_frame");
        return f;
    }

  private:
    bool build(const std::string& desc) {
        // Resetting frees a graph left by a failed earlier attempt, so the fallback build starts
        // from scratch and sink_ is created again inside the new graph.
        graph_.reset(avfilter_graph_alloc());
        if (!graph_)
            return false;
        graph_->nb_threads = 1;
        // The sink is created first, named "out", and linked by hand below rather than through the
        // parsed description.
        if (avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr,
                                         nullptr, graph_.get()) < 0)
            return false;
        AVFilterInOut* ins = nullptr;
        AVFilterInOut* outs = nullptr;
        int rc = avfilter_graph_parse2(graph_.get(), desc.c_str(), &ins, &outs);
        // The description must leave exactly one unconnected output, which is linked to the sink.
        // No output, or more than one, counts as invalid.
        if (rc >= 0 && outs && !outs->next)
            rc = avfilter_link(outs->filter_ctx, outs->pad_idx, sink_, 0);
        else if (rc >= 0)
            rc = AVERROR(EINVAL);
        // Both lists are freed on every path, whether or not linking succeeded.
        avfilter_inout_free(&ins);
        avfilter_inout_free(&outs);
        if (rc >= 0)
            rc = avfilter_graph_config(graph_.get(), nullptr);
        return rc >= 0;
    }

    av::GraphPtr graph_;
    // Owned by graph_ and valid only while that graph lives. Each build replaces both.
    AVFilterContext* sink_ = nullptr;
};

// A V4L2 card, decoded and scaled to the chosen format. The card sets the pace.
class V4l2Video {
  public:
    V4l2Video(const devices::Device& dev, int line, const VideoGeometry& g,
              const std::vector<std::pair<std::string, std::string>>& options,
              const std::atomic<bool>& stop)
        : g_(g) {
        av::Dict opts;
        for (const auto& [k, v] : options)
            opts.set(k, v);
        // Negative line indexes become channel 0. Channel and framerate are set after the user's
        // stream options.
        opts.set("channel", std::to_string(std::max(0, line)));
        opts.set("framerate", std::to_string(g.rate_num) + "/" + std::to_string(g.rate_den));
        // The card is asked for the chosen rate, so its delivery paces the capture loop.
        input_ = openDevice(dev, AVMEDIA_TYPE_VIDEO, opts, stop);
    }

    // Drains the decoder before reading more, and EAGAIN means it needs another packet. Packets of
    // other streams are dropped. Each decoded picture is scaled to the chosen size in yuv420p. A
    // read error, including one forced by the stop interrupt, goes to av::check.
    av::FramePtr next() {
        auto pkt = av::allocPacket();
        auto frame = av::allocFrame();
        for (;;) {
            const int rc = avcodec_receive_frame(input_.dec.get(), frame.get());
            if (rc == 0) {
                auto out = scaler_.convert(*frame, g_.width, g_.height, AV_PIX_FMT_YUV420P);
                // The chosen geometry's aspect replaces whatever the scaled frame carries.
                out->sample_aspect_ratio = AVRational{g_.sar_num, g_.sar_den};
                return out;
            }
            if (rc != AVERROR(EAGAIN))
                av::check(rc, "avcodec_receive_frame");
            av::check(av_read_frame(input_.in.get(), pkt.get()), "av_read_frame");
            if (pkt->stream_index == input_.stream)
                av::check(avcodec_send_packet(input_.dec.get(), pkt.get()), "avcodec_send_packet");
            av_packet_unref(pkt.get());
        }
    }

  private:
    VideoGeometry g_;
    DeviceInput input_;
    av::Scaler scaler_;
};

// Sound of a capture device, read on its own thread into a short FIFO that the video
// thread drains one frame's worth at a time.
class DeviceAudio {
  public:
    // Stream options are applied as in V4l2Video, with the requested rate and channels set last.
    // The FIFO starts with room for one second. The reading thread starts only after everything it
    // uses exists.
    DeviceAudio(const devices::Device& dev, int rate, int channels,
                const std::vector<std::pair<std::string, std::string>>& options)
        : rate_(rate), channels_(channels) {
        av::Dict opts;
        for (const auto& [k, v] : options)
            opts.set(k, v);
        opts.set("sample_rate", std::to_string(rate));
        opts.set("channels", std::to_string(channels));
        // stop_ is already initialised here. Its address becomes the interrupt flag, so the
        // destructor's stop also cuts short a blocking read.
        input_ = openDevice(dev, AVMEDIA_TYPE_AUDIO, opts, stop_);
        fifo_.reset(av_audio_fifo_alloc(kAudioFormat, channels, rate));
        thread_ = std::thread([this] { run(); });
    }
    ~DeviceAudio() {
        // Setting stop_ both ends the loop in read and, through the interrupt callback, breaks a
        // blocking av_read_frame. The join therefore need not wait for the device's next packet.
        stop_ = true;
        thread_.join();
    }

    // `samples` of sound, silence where the device has not delivered.
    av::FramePtr take(int samples) {
        // The frame is treated as planar floats, one plane per channel. Every channel is zeroed
        // first, then the FIFO fills it from the start with as many samples as it holds, up to
        // samples. With 1000 waiting and 1602 asked, the last 602 stay silent.
        auto f = av::allocAudio(channels_, rate_, samples, kAudioFormat);
        for (int c = 0; c < channels_; ++c)
            std::fill_n(reinterpret_cast<float*>(f->extended_data[c]), samples, 0.0f);
        std::lock_guard lock(mutex_);
        av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f->extended_data), samples);
        return f;
    }

    // Why the device stopped delivering, empty while it delivers (or was told to stop).
    std::string failure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }

  private:
    // A normal return from read means the device ended or the resampler could not be set up. An
    // exception carries FFmpeg's message. Nothing is recorded once stop_ is set, since a failed
    // read is expected then.
    void run() {
        std::string why;
        try {
            read();
            why = "the sound device stopped delivering";
        } catch (const std::exception& e) {
            why = std::string("the sound device failed: ") + e.what();
        }
        if (stop_)
            return;
        std::lock_guard lock(mutex_);
        failure_ = why;
    }

    void read() {
        auto pkt = av::allocPacket();
        auto frame = av::allocFrame();
        av::SwrPtr swr;
        AVChannelLayout outLayout;
        // The output layout is the default one for the requested channel count. The resampler maps
        // whatever the device delivers onto it.
        av_channel_layout_default(&outLayout, channels_);
        while (!stop_) {
            // Any read error ends reading, including one forced by the interrupt. run turns that
            // into a failure unless stopping.
            if (av_read_frame(input_.in.get(), pkt.get()) < 0)
                break;
            // A packet the decoder rejects is skipped rather than treated as fatal.
            if (pkt->stream_index == input_.stream &&
                avcodec_send_packet(input_.dec.get(), pkt.get()) >= 0) {
                while (avcodec_receive_frame(input_.dec.get(), frame.get()) == 0) {
                    // The resampler is built once, from the first decoded frame's layout, format
                    // and rate. If it cannot be built, reading ends.
                    if (!swr) {
                        SwrContext* s = nullptr;
                        if (swr_alloc_set_opts2(&s, &outLayout, kAudioFormat, rate_,
                                                &frame->ch_layout,
                                                static_cast<AVSampleFormat>(frame->format),
                                                frame->sample_rate, 0, nullptr) < 0 ||
                            swr_init(s) < 0) {
                            swr_free(&s);
                            return;
                        }
                        swr.reset(s);
                    }
                    // The device's clock and the picture's never agree exactly: the sound
                    // is resampled, by at most half a percent, so that what waits for the
                    // picture stays near a tenth of a second instead of drifting.
                    {
                        std::lock_guard lock(mutex_);
                        // The FIFO aims at rate/10 samples, and the correction is recomputed for
                        // every decoded frame. At 48000 Hz the target is 4800 and the clamp is
                        // ±240 per 48000. With 6400 queued, error is 1600 and delta is -200, so
                        // the next 48000 output samples lose 200 and the queue shrinks.
                        const int error = av_audio_fifo_size(fifo_.get()) - rate_ / 10;
                        const int delta = std::clamp(-error / 8, -rate_ / 200, rate_ / 200);
                        swr_set_compensation(swr.get(), delta, rate_);
                    }
                    // Bounds what this input plus the resampler's buffered samples can produce.
                    // The frame gets at least one sample so the allocation is never empty.
                    const int max = swr_get_out_samples(swr.get(), frame->nb_samples);
                    auto out = av::allocAudio(channels_, rate_, std::max(1, max), kAudioFormat);
                    // Conversion runs outside the lock so take is not held up by resampling. got
                    // may fall short of max, and a negative result writes nothing.
                    const int got = swr_convert(swr.get(), out->extended_data, max,
                                                const_cast<const uint8_t**>(frame->extended_data),
                                                frame->nb_samples);
                    std::lock_guard lock(mutex_);
                    // Keep at most a second: a late reader must not fall further behind.
                    const int excess = av_audio_fifo_size(fifo_.get()) + got - rate_;
                    // With 47000 queued, 2000 new and 48000 Hz, excess is 1000, and the oldest
                    // thousand samples are dropped before writing.
                    if (excess > 0)
                        av_audio_fifo_drain(fifo_.get(), excess);
                    if (got > 0)
                        av_audio_fifo_write(fifo_.get(),
                                            reinterpret_cast<void**>(out->extended_data), got);
                }
            }
            av_packet_unref(pkt.get());
        }
    }

    int rate_, channels_;
    // Read and written by the destructor, read's loop, run's check and FFmpeg's interrupt
    // callback, which run on different threads.
    std::atomic<bool> stop_{false};
    DeviceInput input_;
    // Guards fifo_ and failure_ between the reading thread and the capture thread. It is mutable
    // so failure() can lock it.
    mutable std::mutex mutex_;
    av::AudioFifoPtr fifo_;
    std::string failure_;
    // Started at the end of the constructor, after input_ and fifo_ exist. The destructor joins it
    // before any member is destroyed.
    std::thread thread_;
};

// Sine at the test tone's frequency and level on every channel, phase-continuous across
// frames and across a change of frequency.
class TestTone {
  public:
    // The settings are read afresh at each take, so level and frequency changes reach the tone at
    // the next frame.
    TestTone(int rate, int channels, std::shared_ptr<const GeneratorSettings> settings)
        : rate_(rate), channels_(channels), settings_(std::move(settings)) {}
    av::FramePtr take(int samples) {
        auto f = av::allocAudio(channels_, rate_, samples, kAudioFormat);
        // Converts the level in dB to a linear amplitude: -20 dB gives 0.1 and 0 dB gives 1.0.
        const double amplitude = std::pow(10.0, settings_->toneDb.load() / 20.0);
        // Phase advance per sample. 1000 Hz at 48000 Hz is about 0.1309 radians.
        const double step = 2.0 * std::numbers::pi * settings_->toneHz.load() / rate_;
        for (int i = 0; i < samples; ++i) {
            const float v = static_cast<float>(amplitude * std::sin(phase_));
            // Wrapping keeps the phase small over hours of running. Because it persists in phase_,
            // a new frequency continues from the current point instead of jumping.
            phase_ = std::fmod(phase_ + step, 2.0 * std::numbers::pi);
            for (int c = 0; c < channels_; ++c)
                reinterpret_cast<float*>(f->extended_data[c])[i] = v;
        }
        return f;
    }

  private:
    int rate_, channels_;
    std::shared_ptr<const GeneratorSettings> settings_;
    double phase_ = 0;
};

} // namespace

// The first entries of the format lists are the initial choices, and both inputs start on the
// generators.
LiveSource::LiveSource(std::weak_ptr<Engine> engine)
    : SourceBase(std::move(engine)),
      FormatSlots(videoFormats().front().props, audioFormats().front().props) {
    cfg_.videoDevice = devices::kTestSignal;
    cfg_.videoLine = devices::kTestSignalLine;
    cfg_.audioDevice = devices::kTestTone;
    cfg_.audioLine = devices::kTestToneLine;
}

// stopCapture joins the capture thread unless this runs on it, the one case that leaves it
// joinable below. The delay buffer is released last, under its lock.
LiveSource::~LiveSource() {
    shutdownPreview();
    stopCapture();
    // Only when the last reference went inside a callback, which interfaces.h forbids: the
    // thread cannot join itself, and ending the process would be worse.
    if (thread_.joinable())
        thread_.detach();
    std::lock_guard lock(delayMutex_);
    delay_.reset();
}

// ---- running -------------------------------------------------------------------------

void LiveSource::doStart(const std::shared_ptr<IMObject>&) {
    // explicitStart_ keeps capture running with no consumers, and makes a finished capture end as
    // Stopped rather than Closed.
    explicitStart_ = true;
    clearError();
    startCapture();
}

void LiveSource::doClose() {
    explicitStart_ = false;
    // setDelay ends in onDemand, which may start capture while consumers remain. The stopCapture
    // that follows ends it either way.
    setDelay(false);
    stopCapture();
    setState(eMS_Closed);
}

// Capture runs while there are consumers or the delay buffer is filling. Without either, it stops
// unless it was started explicitly.
void LiveSource::onDemand(std::size_t sinks) {
    if (sinks > 0 || delayOn_)
        startCapture();
    else if (!explicitStart_)
        stopCapture();
}

void LiveSource::startCapture() {
    // On the capture thread, a capture still running is left alone. One already told to stop
    // becomes a restart instead, because stop_ ends the current capture and restart_ sends
    // captureLoop round again. A thread cannot join itself.
    if (onCaptureThread()) {
        // From our own callback: the running loop captures again, with the new choice, as
        // soon as the callback returns. Never a second loop beside it.
        std::lock_guard loop(loopMutex_);
        if (!stop_ && capturing_)
            return;
        restart_ = true;
        stop_ = true;
        return;
    }
    // runMutex_ serialises starts and stops from other threads around thread_.
    std::lock_guard run(runMutex_);
    if (thread_.joinable() && !stop_ && capturing_)
        return;
    // Any previous thread is joined before thread_ is replaced, since assigning to a joinable
    // std::thread terminates the process.
    if (thread_.joinable())
        thread_.join(); // ended, or ending after a close from its own callback
    // The flags are reset before the thread starts, so the new loop does not see a stop left over
    // from before.
    stop_ = false;
    restart_ = false;
    capturing_ = true;
    setState(eMS_Running);
    thread_ = std::thread([this] { captureLoop(); });
}

void LiveSource::captureLoop() {
    // Records which thread runs the loop. It is cleared when the loop ends without a restart.
    loopId_ = std::this_thread::get_id();
    for (;;) {
        Config cfg;
        {
            // The configuration is copied under cfgMutex_ once per pass. DeviceSet can change cfg_
            // meanwhile, and the change takes effect on the next pass.
            std::lock_guard lock(cfgMutex_);
            cfg = cfg_;
        }
        // The input always has a choice: it starts with one.
        const M_VID_PROPS video = *videoFormat(eMFT_Input);
        const M_AUD_PROPS audio = *audioFormat(eMFT_Input);
        setState(eMS_Running);
        // Returns when stop_ is set or after reporting a failure.
        capture(cfg, video, audio);
        // The decision is taken under loopMutex_, the lock startCapture and stopCapture use to set
        // the flags. A restart request clears both flags and goes round with a fresh configuration
        // and fresh formats.
        std::lock_guard loop(loopMutex_);
        if (!restart_) {
            capturing_ = false; // a failed capture is tried again by the next consumer
            loopId_ = std::thread::id();
            return;
        }
        restart_ = false;
        stop_ = false;
    }
}

void LiveSource::stopCapture() {
    {
        std::lock_guard loop(loopMutex_);
        // Clearing restart_ cancels a restart requested earlier from a callback, so this stop is
        // not undone by it.
        stop_ = true;
        restart_ = false;
    }
    // From our own callback the loop ends when the callback returns; the next start or close
    // from another thread joins it.
    if (onCaptureThread())
        return;
    std::lock_guard run(runMutex_);
    if (thread_.joinable())
        thread_.join();
}

void LiveSource::restartIfRunning() {
    // A source that should run (consumed, or started) picks the new choice up at once, also
    // after a failed capture.
    if (sinkCount() > 0 || explicitStart_) {
        // Stop then start joins the old thread and starts one that reads the new configuration. On
        // the capture thread the pair becomes stop_ plus restart_, which captureLoop turns into
        // another pass.
        stopCapture();
        startCapture();
    }
}

void LiveSource::capture(Config cfg, M_VID_PROPS video, M_AUD_PROPS audio) {
    try {
        // The input format fixes geometry, frame rate, audio rate and channel count for the whole
        // capture. A change of format restarts it.
        const VideoGeometry g = geometryOf(video);
        const AVRational rate{g.rate_num, g.rate_den};
        const int audioRate = audio.nSamplesPerSec;
        const int audioChannels = audio.nChannels;

        std::unique_ptr<TestSignal> bars;
        std::unique_ptr<V4l2Video> card;
        std::unique_ptr<TestTone> tone;
        std::unique_ptr<DeviceAudio> mic;
        const auto vdev = findDevice(devices::videoDevices(), cfg.videoDevice);
        // A device not in the list, or one with no driver, uses the generated bars.
        if (!vdev || vdev->driver.empty()) {
            bars = std::make_unique<TestSignal>(g, generator_->picture());
        } else {
            const auto& lines = vdev->lines;
            // The line's index in the device's list is its V4L2 channel. For lines {"A", "B"} with
            // "B" chosen, the channel is 1. A line not found gives the list size, which falls back
            // to 0.
            const int line = static_cast<int>(std::find(lines.begin(), lines.end(), cfg.videoLine) -
                                              lines.begin());
            card = std::make_unique<V4l2Video>(*vdev, line < int(lines.size()) ? line : 0, g,
                                               streamValues(vdev->name), stop_);
        }
        // Zero channels means video only: no audio source and no audio in the frames.
        if (audioChannels > 0) {
            // The test tone's name skips the device lookup. An unknown or driverless device also
            // falls back to the tone.
            const auto adev = cfg.audioDevice == devices::kTestTone
                                  ? std::optional<devices::Device>()
                                  : findDevice(devices::audioDevices(), cfg.audioDevice);
            if (adev && !adev->driver.empty())
                mic = std::make_unique<DeviceAudio>(*adev, audioRate, audioChannels,
                                                    streamValues(adev->name));
            else
                tone = std::make_unique<TestTone>(audioRate, audioChannels, generator_);
        }

        using Clock = std::chrono::steady_clock;
        // One frame's duration in seconds, the reciprocal of the rate: 0.04 s at 25/1.
        const auto period = std::chrono::duration<double>(av_q2d(AVRational{rate.den, rate.num}));
        auto t0 = Clock::now();
        std::int64_t paced = 0; // frames since t0
        // Polled every frame, but only the bars react to it.
        int signalGeneration = generator_->signalGeneration.load();
        // n numbers the frames for pts and seq. paced counts frames since pacing last restarted,
        // and is the only counter reset after a stall.
        for (std::int64_t n = 0; !stop_; ++n, ++paced) {
            if (bars && signalGeneration != generator_->signalGeneration.load()) {
                // A new pattern or clock shows from the next frame on, without a restart.
                signalGeneration = generator_->signalGeneration.load();
                bars = std::make_unique<TestSignal>(g, generator_->picture());
            }
            // The card blocks until its next frame, so with a card this loop runs at the card's
            // pace and no sleep follows.
            av::FramePtr video = bars ? bars->next() : card->next();
            video->pts = n;
            video->sample_aspect_ratio = AVRational{g.sar_num, g.sar_den};
            // The interlace flags follow the chosen scan. Either field order marks the frame
            // interlaced, and only top-field-first sets the field-order flag.
            video->interlaced_frame = g.scan != eMST_Progressive;
            video->top_field_first = g.scan == eMST_TopFieldFirst;
            // Each frame carries the samples from its own start to the next frame's start, as
            // given by sampleAt, so sound stays aligned with pts however long capture runs.
            const int samples = audioChannels > 0
                                    ? static_cast<int>(sampleAt(n + 1, audioRate, rate) -
                                                       sampleAt(n, audioRate, rate))
                                    : 0;
            av::FramePtr audio;
            if (tone)
                audio = tone->take(samples);
            else if (mic) {
                // Sound lost mid-recording is a failure of the source, not silence.
                if (const std::string why = mic->failure(); !why.empty())
                    throw EngineError(why);
                audio = mic->take(samples);
            }

            auto frame = std::make_shared<MFrame>();
            frame->video = av::share(std::move(video));
            if (audio)
                frame->audio = av::share(std::move(audio));
            frame->seq = n;
            // Derived from n, so skipped frame numbers also advance the time.
            frame->time_s = double(n) * av_q2d(AVRational{rate.den, rate.num});
            frame->rate = rate;
            deliver(frame);

            if (bars) {
                // The generator has no clock of its own: ours paces it. Far behind (machine
                // stalled) we start counting afresh instead of racing to catch up.
                const auto due =
                    t0 + std::chrono::duration_cast<Clock::duration>(period * (paced + 1));
                const auto now = Clock::now();
                if (now - due > std::chrono::seconds(1)) {
                    // The frames it was due meanwhile are skipped, not made late: their
                    // numbers go too, so that consumers see the gap and count it.
                    n += static_cast<std::int64_t>((now - due) / period);
                    t0 = now;
                    paced = -1;
                } else {
                    std::this_thread::sleep_until(due);
                }
            }
        }
        resetLevels();
        // A clean end leaves Stopped for an explicit start and Closed otherwise. A state changed
        // meanwhile elsewhere is kept.
        if (ObjectStateGet() == eMS_Running)
            setState(explicitStart_ ? eMS_Stopped : eMS_Closed);
    } catch (const std::exception& e) {
        resetLevels();
        // An error raised after stop_ was set is taken as part of stopping. Any other error goes
        // to fail, and since captureLoop then ends, the next consumer tries again.
        if (!stop_)
            fail(e.what());
        else
            setState(eMS_Closed);
    }
}

// Linear search by name, returning a copy of the first match.
std::optional<devices::Device> LiveSource::findDevice(const std::vector<devices::Device>& list,
                                                      const std::string& name) {
    for (const auto& d : list)
        if (d.name == name)
            return d;
    return std::nullopt;
}

// Describes what capture produces, taken from the input format alone.
StreamFormat LiveSource::outputFormat() const {
    const M_AUD_PROPS audio = *audioFormat(eMFT_Input);
    StreamFormat f;
    f.video = geometryOf(*videoFormat(eMFT_Input));
    f.audio_rate = audio.nSamplesPerSec;
    f.audio_channels = audio.nChannels;
    return f;
}

// ---- time delay ----------------------------------------------------------------------

namespace {
// Prefix of the delay properties. propSet and propGet strip it, so "object::mdelay.enabled"
// becomes the key "enabled".
const std::string kDelay = "object::mdelay.";
}

void LiveSource::deliver(const MFramePtr& frame) {
    std::shared_ptr<DelayBuffer> delay;
    {
        // delay_ is copied under its lock and used outside it, so setDelay can drop its own
        // reference without freeing a buffer being pushed to.
        std::lock_guard lock(delayMutex_);
        delay = delay_;
    }
    if (!delay) {
        emit(frame);
        return;
    }
    // With live preview on, preview consumers get frames undelayed here, and the buffer's callback
    // then leaves the preview out.
    if (livePreview_)
        emit(frame, Audience::PreviewOnly);
    delay->push(frame);
}

void LiveSource::setDelay(bool on) {
    std::shared_ptr<DelayBuffer> old;
    {
        std::lock_guard lock(delayMutex_);
        // Enabling an enabled delay, or disabling a disabled one, changes nothing, and an existing
        // buffer keeps its contents.
        if (on == bool(delay_))
            return;
        if (on) {
            // Runs on the buffer's thread.
            delay_ = std::make_shared<DelayBuffer>(delaySettings_, [this](const MFramePtr& f) {
                emit(f, livePreview_ ? Audience::AllButPreview : Audience::All);
            });
        } else {
            old = std::move(delay_);
        }
        // onDemand consults delayOn_, so an enabled delay keeps capture running to fill the buffer
        // even with no consumers.
        delayOn_ = on;
    }
    // Outside the lock; the capture thread may still hold the buffer for a push. Freeing
    // gigabytes and removing their file is left to a thread of its own.
    if (old) {
        old->stop();
        closer_.run([old = std::move(old)] { old->close(); });
    }
    // Enabling starts capture. Disabling stops it when nothing else needs it.
    onDemand(sinkCount());
}

void LiveSource::propSet(const std::string& name, const std::string& value) {
    if (name.rfind(kDelay, 0) != 0) {
        SourceBase::propSet(name, value);
        return;
    }
    const std::string key = name.substr(kDelay.size());
    // These two keys take no lock here: setDelay locks delayMutex_ itself, and std::mutex is not
    // recursive.
    if (key == "enabled") {
        setDelay(value == "true" || value == "1");
        return;
    }
    if (key == "live_preview") {
        livePreview_ = value == "true" || value == "1";
        return;
    }
    // The remaining keys update both the stored settings, for a buffer created later, and the live
    // buffer. A value that does not parse is ignored without error.
    std::lock_guard lock(delayMutex_);
    std::int64_t bytes = 0;
    double number = 0;
    if (key == "buffer_path") {
        delaySettings_.path = value;
        if (delay_)
            delay_->setPath(value);
    } else if (key == "buffer_size_mem" && parseByteSize(value, bytes)) {
        delaySettings_.memory_bytes = bytes;
        // The text is kept as given, so propGet reads it back as written rather than as a byte
        // count.
        memoryText_ = value;
        if (delay_)
            delay_->setMemory(bytes);
    } else if (key == "buffer_duration" && av::parseNumber(value, number) && number > 0) {
        delaySettings_.max_seconds = number;
        if (delay_)
            delay_->setMaxSeconds(number);
    } else if (key == "buffer_size_disk" && parseByteSize(value, bytes)) {
        delaySettings_.disk_bytes = bytes;
        diskText_ = value;
        if (delay_)
            delay_->setDiskBound(bytes);
    } else if (key == "quality") {
        // Whole numbers 20 .. 100 only; anything else leaves the quality as it was.
        int q = 0;
        const auto* end = value.data() + value.size();
        // from_chars must consume the whole string: "50" is accepted, but "50.5" and "50x" are
        // not.
        const auto res = std::from_chars(value.data(), end, q);
        if (res.ec == std::errc() && res.ptr == end && q >= 20 && q <= 100) {
            delaySettings_.quality = q;
            if (delay_)
                delay_->setQuality(q);
        }
    } else if (key == "time" && delay_ && av::parseNumber(value, number)) {
        delay_->setDelay(number);
    }
}

// Returns false, leaving value untouched, for names outside the prefix and for unknown keys.
// Buffer figures read as zero, false or empty while the delay is off.
bool LiveSource::propGet(const std::string& name, std::string& value) const {
    if (name.rfind(kDelay, 0) != 0)
        return false;
    const std::string key = name.substr(kDelay.size());
    std::lock_guard lock(delayMutex_);
    if (key == "enabled")
        value = delay_ ? "true" : "false";
    else if (key == "live_preview")
        value = livePreview_ ? "true" : "false";
    else if (key == "buffer_path")
        value = delaySettings_.path;
    else if (key == "buffer_size_mem")
        value = memoryText_;
    else if (key == "buffer_size_disk")
        value = diskText_;
    else if (key == "buffer_duration")
        value = av::formatNumber(delaySettings_.max_seconds, 3);
    else if (key == "quality")
        value = std::to_string(delaySettings_.quality);
    else if (key == "time")
        value = av::formatNumber(delay_ ? delay_->delay() : 0.0, 3);
    else if (key == "available")
        value = av::formatNumber(delay_ ? delay_->available() : 0.0, 3);
    else if (key == "stat::memory")
        value = std::to_string(delay_ ? delay_->memoryBytes() : 0);
    else if (key == "stat::disk")
        value = std::to_string(delay_ ? delay_->diskBytes() : 0);
    else if (key == "stat::dropped")
        value = std::to_string(delay_ ? delay_->dropped() : 0);
    else if (key == "stat::error")
        value = delay_ ? delay_->error() : std::string();
    else if (key == "stat::full")
        value = delay_ && delay_->full() ? "true" : "false";
    else
        return false;
    return true;
}

// ---- devices -------------------------------------------------------------------------

std::vector<std::string> LiveSource::names(const std::string& category) const {
    // Device categories list device names. Line categories list the lines of the device currently
    // chosen for that input, and are empty if that device is not found. Any other category gives
    // nothing.
    std::vector<std::string> out;
    if (category == "video" || category == "ext_audio") {
        const auto list = category == "video" ? devices::videoDevices() : devices::audioDevices();
        for (const auto& d : list)
            out.push_back(d.name);
    } else if (category == "video::line-in" || category == "audio::line-in") {
        const bool video = category == "video::line-in";
        std::string device;
        {
            // Only the name is read under the lock. Device enumeration happens outside it.
            std::lock_guard lock(cfgMutex_);
            device = video ? cfg_.videoDevice : cfg_.audioDevice;
        }
        const auto d =
            findDevice(video ? devices::videoDevices() : devices::audioDevices(), device);
        if (d)
            out = d->lines;
    }
    return out;
}

int LiveSource::DeviceGetCount(int, const std::string& category) const {
    return static_cast<int>(names(category).size());
}

std::string LiveSource::DeviceGetByIndex(int, const std::string& category, int index,
                                         std::string* description) const {
    const auto list = names(category);
    // An index out of range gives an empty name. A description is filled only for device
    // categories and is cleared otherwise.
    if (index < 0 || index >= int(list.size()))
        return {};
    if (description) {
        description->clear();
        if (category == "video" || category == "ext_audio") {
            const auto d =
                findDevice(category == "video" ? devices::videoDevices() : devices::audioDevices(),
                           list[index]);
            if (d)
                *description = d->description;
        }
    }
    return list[index];
}

void LiveSource::DeviceSet(const std::string& category, const std::string& name,
                           const std::string& param) {
    if (name.empty())
        return;
    // Validation goes through names, so a line must belong to the currently chosen device, and an
    // unknown category always throws because it lists nothing. The final else therefore only ever
    // sees audio::line-in.
    const auto list = names(category);
    if (std::find(list.begin(), list.end(), name) == list.end())
        throw EngineError("no " + category + " device named \"" + name + "\"");
    {
        std::lock_guard lock(cfgMutex_);
        std::string* slot = nullptr;
        if (category == "video") {
            // A new device resets its line to the device's first line, or to empty when it has
            // none.
            if (cfg_.videoDevice != name) {
                const auto d = findDevice(devices::videoDevices(), name);
                cfg_.videoLine = d && !d->lines.empty() ? d->lines.front() : std::string();
            }
            slot = &cfg_.videoDevice;
        } else if (category == "video::line-in") {
            slot = &cfg_.videoLine;
        } else if (category == "ext_audio") {
            if (cfg_.audioDevice != name) {
                const auto d = findDevice(devices::audioDevices(), name);
                cfg_.audioLine = d && !d->lines.empty() ? d->lines.front() : std::string();
            }
            slot = &cfg_.audioDevice;
        } else {
            slot = &cfg_.audioLine;
        }
        // Choosing the current value again neither stores param nor restarts.
        if (*slot == name)
            return;
        *slot = name;
        // Kept per category for DeviceGet and for saving. capture does not read it.
        cfg_.params[category] = param;
    }
    // Called outside cfgMutex_, because the capture thread being joined may itself be waiting for
    // that lock to copy the configuration.
    restartIfRunning();
}

std::string LiveSource::DeviceGet(const std::string& category, std::string* param,
                                  int* index) const {
    // An unknown category gives an empty name. index is -1 when the name is not in the category's
    // current list.
    std::string name;
    {
        std::lock_guard lock(cfgMutex_);
        if (category == "video")
            name = cfg_.videoDevice;
        else if (category == "video::line-in")
            name = cfg_.videoLine;
        else if (category == "ext_audio")
            name = cfg_.audioDevice;
        else if (category == "audio::line-in")
            name = cfg_.audioLine;
        if (param) {
            auto it = cfg_.params.find(category);
            *param = it == cfg_.params.end() ? std::string() : it->second;
        }
    }
    if (index) {
        const auto list = names(category);
        auto it = std::find(list.begin(), list.end(), name);
        *index = it == list.end() ? -1 : static_cast<int>(it - list.begin());
    }
    return name;
}

bool LiveSource::DeviceShowProps(const std::string&, const std::string&, std::uintptr_t) {
    // Declines every request.
    return false;
}

std::shared_ptr<IMAttributes> LiveSource::DevicePropsGet(const std::string& category,
                                                         const std::string& pageType) {
    // Only the device categories have pages, "device" and "stream", and both describe the
    // currently chosen device.
    if ((category != "video" && category != "ext_audio") ||
        (pageType != "device" && pageType != "stream"))
        return nullptr;
    const bool video = category == "video";
    const auto device = findDevice(video ? devices::videoDevices() : devices::audioDevices(),
                                   DeviceGet(category, nullptr, nullptr));
    if (!device)
        return nullptr;
    if (pageType == "stream") {
        // Generators have no demuxer options, so their stream page is an empty set rather than
        // null.
        if (device->driver.empty())
            return std::make_shared<SettingsSet>(std::vector<Setting>{});
        return streamOptions(*device);
    }
    // The device page is the generator's own settings for generators and the card's controls for
    // video4linux2. Other drivers have no device page.
    if (device->driver.empty())
        return video ? testSignalSettings(generator_) : testToneSettings(generator_);
    if (device->driver == "video4linux2")
        return v4l2Controls(device->url);
    return nullptr;
}

std::shared_ptr<OptionSet> LiveSource::streamOptions(const devices::Device& device) {
    // One option set per device name, cached and built at the first request from the driver's
    // input format. A driver FFmpeg does not know leaves a null entry and is tried again on the
    // next request.
    std::lock_guard lock(streamMutex_);
    auto& set = streamOptions_[device.name];
    if (!set) {
        const AVInputFormat* input = av_find_input_format(device.driver.c_str());
        if (!input)
            return nullptr;
        set = OptionSet::forInput(input);
        // The device opens again with the new options at once when it is capturing.
        std::weak_ptr<ObjectBase> self = weak_from_this();
        set->onChange([self] {
            if (auto object = self.lock())
                static_cast<LiveSource*>(object.get())->restartIfRunning();
        });
    }
    return set;
}

std::vector<std::pair<std::string, std::string>>
LiveSource::streamValues(const std::string& device) const {
    std::lock_guard lock(streamMutex_);
    auto it = streamOptions_.find(device);
    // A device whose stream page was never requested has no option set and opens with no extra
    // options.
    return it == streamOptions_.end() || !it->second ? decltype(streamValues(device)){}
                                                     : it->second->values();
}

// ---- formats -------------------------------------------------------------------------

void LiveSource::formatChosen(eMFormatType type) {
    // The other types are kept only; the input is what the source captures in.
    if (type == eMFT_Input)
        restartIfRunning();
}

// ---- persistence ---------------------------------------------------------------------

namespace {
// Root element name of the saved file, also passed to xml::parse on load.
const char* kRoot = "zj8-live-source";
}

void LiveSource::PersistSaveToFile(const std::string&, const std::string& path,
                                   const std::string&) {
    // The configuration is copied under its lock, so the four device choices come from one moment
    // even while DeviceSet runs.
    Config cfg;
    {
        std::lock_guard lock(cfgMutex_);
        cfg = cfg_;
    }
    std::vector<xml::Element> els;
    auto device = [&](const std::string& category, const std::string& name) {
        xml::Element e{"device", {{"category", category}, {"name", name}}};
        auto it = cfg.params.find(category);
        // An empty param is left out rather than written as an empty attribute.
        if (it != cfg.params.end() && !it->second.empty())
            e.attributes["param"] = it->second;
        els.push_back(std::move(e));
    };
    device("video", cfg.videoDevice);
    device("video::line-in", cfg.videoLine);
    device("ext_audio", cfg.audioDevice);
    device("audio::line-in", cfg.audioLine);
    const M_VID_PROPS video = *videoFormat(eMFT_Input);
    const M_AUD_PROPS audio = *audioFormat(eMFT_Input);
    // A format not in the list is saved with an empty name. The numeric fields are written too,
    // but PersistLoad matches by name only.
    const int vi = findVideoFormat(video);
    els.push_back({"video-format",
                   {{"type", "input"},
                    {"name", vi < 0 ? "" : videoFormats()[vi].name},
                    {"format", std::to_string(video.eVideoFormat)}}});
    const int ai = findAudioFormat(audio);
    els.push_back({"audio-format",
                   {{"type", "input"},
                    {"name", ai < 0 ? "" : audioFormats()[ai].name},
                    {"channels", std::to_string(audio.nChannels)},
                    {"rate", std::to_string(audio.nSamplesPerSec)},
                    {"bits", std::to_string(audio.nBitsPerSample)}}});
    // The chosen devices' own settings, where they differ from their defaults.
    for (const char* category : {"video", "ext_audio"}) {
        for (const char* page : {"device", "stream"}) {
            const auto settings = DevicePropsGet(category, page);
            // Only values marked as set are saved, and a null page yields nothing.
            for (int i = 0; settings && i < settings->AttributesInfoGetCount(); ++i) {
                const std::string name = settings->AttributesInfoGetByIndex(i);
                const MAttributeValue value = settings->AttributesHave(name);
                if (value.is_set)
                    els.push_back({"setting",
                                   {{"category", category},
                                    {"page", page},
                                    {"name", name},
                                    {"value", value.value}}});
            }
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << xml::write(kRoot, els);
    // Closing before checking the stream makes a failed final flush count as a write failure too.
    out.close();
    if (!out)
        throw EngineError("cannot write the configuration file " + path);
}

void LiveSource::PersistLoad(const std::string&, const std::string& path, const std::string&) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EngineError("cannot read the configuration file " + path);
    std::stringstream text;
    text << in.rdbuf();
    const auto els = xml::parse(text.str(), kRoot);

    // Devices first (a device resets its line), then lines; a device the machine no longer
    // has keeps the current choice.
    for (const char* pass : {"video", "ext_audio", "video::line-in", "audio::line-in"}) {
        for (const auto& e : els) {
            if (e.name != "device" || e.attr("category") != pass)
                continue;
            try {
                // Only EngineError is swallowed, so an unknown device or line skips that element.
                // Other exceptions propagate.
                DeviceSet(pass, e.attr("name"), e.attr("param"));
            } catch (const EngineError&) {
            }
        }
    }
    for (const auto& e : els) {
        if (e.name == "video-format") {
            // Formats are matched by name only. An empty or unknown name keeps the current choice.
            const auto& list = videoFormats();
            for (const auto& f : list)
                if (f.name == e.attr("name"))
                    FormatVideoSet(eMFT_Input, f.props);
        } else if (e.name == "audio-format") {
            for (const auto& f : audioFormats())
                if (f.name == e.attr("name"))
                    FormatAudioSet(eMFT_Input, f.props);
        }
    }
    // Settings last: they belong to the devices just chosen. One the device refuses (a
    // card that changed) keeps its current value.
    for (const auto& e : els) {
        if (e.name != "setting")
            continue;
        // DevicePropsGet now answers for the devices just loaded. A category or page it does not
        // serve gives null, and the element is skipped.
        if (const auto settings = DevicePropsGet(e.attr("category"), e.attr("page")))
            settings->AttributesStringSet(e.attr("name"), e.attr("value"));
    }
}

} // namespace zj8
