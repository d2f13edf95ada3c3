// Streams the 720p59.94 test signal as H.264 3 Mb/s + AAC to nginx's RTMP module for N seconds
// (default 30) and compares the CPU time with the ffmpeg command line streaming the same
// encode of the same bars to the same server. Then restarts the server 20 times, each time
// streaming with a new writer, and counts the process's threads and open files before and
// after.
//   bench_engine_stream [seconds]

#include "bench_clock.h"
#include "engine/engine.h"

#include "support.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace zj8;
using namespace std::chrono_literals;

namespace {

using benchclock::cpuSeconds;

std::size_t entries(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

const char* kLine = "format='flv' video::codec='libx264' video::preset='veryfast' video::g='60' "
                    "video::b='3M' audio::codec='aac' audio::b='128K'";

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    test::Nginx nginx;
    nginx.start();

    auto engine = Engine::create();
    auto live = test::liveIn(engine, "720p59.94");
    // The reference has no clock to draw; ours neither, so both encode the same bars.
    query<IMDevice>(live)->DevicePropsGet("video", "device")->AttributesStringSet("clock", "false");

    auto writer = engine->create("MWriter");
    query<IMWriter>(writer)->WriterNameSet(nginx.rtmp("bench"), kLine);
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    writer->ObjectStart(live);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto state = writer->ObjectStateGet();
    auto props = query<IMProps>(writer);
    const std::string frames = props->PropsGet("stat::frames");
    const std::string dropped = props->PropsGet("stat::dropped");
    writer->ObjectClose();
    const double cpuOurs = cpuSeconds(RUSAGE_SELF) - cpu0;
    if (state != eMS_Running) {
        std::fprintf(stderr, "writer failed: %s\n", props->PropsGet("stat::error").c_str());
        return 1;
    }

    const std::string cmd = std::string(ZJ8_FFMPEG) +
                            " -v error -re -f lavfi -i smptehdbars=size=1280x720:rate=60000/1001 "
                            "-f lavfi -i sine=frequency=1000:sample_rate=48000 -ac 2 -t " +
                            std::to_string(seconds) +
                            " -c:v libx264 -preset veryfast -g 60 -b:v 3M -maxrate 3M -bufsize 3M "
                            "-x264-params nal-hrd=cbr -pix_fmt yuv420p -c:a aac -b:a 128k -f flv " +
                            nginx.rtmp("reference");
    const double child0 = cpuSeconds(RUSAGE_CHILDREN);
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "reference run failed: %s\n", cmd.c_str());
        return 1;
    }
    const double cpuTheirs = cpuSeconds(RUSAGE_CHILDREN) - child0;

    std::printf("engine : %d s of 720p59.94 bars + tone -> H.264 3M CBR + AAC, RTMP to nginx\n",
                seconds);
    std::printf("         frames %s, dropped %s; CPU %.2f s\n", frames.c_str(), dropped.c_str(),
                cpuOurs);
    std::printf("ffmpeg : same bars and encode to the same server: CPU %.2f s\n", cpuTheirs);
    std::printf("ratio  : %.3f (goal <= 1.1)\n", cpuOurs / cpuTheirs);

    // 20 server restarts, each recovered by a new writer.
    const std::size_t threads0 = entries("/proc/self/task");
    const std::size_t files0 = entries("/proc/self/fd");
    int recovered = 0;
    for (int i = 0; i < 20; ++i) {
        auto w = engine->create("MWriter");
        query<IMWriter>(w)->WriterNameSet(nginx.rtmp("restart"), kLine);
        w->ObjectStart(live);
        const bool streamed = test::waitFor(
            [&] { return std::stoi(query<IMProps>(w)->PropsGet("stat::frames")) > 30; }, 10s);
        nginx.kill();
        const bool failed = test::waitFor([&] { return w->ObjectStateGet() == eMS_Error; }, 5s);
        w->ObjectClose();
        recovered += streamed && failed;
        nginx.start();
    }
    std::this_thread::sleep_for(1s); // the live source stops once nothing consumes it
    std::printf("restarts: 20, recovered by a new writer %d; threads %zu -> %zu, files %zu -> "
                "%zu\n",
                recovered, threads0, entries("/proc/self/task"), files0, entries("/proc/self/fd"));
    return 0;
}
