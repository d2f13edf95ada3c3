/*
 * Plays preview sound on a worker thread: push queues shared frames under a mutex, and run takes
 * them one at a time and writes each as a packet of interleaved 16-bit samples to an output opened
 * for that frame's rate and channel count. When either changes, the old output's trailer is
 * written and a new output is opened. Once an output cannot be opened or a write fails, later
 * frames are still taken from the queue but discarded, until the destructor stops the thread.
 */
#include "audio_out.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace zj8 {

namespace {

// Frames waiting beyond this are refused by push, so playback never falls more than eight frames
// behind what was pushed.
constexpr std::size_t kMaxQueued = 8;

struct Output {
    av::OutputPtr ctx;
    av::SwrPtr swr;
    int rate = 0;
    int channels = 0;
};

// Opens the first default output that works, for sound shaped like `audio`.
bool openOutput(Output& out, const AVFrame& audio, const std::string& sink) {
    avdevice_register_all();
    // Tried in order; any failing step moves on to the next candidate, and ctx's deleter frees the
    // half-built context when the loop goes round.
    const std::pair<const char*, const char*> candidates[] = {{"pulse", ""}, {"alsa", "default"}};
    for (const auto& [muxer, device] : candidates) {
        const AVOutputFormat* fmt = av_guess_format(muxer, nullptr, nullptr);
        if (!fmt)
            continue;
        AVFormatContext* raw = nullptr;
        if (avformat_alloc_output_context2(&raw, fmt, nullptr, device) < 0)
            continue;
        av::OutputPtr ctx(raw);
        AVStream* st = avformat_new_stream(ctx.get(), nullptr);
        if (!st)
            continue;
        st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        st->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        st->codecpar->sample_rate = audio.sample_rate;
        av_channel_layout_default(&st->codecpar->ch_layout, audio.ch_layout.nb_channels);
        st->time_base = AVRational{1, audio.sample_rate};
        if (std::string(muxer) == "pulse") {
            if (!sink.empty())
                av_opt_set(ctx->priv_data, "device", sink.c_str(), 0);
            // PulseAudio's default buffer waits two seconds before the first sound.
            av_opt_set_int(ctx->priv_data, "buffer_duration", 200, 0);
        }
        // Only formats that do their own file I/O get an avio handle here; the output deleter
        // closes pb under the same condition.
        if (!(fmt->flags & AVFMT_NOFILE) && avio_open(&ctx->pb, device, AVIO_FLAG_WRITE) < 0)
            continue;
        if (avformat_write_header(ctx.get(), nullptr) < 0)
            continue;
        SwrContext* swr = nullptr;
        // Rate and layout are the same on both sides: the resampler only turns kAudioFormat into
        // interleaved S16.
        if (swr_alloc_set_opts2(&swr, &st->codecpar->ch_layout, AV_SAMPLE_FMT_S16,
                                audio.sample_rate, &st->codecpar->ch_layout, kAudioFormat,
                                audio.sample_rate, 0, nullptr) < 0)
            continue;
        // Kept in out before swr_init, so a context whose init fails is freed by the next reset or
        // when out goes.
        out.swr.reset(swr);
        if (swr_init(swr) < 0)
            continue;
        out.ctx = std::move(ctx);
        out.rate = audio.sample_rate;
        out.channels = audio.ch_layout.nb_channels;
        return true;
    }
    return false;
}

} // namespace

// thread_ is declared last, so every other member exists before run starts on the new thread.
AudioOut::AudioOut(std::string device) : device_(std::move(device)), thread_([this] { run(); }) {}

AudioOut::~AudioOut() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void AudioOut::push(const av::SharedFrame& audio) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= kMaxQueued)
            return;
        queue_.push_back(audio);
    }
    cv_.notify_one();
}

void AudioOut::run() {
    Output out;
    bool failed = false;
    std::int64_t pts = 0;
    for (;;) {
        av::SharedFrame audio;
        {
            std::unique_lock lock(mutex_);
            // stop_ is checked first, so frames still queued at shutdown are discarded rather than
            // played.
            cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_)
                break;
            audio = std::move(queue_.front());
            queue_.pop_front();
        }
        if (failed)
            continue;
        if (!out.ctx || out.rate != audio->sample_rate ||
            out.channels != audio->ch_layout.nb_channels) {
            if (out.ctx)
                av_write_trailer(out.ctx.get());
            out = Output{};
            if (!openOutput(out, *audio, device_)) {
                failed = true; // no output on this machine: sound is silently absent
                continue;
            }
        }
        // Two bytes per S16 sample, interleaved: 1024 samples in stereo need 1024 * 2 * 2 = 4096
        // bytes.
        const int bytes = audio->nb_samples * out.channels * 2;
        av::PacketPtr pkt(av_packet_alloc());
        if (!pkt || av_new_packet(pkt.get(), bytes) < 0)
            continue;
        uint8_t* dst[1] = {pkt->data};
        const int got =
            swr_convert(out.swr.get(), dst, audio->nb_samples,
                        const_cast<const uint8_t**>(audio->extended_data), audio->nb_samples);
        if (got <= 0)
            continue;
        // Sized from what swr_convert returned, which may be fewer samples than were allocated
        // for.
        pkt->size = got * out.channels * 2;
        // pts counts samples written, matching the 1/rate time base given to the stream.
        pkt->pts = pkt->dts = pts;
        pkt->duration = got;
        pkt->stream_index = 0;
        pts += got;
        // Blocks at the device's pace; that is this thread's purpose.
        if (av_write_frame(out.ctx.get(), pkt.get()) < 0)
            failed = true;
    }
    if (out.ctx)
        av_write_trailer(out.ctx.get());
}

} // namespace zj8
