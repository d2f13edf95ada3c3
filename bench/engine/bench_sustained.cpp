// A long recording as a station makes it: the 1080i59.94 test signal to MPEG-2 at the
// station's 20 Mb/s, with the live preview and a player (with its preview) running beside it,
// the whole program held to two cores. Prints the frames dropped (goal 0), the A/V offset at
// the end of the file (goal under one frame), and the CPU the recording costs against the
// ffmpeg command line doing the same encode on the same two cores, beside the same live,
// previews and player, at the same live pace (-re: an encoder fed as fast as it can keeps its
// caches warm, one fed at the signal's pace does not), in alternating pairs: each recording
// is measured against what live, previews and player cost just before it (so it also carries
// what it makes them spend), and the median of the pairs' ratios counts (goal <= 1.1).
// Both encoders are given the same picture and sound: yuv420p 1920x1080, interlaced top field
// first, and 16-bit stereo at 48 kHz (the engine's float sound converted by its writer, the
// command line's by its filter, which the generator's run subtracts).
//   bench_engine_sustained [seconds per recording (60)] [folder] [pairs (5)]

#include "bench_clock.h"
#include "engine/engine.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace zj8;
using namespace std::chrono_literals;

namespace {

using benchclock::cpuSeconds;
using benchclock::now_s;

// CPU seconds a command line takes (it inherits the two cores).
double commandCpu(const std::string& cmd) {
    const double c0 = cpuSeconds(RUSAGE_CHILDREN);
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
    return cpuSeconds(RUSAGE_CHILDREN) - c0;
}

// Where the last packet of the first stream of a kind ends, by ffprobe.
double streamEnd(const std::string& path, const char* kind) {
    const std::string cmd = std::string(ZJ8_FFPROBE) + " -v quiet -select_streams " + kind +
                            ":0 -show_entries packet=dts_time,duration_time -of csv=p=0 \"" + path +
                            "\"";
    FILE* p = popen(cmd.c_str(), "r");
    double end = -1;
    char line[256];
    while (p && fgets(line, sizeof line, p)) {
        char* rest = nullptr;
        const double dts = std::strtod(line, &rest);
        const double duration = rest && *rest == ',' ? std::strtod(rest + 1, nullptr) : 0;
        end = std::max(end, dts + duration);
    }
    if (p)
        pclose(p);
    return end;
}

// A preview panel of the station's size that only counts what it is given.
class Panel : public IMPreviewSurface {
  public:
    void PreviewImage(std::shared_ptr<const MPreviewImage>) override { ++pictures; }
    void PreviewFullScreen(bool, int) override {}
    MSize PreviewSize() const override { return {611, 351}; }
    std::atomic<long> pictures{0};
};

void selectFormat(const std::shared_ptr<IMObject>& object, const std::string& name) {
    auto format = query<IMFormat>(object);
    for (int i = 0; i < format->FormatVideoGetCount(eMFT_Input); ++i) {
        M_VID_PROPS p;
        if (format->FormatVideoGetByIndex(eMFT_Input, i, p) == name)
            format->FormatVideoSet(eMFT_Input, p);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int pairs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const std::filesystem::path dir =
        (argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path()) /
        "bench-sustained";
    std::filesystem::create_directories(dir);
    const std::string ours = (dir / "ours.avi").string();
    const std::string theirs = (dir / "theirs.avi").string();
    const std::string clip = (dir / "clip.avi").string();

    // Two cores, for this program and the command lines it runs.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof allowed, &allowed);
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &cores);
            ++n;
        }
    sched_setaffinity(0, sizeof cores, &cores);

    const std::string ffmpeg = std::string(ZJ8_FFMPEG) + " -v error -y ";
    commandCpu(ffmpeg +
               "-f lavfi -i testsrc2=size=1920x1080:rate=30000/1001 -f lavfi -i "
               "sine=frequency=440:sample_rate=48000 -t 20 -c:v mpeg2video -b:v 15M -c:a mp2 \"" +
               clip + "\"");

    auto engine = Engine::create();
    auto live = engine->create("MLive");
    selectFormat(live, "1080i59.94");
    auto livePanel = std::make_shared<Panel>();
    query<IMPreview>(live)->PreviewWindowSet("", livePanel);
    query<IMPreview>(live)->PreviewEnable("", false, true);
    auto player = engine->create("MPlaylist");
    auto playerPanel = std::make_shared<Panel>();
    query<IMPreview>(player)->PreviewWindowSet("", playerPanel);
    query<IMPreview>(player)->PreviewEnable("", false, true);
    auto file = query<IMFile>(player);
    file->FileNameSet(clip, "");
    file->FilePlayStart();
    // The player starts its clip again whenever it ends.
    std::atomic<bool> done{false};
    std::thread replay([&] {
        while (!done) {
            std::this_thread::sleep_for(500ms);
            if (player->ObjectStateGet() != eMS_Running) {
                file->FilePosSet(0, 0);
                file->FilePlayStart();
            }
        }
    });

    const double frame = 1001.0 / 30000;
    // The same encode by the command line, less what its generator costs.
    const std::string source =
        "-re -f lavfi -i smptehdbars=size=1920x1080:rate=30000/1001:sar=1/1 -f lavfi "
        "-re -i sine=frequency=1000:sample_rate=48000 -t " +
        std::to_string(seconds) +
        " -vf format=yuv420p,setfield=tff -af aformat=sample_fmts=s16:channel_layouts=stereo ";
    std::vector<double> ratios;
    long dropped = 0;
    for (int pair = 1; pair <= pairs; ++pair) {
        // What live, previews and player cost without a recording, just before it.
        const int baseline = std::min(20, seconds);
        std::this_thread::sleep_for(2s);
        double c0 = cpuSeconds(RUSAGE_SELF);
        double t0 = now_s();
        std::this_thread::sleep_for(std::chrono::seconds(baseline));
        const double idlePerSecond = (cpuSeconds(RUSAGE_SELF) - c0) / (now_s() - t0);

        auto writer = engine->create("MWriter");
        query<IMWriter>(writer)->WriterNameSet(
            ours, "format='avi' video::codec='mpeg2video' audio::codec='mp2'");
        c0 = cpuSeconds(RUSAGE_SELF);
        t0 = now_s();
        writer->ObjectStart(live);
        if (writer->ObjectStateGet() != eMS_Running) {
            std::fprintf(stderr, "writer failed: %s\n",
                         query<IMProps>(writer)->PropsGet("stat::error").c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        writer->ObjectClose();
        const double wall = now_s() - t0;
        const double recordingCpu = (cpuSeconds(RUSAGE_SELF) - c0) - idlePerSecond * wall;
        auto props = query<IMProps>(writer);
        const long frames = std::atol(props->PropsGet("stat::frames").c_str());
        dropped += std::atol(props->PropsGet("stat::dropped").c_str());
        const std::string written = props->PropsGet("stat::video_time");
        const double video = streamEnd(ours, "v");
        const double audio = streamEnd(ours, "a");

        const double encodeCpu =
            commandCpu(ffmpeg + source +
                       "-c:v mpeg2video -b:v 20000k -minrate 20000k -maxrate 20000k "
                       "-bufsize 9781248 -flags +ildct+ilme -top 1 -c:a mp2 -b:a 256k \"" +
                       theirs + "\"");
        const double generateCpu = commandCpu(ffmpeg + source + "-f null -");
        const double referenceCpu = encodeCpu - generateCpu;
        ratios.push_back(recordingCpu / referenceCpu);

        std::printf("pair %d : engine %.1f s of CPU (process less %.3f s/s of live, previews "
                    "and player), wall %.1f s, written %s s, frames %ld, dropped %s\n",
                    pair, recordingCpu, idlePerSecond, wall, written.c_str(), frames,
                    props->PropsGet("stat::dropped").c_str());
        std::printf("         end of picture %.3f s, of sound %.3f s: A/V offset %.1f ms = %.2f "
                    "frame (goal < 1)\n",
                    video, audio, 1000 * (audio - video), std::abs(audio - video) / frame);
        std::printf("         ffmpeg %.1f s, less its generator %.1f s = %.1f s; ratio %.3f\n",
                    encodeCpu, generateCpu, referenceCpu, ratios.back());
        std::fflush(stdout);
    }
    done = true;
    replay.join();
    player->ObjectClose();
    live->ObjectClose();

    std::printf("engine : %d x %d s of 1080i59.94 -> mpeg2video 20 Mb/s + mp2, AVI, on 2 cores, "
                "live preview (%ld pictures) and player preview (%ld pictures) beside it\n",
                pairs, seconds, livePanel->pictures.load(), playerPanel->pictures.load());
    std::printf("         frames dropped %ld (goal 0)\n", dropped);
    std::sort(ratios.begin(), ratios.end());
    std::printf("ratio  : median %.3f of %d pairs (%.3f .. %.3f) (goal <= 1.1)\n",
                ratios[ratios.size() / 2], pairs, ratios.front(), ratios.back());
    std::filesystem::remove_all(dir);
    return 0;
}
