#include "writer.h"

#include "live.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
}

#include <chrono>
#include <cmath>
#include <functional>
#include <map>

namespace zj8 {

namespace {

// A live source runs at its own pace: a writer that falls too far behind drops rather than
// building latency or memory. Counted in time, not frames, so that every rate gets the same
// slack. A stream's viewers notice latency, so it may lag half a second; a file's latency
// matters to no one, so a recording rides out the second or two a busy machine stalls its
// encoder instead of losing those frames (at most two seconds of pictures in memory, and a
// close that waits for them). A player's frames wait anyway.
constexpr double kLiveStreamQueueSeconds = 0.5;
constexpr double kLiveFileQueueSeconds = 2.0;
constexpr std::size_t kFileQueue = 64;

std::size_t liveQueueFrames(const VideoGeometry& g, bool network) {
    const double fps = g.rate_num > 0 && g.rate_den > 0 ? double(g.rate_num) / g.rate_den : 30.0;
    const double seconds = network ? kLiveStreamQueueSeconds : kLiveFileQueueSeconds;
    return std::max<std::size_t>(8, static_cast<std::size_t>(std::ceil(fps * seconds)));
}

// How long a network target may take to answer its opening, from the start.
constexpr auto kNetworkOpenTimeout = std::chrono::seconds(5);
// Why an open was given up: the operator reads it, not the interrupted call's own words.
std::string noAnswerReason() {
    return "no answer from the network target within " +
           std::to_string(kNetworkOpenTimeout.count()) + " s";
}
// How long one write to a network target may block: a peer that stops reading (or vanished
// without a word) ends the stream with an error after this.
constexpr auto kNetworkWriteTimeout = std::chrono::seconds(2);
// What a closing writer still gives a network peer to take its last packets.
constexpr auto kNetworkCloseGrace = std::chrono::milliseconds(800);

using Options = std::vector<std::pair<std::string, std::string>>;

bool hasOption(const Options& options, std::initializer_list<const char*> names) {
    for (const auto& [k, v] : options)
        for (const char* n : names)
            if (k == n)
                return true;
    return false;
}

// An encoder left without a rate would write its bare default (MPEG-2 at 1.5 Mb/s, MP2 at
// 128 kb/s): far below what a station keeps. Without one in the line, the writer takes
// broadcast rates for the picture it writes: MPEG-2 at a constant 20 Mb/s in HD (8 Mb/s in
// SD) with the largest buffer its level allows, so players and muxers see a compliant stream.
Options broadcastVideoDefaults(const std::string& encoder, const VideoGeometry& g) {
    if (encoder != "mpeg2video" && encoder != "mpeg4")
        return {};
    const bool hd = g.height >= 720;
    if (encoder == "mpeg4")
        return {{"b", hd ? "12000k" : "5000k"}};
    const std::string rate = hd ? "20000k" : "8000k";
    // Main profile VBV sizes: high level 9,781,248 bits, main level 1,835,008 bits.
    return {
        {"b", rate}, {"minrate", rate}, {"maxrate", rate}, {"bufsize", hd ? "9781248" : "1835008"}};
}

Options broadcastAudioDefaults(const std::string& encoder) {
    if (encoder == "mp2")
        return {{"b", "256k"}};
    if (encoder == "aac" || encoder == "libmp3lame")
        return {{"b", "192k"}};
    return {};
}

// What a crash may take from a file: a muxer that holds pictures back (a fragment, a cluster)
// is made to write them out at least this often.
constexpr double kCutSeconds = 0.5;

// MP4 and MOV keep their index at the end: a crash or a full disk before it is written
// would leave nothing playable. They are written fragmented instead (an empty index written
// with the first fragment, once the encoders' start delays are known for its edit lists, then
// a self-contained fragment at every key frame and at least every half second), and stay
// fragmented after a clean close; every standard player reads them.
void fragmentedWhileRecording(const std::string& muxer, Options& options) {
    if (muxer != "mp4" && muxer != "mov")
        return;
    if (!hasOption(options, {"movflags"}))
        options.emplace_back("movflags", "+frag_keyframe+empty_moov+delay_moov+default_base_moof");
    if (!hasOption(options, {"frag_duration"}))
        options.emplace_back("frag_duration", std::to_string(std::lround(kCutSeconds * 1e6)));
    // Each finished fragment goes to the file at once, not when the buffer fills.
    if (!hasOption(options, {"flush_packets"}))
        options.emplace_back("flush_packets", "1");
}

// x264 looks up to 40 pictures ahead with its default preset: pictures a crash takes from a
// live recording on top of its threads' own. Bounded to half a second where the preset goes
// further, unless the line sets it.
void boundedLookahead(const std::string& encoder, const Options& line, AVRational rate,
                      av::Dict& opts) {
    if (encoder != "libx264" || hasOption(line, {"rc-lookahead"}) || rate.num <= 0 || rate.den <= 0)
        return;
    const AVDictionaryEntry* preset = av_dict_get(opts.get(), "preset", nullptr, 0);
    const std::string name = preset ? preset->value : "medium";
    // x264's own look-ahead of each preset.
    static const std::map<std::string, int> presetLookahead = {
        {"ultrafast", 0}, {"superfast", 0}, {"veryfast", 10}, {"faster", 20},   {"fast", 30},
        {"medium", 40},   {"slow", 50},     {"slower", 60},   {"veryslow", 60}, {"placebo", 60}};
    const auto own = presetLookahead.find(name);
    const int bound = static_cast<int>(std::lround(kCutSeconds * av_q2d(rate)));
    if (own == presetLookahead.end() || own->second > bound)
        opts.set("rc-lookahead", std::to_string(bound));
}

} // namespace

// Bounds every blocking FFmpeg call of one output: a deadline per operation, moved earlier
// when the writer closes. FFmpeg polls it at least every 100 ms while it waits.
struct Writer::IoGuard {
    using Clock = std::chrono::steady_clock;
    std::atomic<Clock::rep> until{Clock::time_point::max().time_since_epoch().count()};

    void setDeadline(Clock::duration fromNow) {
        until.store((Clock::now() + fromNow).time_since_epoch().count());
    }
    void noDeadline() { until.store(Clock::time_point::max().time_since_epoch().count()); }
    // Only ever earlier: a close must not be undone by the next write's deadline.
    void closeBy(Clock::duration fromNow) {
        const auto t = (Clock::now() + fromNow).time_since_epoch().count();
        closing.store(t);
    }
    std::atomic<Clock::rep> closing{Clock::time_point::max().time_since_epoch().count()};

    static int interrupt(void* opaque) {
        const auto* g = static_cast<const IoGuard*>(opaque);
        const auto now = Clock::now().time_since_epoch().count();
        return now > g->until.load() || now > g->closing.load() ? 1 : 0;
    }
};

struct Writer::Queue {
    explicit Queue(std::size_t cap) : capacity(cap) {}
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<MFramePtr> frames;
    std::size_t capacity;
    bool closing = false;
    // Frames the source was due and this writer will never write: refused by a full queue,
    // or skipped by the source itself (a gap in its numbering).
    std::atomic<std::int64_t> dropped{0};
    std::int64_t lastSeq = -1;
    // What the run reports; kept here because a closing network run may outlive its writer.
    std::atomic<double> videoTime{0};
    std::atomic<std::int64_t> written{0};
    // A network run attaches its sink once its peer answered, unless the writer let go of
    // the source first.
    std::mutex attachMutex;
    bool detached = false;
};

namespace {

class QueueSink : public FrameSink {
  public:
    explicit QueueSink(std::shared_ptr<Writer::Queue> q) : q_(std::move(q)) {}
    void push(const MFramePtr& frame) override {
        {
            std::lock_guard lock(q_->mutex);
            if (q_->closing)
                return;
            // A source that restarts numbers from 0 again: that is no gap.
            if (q_->lastSeq >= 0 && frame->seq > q_->lastSeq + 1)
                q_->dropped.fetch_add(frame->seq - q_->lastSeq - 1);
            q_->lastSeq = frame->seq;
            if (q_->frames.size() >= q_->capacity) {
                // The newest waiting frame gives way, not the arriving one: the last frame a
                // source delivers is always written, so the file reaches the recording's end
                // and every frame it does not hold lies within it, as an empty place.
                q_->dropped.fetch_add(1);
                q_->frames.back() = frame;
            } else {
                q_->frames.push_back(frame);
            }
        }
        q_->cv.notify_one();
    }

  private:
    std::shared_ptr<Writer::Queue> q_;
};

} // namespace

// Everything FFmpeg needs for one target file or stream.
struct Writer::Output {
    explicit Output(std::shared_ptr<IoGuard> g) : guard(std::move(g)) {}
    std::shared_ptr<IoGuard> guard; // first: the I/O layer points at it until ctx is gone
    bool network = false;
    av::OutputPtr ctx;
    av::CodecPtr venc, aenc;
    AVStream* vst = nullptr;
    AVStream* ast = nullptr;
    av::SwrPtr swr;
    av::AudioFifoPtr fifo;
    av::Scaler scaler;
    VideoGeometry geometry;
    AVRational frameRate{0, 1}; // the file's picture clock
    std::int64_t firstSeq = -1;
    std::int64_t lastPts = -1;
    std::int64_t audioPts = 0;
    bool headerWritten = false; // a trailer without a header crashes the muxer
    bool trailerTried = false;
    bool liveFile = false; // a live source recorded to a file
    // Seconds of pictures: the end of those handed to the muxer (counted by decoding order,
    // so none still to come lies before it), and of those known to be in the file.
    double handed_s = 0;
    double written_s = 0;
    double presented_s = 0; // the end of every picture handed, for the closed file
    int audioFrameSize = 1024;
    std::shared_ptr<FrameSink> sink;

    void open(const WriterPlan& plan, const std::string& target, StreamFormat fmt,
              const std::optional<M_VID_PROPS>& convert,
              const std::optional<M_AUD_PROPS>& convertAudio, bool live) {
        network = plan.network;
        liveFile = live && !network;
        AVFormatContext* raw = nullptr;
        av::check(avformat_alloc_output_context2(&raw, nullptr, plan.muxer.c_str(), target.c_str()),
                  "avformat_alloc_output_context2(" + plan.muxer + ")");
        ctx.reset(raw);
        // Every blocking call of the muxer and its protocols (RTSP's own connections
        // included) polls the guard.
        ctx->interrupt_callback = {IoGuard::interrupt, guard.get()};
        geometry = convert ? geometryOf(*convert) : fmt.video;
        if (convert && fmt.video.rate_num > 0) {
            // The writer takes the picture size of its format but keeps the source's pace.
            geometry.rate_num = fmt.video.rate_num;
            geometry.rate_den = fmt.video.rate_den;
        }
        WriterPlan encoders = plan;
        applyVideoSize(encoders.videoOptions);
        if (geometry.rate_num > 0 && geometry.rate_den > 0)
            frameRate = AVRational{geometry.rate_num, geometry.rate_den};
        if (!plan.videoEncoder.empty() && geometry.width > 0)
            openVideo(encoders);
        if (!plan.audioEncoder.empty() && fmt.audio_rate > 0 && fmt.audio_channels > 0)
            openAudio(plan, fmt, convertAudio);
        if (!vst && !ast)
            throw EngineError("nothing to write: the source has neither picture nor sound");

        guard->setDeadline(kNetworkOpenTimeout);
        Options muxerOptions = plan.muxerOptions;
        fragmentedWhileRecording(plan.muxer, muxerOptions);
        av::Dict opts;
        for (const auto& [k, v] : muxerOptions)
            opts.set(k, v);
        if (!(ctx->oformat->flags & AVFMT_NOFILE)) {
            av::Dict io;
            if (plan.network)
                av::setNetworkTimeouts(io, double(kNetworkOpenTimeout.count()));
            av::check(avio_open2(&ctx->pb, target.c_str(), AVIO_FLAG_WRITE,
                                 &ctx->interrupt_callback, io.out()),
                      "cannot open " + target + ": avio_open");
        }
        av::check(avformat_write_header(ctx.get(), opts.out()), "avformat_write_header");
        headerWritten = true;
        guard->noDeadline();
    }

    // "video_size" is no encoder option but the size the picture is scaled to: square
    // pixels, progressive (the streaming frame sizes it by the display aspect).
    void applyVideoSize(std::vector<std::pair<std::string, std::string>>& options) {
        for (auto it = options.begin(); it != options.end(); ++it) {
            if (it->first != "video_size")
                continue;
            int w = 0, h = 0;
            if (!it->second.empty() && av_parse_video_size(&w, &h, it->second.c_str()) >= 0 &&
                (w & ~1) > 0 && (h & ~1) > 0 && (w != geometry.width || h != geometry.height)) {
                geometry.width = w & ~1; // 4:2:0 pictures need even sizes
                geometry.height = h & ~1;
                geometry.sar_num = geometry.sar_den = 1;
                geometry.scan = eMST_Progressive;
            }
            options.erase(it);
            return;
        }
    }

    // A stream takes the bandwidth it was given: the chosen bitrate becomes a constant one
    // (padded when the picture is simple), unless the line sets its own rate limits.
    static void constantRate(av::Dict& opts, const std::string& encoder) {
        const AVDictionaryEntry* b = av_dict_get(opts.get(), "b", nullptr, 0);
        if (!b || av_dict_get(opts.get(), "maxrate", nullptr, 0))
            return;
        const std::string rate = b->value;
        opts.set("maxrate", rate);
        opts.set("bufsize", rate); // one second
        if (encoder == "libx264")
            opts.set("nal-hrd", "cbr");
        else if (!av_dict_get(opts.get(), "minrate", nullptr, 0))
            opts.set("minrate", rate);
    }

    // Network writes may block no longer than kNetworkWriteTimeout each.
    int guarded(const std::function<int()>& call) {
        if (network)
            guard->setDeadline(kNetworkWriteTimeout);
        const int rc = call();
        if (network)
            guard->noDeadline();
        return rc;
    }

    void openVideo(const WriterPlan& plan) {
        const AVCodec* codec = avcodec_find_encoder_by_name(plan.videoEncoder.c_str());
        if (!codec)
            throw EngineError("no video encoder named " + plan.videoEncoder);
        venc.reset(avcodec_alloc_context3(codec));
        venc->width = geometry.width;
        venc->height = geometry.height;
        venc->time_base = AVRational{geometry.rate_den, geometry.rate_num};
        venc->framerate = AVRational{geometry.rate_num, geometry.rate_den};
        venc->sample_aspect_ratio = AVRational{geometry.sar_num, geometry.sar_den};
        venc->pix_fmt = AV_PIX_FMT_YUV420P;
        if (codec->pix_fmts) {
            venc->pix_fmt = codec->pix_fmts[0];
            for (auto* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
                if (*p == AV_PIX_FMT_YUV420P)
                    venc->pix_fmt = *p;
        }
        if (geometry.scan != eMST_Progressive) {
            venc->field_order = geometry.scan == eMST_TopFieldFirst ? AV_FIELD_TT : AV_FIELD_BB;
            venc->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        }
        if (ctx->oformat->flags & AVFMT_GLOBALHEADER)
            venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        venc->thread_count = 0;
        av::Dict opts;
        if (!hasOption(plan.videoOptions, {"b", "crf", "qscale", "global_quality"}))
            for (const auto& [k, v] : broadcastVideoDefaults(plan.videoEncoder, geometry))
                opts.set(k, v);
        for (const auto& [k, v] : plan.videoOptions)
            opts.set(k, v);
        if (network)
            constantRate(opts, plan.videoEncoder);
        if (liveFile)
            boundedLookahead(plan.videoEncoder, plan.videoOptions, venc->framerate, opts);
        av::check(avcodec_open2(venc.get(), codec, opts.out()),
                  "avcodec_open2(" + plan.videoEncoder + ")");
        vst = avformat_new_stream(ctx.get(), nullptr);
        if (!vst)
            throw EngineError("avformat_new_stream failed");
        av::check(avcodec_parameters_from_context(vst->codecpar, venc.get()),
                  "avcodec_parameters_from_context");
        vst->time_base = venc->time_base;
        vst->avg_frame_rate = venc->framerate;
        vst->sample_aspect_ratio = venc->sample_aspect_ratio;
    }

    // The encoder takes the writer's audio format when one is set, else the source's.
    void openAudio(const WriterPlan& plan, const StreamFormat& fmt,
                   const std::optional<M_AUD_PROPS>& convert) {
        const AVCodec* codec = avcodec_find_encoder_by_name(plan.audioEncoder.c_str());
        if (!codec)
            throw EngineError("no audio encoder named " + plan.audioEncoder);
        aenc.reset(avcodec_alloc_context3(codec));
        int rate = convert ? convert->nSamplesPerSec : fmt.audio_rate;
        const int channels = convert ? convert->nChannels : fmt.audio_channels;
        if (codec->supported_samplerates) {
            int best = codec->supported_samplerates[0];
            for (auto* r = codec->supported_samplerates; *r; ++r)
                if (std::abs(*r - rate) < std::abs(best - rate))
                    best = *r;
            rate = best;
        }
        aenc->sample_rate = rate;
        av_channel_layout_default(&aenc->ch_layout, channels);
        if (codec->ch_layouts) {
            bool ok = false;
            for (auto* l = codec->ch_layouts; l->nb_channels; ++l)
                ok |= l->nb_channels == channels;
            if (!ok) {
                av_channel_layout_uninit(&aenc->ch_layout);
                av_channel_layout_copy(&aenc->ch_layout, &codec->ch_layouts[0]);
            }
        }
        aenc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        aenc->time_base = AVRational{1, rate};
        if (ctx->oformat->flags & AVFMT_GLOBALHEADER)
            aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av::Dict opts;
        if (!hasOption(plan.audioOptions, {"b", "q", "global_quality"}))
            for (const auto& [k, v] : broadcastAudioDefaults(plan.audioEncoder))
                opts.set(k, v);
        for (const auto& [k, v] : plan.audioOptions)
            opts.set(k, v);
        av::check(avcodec_open2(aenc.get(), codec, opts.out()),
                  "avcodec_open2(" + plan.audioEncoder + ")");
        audioFrameSize = aenc->frame_size > 0 ? aenc->frame_size : 1024;
        ast = avformat_new_stream(ctx.get(), nullptr);
        if (!ast)
            throw EngineError("avformat_new_stream failed");
        av::check(avcodec_parameters_from_context(ast->codecpar, aenc.get()),
                  "avcodec_parameters_from_context");
        ast->time_base = aenc->time_base;

        AVChannelLayout in;
        av_channel_layout_default(&in, fmt.audio_channels);
        SwrContext* s = nullptr;
        av::check(swr_alloc_set_opts2(&s, &aenc->ch_layout, aenc->sample_fmt, rate, &in,
                                      kAudioFormat, fmt.audio_rate, 0, nullptr),
                  "swr_alloc_set_opts2");
        swr.reset(s);
        av::check(swr_init(s), "swr_init");
        fifo.reset(
            av_audio_fifo_alloc(aenc->sample_fmt, aenc->ch_layout.nb_channels, audioFrameSize * 4));
    }

    void drain(AVCodecContext* enc, AVStream* st) {
        auto pkt = av::allocPacket();
        for (;;) {
            const int rc = avcodec_receive_packet(enc, pkt.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return;
            av::check(rc, "avcodec_receive_packet");
            if (st == vst && pkt->pts != AV_NOPTS_VALUE) {
                // One tick of the encoder's clock is one picture.
                const std::int64_t order = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
                handed_s = std::max(handed_s, double(order + 1) * av_q2d(enc->time_base));
                presented_s = std::max(presented_s, double(pkt->pts + 1) * av_q2d(enc->time_base));
            }
            av_packet_rescale_ts(pkt.get(), enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            av::check(guarded([&] { return av_interleaved_write_frame(ctx.get(), pkt.get()); }),
                      "av_interleaved_write_frame");
        }
    }

    // The frame's place on the file's picture clock. Frames the writer never got (a full
    // queue, a source that skipped) leave their places empty, so the file keeps real time.
    std::int64_t position(const MFrame& frame) {
        if (firstSeq < 0) {
            firstSeq = frame.seq;
            if (frameRate.num <= 0)
                frameRate = frame.rate;
        }
        // A source that restarts (its format changed) numbers its frames from 0 again: the
        // file's clock must not go back.
        if (frame.seq - firstSeq <= lastPts)
            firstSeq = frame.seq - (lastPts + 1);
        lastPts = frame.seq - firstSeq;
        return lastPts;
    }

    void writeVideo(const MFrame& frame, std::int64_t pos) {
        if (!vst || !frame.video)
            return;
        const AVFrame& in = *frame.video;
        av::FramePtr pic;
        if (in.width != venc->width || in.height != venc->height || in.format != venc->pix_fmt) {
            pic = scaler.convert(in, venc->width, venc->height, venc->pix_fmt);
        } else {
            pic = av::allocFrame();
            av::check(av_frame_ref(pic.get(), &in), "av_frame_ref");
        }
        pic->pts = pos;
        pic->pict_type = AV_PICTURE_TYPE_NONE;
        pic->interlaced_frame = geometry.scan != eMST_Progressive;
        pic->top_field_first = geometry.scan == eMST_TopFieldFirst;
        pic->sample_aspect_ratio = venc->sample_aspect_ratio;
        av::check(avcodec_send_frame(venc.get(), pic.get()), "avcodec_send_frame(video)");
        drain(venc.get(), vst);
    }

    // Seconds of pictures in the file. A muxer that can be told to write what it holds (a
    // fragment, a cluster) is told so every half second; what was handed to it before is
    // then in the file, but for the packet or so that waits to be interleaved with sound.
    // Others write each packet as it comes; a stream's are sent.
    double written() {
        if (!network && (ctx->oformat->flags & AVFMT_ALLOW_FLUSH)) {
            if (handed_s - written_s < kCutSeconds)
                return written_s;
            av::check(av_write_frame(ctx.get(), nullptr), "av_write_frame");
        }
        written_s = handed_s;
        return written_s;
    }

    // Puts the sound of the frame at `pos` where its picture is: a gap left by frames never
    // written becomes silence, sound ahead of its picture is cut. Within `tolerance` samples
    // (half a frame unless given) it is left alone, so that resampling never makes it jitter.
    void alignAudio(std::int64_t pos, std::int64_t tolerance = -1) {
        const AVRational period{frameRate.den, frameRate.num};
        const AVRational samples{1, aenc->sample_rate};
        const std::int64_t due = av_rescale_q(pos, period, samples);
        const std::int64_t next =
            audioPts + av_audio_fifo_size(fifo.get()) + swr_get_delay(swr.get(), aenc->sample_rate);
        if (tolerance < 0)
            tolerance = av_rescale_q(1, period, samples) / 2;
        if (due - next > tolerance) {
            const int pad = static_cast<int>(due - next);
            auto silence = av::allocAudio(aenc->ch_layout.nb_channels, aenc->sample_rate, pad,
                                          aenc->sample_fmt);
            av_samples_set_silence(silence->extended_data, 0, pad, aenc->ch_layout.nb_channels,
                                   aenc->sample_fmt);
            av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(silence->extended_data), pad);
        } else if (next - due > tolerance) {
            av_audio_fifo_drain(fifo.get(), static_cast<int>(std::min<std::int64_t>(
                                                next - due, av_audio_fifo_size(fifo.get()))));
        }
    }

    void writeAudio(const MFrame& frame, std::int64_t pos, bool flush) {
        if (!ast)
            return;
        if (frame.audio && pos >= 0 && frameRate.num > 0)
            alignAudio(pos);
        const bool fixed =
            !(aenc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && aenc->frame_size > 0;
        if (flush && vst && lastPts >= 0 && frameRate.num > 0) {
            // The sound ends where the last picture ends. An encoder of fixed-size frames
            // gets its last one padded with silence when at least half of it is sound, and
            // the remainder left out otherwise: the end stays within half a sound frame.
            alignAudio(lastPts + 1, 0);
            if (fixed && av_audio_fifo_size(fifo.get()) < audioFrameSize / 2)
                av_audio_fifo_drain(fifo.get(), av_audio_fifo_size(fifo.get()));
        }
        if (frame.audio) {
            const AVFrame& in = *frame.audio;
            const int max = swr_get_out_samples(swr.get(), in.nb_samples);
            auto out = av::allocAudio(aenc->ch_layout.nb_channels, aenc->sample_rate,
                                      std::max(1, max), aenc->sample_fmt);
            const int got =
                av::check(swr_convert(swr.get(), out->extended_data, max,
                                      const_cast<const uint8_t**>(in.extended_data), in.nb_samples),
                          "swr_convert");
            if (got > 0)
                av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(out->extended_data), got);
        }
        while (av_audio_fifo_size(fifo.get()) >= audioFrameSize ||
               (flush && av_audio_fifo_size(fifo.get()) > 0)) {
            int n = std::min(audioFrameSize, av_audio_fifo_size(fifo.get()));
            auto chunk = av::allocAudio(aenc->ch_layout.nb_channels, aenc->sample_rate,
                                        fixed ? audioFrameSize : n, aenc->sample_fmt);
            av_samples_set_silence(chunk->extended_data, 0, chunk->nb_samples,
                                   aenc->ch_layout.nb_channels, aenc->sample_fmt);
            av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(chunk->extended_data), n);
            chunk->pts = audioPts;
            audioPts += chunk->nb_samples;
            av::check(avcodec_send_frame(aenc.get(), chunk.get()), "avcodec_send_frame(audio)");
            drain(aenc.get(), ast);
        }
    }

    void finish() {
        if (!headerWritten)
            return;
        if (network) {
            // A stream's delayed frames are worth less than a prompt close.
            guarded([&] { return av_write_trailer(ctx.get()); });
            return;
        }
        if (ast) {
            writeAudio(MFrame{}, -1, true);
            avcodec_send_frame(aenc.get(), nullptr);
            drain(aenc.get(), ast);
        }
        if (vst) {
            avcodec_send_frame(venc.get(), nullptr);
            drain(venc.get(), vst);
        }
        trailerTried = true;
        av::check(av_write_trailer(ctx.get()), "av_write_trailer");
        written_s = presented_s;
    }

    // After a failure (a full disk, a vanished folder, an encoder error) the file still gets
    // its trailer when it can, so that what reached the disk stays indexed and playable.
    void finishAfterError() noexcept {
        try {
            if (!trailerTried) {
                finish();
                return;
            }
        } catch (const std::exception&) {
        }
        if (!trailerTried && headerWritten && ctx && ctx->pb) {
            trailerTried = true;
            ctx->pb->error = 0; // a failed write is sticky: give the trailer its own try
            av_write_trailer(ctx.get());
        }
    }
};

Writer::~Writer() {
    finish();
}

void Writer::WriterNameSet(const std::string& target, const std::string& params) {
    if (target.empty()) {
        finish();
        setState(eMS_Closed);
        return;
    }
    if (!params.empty())
        apply(params);
    std::lock_guard lock(mutex_);
    target_ = target;
}

std::string Writer::WriterNameGet() const {
    std::lock_guard lock(mutex_);
    return target_;
}

void Writer::doStart(const std::shared_ptr<IMObject>& source) {
    if (ObjectStateGet() == eMS_Running || ObjectStateGet() == eMS_Starting) {
        std::lock_guard run(runMutex_);
        if (sourceObject_ == source)
            return;
    }
    finish();
    clearError();
    auto media = std::dynamic_pointer_cast<MediaSource>(source);
    if (!media)
        throw EngineError("the writer needs a source object (a live source or a player)");
    std::string target;
    {
        std::lock_guard lock(mutex_);
        target = target_;
    }
    const auto convert = videoFormat(eMFT_Convert);
    const auto convertAudio = audioFormat(eMFT_Convert);
    if (target.empty())
        throw EngineError("no target: set one with WriterNameSet");
    WriterPlan plan = this->plan();
    const char* protocol = avio_find_protocol_name(target.c_str());
    const std::string scheme = protocol ? protocol : "";
    if (plan.network) {
        // A bare address takes the format's scheme; a local pipe or file is no network.
        if (scheme == "file" && target.find("://") == std::string::npos)
            target = plan.protocol + target;
        else if (scheme == "file" || scheme == "pipe")
            plan.network = false;
    } else if (!scheme.empty() && scheme != "file" && scheme != "pipe") {
        // A file format given a network address streams all the same: opened on the
        // writer's thread, under the network's deadlines.
        plan.network = true;
    }
    auto guard = std::make_shared<IoGuard>();
    auto out = std::make_unique<Output>(guard);
    const StreamFormat format = media->outputFormat();
    const bool live = std::dynamic_pointer_cast<LiveSource>(source) != nullptr;
    auto queue =
        std::make_shared<Queue>(live ? liveQueueFrames(format.video, plan.network) : kFileQueue);
    std::function<void(Output&)> open;
    if (plan.network) {
        // Opened on the writer's thread; the source's frames flow once the peer answered.
        open = [plan, target, format, convert, convertAudio, media, queue, live](Output& o) {
            o.open(plan, target, format, convert, convertAudio, live);
            std::lock_guard lock(queue->attachMutex);
            if (!queue->detached)
                media->attach(o.sink);
        };
    } else {
        out->open(plan, target, format, convert, convertAudio, live);
    }

    out->sink = std::make_shared<QueueSink>(queue);
    std::lock_guard run(runMutex_);
    source_ = media;
    sourceObject_ = source;
    queue_ = queue;
    statsQueue_ = queue;
    sink_ = out->sink;
    guard_ = plan.network ? guard : nullptr; // files are never cut short
    // A stream runs once its peer answered; until then it is starting.
    setState(plan.network ? eMS_Starting : eMS_Running);
    auto sink = out->sink;
    const bool network = plan.network;
    const std::weak_ptr<Writer> self = std::shared_ptr<Writer>(shared_from_this(), this);
    thread_ = std::thread(&Writer::run, self, queue, std::move(out), std::move(open));
    if (!network)
        media->attach(sink);
}

// The network layer's host-name lookup heeds no interruption: a watch gives the whole open
// its deadline. When it passes, the writer is in error and lets go of its peer; an open
// that still succeeds later attaches nothing and ends.
class Writer::OpenWatch {
  public:
    OpenWatch(std::weak_ptr<Writer> self, std::shared_ptr<Queue> queue,
              std::shared_ptr<IoGuard> guard, std::function<bool()> stillOpen) {
        thread_ = std::thread([this, self = std::move(self), queue = std::move(queue),
                               guard = std::move(guard), stillOpen = std::move(stillOpen)] {
            {
                std::unique_lock lock(mutex_);
                if (cv_.wait_for(lock, kNetworkOpenTimeout, [this] { return opened_; }))
                    return;
                gaveUp_ = true;
            }
            {
                std::lock_guard lock(queue->attachMutex);
                queue->detached = true;
            }
            guard->closeBy(std::chrono::seconds(0));
            if (auto me = self.lock(); me && stillOpen())
                me->fail(noAnswerReason());
        });
    }
    ~OpenWatch() {
        opened();
        thread_.join();
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    // The open is back: whether the watch had given up on it by then.
    bool opened() {
        bool late;
        {
            std::lock_guard lock(mutex_);
            opened_ = true;
            late = gaveUp_;
        }
        cv_.notify_all();
        return late;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool opened_ = false;
    bool gaveUp_ = false;
    std::thread thread_;
};

// A closing network run may outlive its writer (the engine finishes it): it reaches the
// writer only through `self`, and only while nobody closed it.
void Writer::run(std::weak_ptr<Writer> self, std::shared_ptr<Queue> queue,
                 std::unique_ptr<Output> out, std::function<void(Output&)> open) {
    auto stillOpen = [&queue] {
        std::lock_guard lock(queue->mutex);
        return !queue->closing;
    };
    bool gaveUp = false;
    try {
        if (open) {
            {
                const auto began = std::chrono::steady_clock::now();
                OpenWatch watch(self, queue, out->guard, stillOpen);
                try {
                    open(*out);
                } catch (const std::exception&) {
                    // Ended by the deadline (the watch's, or a network time-out of the same
                    // length): its reason, not "Immediate exit requested" or the like.
                    gaveUp = watch.opened();
                    if (!gaveUp && std::chrono::steady_clock::now() - began >= kNetworkOpenTimeout)
                        throw EngineError(noAnswerReason());
                    throw;
                }
                gaveUp = watch.opened();
            }
            if (gaveUp)
                return; // already the error state; the peer answered too late
            if (auto me = self.lock(); me && stillOpen())
                me->setState(eMS_Running);
        }
        for (;;) {
            MFramePtr frame;
            {
                std::unique_lock lock(queue->mutex);
                queue->cv.wait(lock, [&] { return queue->closing || !queue->frames.empty(); });
                if (queue->closing && out->network)
                    queue->frames.clear(); // a stream closes promptly; a file keeps every frame
                if (queue->frames.empty())
                    break; // closing, and everything queued is written
                frame = std::move(queue->frames.front());
                queue->frames.pop_front();
            }
            const std::int64_t pos = out->position(*frame);
            out->writeVideo(*frame, pos);
            out->writeAudio(*frame, pos, false);
            queue->videoTime.store(out->written());
            queue->written.fetch_add(1);
        }
        out->finish();
        queue->videoTime.store(out->written_s);
    } catch (const std::exception& e) {
        // A stream's failure while it is let go of is nobody's concern; a file's is.
        if (auto me = self.lock(); me && !gaveUp && (!out->network || stillOpen()))
            me->fail(e.what());
        {
            std::lock_guard lock(queue->mutex);
            queue->closing = true;
            queue->frames.clear();
        }
        out->finishAfterError();
    }
}

void Writer::finish() {
    std::shared_ptr<MediaSource> source;
    std::shared_ptr<FrameSink> sink;
    std::shared_ptr<Queue> queue;
    std::shared_ptr<IoGuard> guard;
    std::thread thread;
    {
        std::lock_guard run(runMutex_);
        source = std::move(source_);
        sink = std::move(sink_);
        sourceObject_.reset();
        queue = std::move(queue_);
        guard = std::move(guard_);
        thread = std::move(thread_);
    }
    // Whatever the network does, the thread is back within the grace: every blocking
    // call it makes is interrupted after it.
    if (guard && thread.joinable())
        guard->closeBy(kNetworkCloseGrace);
    if (queue) {
        {
            std::lock_guard lock(queue->mutex);
            queue->closing = true;
        }
        queue->cv.notify_all();
        std::lock_guard lock(queue->attachMutex);
        queue->detached = true;
    }
    // Off the source, so that a live source with no other consumer can stop.
    if (source && sink)
        source->detach(sink.get());
    if (!thread.joinable())
        return;
    // A stream's last packets go out while the caller goes on: the engine joins its thread.
    // So does a writer let go of by its own thread.
    const bool ownThread = thread.get_id() == std::this_thread::get_id();
    if (guard || ownThread) {
        if (auto eng = engine()) {
            eng->finishLater(std::move(thread));
            return;
        }
        if (ownThread) {
            thread.detach(); // no engine left to join it, and it cannot join itself
            return;
        }
    }
    thread.join();
}

void Writer::doClose() {
    finish();
    if (ObjectStateGet() != eMS_Error)
        setState(eMS_Closed);
}

bool Writer::propGet(const std::string& name, std::string& value) const {
    if (name == "stat::video_time") {
        std::lock_guard run(runMutex_);
        value = av::formatNumber(statsQueue_ ? statsQueue_->videoTime.load() : 0.0, 3);
        return true;
    }
    if (name == "stat::frames") {
        std::lock_guard run(runMutex_);
        value = std::to_string(statsQueue_ ? statsQueue_->written.load() : 0);
        return true;
    }
    if (name == "stat::dropped") {
        std::lock_guard run(runMutex_);
        value = std::to_string(statsQueue_ ? statsQueue_->dropped.load() : 0);
        return true;
    }
    return false;
}

} // namespace zj8
