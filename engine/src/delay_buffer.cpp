#include "delay_buffer.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

namespace zj8 {

namespace {

// Pictures are compressed as horizontal strips, each its own JPEG: the encoder keeps a
// worst-case output buffer and a copy of its input the size of what it is given, which for
// a whole 1080 picture is some 40 MB held for as long as the delay is on.
constexpr int kMaxStrips = 6;

// Strips of equal, even height (fields stay whole), as many as divide the picture.
int stripsFor(int height) {
    for (int n : {6, 4, 3, 2})
        if (height % n == 0 && (height / n) % 2 == 0 && height / n >= 16)
            return n;
    return 1;
}

// A live frame waits here while the buffer compresses the ones before it; a second's worth
// rides out a busy machine (less, and a machine loaded with eight busy processes drops
// frames, leaving gaps in the delay). The frames waiting are whole raw pictures, and the
// source's picture pool keeps as many as ever waited at once.
constexpr std::size_t kQueueFrames = 30;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Quality 100 gives the finest JPEG quantiser (2), 20 the coarsest usable one (31).
int qscaleFor(int quality) {
    return std::clamp(2 + static_cast<int>(std::lround((100 - quality) * 29.0 / 80.0)), 2, 31);
}

// The bytes of one buffered frame, in pages of their own that go back to the system when
// freed. On the heap, a stream of frames of varying size freed oldest first left a third
// again of the budget in holes the next frames did not fit.
class Pages {
  public:
    Pages() = default;
    explicit Pages(std::size_t size) {
        if (size == 0)
            return;
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        data_ = static_cast<std::uint8_t*>(p);
        size_ = size;
    }
    ~Pages() { release(); }
    Pages(Pages&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
    Pages& operator=(Pages&& o) noexcept {
        if (this != &o) {
            release();
            data_ = std::exchange(o.data_, nullptr);
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }
    std::uint8_t* data() const { return data_; }
    void release() {
        if (data_)
            ::munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }

  private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Frames waiting beyond these are copied out of the source's picture pool, which would
// otherwise keep as many pictures as ever waited at once for as long as the source runs.
constexpr std::size_t kPooledFrames = 4;

void unmapBuffer(void* size, std::uint8_t* data) {
    ::munmap(data, reinterpret_cast<std::uintptr_t>(size));
}

// The frame with its picture copied into pages that go back to the system when freed.
MFramePtr ownCopy(const MFramePtr& frame) {
    const AVFrame& v = *frame->video;
    const auto format = static_cast<AVPixelFormat>(v.format);
    const int size = av_image_get_buffer_size(format, v.width, v.height, 32);
    if (size <= 0)
        return frame;
    void* p = ::mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return frame;
    auto copy = av::allocFrame();
    copy->buf[0] = av_buffer_create(static_cast<std::uint8_t*>(p), std::size_t(size), unmapBuffer,
                                    reinterpret_cast<void*>(std::uintptr_t(size)), 0);
    if (!copy->buf[0]) {
        ::munmap(p, std::size_t(size));
        return frame;
    }
    copy->format = v.format;
    copy->width = v.width;
    copy->height = v.height;
    av_image_fill_arrays(copy->data, copy->linesize, copy->buf[0]->data, format, v.width, v.height,
                         32);
    if (av_frame_copy(copy.get(), &v) < 0 || av_frame_copy_props(copy.get(), &v) < 0)
        return frame;
    auto out = std::make_shared<MFrame>(*frame);
    out->video = av::share(std::move(copy));
    return out;
}

// Free bytes of the disk that holds `path`, or would hold it (its nearest existing folder).
std::int64_t freeSpaceFor(const std::string& path) {
    std::error_code ec;
    auto at = std::filesystem::path(path).parent_path();
    while (!at.empty() && !std::filesystem::exists(at, ec) && at != at.root_path())
        at = at.parent_path();
    struct statvfs st {};
    if (::statvfs(at.empty() ? "." : at.c_str(), &st) != 0)
        return 0;
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

class File {
  public:
    File() = default;
    explicit File(const std::string& path) : path_(path) {
        std::error_code ec;
        const auto parent = std::filesystem::path(path).parent_path();
        if (!parent.empty())
            std::filesystem::create_directories(parent, ec);
        // A file of an earlier buffer still closing keeps its own data under no name.
        ::unlink(path.c_str());
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd_ < 0)
            throw EngineError("cannot create the delay buffer file " + path + ": " +
                              std::strerror(errno));
        // Held while the ring is in use: a station cleaning up a ring left by a crash
        // leaves a locked one alone.
        ::flock(fd_, LOCK_EX | LOCK_NB);
    }
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File& operator=(File&& o) noexcept {
        if (this != &o) {
            close();
            fd_ = std::exchange(o.fd_, -1);
            path_ = std::move(o.path_);
        }
        return *this;
    }
    bool open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // false with errno set when the bytes could not all be written.
    bool write(const std::uint8_t* data, std::size_t size, std::int64_t at) const {
        while (size > 0) {
            const ssize_t n = ::pwrite(fd_, data, size, at);
            if (n == 0)
                errno = ENOSPC;
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
            at += n;
        }
        return true;
    }
    bool read(std::uint8_t* data, std::size_t size, std::int64_t at) const {
        while (size > 0) {
            const ssize_t n = ::pread(fd_, data, size, at);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
            at += n;
        }
        return true;
    }

  private:
    void close() {
        if (fd_ >= 0) {
            // A buffer switched on again may already have made a new file under the name.
            struct stat ours {
            }, named{};
            if (::fstat(fd_, &ours) == 0 && ::stat(path_.c_str(), &named) == 0 &&
                ours.st_dev == named.st_dev && ours.st_ino == named.st_ino)
                ::unlink(path_.c_str());
            ::close(fd_);
        }
        fd_ = -1;
    }
    int fd_ = -1;
    std::string path_;
};

} // namespace

struct DelayBuffer::Entry {
    double captured = 0; // steady clock, seconds
    double time_s = 0;
    AVRational rate{25, 1};
    int width = 0, height = 0;
    AVRational sar{1, 1};
    bool interlaced = false, topFirst = false;
    int audioSamples = 0, audioChannels = 0, audioRate = 0;
    std::uint32_t videoBytes = 0, audioBytes = 0;
    std::array<std::uint32_t, kMaxStrips> stripBytes{}; // the picture's JPEGs, top to bottom
    int strips = 0;
    Pages data;               // picture then sound; empty once in the file
    std::int64_t fileAt = -1; // where in the file, when there
};

struct DelayBuffer::Store {
    std::deque<Entry> entries; // oldest first; those in the file come before those in memory
    std::int64_t memory = 0;   // bytes held in memory
    std::size_t inMemory = 0;  // entries held in memory (the newest ones)
    std::int64_t disk = 0;     // bytes of the entries in the file
    File file;
    std::int64_t ringSize = -1; // bytes the ring may use; -1 until the file is opened
    std::int64_t fileEnd = 0;   // bytes the file has grown to
    std::int64_t writeAt = 0;
    std::string failedPath;     // a path whose file could not be made
    std::string measuredPath;   // the path the free space below was measured for
    std::int64_t ringBound = 0; // a quarter of the free space found then
    std::string fileError;
    bool full = false;                    // the oldest frames go to make room
    std::vector<std::uint8_t> readBuffer; // a frame read back from the file

    av::CodecPtr enc, dec;
    int encQuality = -1, encW = 0, encH = 0; // encH: one strip's height
    std::int64_t encPts = 0;
    av::Scaler scaler;
    AVBufferPool* picturePool = nullptr; // whole pictures rebuilt from their strips
    int poolSize = 0;
    ~Store() { av_buffer_pool_uninit(&picturePool); }
    double lastSent = -1; // captured time of the entry sent last

    std::atomic<std::int64_t> memoryFigure{0}, diskFigure{0};
};

DelayBuffer::DelayBuffer(DelaySettings settings, std::function<void(const MFramePtr&)> out)
    : out_(std::move(out)), store_(std::make_unique<Store>()), settings_(std::move(settings)) {
    thread_ = std::thread([this] { run(); });
}

DelayBuffer::~DelayBuffer() {
    close();
}

void DelayBuffer::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    cv_.notify_all();
}

void DelayBuffer::close() {
    stop();
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id())
        return;
    thread_.join();
    release();
}

void DelayBuffer::release() {
    Store& s = *store_;
    s.entries.clear();
    s.inMemory = 0;
    s.memory = s.disk = 0;
    s.file = File();
    s.memoryFigure = 0;
    s.diskFigure = 0;
}

void DelayBuffer::push(const MFramePtr& frame) {
    double captured = steadySeconds();
    std::size_t waiting;
    {
        std::lock_guard lock(mutex_);
        waiting = queue_.size();
        // Frames are spaced by the source's own clock: a capture thread that hands them over
        // late on a busy machine does not move them in the buffer, so a delay is a whole
        // number of frames of what was captured. Back on the steady clock when the two part
        // by a second (a source that restarted its clock, a long stall).
        if (lastSourceTime_ >= 0 && frame->time_s > lastSourceTime_) {
            const double paced = lastCaptured_ + (frame->time_s - lastSourceTime_);
            if (std::abs(paced - captured) < 1.0)
                captured = paced;
        }
        lastSourceTime_ = frame->time_s;
        lastCaptured_ = captured;
    }
    // Behind: the picture waits in a copy of its own rather than in the source's pool.
    const MFramePtr held = waiting >= kPooledFrames && frame->video ? ownCopy(frame) : frame;
    {
        std::lock_guard lock(mutex_);
        if (stop_)
            return;
        if (queue_.size() >= kQueueFrames) {
            queue_.pop_front();
            dropped_.fetch_add(1);
        }
        queue_.push_back({held, captured});
    }
    cv_.notify_one();
}

void DelayBuffer::setQuality(int quality) {
    std::lock_guard lock(mutex_);
    settings_.quality = quality;
}

void DelayBuffer::setMemory(std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    settings_.memory_bytes = bytes;
}

void DelayBuffer::setDiskBound(std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    settings_.disk_bytes = bytes;
}

void DelayBuffer::setMaxSeconds(double seconds) {
    std::lock_guard lock(mutex_);
    settings_.max_seconds = seconds;
}

void DelayBuffer::setPath(const std::string& path) {
    std::lock_guard lock(mutex_);
    settings_.path = path;
}

double DelayBuffer::setDelay(double seconds) {
    std::lock_guard lock(mutex_);
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    wantDelay_ = std::min(seconds, available_);
    return wantDelay_;
}

double DelayBuffer::delay() const {
    std::lock_guard lock(mutex_);
    return delay_;
}

double DelayBuffer::available() const {
    std::lock_guard lock(mutex_);
    return available_;
}

std::int64_t DelayBuffer::memoryBytes() const {
    return store_->memoryFigure.load();
}

std::int64_t DelayBuffer::diskBytes() const {
    return store_->diskFigure.load();
}

std::string DelayBuffer::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

bool DelayBuffer::full() const {
    std::lock_guard lock(mutex_);
    return full_;
}

void DelayBuffer::run() {
    for (;;) {
        Pending next;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) {
                lock.unlock();
                release(); // here rather than on the thread that switched the delay off
                return;
            }
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            process(next.frame, next.captured);
        } catch (const std::exception&) {
            // A frame that cannot be buffered is passed on live rather than lost.
            out_(next.frame);
        }
    }
}

namespace {

// `height`: one strip's.
void openEncoder(DelayBuffer::Store& s, int width, int height, int quality) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        throw EngineError("no JPEG encoder for the delay buffer");
    s.enc.reset(avcodec_alloc_context3(codec));
    s.enc->width = width;
    s.enc->height = height;
    s.enc->pix_fmt = AV_PIX_FMT_YUV420P;
    s.enc->color_range = AVCOL_RANGE_MPEG;
    // Video-range 4:2:0 as the source has it: no range conversion on the way in or out.
    s.enc->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    s.enc->time_base = AVRational{1, 25};
    s.enc->flags |= AV_CODEC_FLAG_QSCALE;
    s.enc->global_quality = FF_QP2LAMBDA * qscaleFor(quality);
    // Slice threads work on rows of 16 lines; a strip has few of them.
    s.enc->thread_count =
        std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, (height + 15) / 16);
    s.enc->thread_type = FF_THREAD_SLICE; // a packet per frame at once: no frame latency
    av::check(avcodec_open2(s.enc.get(), codec, nullptr), "avcodec_open2(mjpeg)");
    s.encQuality = quality;
    s.encW = width;
    s.encH = height;
}

void openDecoder(DelayBuffer::Store& s) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        throw EngineError("no JPEG decoder for the delay buffer");
    s.dec.reset(avcodec_alloc_context3(codec));
    s.dec->thread_count = 1;
    av::check(avcodec_open2(s.dec.get(), codec, nullptr), "avcodec_open2(mjpeg decoder)");
}

// The entry's picture, its strips decoded into one picture from a pool (consumers keep
// delayed pictures a while; fresh ones each frame would be fresh page faults each frame).
av::FramePtr decodePicture(DelayBuffer::Store& s, const DelayBuffer::Entry& e,
                           const std::uint8_t* bytes) {
    if (!s.dec)
        openDecoder(s);
    const int stripH = e.height / e.strips;
    auto pic = av::allocFrame();
    auto part = av::allocFrame();
    auto pkt = av::allocPacket();
    for (int i = 0; i < e.strips; bytes += e.stripBytes[i++]) {
        av::check(av_new_packet(pkt.get(), static_cast<int>(e.stripBytes[i])), "av_new_packet");
        std::memcpy(pkt->data, bytes, e.stripBytes[i]);
        pkt->flags |= AV_PKT_FLAG_KEY;
        av::check(avcodec_send_packet(s.dec.get(), pkt.get()), "avcodec_send_packet(mjpeg)");
        av_packet_unref(pkt.get());
        av_frame_unref(part.get());
        av::check(avcodec_receive_frame(s.dec.get(), part.get()), "avcodec_receive_frame(mjpeg)");
        if (e.strips == 1)
            return part;
        if (part->width != e.width || part->height != stripH)
            throw EngineError("the delay buffer holds a damaged picture");
        if (i == 0) {
            const auto format = static_cast<AVPixelFormat>(part->format);
            const int size = av_image_get_buffer_size(format, e.width, e.height, 32);
            if (!s.picturePool || s.poolSize != size) {
                av_buffer_pool_uninit(&s.picturePool);
                s.picturePool = av_buffer_pool_init(size, nullptr);
                s.poolSize = size;
            }
            pic->buf[0] = av_buffer_pool_get(s.picturePool);
            if (!pic->buf[0])
                throw EngineError("out of memory for a delayed picture");
            av::check(av_image_fill_arrays(pic->data, pic->linesize, pic->buf[0]->data, format,
                                           e.width, e.height, 32),
                      "av_image_fill_arrays");
            pic->format = format;
            pic->width = e.width;
            pic->height = e.height;
            pic->color_range = part->color_range;
        }
        std::uint8_t* to[4] = {};
        for (int p = 0; p < 3; ++p)
            to[p] = pic->data[p] + static_cast<std::ptrdiff_t>(pic->linesize[p]) *
                                       (p == 0 ? i * stripH : i * stripH / 2);
        av_image_copy(to, pic->linesize, const_cast<const std::uint8_t**>(part->data),
                      part->linesize, static_cast<AVPixelFormat>(part->format), e.width, stripH);
    }
    return pic;
}

// Drops the oldest entry, wherever it is.
void dropOldest(DelayBuffer::Store& s) {
    const auto& e = s.entries.front();
    const std::int64_t bytes = e.videoBytes + e.audioBytes;
    if (e.fileAt >= 0) {
        s.disk -= bytes;
    } else {
        s.memory -= bytes;
        --s.inMemory;
    }
    s.entries.pop_front();
}

// Moves the oldest entry held in memory into the file's ring, making room by dropping the
// oldest entries of the ring it overwrites. false when the file cannot take it.
bool spill(DelayBuffer::Store& s, DelayBuffer::Entry& e, const DelaySettings& cfg) {
    const std::int64_t size = e.videoBytes + e.audioBytes;
    if (cfg.path.empty())
        return false;
    if (!s.file.open() || s.file.path() != cfg.path) {
        // A new path: what the old file held goes with it.
        while (!s.entries.empty() && s.entries.front().fileAt >= 0)
            dropOldest(s);
        s.file = File();
        if (s.failedPath == cfg.path)
            return false; // not again for every frame
        s.fileError.clear();
        try {
            s.file = File(cfg.path);
        } catch (const std::exception& ex) {
            s.fileError = ex.what();
            s.failedPath = cfg.path;
            return false;
        }
        s.ringSize = std::min(cfg.disk_bytes, s.ringBound);
        s.fileEnd = 0;
        s.writeAt = 0;
    }
    // Back to the start of the ring: whatever lies beyond the write position is the oldest
    // of all, and the part of the ring it sits in is no longer used.
    auto wrap = [&s, &e] {
        while (!s.entries.empty() && &s.entries.front() != &e && s.entries.front().fileAt >= 0 &&
               s.entries.front().fileAt >= s.writeAt)
            dropOldest(s);
        s.writeAt = 0;
        s.full = true;
    };
    s.ringSize = std::min(s.ringSize, cfg.disk_bytes);
    for (int attempt = 0;; ++attempt) {
        if (s.writeAt + size > s.ringSize)
            wrap();
        if (size > s.ringSize) {
            if (s.fileError.empty())
                s.fileError = "no room for the delay buffer on the disk of " + cfg.path;
            return false;
        }
        // The ring overwrites its oldest entries, which are the oldest of all.
        const std::int64_t from = s.writeAt, to = s.writeAt + size;
        while (!s.entries.empty() && s.entries.front().fileAt >= 0 && &s.entries.front() != &e) {
            const auto& old = s.entries.front();
            const std::int64_t oldEnd = old.fileAt + old.videoBytes + old.audioBytes;
            if (old.fileAt >= to || oldEnd <= from)
                break;
            dropOldest(s);
        }
        if (s.file.write(e.data.data(), static_cast<std::size_t>(size), s.writeAt))
            break;
        const int err = errno;
        const bool growing = to > s.fileEnd;
        s.fileError = std::string(growing ? "the delay buffer file cannot grow: "
                                          : "cannot write the delay buffer file: ") +
                      cfg.path + ": " + std::strerror(err);
        if (!growing || attempt > 0)
            return false;
        // The disk filled up (a recording, say): the ring stays at the size it reached.
        s.ringSize = s.fileEnd;
    }
    e.fileAt = s.writeAt;
    s.writeAt += size;
    s.fileEnd = std::max(s.fileEnd, s.writeAt);
    e.data.release();
    --s.inMemory;
    s.memory -= size;
    s.disk += size;
    return true;
}

} // namespace

void DelayBuffer::process(const MFramePtr& frame, double captured) {
    Store& s = *store_;
    DelaySettings cfg;
    double want;
    {
        std::lock_guard lock(mutex_);
        cfg = settings_;
        want = wantDelay_;
    }
    if (cfg.path != s.measuredPath) {
        // Measured once per path, before the ring takes any of it.
        s.measuredPath = cfg.path;
        s.ringBound = cfg.path.empty() ? 0 : freeSpaceFor(cfg.path) / 4;
    }

    // A delayed frame goes out before the live one is compressed: it waits for no encoder.
    // It is the newest one captured at least `want` seconds before this one (half a frame of
    // tolerance so that a whole number of frames lands exactly); the live frame itself when
    // none is, or the oldest when the buffer is shorter.
    const double period =
        frame->rate.num > 0 ? av_q2d(AVRational{frame->rate.den, frame->rate.num}) : 0.04;
    bool sent = false;
    if (want > period / 2 && !s.entries.empty()) {
        const double target = captured - want + period / 2;
        auto it = std::upper_bound(s.entries.begin(), s.entries.end(), target,
                                   [](double t, const Entry& x) { return t < x.captured; });
        const Entry& send = it == s.entries.begin() ? *it : *std::prev(it);
        {
            std::lock_guard lock(mutex_);
            delay_ = std::max(0.0, captured - send.captured);
        }
        try {
            sendDelayed(s, send, *frame);
        } catch (const std::exception&) {
            out_(frame); // passed on live rather than lost; the frame is still kept
        }
        sent = true;
    }
    try {
        keep(s, frame, captured, cfg);
    } catch (const std::exception&) {
        // A frame that cannot be buffered is passed on live rather than lost.
        if (sent)
            return;
        throw;
    }
    if (!sent) {
        {
            std::lock_guard lock(mutex_);
            delay_ = 0;
        }
        out_(frame);
    }
}

void DelayBuffer::keep(Store& s, const MFramePtr& frame, double captured,
                       const DelaySettings& cfg) {
    // Compress and keep the live frame.
    Entry e;
    e.captured = captured;
    e.time_s = frame->time_s;
    e.rate = frame->rate;
    std::array<av::PacketPtr, kMaxStrips> packets;
    if (frame->video) {
        const AVFrame& v = *frame->video;
        e.strips = stripsFor(v.height);
        const int stripH = v.height / e.strips;
        if (!s.enc || s.encQuality != cfg.quality || s.encW != v.width || s.encH != stripH)
            openEncoder(s, v.width, stripH, cfg.quality);
        av::FramePtr converted;
        const AVFrame* in = &v;
        if (v.format != AV_PIX_FMT_YUV420P || !v.buf[0]) {
            converted = s.scaler.convert(v, v.width, v.height, AV_PIX_FMT_YUV420P);
            in = converted.get();
        }
        for (int i = 0; i < e.strips; ++i) {
            // The strip refers to the picture's own memory: no copy on the way in.
            auto strip = av::allocFrame();
            av::check(av_frame_ref(strip.get(), in), "av_frame_ref");
            strip->height = stripH;
            strip->pts = s.encPts++;
            for (int p = 0; p < 3; ++p)
                strip->data[p] += static_cast<std::ptrdiff_t>(in->linesize[p]) *
                                  (p == 0 ? i * stripH : i * stripH / 2);
            av::check(avcodec_send_frame(s.enc.get(), strip.get()), "avcodec_send_frame(mjpeg)");
            packets[i] = av::allocPacket();
            av::check(avcodec_receive_packet(s.enc.get(), packets[i].get()),
                      "avcodec_receive_packet(mjpeg)");
            e.stripBytes[i] = static_cast<std::uint32_t>(packets[i]->size);
            e.videoBytes += e.stripBytes[i];
        }
        e.width = v.width;
        e.height = v.height;
        e.sar = v.sample_aspect_ratio;
        e.interlaced = v.interlaced_frame;
        e.topFirst = v.top_field_first;
    }
    std::size_t plane = 0;
    if (frame->audio) {
        const AVFrame& a = *frame->audio;
        e.audioSamples = a.nb_samples;
        e.audioChannels = a.ch_layout.nb_channels;
        e.audioRate = a.sample_rate;
        plane = static_cast<std::size_t>(a.nb_samples) * sizeof(float);
        e.audioBytes = static_cast<std::uint32_t>(plane * e.audioChannels);
    }
    e.data = Pages(e.videoBytes + e.audioBytes);
    for (std::size_t i = 0, at = 0; i < std::size_t(e.strips); at += e.stripBytes[i++])
        std::memcpy(e.data.data() + at, packets[i]->data, e.stripBytes[i]);
    if (frame->audio) {
        const AVFrame& a = *frame->audio;
        for (int c = 0; c < e.audioChannels; ++c)
            std::memcpy(e.data.data() + e.videoBytes + c * plane, a.extended_data[c], plane);
    }
    s.memory += e.videoBytes + e.audioBytes;
    ++s.inMemory;
    s.entries.push_back(std::move(e));

    // Over the memory budget: the oldest frames in memory go to the file, or are dropped
    // when there is no file (or it is full and cannot wrap).
    while (s.memory > cfg.memory_bytes && s.inMemory > 1) {
        Entry& oldest = s.entries[s.entries.size() - s.inMemory];
        if (!spill(s, oldest, cfg)) {
            // Nothing older than it can stay either: the buffer must stay continuous.
            while (&s.entries.front() != &oldest)
                dropOldest(s);
            dropOldest(s);
            s.full = true;
        }
    }

    const Entry& newest = s.entries.back();
    const double period =
        newest.rate.num > 0 ? av_q2d(AVRational{newest.rate.den, newest.rate.num}) : 0.04;
    while (s.entries.size() > 1 &&
           newest.captured - s.entries.front().captured + period > cfg.max_seconds + period / 2) {
        dropOldest(s);
        s.full = true;
    }
    s.memoryFigure = s.memory;
    s.diskFigure = s.disk;
    const double available = newest.captured - s.entries.front().captured + period;

    {
        std::lock_guard lock(mutex_);
        available_ = available;
        error_ = s.fileError;
        full_ = s.full;
        if (wantDelay_ > available_)
            wantDelay_ = available_;
    }
}

// Rebuilds a buffered frame (its picture, its sound, its source time) and sends it on in the
// place of `live`.
void DelayBuffer::sendDelayed(Store& s, const Entry& send, const MFrame& live) {
    const std::uint8_t* bytes = send.data.data();
    if (send.fileAt >= 0) {
        s.readBuffer.resize(send.videoBytes + send.audioBytes);
        if (!s.file.read(s.readBuffer.data(), s.readBuffer.size(), send.fileAt))
            throw EngineError("cannot read the delay buffer file");
        bytes = s.readBuffer.data();
    }
    auto delayed = std::make_shared<MFrame>();
    delayed->seq = live.seq; // one frame out per frame in: the consumers' clock runs on
    delayed->time_s = send.time_s;
    delayed->rate = live.rate;
    if (send.videoBytes > 0) {
        auto pic = decodePicture(s, send, bytes);
        pic->sample_aspect_ratio = send.sar;
        pic->interlaced_frame = send.interlaced;
        pic->top_field_first = send.topFirst;
        pic->pts = live.seq;
        delayed->video = av::share(std::move(pic));
    }
    if (send.audioSamples > 0) {
        auto a =
            av::allocAudio(send.audioChannels, send.audioRate, send.audioSamples, kAudioFormat);
        const std::size_t plane = static_cast<std::size_t>(send.audioSamples) * sizeof(float);
        for (int c = 0; c < send.audioChannels; ++c)
            std::memcpy(a->extended_data[c], bytes + send.videoBytes + c * plane, plane);
        delayed->audio = av::share(std::move(a));
    }
    out_(delayed);
}

bool parseByteSize(const std::string& text, std::int64_t& bytes) {
    if (text.empty())
        return false;
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    if (digits == 0 || digits > 15)
        return false;
    std::int64_t value = std::stoll(text.substr(0, digits));
    const std::string unit = text.substr(digits);
    int shift = 0;
    if (unit == "K" || unit == "k")
        shift = 10;
    else if (unit == "M" || unit == "m")
        shift = 20;
    else if (unit == "G" || unit == "g")
        shift = 30;
    else if (!unit.empty())
        return false;
    if (value <= 0 || value > (std::int64_t(1) << (62 - shift)))
        return false;
    bytes = value << shift;
    return true;
}

} // namespace zj8
