/*
 * Offers a media source's output to other programs of the machine: a listening Unix socket with a
 * serving thread, and, when a V4L2 loopback output exists, a sink that writes raw pictures to it.
 * The serving thread polls the listening socket, an eventfd that wakes it and every connected
 * reader. The first reader to arrive starts a session, a Writer encoding MPEG-TS into a pipe, and
 * the last one to leave stops it. Each session's pump thread reads that pipe and queues whole
 * transport packets for every reader. `mutex_` guards the reader list that the serving thread and
 * the pump both change.
 */
#include "virtual_source.h"

#include "frame_hub.h"
#include "writer.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zj8 {

namespace {

// Generous bitrates: the stream never leaves the machine.
const char* kSocketLine = "format='mpegts' video::codec='mpeg2video' video::b='12M' "
                          "audio::codec='mp2' audio::b='256K'";
// The MPEG-TS packet size: pump passes on only multiples of it, so 1000 bytes read become 940 sent
// (5 packets) and 60 carried over.
constexpr std::size_t kTsPacket = 188;
// A reader this far behind is dropped rather than held in memory.
constexpr std::size_t kMaxBacklog = 16u << 20;

// A name becomes one file name, whatever it holds.
std::string fileName(const std::string& name) {
    // Each character other than a letter, digit, '-' or '_' becomes '_': "cam 1/a" gives
    // "cam_1_a". An empty name gives "_", so the socket is never a bare ".sock".
    std::string out;
    for (char c : name)
        out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    return out.empty() ? std::string("_") : out;
}

// Raw pictures to a V4L2 loopback device, dropped when the device is not ready for them.
class LoopbackSink : public FrameSink {
  public:
    // Takes ownership of `fd` and closes it on destruction.
    LoopbackSink(int fd, int width, int height) : fd_(fd), width_(width), height_(height) {}
    ~LoopbackSink() override { ::close(fd_); }
    void push(const MFramePtr& frame) override {
        if (!frame->video)
            return;
        // The lock serialises the shared scaler and buffer in case pictures are pushed from more
        // than one thread.
        std::lock_guard lock(mutex_);
        auto pic = scaler_.convert(*frame->video, width_, height_, AV_PIX_FMT_YUV420P);
        // With alignment 1 this is width*height*3/2, for example 460800 bytes at 640x480, the same
        // sizeimage that openLoopback set.
        const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, width_, height_, 1);
        buffer_.resize(static_cast<std::size_t>(size));
        av_image_copy_to_buffer(buffer_.data(), size, pic->data, pic->linesize, AV_PIX_FMT_YUV420P,
                                width_, height_, 1);
        // The device was opened non-blocking and the result is ignored, so a device that is not
        // ready loses this picture instead of stalling the source.
        [[maybe_unused]] const auto written = ::write(fd_, buffer_.data(), buffer_.size());
    }

  private:
    int fd_, width_, height_;
    std::mutex mutex_;
    av::Scaler scaler_;
    std::vector<std::uint8_t> buffer_;
};

// The first V4L2 loopback output of the machine, set to the picture's size; -1 when none.
int openLoopback(int width, int height) {
    std::error_code ec;
    // The error_code overload keeps a failing listing of /dev from throwing: the loop just ends
    // and -1 is returned.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        if (entry.path().filename().string().rfind("video", 0) != 0)
            continue;
        const int fd = ::open(entry.path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability cap{};
        // Capabilities come from device_caps when the driver reports them, else from the whole
        // device's. Only a loopback driver with video output qualifies.
        const bool loopback =
            ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 &&
            std::strcmp(reinterpret_cast<const char*>(cap.driver), "v4l2 loopback") == 0 &&
            ((cap.capabilities & V4L2_CAP_DEVICE_CAPS ? cap.device_caps : cap.capabilities) &
             V4L2_CAP_VIDEO_OUTPUT);
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        fmt.fmt.pix.width = static_cast<__u32>(width);
        fmt.fmt.pix.height = static_cast<__u32>(height);
        fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        // Planar YUV420 at one byte per luma sample, so a line is `width` bytes.
        fmt.fmt.pix.bytesperline = static_cast<__u32>(width);
        fmt.fmt.pix.sizeimage = static_cast<__u32>(width * height * 3 / 2);
        // The first device that is a loopback and accepts the format is kept open; every other fd
        // is closed.
        if (loopback && ::ioctl(fd, VIDIOC_S_FMT, &fmt) == 0)
            return fd;
        ::close(fd);
    }
    return -1;
}

} // namespace

// Shared by VirtualSource and its serving thread, so either may release it last.
struct VirtualSource::Core {
    struct Reader;
    struct Session;
    void serve();
    void pump(std::shared_ptr<Session> session);
    void startSession();
    void stopSession();
    void attachLoopback();
    ~Core();

    std::weak_ptr<IMObject> source_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_; // readers_
    std::vector<std::unique_ptr<Reader>> readers_;
    std::shared_ptr<Session> session_;
    std::shared_ptr<FrameSink> loopback_;
};

struct VirtualSource::Core::Reader {
    int fd = -1;
    // Bytes already queued for this reader but not yet accepted by its socket.
    std::string pending;
    ~Reader() {
        if (fd >= 0)
            ::close(fd);
    }
    // false when the reader is gone or hopelessly behind.
    bool flush() {
        while (!pending.empty()) {
            // MSG_NOSIGNAL turns a vanished peer into an error rather than SIGPIPE, and
            // MSG_DONTWAIT stops at a full socket, leaving the rest pending for the next POLLOUT.
            const ssize_t n =
                ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            pending.erase(0, static_cast<std::size_t>(n));
        }
        return true;
    }
};

struct VirtualSource::Core::Session {
    std::shared_ptr<Writer> writer;
    int readFd = -1, writeFd = -1;
    std::thread pump;
};

namespace {

const char* runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty XDG_RUNTIME_DIR counts as unset.
    return runtime && *runtime ? runtime : nullptr;
}

// A folder of this user's alone: made 0700 when missing. One found there must be a real
// folder (no link), this user's, closed to others: a name in a shared folder such as /tmp
// can be taken by anyone before us.
void ownFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw EngineError("cannot create " + folder.string() + ": " + std::strerror(errno));
    struct stat st {};
    // lstat does not follow a link, so a link fails S_ISDIR. Any group or other permission bit
    // also fails, so 0755 is refused.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        throw EngineError("the folder " + folder.string() +
                          " is not this user's own (a link, someone else's or open to others)");
}

} // namespace

std::string VirtualSource::socketPath(const std::string& name) {
    const char* runtime = runtimeFolder();
    const std::filesystem::path base = runtime ? std::filesystem::path(runtime)
                                               : std::filesystem::temp_directory_path() /
                                                     ("zj8-runtime-" + std::to_string(::getuid()));
    return (base / "zj8-virtual" / (fileName(name) + ".sock")).string();
}

VirtualSource::VirtualSource(const std::string& name, std::weak_ptr<IMObject> source)
    : name_(name), path_(socketPath(name)), core_(std::make_shared<Core>()) {
    core_->source_ = std::move(source);
    // The runtime folder is the session's: only what we make in it is ours to set.
    const auto folder = std::filesystem::path(path_).parent_path();
    // Only in that case is the parent ours to create and check as well.
    if (!runtimeFolder())
        ownFolder(folder.parent_path());
    ownFolder(folder);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating nul, hence >=.
    if (path_.size() >= sizeof addr.sun_path)
        throw EngineError("virtual source path too long: " + path_);
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    ::unlink(path_.c_str()); // a socket left by an earlier run
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Stored before the check, so a throw below still leaves the descriptor for ~Core to close.
    core_->listenFd_ = fd;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw EngineError("cannot offer the virtual source on " + path_ + ": " +
                          std::strerror(errno));
    // The socket is non-blocking, so serve's accept4 loop ends with EAGAIN once the queue is
    // empty.
    if (::listen(fd, SOMAXCONN) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(path_.c_str()); // bound, so it exists: nobody could ever connect to it
        throw EngineError("cannot offer the virtual source on " + path_ + ": " + reason);
    }
    ::chmod(path_.c_str(), 0600);
    core_->wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    core_->attachLoopback();
    // The thread holds its own reference to the core.
    thread_ = std::thread([core = core_] { core->serve(); });
}

VirtualSource::~VirtualSource() {
    core_->stop_ = true;
    const std::uint64_t one = 1;
    // Wakes poll at once instead of after its 200 ms time-out.
    [[maybe_unused]] const auto w = ::write(core_->wakeFd_, &one, sizeof one);
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach(); // it ends its turn on the core it holds
        else
            thread_.join();
    }
    // The loopback sink is detached only if the source still exists.
    if (core_->loopback_) {
        if (auto media = std::dynamic_pointer_cast<MediaSource>(core_->source_.lock()))
            media->detach(core_->loopback_.get());
    }
    ::unlink(path_.c_str());
}

VirtualSource::Core::~Core() {
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void VirtualSource::Core::attachLoopback() {
    auto media = std::dynamic_pointer_cast<MediaSource>(source_.lock());
    if (!media)
        return;
    const auto format = media->outputFormat().video;
    if (format.width <= 0)
        return;
    // 4:2:0 needs even sizes, so 1921x1081 is offered as 1920x1080. A width of 0 or less means the
    // source has no picture.
    const int fd = openLoopback(format.width & ~1, format.height & ~1);
    if (fd < 0)
        return;
    loopback_ = std::make_shared<LoopbackSink>(fd, format.width & ~1, format.height & ~1);
    media->attach(loopback_);
}

void VirtualSource::Core::serve() {
    while (!stop_) {
        // Rebuilt every turn because readers change. Indices 0 and 1 are always the listening
        // socket and the eventfd. POLLOUT is asked for only while data is pending, so poll does
        // not spin.
        std::vector<pollfd> fds{{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        {
            std::lock_guard lock(mutex_);
            for (const auto& r : readers_)
                fds.push_back({r->fd, short(POLLIN | (r->pending.empty() ? 0 : POLLOUT)), 0});
        }
        if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR)
            break;
        bool first = false;
        bool last = false;
        {
            std::lock_guard lock(mutex_);
            // Readers send nothing: anything readable is their hang-up.
            for (std::size_t i = 2; i < fds.size(); ++i) {
                // Looked up by fd under the lock, because the pump may have erased the reader
                // since the list was polled.
                auto it = std::find_if(readers_.begin(), readers_.end(),
                                       [&](const auto& r) { return r->fd == fds[i].fd; });
                if (it == readers_.end())
                    continue;
                bool gone = fds[i].revents & (POLLERR | POLLHUP | POLLNVAL);
                if (!gone && (fds[i].revents & POLLIN)) {
                    char scratch[256];
                    // 0 is the peer's end of stream and a negative result an error; any bytes
                    // received are discarded.
                    gone = ::recv(fds[i].fd, scratch, sizeof scratch, MSG_DONTWAIT) <= 0;
                }
                if (!gone && (fds[i].revents & POLLOUT))
                    gone = !(*it)->flush();
                if (gone)
                    readers_.erase(it);
            }
            // Everyone waiting, not one per turn: a crowd arriving at once would
            // otherwise overflow the queue and be refused.
            for (int fd = 0; (fds[0].revents & POLLIN) && fd >= 0;) {
                fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0) {
                    // `first` marks a reader arriving while none were connected.
                    first = first || readers_.empty();
                    auto r = std::make_unique<Reader>();
                    r->fd = fd;
                    readers_.push_back(std::move(r));
                }
            }
            last = readers_.empty() && session_;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t n = 0;
            // Reading resets the eventfd's counter so it stops being readable.
            [[maybe_unused]] const auto r = ::read(wakeFd_, &n, sizeof n);
        }
        // Called outside mutex_: stopSession joins the pump, which takes mutex_, so holding it
        // here would deadlock.
        if (first && !session_)
            startSession();
        else if (last)
            stopSession();
    }
    {
        std::lock_guard lock(mutex_);
        // Destroying each Reader closes its socket.
        readers_.clear(); // "off": every reader sees the end of its stream
    }
    stopSession();
}

void VirtualSource::Core::startSession() {
    auto source = source_.lock();
    if (!source)
        return;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0)
        return;
    auto session = std::make_shared<Session>();
    session->readFd = p[0];
    session->writeFd = p[1];
    // The writer gets no engine.
    session->writer = std::make_shared<Writer>(std::weak_ptr<Engine>());
    session->writer->WriterNameSet("pipe:" + std::to_string(p[1]), kSocketLine);
    // The pump starts before the writer, so the pipe is drained from the first byte and the writer
    // never blocks on a full pipe.
    session->pump = std::thread(&Core::pump, this, session);
    session->writer->ObjectStart(source);
    session_ = session;
    // A writer that failed to start leaves no reader served. With readers_ now empty, the next
    // turn of serve sees `last` and stops this session.
    if (session->writer->ObjectStateGet() == eMS_Error) {
        std::lock_guard lock(mutex_);
        readers_.clear(); // nothing to serve them
    }
}

void VirtualSource::Core::stopSession() {
    auto session = std::move(session_);
    if (!session)
        return;
    // Closed first so its last packets still enter the pipe. Closing the write end afterwards lets
    // the pump's read return 0, and the pump is joined before the read end is closed.
    session->writer->ObjectClose(); // the pump keeps draining meanwhile
    ::close(session->writeFd);
    session->pump.join();
    ::close(session->readFd);
}

// Hands the writer's output to every reader in whole transport packets, so that a reader
// that joins late starts on a packet boundary.
void VirtualSource::Core::pump(std::shared_ptr<Session> session) {
    std::string carry;
    std::vector<char> buf(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(session->readFd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means every write end is closed; any error other than EINTR also ends the pump.
        if (n <= 0)
            break;
        carry.append(buf.data(), static_cast<std::size_t>(n));
        const std::size_t whole = carry.size() / kTsPacket * kTsPacket;
        if (whole == 0)
            continue;
        {
            std::lock_guard lock(mutex_);
            for (auto it = readers_.begin(); it != readers_.end();) {
                (*it)->pending.append(carry, 0, whole);
                // A reader more than kMaxBacklog behind, or whose send failed, is erased, which
                // closes its socket.
                if ((*it)->pending.size() > kMaxBacklog || !(*it)->flush())
                    it = readers_.erase(it);
                else
                    ++it;
            }
        }
        // The tail shorter than a packet stays in `carry` until the next read completes it.
        carry.erase(0, whole);
    }
}

} // namespace zj8
