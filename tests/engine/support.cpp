/*
 * Helpers for the engine tests: running shell commands and command-line media tools, parsing their
 * output, building fixtures and managing helper processes. Numbers the tools print are read with
 * from_chars, so "." is the decimal point whatever locale the environment sets. ffprobe output
 * becomes a key-value map in ProbeResult, while packets and streamEnd work per stream kind.
 * PulseServer and Nginx each own a TempDir and a child process; PulseServer also sets PULSE_SERVER
 * in this process's environment for its lifetime, and a shared lock file lets only one such server
 * run at a time across test processes. waitFor is the polling loop all the waiting uses.
 */
#include "support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace zj8::test {

namespace {
// The tests run in the locale of their environment, as the station does.
[[maybe_unused]] const bool environmentLocale = std::setlocale(LC_ALL, "") != nullptr;

// What the command-line tools print, read as they write it: "." decimals in every locale.
double readNumber(const char* text, const char** rest = nullptr) {
    // from_chars ignores the locale and leaves value at 0 when no number starts the text; on that
    // failure res.ptr equals text, so rest points at the unread start.
    double value = 0;
    const char* end = text + std::strlen(text);
    const auto res = std::from_chars(text, end, value);
    if (rest)
        *rest = res.ptr;
    return value;
}
} // namespace

double number(const std::string& text) {
    return readNumber(text.c_str());
}


TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so the buffer then
    // holds the real path.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zj8-engine-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload never throws, which a destructor needs; a failed removal is ignored.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

int run(const std::string& command) {
    const int rc = std::system(command.c_str());
    // Returns the command's exit status, or -1 when it did not exit normally, for example when
    // killed by a signal.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

SmallDisk::SmallDisk(const std::string& size) {
    // mounted_ records whether a tmpfs of the given size now covers the temp directory; mount
    // errors are discarded.
    mounted_ = run("mount -t tmpfs -o size=" + size + " zj8-full '" + dir_.path().string() +
                   "' 2>/dev/null") == 0;
}

SmallDisk::~SmallDisk() {
    // Lazily: a file still being removed on an engine thread keeps it busy for a moment.
    if (mounted_)
        run("umount -l '" + dir_.path().string() + "'");
}

std::string output(const std::string& command) {
    std::string out;
    // Reads the whole standard output; a popen failure gives an empty string, and the exit status
    // is not checked.
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::shared_ptr<IMObject> liveIn(const std::shared_ptr<Engine>& engine, const std::string& format) {
    auto live = engine->create("MLive");
    auto f = query<IMFormat>(live);
    for (int i = 0; i < f->FormatVideoGetCount(eMFT_Input); ++i) {
        M_VID_PROPS p;
        // Picks the input video format whose name equals format; with no match the live source
        // keeps its current format, and with several the last match wins.
        if (f->FormatVideoGetByIndex(eMFT_Input, i, p) == format)
            f->FormatVideoSet(eMFT_Input, p);
    }
    return live;
}

double ProbeResult::number(const std::string& key) const {
    const std::string v = get(key);
    // An absent key gives -1, so it is not mistaken for a real 0.
    return v.empty() ? -1.0 : readNumber(v.c_str());
}

int ProbeResult::stream(const std::string& type) const {
    // Only stream indexes 0 to 15 are searched; -1 means no stream of that codec type.
    for (int i = 0; i < 16; ++i)
        if (get("streams.stream." + std::to_string(i) + ".codec_type") == type)
            return i;
    return -1;
}

int decodedFrames(const std::string& path) {
    // -count_frames makes ffprobe decode the whole first video stream, so this counts frames that
    // really decode rather than the number the container declares.
    const std::string cmd = std::string(ZJ8_FFPROBE) +
                            " -v quiet -select_streams v:0 -count_frames -show_entries "
                            "stream=nb_read_frames -of csv=p=0 \"" +
                            path + "\"";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    char line[256] = {};
    const bool got = fgets(line, sizeof line, p) != nullptr;
    const int rc = pclose(p);
    // A failed or non-zero run gives -1 rather than a count of 0.
    if (!got || !WIFEXITED(rc) || WEXITSTATUS(rc) != 0)
        return -1;
    return std::atoi(line);
}

std::vector<Packet> packets(const std::string& path, const std::string& kind) {
    const std::string cmd = std::string(ZJ8_FFPROBE) + " -v quiet -select_streams " + kind +
                            ":0 -show_entries packet=dts_time,duration_time,size -of csv=p=0 \"" +
                            path + "\"";
    std::vector<Packet> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char line[256];
    while (fgets(line, sizeof line, p)) {
        Packet packet;
        const char* rest = nullptr;
        // Each line reads dts,duration,size; a field that is missing or not a number stops the
        // parse, and later fields keep their initial values.
        packet.dts = readNumber(line, &rest);
        if (rest && *rest == ',')
            packet.duration = readNumber(rest + 1, &rest);
        if (rest && *rest == ',')
            packet.size = std::atoi(rest + 1);
        out.push_back(packet);
    }
    pclose(p);
    return out;
}

double streamEnd(const std::string& path, const std::string& kind) {
    double end = -1;
    for (const Packet& p : packets(path, kind))
        end = std::max(end, p.dts + p.duration);
    return end;
}

ProbeResult ffprobe(const std::string& path) {
    return ffprobe(path, "", 0);
}

ProbeResult ffprobe(const std::string& path, const std::string& options, int seconds) {
    ProbeResult r;
    const std::string cmd =
        (seconds > 0 ? "timeout -s KILL " + std::to_string(seconds) + " " : "") +
        std::string(ZJ8_FFPROBE) + " -v error " + options +
        " -show_format -show_streams -of flat \"" + path + "\" 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char line[4096];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        const auto eq = s.find('=');
        if (eq == std::string::npos)
            continue;
        std::string value = s.substr(eq + 1);
        // -of flat quotes string values; the quotes are removed so values compare as plain text.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        r.values[s.substr(0, eq)] = value;
    }
    const int rc = pclose(p);
    r.exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

void makeClip(const std::string& path, double seconds, const std::string& args) {
    // Generates a 320x240, 25 fps test pattern with a 1 kHz stereo tone at 48 kHz; args go just
    // before the output path, so they can set codecs and container.
    const std::string cmd = std::string(ZJ8_FFMPEG) +
                            " -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                            "sine=frequency=1000:sample_rate=48000 -ac 2 -t " +
                            std::to_string(seconds) + " " + args + " \"" + path + "\"";
    if (run(cmd) != 0)
        throw std::runtime_error("fixture failed: " + cmd);
}

PulseServer::PulseServer()
    : lock_(open((std::filesystem::temp_directory_path() / "zj8-pulse.lock").c_str(),
                 O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
    // The exclusive lock on a shared file makes a second PulseServer, in any process, wait here
    // until this one's destructor closes the descriptor.
    if (lock_ >= 0)
        flock(lock_, LOCK_EX);
    const std::string socket = dir_.file("native");
    pid_ = fork();
    if (pid_ == 0) {
        // In the child, runtime files go to the temp dir; output is silenced, and exit code 127
        // reports a failed exec.
        setenv("HOME", dir_.path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", dir_.path().c_str(), 1);
        const std::string unix = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
               "--use-pid-file=no", "--disable-shm=yes", "-L",
               "module-null-sink sink_name=zj8test rate=48000 channels=2", "-L", unix.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // Set in this process's environment, so every later client, including spawned children,
    // reaches this server's socket.
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    ready_ = pid_ > 0 && waitFor([&] { return run("pactl info >/dev/null 2>&1") == 0; },
                                 std::chrono::seconds(15));
}

PulseServer::~PulseServer() {
    unsetenv("PULSE_SERVER");
    if (pid_ > 0) {
        // The child is reaped before the lock is released, so the next server never overlaps this
        // one.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (lock_ >= 0)
        close(lock_);
}

double PulseServer::peakDb(double seconds) const {
    const std::string raw = dir_.file("monitor.raw");
    // Records the null sink's monitor for the given seconds as raw float samples.
    run("timeout " + std::to_string(seconds) +
        " parec -d zj8test.monitor --format=float32le --rate=48000 --channels=2 --raw > \"" + raw +
        "\" 2>/dev/null");
    std::FILE* f = std::fopen(raw.c_str(), "rb");
    if (!f)
        return -INFINITY;
    float peak = 0, v = 0;
    while (std::fread(&v, sizeof v, 1, f) == 1)
        peak = std::max(peak, std::fabs(v));
    std::fclose(f);
    // Peak in dB of full scale: a peak of 0.5 gives 20·log10(0.5) ≈ -6.02; silence or a missing
    // recording gives -INFINITY.
    return peak > 0 ? 20 * std::log10(peak) : -INFINITY;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts.
    return condition();
}

void EventLog::OnEvent(std::int64_t userData, const std::string&, const std::string& name,
                       const std::string& param, const std::shared_ptr<IMObject>&) {
    // The callbacks and the readers take the same mutex; events() returns a copy, so callers never
    // hold the lock.
    std::lock_guard lock(mutex_);
    events_.push_back({userData, name, param});
}

void EventLog::OnFrame(std::int64_t, const std::string&, const MFrameInfo&) {
    std::lock_guard lock(mutex_);
    ++frames_;
}

std::vector<Event> EventLog::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

int EventLog::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

int freePort(int type) {
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Binding port 0 lets the kernel pick a free loopback port, which getsockname then reads back.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(a.sin_port);
}

Process::Process(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawnp searches PATH and passes this process's environment, including PULSE_SERVER if
    // it is set.
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
}

Process::~Process() {
    kill();
}

void Process::kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // With pid_ at -1, later kill calls do nothing and wait returns -1 at once.
    pid_ = -1;
}

int Process::wait(std::chrono::milliseconds timeout) {
    int code = -1;
    const bool ended = waitFor(
        [&] {
            if (pid_ <= 0)
                return true;
            int status = 0;
            // Polls without blocking; a child still running after the timeout is left for kill or
            // the destructor.
            if (::waitpid(pid_, &status, WNOHANG) != pid_)
                return false;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid_ = -1;
            return true;
        },
        timeout);
    return ended ? code : -1;
}

bool waitForListener(int port, std::chrono::milliseconds timeout) {
    // Read from the kernel's table: a test connection would be the first client of a
    // one-shot listener.
    return waitFor(
        [&] {
            std::ifstream table("/proc/net/tcp");
            std::string line;
            while (std::getline(table, line)) {
                unsigned localPort = 0, state = 0;
                // Each entry holds the local address as hex ip:port and the state in hex, where
                // 0x0A is LISTEN; only IPv4 sockets appear in this table.
                if (std::sscanf(line.c_str(), " %*d: %*x:%x %*x:%*x %x", &localPort, &state) == 2 &&
                    int(localPort) == port && state == 0x0A)
                    return true;
            }
            return false;
        },
        timeout);
}

// Both ports are found before the config is written; the RTMP server accepts live streams, the
// HTTP server stores PUT uploads under www, and workers run as root only when the tests do.
Nginx::Nginx() : rtmpPort_(freePort(SOCK_STREAM)), httpPort_(freePort(SOCK_STREAM)) {
    const auto root = dir_.path();
    std::filesystem::create_directories(root / "logs");
    std::filesystem::create_directories(root / "www");
    std::ofstream conf(root / "nginx.conf");
    const std::string r = root.string();
    conf << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
         << "daemon off;\nmaster_process off;\n"
         << (::geteuid() == 0 ? "user root root;\n" : "") << "error_log " << r
         << "/logs/error.log warn;\npid " << r << "/nginx.pid;\n"
         << "events { worker_connections 64; }\n"
         << "rtmp { server { listen 127.0.0.1:" << rtmpPort_
         << "; application live { live on; record off; } } }\n"
         << "http { access_log off;\n"
         << "  client_body_temp_path " << r << "/body; proxy_temp_path " << r << "/proxy;\n"
         << "  fastcgi_temp_path " << r << "/fcgi; uwsgi_temp_path " << r << "/uwsgi;\n"
         << "  scgi_temp_path " << r << "/scgi;\n"
         << "  server { listen 127.0.0.1:" << httpPort_ << "; root " << r << "/www;\n"
         << "    location / { dav_methods PUT DELETE; create_full_put_path on; } } }\n";
}

void Nginx::start() {
    const std::string r = dir_.path().string();
    process_ = std::make_unique<Process>(std::vector<std::string>{
        "nginx", "-p", r, "-c", r + "/nginx.conf", "-e", r + "/logs/stderr.log"});
    // Throws unless both ports show a listener within waitForListener's timeout; nginx's logs stay
    // in the temp dir.
    if (!waitForListener(rtmpPort_) || !waitForListener(httpPort_))
        throw std::runtime_error("nginx did not start; see " + r + "/logs");
}

void Nginx::kill() {
    if (process_)
        process_->kill();
    process_.reset();
}

std::string Nginx::rtmp(const std::string& stream) const {
    return "rtmp://127.0.0.1:" + std::to_string(rtmpPort_) + "/live/" + stream;
}

std::string Nginx::http(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + "/" + path;
}

} // namespace zj8::test
