#pragma once

// RAII owners of FFmpeg handles and the one helper that turns an FFmpeg error into an
// exception carrying the code, the call and FFmpeg's own text.

#include "engine/types.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>
#include <string_view>

namespace zj8::av {

class FFmpegError : public EngineError {
  public:
    FFmpegError(int code, std::string_view call);
    int code() const { return code_; }

  private:
    int code_;
};

// Throws FFmpegError when `code` is negative; returns it otherwise.
int check(int code, std::string_view call);
std::string errorText(int code);

struct FormatInputDeleter {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct FormatOutputDeleter {
    void operator()(AVFormatContext* ctx) const;
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FilterGraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct AudioFifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using InputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, FormatOutputDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using GraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;

// Frames travel between threads shared and read-only.
using SharedFrame = std::shared_ptr<const AVFrame>;
SharedFrame share(FramePtr frame);

FramePtr allocFrame();
PacketPtr allocPacket();
FramePtr allocVideo(int width, int height, AVPixelFormat format);
FramePtr allocAudio(int channels, int rate, int samples, AVSampleFormat format);

// An AVDictionary that frees itself.
class Dict {
  public:
    Dict() = default;
    Dict(const Dict&) = delete;
    Dict& operator=(const Dict&) = delete;
    ~Dict() { av_dict_free(&dict_); }
    void set(const std::string& key, const std::string& value) {
        av_dict_set(&dict_, key.c_str(), value.c_str(), 0);
    }
    AVDictionary** out() { return &dict_; }
    AVDictionary* get() const { return dict_; }
    int count() const { return av_dict_count(dict_); }

  private:
    AVDictionary* dict_ = nullptr;
};

// A scaler that rebuilds itself when the input changes. `flags` picks the filter
// (SWS_BICUBIC for what is recorded; cheaper ones where only a screen looks at it).
class Scaler {
  public:
    explicit Scaler(int flags = SWS_BICUBIC) : flags_(flags) {}
    // Converts `in` to width x height in `format`; returns a new frame with in's timing.
    FramePtr convert(const AVFrame& in, int width, int height, AVPixelFormat format);
    // Converts `in` into memory the caller owns (one plane for packed formats).
    void convertInto(const AVFrame& in, int width, int height, AVPixelFormat format,
                     std::uint8_t* const dst[4], const int dstStride[4]);

  private:
    void prepare(const AVFrame& in, int width, int height, AVPixelFormat format);
    int flags_;
    SwsPtr sws_;
    int inW_ = 0, inH_ = 0, inFmt_ = -1, outW_ = 0, outH_ = 0, outFmt_ = -1;
};

// Locale-independent number texts: "." as the decimal separator whatever the C locale says.
std::string formatNumber(double value, int decimals);
bool parseNumber(std::string_view text, double& value);

// Options that bound how long a network open or read may block.
void setNetworkTimeouts(Dict& options, double seconds);

// True for URLs of the protocols a station streams from (see isStreamAddress).
bool isNetworkUrl(std::string_view url);
// The protocol whitelist of such a URL's input: those protocols and their transports.
extern const char* const kStreamProtocolWhitelist;

} // namespace zj8::av
