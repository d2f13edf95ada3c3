// Records the 1080p29.97 test signal to 20 Mb/s MPEG-2 AVI for N seconds (default 30) and
// compares the CPU time with the ffmpeg command line encoding the same amount of testsrc2.
//   bench_engine_record [seconds] [folder]

#include "bench_clock.h"
#include "engine/engine.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace zj8;

namespace {

using benchclock::cpuSeconds;

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const std::filesystem::path dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
    const std::string ours = (dir / "bench_engine_record.avi").string();
    const std::string theirs = (dir / "bench_ffmpeg_record.avi").string();

    auto engine = Engine::create();
    auto live = engine->create("MLive");
    auto format = query<IMFormat>(live);
    // Selects the input format named 1080p29.97. If none matches, the format stays as it was.
    for (int i = 0; i < format->FormatVideoGetCount(eMFT_Input); ++i) {
        M_VID_PROPS p;
        if (format->FormatVideoGetByIndex(eMFT_Input, i, p) == "1080p29.97")
            format->FormatVideoSet(eMFT_Input, p);
    }
    auto writer = engine->create("MWriter");
    query<IMWriter>(writer)->WriterNameSet(ours,
                                           "format='avi' video::codec='mpeg2video' "
                                           "video::b='20000K' audio::codec='mp2' audio::b='192K'");

    // RUSAGE_SELF covers every thread in this process, so cpuOurs includes producing the signal as
    // well as the encode.
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    writer->ObjectStart(live);
    // The state is checked right after start, and the writer's error text is printed if it is not
    // running.
    if (writer->ObjectStateGet() != eMS_Running) {
        std::fprintf(stderr, "writer failed: %s\n",
                     query<IMProps>(writer)->PropsGet("stat::error").c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    writer->ObjectClose();
    // Wall time includes ObjectClose, so finishing the file is counted.
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpuOurs = cpuSeconds(RUSAGE_SELF) - cpu0;
    auto props = query<IMProps>(writer);
    // The writer's statistics are read after close, so they cover the whole recording.
    const std::string written = props->PropsGet("stat::video_time");
    const std::string frames = props->PropsGet("stat::frames");
    const std::string dropped = props->PropsGet("stat::dropped");

    // The reference asked for (testsrc2), and the same encode from the bars our test signal
    // shows, whose generator costs far less than testsrc2's.
    auto reference = [&](const std::string& source) {
        const std::string cmd = std::string(ZJ8_FFMPEG) + " -v error -y -f lavfi -i " + source +
                                "=size=1920x1080:rate=30000/1001 -t " + std::to_string(seconds) +
                                " -c:v mpeg2video -b:v 20M \"" + theirs + "\"";
        const double child0 = cpuSeconds(RUSAGE_CHILDREN);
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "reference run failed: %s\n", cmd.c_str());
            std::exit(1);
        }
        return cpuSeconds(RUSAGE_CHILDREN) - child0;
    };
    const double cpuTheirs = reference("testsrc2");
    const double cpuBars = reference("smptehdbars");

    std::printf(
        "engine : %d s of 1080p29.97 test signal + 1 kHz tone -> mpeg2video 20M + mp2, AVI\n",
        seconds);
    std::printf("         wall %.2f s, written %s s, frames %s, dropped %s (goal 0)\n", wall,
                written.c_str(), frames.c_str(), dropped.c_str());
    std::printf("         CPU %.2f s\n", cpuOurs);
    std::printf("ffmpeg : testsrc2 1080p29.97 -> mpeg2video 20M, %d s: CPU %.2f s\n", seconds,
                cpuTheirs);
    // The ratio compares ours with the testsrc2 reference. Below 1.15 meets the printed goal.
    std::printf("ratio  : %.3f (goal <= 1.15)\n", cpuOurs / cpuTheirs);
    // The bars are cheaper to generate than testsrc2, so this ratio isolates the encode more
    // closely.
    std::printf("ffmpeg : smptehdbars, same encode: CPU %.2f s, ratio %.3f\n", cpuBars,
                cpuOurs / cpuBars);
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    return 0;
}
