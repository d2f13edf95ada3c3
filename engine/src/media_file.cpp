#include "media_file.h"

#include "time_shift.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numeric>

namespace zj8 {

struct OpenDeadline {
    std::chrono::steady_clock::time_point until;
    const std::atomic<bool>* cancel = nullptr;
    std::atomic<bool> stop{false}; // the reader is going: break any read of its input
};

namespace {

using Clock = std::chrono::steady_clock;

int interruptOpen(void* opaque) {
    auto* d = static_cast<OpenDeadline*>(opaque);
    return d->stop || (d->cancel && d->cancel->load()) || Clock::now() > d->until ? 1 : 0;
}

// Opens `url` for reading; files and network URLs alike, never blocking past the bound.
av::InputPtr openInput(const std::string& url, OpenDeadline& deadline) {
    std::error_code ec;
    if (!av::isNetworkUrl(url) && url.rfind("file:", 0) != 0 &&
        !std::filesystem::is_regular_file(url, ec))
        throw EngineError("no such file: " + url);
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        throw av::FFmpegError(AVERROR(ENOMEM), "avformat_alloc_context");
    raw->interrupt_callback = {interruptOpen, &deadline};
    av::Dict opts;
    if (av::isNetworkUrl(url)) {
        av::setNetworkTimeouts(opts, kNetworkOpenSeconds);
        opts.set("protocol_whitelist", av::kStreamProtocolWhitelist);
    }
    av::check(avformat_open_input(&raw, url.c_str(), nullptr, opts.out()),
              "avformat_open_input(" + url + ")");
    av::InputPtr in(raw);
    av::check(avformat_find_stream_info(in.get(), nullptr), "avformat_find_stream_info");
    return in;
}

std::string fourcc(uint32_t tag) {
    if (tag == 0)
        return {};
    char buf[AV_FOURCC_MAX_STRING_SIZE] = {};
    av_fourcc_make_string(buf, tag);
    return buf;
}

VideoGeometry geometryOfStream(const AVFormatContext& ctx, const AVStream& st) {
    VideoGeometry g;
    g.width = st.codecpar->width;
    g.height = st.codecpar->height;
    AVRational rate = av_guess_frame_rate(const_cast<AVFormatContext*>(&ctx),
                                          const_cast<AVStream*>(&st), nullptr);
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 120)
        rate = AVRational{25, 1};
    g.rate_num = rate.num;
    g.rate_den = rate.den;
    AVRational sar = av_guess_sample_aspect_ratio(const_cast<AVFormatContext*>(&ctx),
                                                  const_cast<AVStream*>(&st), nullptr);
    if (sar.num > 0 && sar.den > 0) {
        g.sar_num = sar.num;
        g.sar_den = sar.den;
    }
    switch (st.codecpar->field_order) {
    case AV_FIELD_TT:
    case AV_FIELD_TB:
        g.scan = eMST_TopFieldFirst;
        break;
    case AV_FIELD_BB:
    case AV_FIELD_BT:
        g.scan = eMST_BottomFieldFirst;
        break;
    default:
        g.scan = eMST_Progressive;
    }
    return g;
}

double durationOf(const AVFormatContext& ctx) {
    if (ctx.duration > 0 && ctx.duration != AV_NOPTS_VALUE)
        return ctx.duration / double(AV_TIME_BASE);
    return 0;
}

// A file whose name claims a container (".avi") that FFmpeg only guessed something else
// from (a picture, a raw stream found inside a damaged file) is not what it says it is. An
// unclaimed extension (".mpg" holds program or transport streams alike) proves nothing.
bool namedAsAnotherContainer(const AVFormatContext& ctx, const std::string& path) {
    if (ctx.probe_score >= AVPROBE_SCORE_MAX)
        return false;
    if (ctx.iformat->extensions && av_match_ext(path.c_str(), ctx.iformat->extensions))
        return false;
    void* it = nullptr;
    while (const AVInputFormat* f = av_demuxer_iterate(&it))
        if (f != ctx.iformat && f->extensions && av_match_ext(path.c_str(), f->extensions))
            return true;
    return false;
}

// True when the first picture of the best video stream decodes (the first sound, for a
// file without picture). A stream that cannot be decoded makes the file no media.
bool firstFrameDecodes(AVFormatContext& ctx) {
    const AVCodec* codec = nullptr;
    int index = av_find_best_stream(&ctx, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index == AVERROR_STREAM_NOT_FOUND)
        index = av_find_best_stream(&ctx, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        return false;
    av::CodecPtr dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), ctx.streams[index]->codecpar) < 0)
        return false;
    dec->thread_count = 1;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0)
        return false;
    auto pkt = av::allocPacket();
    auto frame = av::allocFrame();
    // Enough for a long GOP that opens on a broken reference; a file that needs more
    // before its first picture is not one an operator can play.
    constexpr int kPacketBound = 2000;
    for (int n = 0; n < kPacketBound; ++n) {
        const bool more = av_read_frame(&ctx, pkt.get()) >= 0;
        if (more && pkt->stream_index != index) {
            av_packet_unref(pkt.get());
            continue;
        }
        avcodec_send_packet(dec.get(), more ? pkt.get() : nullptr);
        av_packet_unref(pkt.get());
        const int rc = avcodec_receive_frame(dec.get(), frame.get());
        if (rc == 0)
            return !(frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT));
        if (!more)
            return avcodec_receive_frame(dec.get(), frame.get()) == 0;
    }
    return false;
}

// Where the packets of each picture and sound stream really end, in seconds from the start
// of the media: read near the end the header claims, or through the whole file when that
// finds nothing (a header without duration, or one claiming more than the file holds).
std::map<int, double> packetEnds(AVFormatContext& ctx, double claimed_s) {
    const double start =
        ctx.start_time != AV_NOPTS_VALUE ? ctx.start_time / double(AV_TIME_BASE) : 0.0;
    auto pkt = av::allocPacket();
    auto read = [&] {
        std::map<int, double> ends;
        while (av_read_frame(&ctx, pkt.get()) >= 0) {
            const AVStream& st = *ctx.streams[pkt->stream_index];
            const auto type = st.codecpar->codec_type;
            const std::int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if ((type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) &&
                ts != AV_NOPTS_VALUE) {
                const double end =
                    double(ts + std::max<std::int64_t>(0, pkt->duration)) * av_q2d(st.time_base) -
                    start;
                auto [it, added] = ends.emplace(pkt->stream_index, end);
                if (!added)
                    it->second = std::max(it->second, end);
            }
            av_packet_unref(pkt.get());
        }
        return ends;
    };
    constexpr double kTail = 5.0;
    if (claimed_s > kTail) {
        const auto target = static_cast<std::int64_t>((claimed_s - kTail + start) * AV_TIME_BASE);
        if (avformat_seek_file(&ctx, -1, INT64_MIN, target, target, 0) >= 0) {
            auto ends = read();
            if (!ends.empty())
                return ends;
        }
    }
    const auto first = static_cast<std::int64_t>(start * AV_TIME_BASE);
    if (avformat_seek_file(&ctx, -1, INT64_MIN, first, first, 0) < 0 &&
        av_seek_frame(&ctx, -1, 0, AVSEEK_FLAG_BYTE) < 0)
        return {};
    return read();
}

// The header's duration unless the packets say otherwise: none in the header takes theirs,
// and a header claiming more than a second beyond them is corrected to them.
double trueDuration(double claimed_s, double packets_s) {
    if (packets_s > 0 && (claimed_s <= 0 || claimed_s > packets_s + 1.0))
        return packets_s;
    return claimed_s;
}

// The whole media's rate in kilobits a second, whole, so that it reads alike in every locale:
// the header's, or when it gives none (an AVI cut by a crash) the size over the duration.
std::string kilobitRate(const AVFormatContext& ctx, double duration_s) {
    double bits = double(ctx.bit_rate);
    const std::int64_t size = ctx.pb ? avio_size(ctx.pb) : -1;
    if (bits <= 0 && size > 0 && duration_s > 0)
        bits = 8.0 * double(size) / duration_s;
    return bits > 0 ? std::to_string(std::llround(bits / 1000)) : std::string();
}

} // namespace

std::optional<ProbeInfo> probeMedia(const std::string& url) {
    try {
        std::atomic<bool> never{false};
        OpenDeadline deadline;
        deadline.until = Clock::now() + std::chrono::milliseconds(int(kNetworkOpenSeconds * 1000));
        deadline.cancel = &never;
        auto in = openInput(url, deadline);
        ProbeInfo info;
        info.duration_s = durationOf(*in);
        // Files are judged by what decodes; a network stream is taken as it comes.
        std::map<int, double> ends;
        if (!av::isNetworkUrl(url)) {
            if (namedAsAnotherContainer(*in, url) || !firstFrameDecodes(*in))
                return std::nullopt;
            ends = packetEnds(*in, info.duration_s);
            double last = 0;
            for (const auto& [index, end] : ends)
                last = std::max(last, end);
            info.duration_s = trueDuration(info.duration_s, last);
        }
        auto& p = info.props;
        p["file::info::format"] = in->iformat->name;
        p["file::info::format_long"] = in->iformat->long_name ? in->iformat->long_name : "";
        p["file::info::duration"] = av::formatNumber(info.duration_s, 3);
        p["file::info::bitrate"] = kilobitRate(*in, info.duration_s);
        if (in->pb && avio_size(in->pb) >= 0)
            p["file::info::size"] = std::to_string(avio_size(in->pb));
        else
            p["file::info::size"] = "";
        int videoIndex = 0, audioIndex = 0;
        for (unsigned i = 0; i < in->nb_streams; ++i) {
            const AVStream& st = *in->streams[i];
            const AVCodecParameters& par = *st.codecpar;
            if (st.disposition & AV_DISPOSITION_ATTACHED_PIC)
                continue;
            const bool video = par.codec_type == AVMEDIA_TYPE_VIDEO;
            if (!video && par.codec_type != AVMEDIA_TYPE_AUDIO)
                continue;
            const std::string key = "file::info::" + std::string(video ? "video." : "audio.") +
                                    std::to_string(video ? videoIndex++ : audioIndex++) + "::";
            const AVCodecDescriptor* desc = avcodec_descriptor_get(par.codec_id);
            p[key + "codec"] =
                desc && desc->long_name ? desc->long_name : avcodec_get_name(par.codec_id);
            p[key + "codec_name"] = avcodec_get_name(par.codec_id);
            p[key + "codec_tag"] = fourcc(par.codec_tag);
            p[key + "bitrate"] = par.bit_rate > 0 ? std::to_string(par.bit_rate) : "";
            double streamDuration = info.duration_s;
            if (st.duration > 0 && st.duration != AV_NOPTS_VALUE)
                streamDuration = st.duration * av_q2d(st.time_base);
            if (auto end = ends.find(int(i)); end != ends.end())
                streamDuration = trueDuration(streamDuration, end->second);
            p[key + "duration"] = av::formatNumber(streamDuration, 3);
            if (video) {
                const VideoGeometry g = geometryOfStream(*in, st);
                if (!info.hasVideo) {
                    info.hasVideo = true;
                    info.video = g;
                }
                p[key + "width"] = std::to_string(par.width);
                p[key + "height"] = std::to_string(par.height);
                long dw = long(par.width) * g.sar_num, dh = long(par.height) * g.sar_den;
                const long d = std::gcd(dw, dh);
                p[key + "display_ar"] =
                    d > 0 ? std::to_string(dw / d) + ":" + std::to_string(dh / d) : "";
                p[key + "fps"] = av::formatNumber(double(g.rate_num) / g.rate_den, 3);
                const char* pix = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par.format));
                p[key + "pixel_format"] = pix ? pix : "";
                p[key + "scan"] = g.scan == eMST_Progressive     ? "progressive"
                                  : g.scan == eMST_TopFieldFirst ? "top field first"
                                                                 : "bottom field first";
            } else {
                info.hasAudio = true;
                p[key + "sample_rate"] = std::to_string(par.sample_rate);
                p[key + "channels"] = std::to_string(par.ch_layout.nb_channels);
            }
        }
        if (!info.hasVideo && !info.hasAudio)
            return std::nullopt;
        return info;
    } catch (const EngineError&) {
        return std::nullopt;
    }
}

// ---- reader ----------------------------------------------------------------------------

MediaReader::MediaReader(const std::string& url, const std::atomic<bool>& cancel)
    : deadline_(std::make_unique<OpenDeadline>()) {
    // The I/O layer keeps its own copy of the interrupt callback, so what it points at must
    // live as long as the reader.
    deadline_->until = Clock::now() + std::chrono::milliseconds(int(kNetworkOpenSeconds * 1000));
    deadline_->cancel = &cancel;
    in_ = openInput(url, *deadline_);
    // Reads after the open are bounded by cancellation only (rw_timeout covers networks).
    deadline_->until = Clock::time_point::max();
    duration_ = durationOf(*in_);
    start_ = in_->start_time != AV_NOPTS_VALUE ? in_->start_time / double(AV_TIME_BASE) : 0.0;

    auto openDecoder = [this](AVMediaType type, int& index, av::CodecPtr& dec) {
        const AVCodec* codec = nullptr;
        const int s = av_find_best_stream(in_.get(), type, -1, -1, &codec, 0);
        if (s < 0 || !codec)
            return;
        av::CodecPtr ctx(avcodec_alloc_context3(codec));
        if (!ctx || avcodec_parameters_to_context(ctx.get(), in_->streams[s]->codecpar) < 0)
            return;
        ctx->pkt_timebase = in_->streams[s]->time_base;
        ctx->thread_count = 0;
        if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
            return;
        index = s;
        dec = std::move(ctx);
    };
    openDecoder(AVMEDIA_TYPE_VIDEO, videoStream_, vdec_);
    openDecoder(AVMEDIA_TYPE_AUDIO, audioStream_, adec_);
    if (videoStream_ < 0 && audioStream_ < 0)
        throw EngineError("no picture or sound that can be decoded in " + url);
    if (videoStream_ >= 0)
        geometry_ = geometryOfStream(*in_, *in_->streams[videoStream_]);
    for (unsigned i = 0; i < in_->nb_streams; ++i)
        if (int(i) != videoStream_ && int(i) != audioStream_)
            in_->streams[i]->discard = AVDISCARD_ALL;
    videoDone_ = videoStream_ < 0;
    audioDone_ = audioStream_ < 0;

    // A stream of unknown length, or one the server will not let us seek in: a time-shift
    // ring, read from now on, makes pauses and seeks back (to an in mark) possible.
    const bool seekable = in_->pb && (in_->pb->seekable & AVIO_SEEKABLE_NORMAL);
    if (av::isNetworkUrl(url) && (duration_ <= 0 || (in_->pb && !seekable)))
        shift_ = std::make_unique<TimeShift>(
            *in_, duration_ <= 0 ? TimeShiftInput::Live : TimeShiftInput::Paced,
            videoStream_ >= 0 ? videoStream_ : audioStream_, start_, deadline_->stop);
}

double MediaReader::timeOf(const AVFrame& f, int stream) const {
    const int64_t ts = f.best_effort_timestamp != AV_NOPTS_VALUE ? f.best_effort_timestamp : f.pts;
    if (ts == AV_NOPTS_VALUE)
        return -1;
    return ts * av_q2d(in_->streams[stream]->time_base) - start_;
}

void MediaReader::seek(double time_s) {
    // A decoder that reorders hands out each picture that many packets late, and without
    // container pts (AVI) the picture takes that later packet's time: start earlier by as much.
    double lead = 0;
    if (vdec_ && geometry_.rate_num > 0)
        lead = vdec_->has_b_frames * double(geometry_.rate_den) / geometry_.rate_num;
    const int64_t target = static_cast<int64_t>((time_s + start_) * AV_TIME_BASE);
    // On the main stream, in its own time base rounded down: the keyframe at or before the
    // target, never the next one (a still would then have no picture at its position).
    const int index = videoStream_ >= 0 ? videoStream_ : audioStream_;
    const AVStream& st = *in_->streams[index];
    const int64_t first = st.start_time != AV_NOPTS_VALUE ? st.start_time : 0;
    const int64_t ts = std::max(
        first, av_rescale_q_rnd(static_cast<int64_t>((time_s - lead + start_) * AV_TIME_BASE),
                                AV_TIME_BASE_Q, st.time_base, AV_ROUND_DOWN));
    // Seeking is best effort: a stream that cannot seek restarts nowhere and simply goes on.
    if (shift_)
        shift_->seek(time_s - lead);
    else if (avformat_seek_file(in_.get(), index, INT64_MIN, ts, ts, 0) < 0 &&
             avformat_seek_file(in_.get(), -1, INT64_MIN, target, target, 0) < 0)
        av_seek_frame(in_.get(), -1, target, AVSEEK_FLAG_BACKWARD);
    if (vdec_)
        avcodec_flush_buffers(vdec_.get());
    if (adec_)
        avcodec_flush_buffers(adec_.get());
    eof_ = false;
    videoDone_ = videoStream_ < 0;
    audioDone_ = audioStream_ < 0;
    lastVideoTime_ = -1;
}

MediaReader::~MediaReader() {
    deadline_->stop = true;
    shift_.reset();
}

bool MediaReader::readPacket() {
    if (!shift_)
        return av_read_frame(in_.get(), pkt_.get()) >= 0;
    bool jumped = false;
    if (shift_->read(*pkt_, jumped, *deadline_->cancel) != TimeShift::Read::Packet)
        return false;
    if (jumped) {
        // Packets were lost between the last one and this: start the pictures afresh.
        if (vdec_)
            avcodec_flush_buffers(vdec_.get());
        if (adec_)
            avcodec_flush_buffers(adec_.get());
    }
    return true;
}

MediaReader::Kind MediaReader::next(av::FramePtr& frame, double& time_s) {
    frame = av::allocFrame();
    for (int guard = 0; guard < 100000; ++guard) {
        if (vdec_ && !videoDone_) {
            const int rc = avcodec_receive_frame(vdec_.get(), frame.get());
            if (rc == 0) {
                time_s = timeOf(*frame, videoStream_);
                if (time_s < 0) // no timestamp: one frame after the last
                    time_s = lastVideoTime_ < 0
                                 ? 0
                                 : lastVideoTime_ + double(geometry_.rate_den) / geometry_.rate_num;
                lastVideoTime_ = time_s;
                return Kind::Video;
            }
            if (rc == AVERROR_EOF)
                videoDone_ = true;
        }
        if (adec_ && !audioDone_) {
            const int rc = avcodec_receive_frame(adec_.get(), frame.get());
            if (rc == 0) {
                time_s = timeOf(*frame, audioStream_);
                return Kind::Audio;
            }
            if (rc == AVERROR_EOF)
                audioDone_ = true;
        }
        if (videoDone_ && audioDone_)
            return Kind::End;
        if (eof_) {
            // Both decoders were drained; anything still "not done" is done.
            videoDone_ = audioDone_ = true;
            return Kind::End;
        }
        if (!readPacket()) {
            eof_ = true;
            if (vdec_)
                avcodec_send_packet(vdec_.get(), nullptr);
            if (adec_)
                avcodec_send_packet(adec_.get(), nullptr);
            continue;
        }
        // Corrupt packets are skipped: the decoder's refusal is not the end of the file.
        if (pkt_->stream_index == videoStream_ && vdec_)
            avcodec_send_packet(vdec_.get(), pkt_.get());
        else if (pkt_->stream_index == audioStream_ && adec_)
            avcodec_send_packet(adec_.get(), pkt_.get());
        av_packet_unref(pkt_.get());
    }
    return Kind::End;
}

} // namespace zj8
