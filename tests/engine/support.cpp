#include "support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace zj8::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zj8-engine-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

int run(const std::string& command) {
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

double ProbeResult::number(const std::string& key) const {
    const std::string v = get(key);
    return v.empty() ? -1.0 : std::strtod(v.c_str(), nullptr);
}

int ProbeResult::stream(const std::string& type) const {
    for (int i = 0; i < 16; ++i)
        if (get("streams.stream." + std::to_string(i) + ".codec_type") == type)
            return i;
    return -1;
}

ProbeResult ffprobe(const std::string& path) {
    ProbeResult r;
    const std::string cmd = std::string(ZJ8_FFPROBE) +
                            " -v error -show_format -show_streams -of flat \"" + path +
                            "\" 2>/dev/null";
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
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        r.values[s.substr(0, eq)] = value;
    }
    const int rc = pclose(p);
    r.exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

void makeClip(const std::string& path, double seconds, const std::string& args) {
    const std::string cmd = std::string(ZJ8_FFMPEG) +
                            " -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                            "sine=frequency=1000:sample_rate=48000 -ac 2 -t " +
                            std::to_string(seconds) + " " + args + " \"" + path + "\"";
    if (run(cmd) != 0)
        throw std::runtime_error("fixture failed: " + cmd);
}

PulseServer::PulseServer() {
    const std::string socket = dir_.file("native");
    pid_ = fork();
    if (pid_ == 0) {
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
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    ready_ = pid_ > 0 && waitFor([&] { return run("pactl info >/dev/null 2>&1") == 0; },
                                 std::chrono::seconds(15));
}

PulseServer::~PulseServer() {
    unsetenv("PULSE_SERVER");
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

double PulseServer::peakDb(double seconds) const {
    const std::string raw = dir_.file("monitor.raw");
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
    return peak > 0 ? 20 * std::log10(peak) : -INFINITY;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

void EventLog::OnEvent(std::int64_t userData, const std::string&, const std::string& name,
                       const std::string& param, const std::shared_ptr<IMObject>&) {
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

} // namespace zj8::test
