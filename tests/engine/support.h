#pragma once

// Shared by the engine tests: a private temporary folder per test, fixture media made with
// the ffmpeg command line, ffprobe's verdict on a file, and a recording callback.

#include "engine/engine.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zj8::test {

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

// A clip of `seconds` with a moving picture and a 1 kHz tone; `args` picks codecs and size.
void makeClip(const std::string& path, double seconds, const std::string& args);
int run(const std::string& command);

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
    TempDir dir_;
    int pid_ = -1;
    bool ready_ = false;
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
