#pragma once

// Shared by the engine tests: a private temporary folder per test, fixture media made with
// the ffmpeg command line, ffprobe's verdict on a file, and a recording callback.

#include "engine/engine.h"
#include "../portugueselocale.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zj8::test {

using ::PortugueseLocale;

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A small tmpfs of its own: a disk that fills within seconds. Mounting needs root; see
// mounted(). Unmounted when done.
class SmallDisk {
  public:
    explicit SmallDisk(const std::string& size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    std::string file(const std::string& name) const { return dir_.file(name); }

  private:
    TempDir dir_;
    bool mounted_ = false;
};

// ffprobe's -show_format -show_streams, flattened: "format.duration",
// "streams.stream.0.codec_name".
struct ProbeResult {
    int exitCode = -1;
    std::map<std::string, std::string> values;
    std::string get(const std::string& key) const {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
    double number(const std::string& key) const;
    // Index of the first stream of that codec_type, or -1.
    int stream(const std::string& type) const;
};
ProbeResult ffprobe(const std::string& path);
// The same with ffprobe options before the input (e.g. "-rw_timeout 5000000"); gives up
// after `seconds`.
ProbeResult ffprobe(const std::string& path, const std::string& options, int seconds);
// Pictures that decode when ffprobe decodes the whole first video stream; -1 on failure.
int decodedFrames(const std::string& path);
// The packets of the first stream of a kind ("v", "a"), as ffprobe reads them.
struct Packet {
    double dts = 0;
    double duration = 0;
    int size = 0;
};
std::vector<Packet> packets(const std::string& path, const std::string& kind);
// Seconds at which the last packet of the first stream of a kind ends; -1 on failure.
double streamEnd(const std::string& path, const std::string& kind);

// A number as the engine and the command-line tools write it ("2.5"), in every locale; 0
// when the text starts with none.
double number(const std::string& text);

// A clip of `seconds` with a moving picture and a 1 kHz tone; `args` picks codecs and size.
void makeClip(const std::string& path, double seconds, const std::string& args);
int run(const std::string& command);
// What a shell command prints on its standard output.
std::string output(const std::string& command);
// A live source capturing the test signal in the named input format ("NTSC", "720p59.94").
std::shared_ptr<IMObject> liveIn(const std::shared_ptr<Engine>& engine, const std::string& format);

// Polls `condition` until it holds or `timeout` passes.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A private PulseAudio server with one null sink, started for the test and stopped with it.
// While it runs, this process's sound goes to it (PULSE_SERVER).
class PulseServer {
  public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;
    bool running() const { return ready_; }
    // Peak level in dBFS of what the sink plays over `seconds`, read from its monitor by
    // parec (PulseAudio's own recorder); -inf when nothing was read.
    double peakDb(double seconds) const;

  private:
    int lock_ = -1; // one server at a time: two in one D-Bus session fight over its bus name
    TempDir dir_;
    int pid_ = -1;
    bool ready_ = false;
};

// A port of 127.0.0.1 that nothing listens on now (SOCK_STREAM or SOCK_DGRAM).
int freePort(int type);

// A program started by the test, killed (SIGKILL) at the latest when the object goes.
class Process {
  public:
    explicit Process(const std::vector<std::string>& argv);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    void kill();
    // Exit code once it ended within `timeout`, else -1.
    int wait(std::chrono::milliseconds timeout);
    int pid() const { return pid_; }

  private:
    int pid_ = -1;
};

// True once something accepts TCP connections on 127.0.0.1:port.
bool waitForListener(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// nginx with its RTMP module on free ports of 127.0.0.1, with its own configuration and
// prefix folder: RTMP application "live", and an HTTP root that accepts PUT uploads.
class Nginx {
  public:
    Nginx();
    void start(); // also after kill(): same ports, same folder
    void kill();
    int rtmpPort() const { return rtmpPort_; }
    int httpPort() const { return httpPort_; }
    std::string rtmp(const std::string& stream) const;
    std::string http(const std::string& path) const;

  private:
    TempDir dir_;
    int rtmpPort_, httpPort_;
    std::unique_ptr<Process> process_;
};

struct Event {
    std::int64_t userData;
    std::string name;
    std::string param;
};

class EventLog : public IMCallback {
  public:
    void OnEvent(std::int64_t userData, const std::string&, const std::string& name,
                 const std::string& param, const std::shared_ptr<IMObject>&) override;
    void OnFrame(std::int64_t, const std::string&, const MFrameInfo&) override;
    std::vector<Event> events() const;
    int frames() const;

  private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    int frames_ = 0;
};

} // namespace zj8::test
