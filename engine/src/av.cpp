/*
 * Backs the helpers that av.h declares. check turns a negative FFmpeg result into an FFmpegError,
 * and the allocation helpers throw instead of returning null. Scaler keeps one swscale context and
 * rebuilds it only when the input or output shape changes. The remaining helpers write and read
 * numbers with a "." separator whatever the locale, and tell streamed network URLs from local
 * ones.
 */
#include "av.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace zj8::av {

std::string errorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// For code -22 from "avcodec_open2" the message reads "avcodec_open2 failed: <FFmpeg's text>
// (-22)".
FFmpegError::FFmpegError(int code, std::string_view call)
    : EngineError(std::string(call) + " failed: " + errorText(code) + " (" + std::to_string(code) +
                  ")"),
      code_(code) {}

int check(int code, std::string_view call) {
    if (code < 0)
        throw FFmpegError(code, call);
    return code;
}

void FormatOutputDeleter::operator()(AVFormatContext* ctx) const {
    // Formats flagged AVFMT_NOFILE handle their own I/O, so pb is closed only for the others.
    if (ctx->pb && !(ctx->oformat->flags & AVFMT_NOFILE))
        avio_closep(&ctx->pb);
    avformat_free_context(ctx);
}

SharedFrame share(FramePtr frame) {
    // The shared owner takes the same deleter, so the frame is freed with av_frame_free when its
    // last holder lets go.
    return SharedFrame(frame.release(), FrameDeleter{});
}

FramePtr allocFrame() {
    FramePtr f(av_frame_alloc());
    if (!f)
        throw FFmpegError(AVERROR(ENOMEM), "av_frame_alloc");
    return f;
}

PacketPtr allocPacket() {
    PacketPtr p(av_packet_alloc());
    if (!p)
        throw FFmpegError(AVERROR(ENOMEM), "av_packet_alloc");
    return p;
}

FramePtr allocVideo(int width, int height, AVPixelFormat format) {
    auto f = allocFrame();
    f->width = width;
    f->height = height;
    f->format = format;
    // Alignment 0 lets FFmpeg choose one suited to the CPU.
    check(av_frame_get_buffer(f.get(), 0), "av_frame_get_buffer");
    return f;
}

FramePtr allocAudio(int channels, int rate, int samples, AVSampleFormat format) {
    auto f = allocFrame();
    av_channel_layout_default(&f->ch_layout, channels);
    f->sample_rate = rate;
    f->nb_samples = samples;
    f->format = format;
    check(av_frame_get_buffer(f.get(), 0), "av_frame_get_buffer");
    return f;
}

void Scaler::prepare(const AVFrame& in, int width, int height, AVPixelFormat format) {
    // All six values must match to reuse the context. The cached values are stored only after a
    // successful build; a failed build leaves sws_ null, so the next call tries again.
    if (sws_ && in.width == inW_ && in.height == inH_ && in.format == inFmt_ && width == outW_ &&
        height == outH_ && format == outFmt_)
        return;
    sws_.reset(sws_getContext(in.width, in.height, static_cast<AVPixelFormat>(in.format), width,
                              height, format, flags_, nullptr, nullptr, nullptr));
    if (!sws_)
        throw EngineError("cannot convert the picture from " + std::to_string(in.width) + "x" +
                          std::to_string(in.height));
    inW_ = in.width;
    inH_ = in.height;
    inFmt_ = in.format;
    outW_ = width;
    outH_ = height;
    outFmt_ = format;
}

FramePtr Scaler::convert(const AVFrame& in, int width, int height, AVPixelFormat format) {
    prepare(in, width, height, format);
    auto out = allocVideo(width, height, format);
    // The whole picture is converted as one slice, from row 0 to in.height.
    sws_scale(sws_.get(), in.data, in.linesize, 0, in.height, out->data, out->linesize);
    // Copies pts and the other frame properties, giving the result the input's timing.
    av_frame_copy_props(out.get(), &in);
    return out;
}

void Scaler::convertInto(const AVFrame& in, int width, int height, AVPixelFormat format,
                         std::uint8_t* const dst[4], const int dstStride[4]) {
    prepare(in, width, height, format);
    sws_scale(sws_.get(), in.data, in.linesize, 0, in.height, dst, dstStride);
}

std::string formatNumber(double value, int decimals) {
    // NaN and infinities become 0, so formatNumber(NaN, 2) gives "0.00".
    if (!std::isfinite(value))
        value = 0;
    char buf[64];
    // to_chars ignores the locale: 2.5 with one decimal is always "2.5".
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

// Leading spaces and one "+" are skipped because from_chars accepts neither, and "," becomes ".",
// so " +1,5" gives 1.5. Text after the number is not checked: "3.2s" gives 3.2.
bool parseNumber(std::string_view text, double& value) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::string normalised(text);
    std::replace(normalised.begin(), normalised.end(), ',', '.');
    auto res = std::from_chars(normalised.data(), normalised.data() + normalised.size(), value);
    // Fails on empty text or text with no number at its start.
    return res.ec == std::errc() && res.ptr != normalised.data();
}

void setNetworkTimeouts(Dict& options, double seconds) {
    // Seconds become whole microseconds, truncated: 2.5 gives "2500000".
    const auto us = std::to_string(static_cast<long long>(seconds * 1e6));
    options.set("rw_timeout", us);
}

// Includes the transports (tcp, tls, crypto) that the stream protocols open beneath them;
// isNetworkUrl accepts only the eight front schemes.
const char* const kStreamProtocolWhitelist =
    "rtmp,rtmps,rtsp,udp,rtp,srt,http,https,tcp,tls,crypto";

bool isNetworkUrl(std::string_view url) {
    const auto pos = url.find("://");
    // Text without "://", such as a plain path, is not a network URL.
    if (pos == std::string_view::npos)
        return false;
    std::string scheme(url.substr(0, pos));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // Not "concat:", "subfile," or "file:": they read the machine's own files.
    static const char* const streamed[] = {"rtmp", "rtmps", "rtsp", "udp",
                                           "rtp",  "srt",   "http", "https"};
    return std::any_of(std::begin(streamed), std::end(streamed),
                       [&](const char* s) { return scheme == s; });
}

} // namespace zj8::av
