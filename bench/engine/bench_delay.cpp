// The live source's time delay and preview, on the 1080i59.94 test signal:
//   bench_engine_delay [seconds] [delay-seconds] [folder]
// 1. CPU per second of signal of the delay buffer at quality 100 (live source alone
//    subtracted), against ffmpeg encoding the same bars with the same JPEG encoder and
//    quantiser (ffmpeg generating alone subtracted);
// 2. seeks in the buffer: from "time" set to the first frame of the new delay, median and
//    worst;
// 3. resident memory while the delay holds `delay-seconds` with "buffer_size_mem" 100M;
// 4. preview cost per picture at a 611x351 panel, against ffmpeg's scaler doing the same
//    scale and conversion.

#include "bench_clock.h"
#include "engine/engine.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zj8;
using namespace std::chrono_literals;

namespace {

using benchclock::cpuSeconds;
using benchclock::now_s;

// Reads the VmRSS line, in kB, from /proc/self/status. atol starts after "VmRSS:" and skips the
// spaces. Returns 0 when the line is absent.
long rssKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// CPU of a command line run to its end.
double commandCpu(const std::string& cmd) {
    // RUSAGE_CHILDREN gains a child's CPU only once the child has been waited for, and system
    // waits for it. The difference is therefore this command's CPU, shell included. A failure is
    // reported, but its CPU is still returned.
    const double c0 = cpuSeconds(RUSAGE_CHILDREN);
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    return cpuSeconds(RUSAGE_CHILDREN) - c0;
}

// Records the wall time of the first frame whose time breaks the steady cadence. The seek loop
// reads this under the same mutex to time seeks.
class Frames : public IMCallback {
  public:
    void OnEvent(std::int64_t, const std::string&, const std::string&, const std::string&,
                 const std::shared_ptr<IMObject>&) override {}
    void OnFrame(std::int64_t, const std::string&, const MFrameInfo& f) override {
        std::lock_guard lock(mutex);
        const double period = 1001.0 / 30000.0;
        // The period is about 33.37 ms, so a frame off by more than about 16.7 ms from the
        // expected time counts as a jump. The first frame is skipped, and only the first jump is
        // kept until jumpAt is reset to -1.
        if (last >= 0 && std::abs(f.time_s - (last + period)) > period / 2 && jumpAt < 0)
            jumpAt = now_s();
        last = f.time_s;
        ++count;
    }
    std::mutex mutex;
    double last = -1;
    double jumpAt = -1;
    long count = 0;
};

// Counts delivered pictures and reports a fixed 611x351 size. The count is atomic because main
// reads it without a lock.
class Panel : public IMPreviewSurface {
  public:
    void PreviewImage(std::shared_ptr<const MPreviewImage>) override { ++pictures; }
    void PreviewFullScreen(bool, int) override {}
    MSize PreviewSize() const override { return {611, 351}; }
    std::atomic<long> pictures{0};
};

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int delaySeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const std::filesystem::path dir = argc > 3 ? argv[3] : std::filesystem::temp_directory_path();
    const std::string ffmpeg = ZJ8_FFMPEG;
    // For example, 20 s gives 20 × 30000 / 1001 = 599.4, truncated to 599 frames for the ffmpeg
    // runs.
    const int frames = static_cast<int>(seconds * 30000.0 / 1001);

    auto engine = Engine::create();
    auto live = engine->create("MLive"); // 1080i59.94 colour bars
    auto props = query<IMProps>(live);
    auto frameLog = std::make_shared<Frames>();
    live->ObjectCallbackSet(frameLog, 1);
    live->ObjectStart(nullptr);
    // The two-second settle keeps start-up out of the baseline.
    std::this_thread::sleep_for(2s);

    // Returns CPU seconds per wall second, that is, cores in use. For example, 10 CPU s over 20 s
    // gives 0.5.
    auto measure = [&](auto&& during) {
        const double c0 = cpuSeconds(RUSAGE_SELF);
        const double t0 = now_s();
        during();
        return (cpuSeconds(RUSAGE_SELF) - c0) / (now_s() - t0);
    };
    // The live source alone is the baseline subtracted from the later measurements.
    const double alone =
        measure([&] { std::this_thread::sleep_for(std::chrono::seconds(seconds)); });
    const long rssLive = rssKiB();

    props->PropsSet("object::mdelay.buffer_path", (dir / "bench-delay/live.sbe").string());
    props->PropsSet("object::mdelay.buffer_size_mem", "100M");
    props->PropsSet("object::mdelay.quality", "100");
    props->PropsSet("object::mdelay.enabled", "true");
    std::this_thread::sleep_for(2s);
    const double buffering =
        measure([&] { std::this_thread::sleep_for(std::chrono::seconds(seconds)); });
    // With a 5 s delay the output comes from the buffer, so this measures compression and
    // decompression together.
    props->PropsSet("object::mdelay.time", "5");
    std::this_thread::sleep_for(1s);
    const double delayed =
        measure([&] { std::this_thread::sleep_for(std::chrono::seconds(seconds)); });

    const std::string bars =
        " -v error -nostdin -f lavfi -i smptehdbars=size=1920x1080:rate=30000/1001 "
        "-frames:v " +
        std::to_string(frames);
    const double genCpu = commandCpu(ffmpeg + bars + " -pix_fmt yuv420p -f null -");
    // Subtracting the generate-only run leaves the encoder's own CPU, which is then divided per
    // second of signal.
    const double encCpu = commandCpu(
        ffmpeg + bars + " -pix_fmt yuv420p -color_range tv -strict -1 -c:v mjpeg -q:v 2 -f null -");
    const double oursPerSecond = buffering - alone;
    const double theirsPerSecond = (encCpu - genCpu) / seconds;
    std::printf("delay buffer, 1080i59.94 quality 100: %.3f CPU s per s (live alone %.3f); "
                "ffmpeg mjpeg q2: %.3f; ratio %.2f\n",
                oursPerSecond, alone, theirsPerSecond, oursPerSecond / theirsPerSecond);
    std::printf("delay of 5 s shown (compress + decompress): %.3f CPU s per s\n", delayed - alone);

    // Seeks.
    std::vector<double> seeks;
    for (int i = 0; i < 20; ++i) {
        const double available =
            std::strtod(props->PropsGet("object::mdelay.available").c_str(), nullptr);
        // Spreads the targets over the buffer. With 30 s available, i = 5 gives 1 + fmod(36.5, 28)
        // = 9.5 s. The max keeps the divisor at least 2 while little is buffered.
        const double target = 1 + std::fmod(i * 7.3, std::max(2.0, available - 2));
        double at;
        {
            // Resetting jumpAt and taking the start time under one lock keeps a jump from before
            // the request from counting.
            std::lock_guard lock(frameLog->mutex);
            frameLog->jumpAt = -1;
            at = now_s();
        }
        props->PropsSet("object::mdelay.time", std::to_string(target));
        // Polls for about 0.5 s. A seek that shows no jump in that time is left out of the
        // results.
        for (int w = 0; w < 100; ++w) {
            std::this_thread::sleep_for(5ms);
            std::lock_guard lock(frameLog->mutex);
            if (frameLog->jumpAt > 0) {
                seeks.push_back(frameLog->jumpAt - at);
                break;
            }
        }
        std::this_thread::sleep_for(300ms);
    }
    // The median is the element at size / 2, which is the upper middle for an even count.
    std::sort(seeks.begin(), seeks.end());
    if (!seeks.empty())
        std::printf("seek to a new delay: median %.0f ms, worst %.0f ms (%zu seeks)\n",
                    1000 * seeks[seeks.size() / 2], 1000 * seeks.back(), seeks.size());

    // Memory while the delay holds delaySeconds.
    const long rss0 = rssKiB();
    long rssMax = rss0;
    // The stretch is 1.2 times the delay, for example 72 s for a 60 s delay. The delay is set
    // once, as soon as enough is buffered, while RSS is sampled every second.
    const double until = now_s() + delaySeconds * 1.2;
    bool set = false;
    while (now_s() < until) {
        std::this_thread::sleep_for(1s);
        rssMax = std::max(rssMax, rssKiB());
        if (!set && std::strtod(props->PropsGet("object::mdelay.available").c_str(), nullptr) >=
                        delaySeconds) {
            props->PropsSet("object::mdelay.time", std::to_string(delaySeconds));
            set = true;
        }
    }
    std::printf("%d s at a %d s delay: RSS %ld MiB at most (%ld MiB with the live source alone, "
                "%ld MiB before the stretch; buffer in memory %s bytes, in the file %s bytes)\n",
                int(delaySeconds * 1.2), delaySeconds, rssMax / 1024, rssLive / 1024, rss0 / 1024,
                props->PropsGet("object::mdelay.stat::memory").c_str(),
                props->PropsGet("object::mdelay.stat::disk").c_str());
    // mallinfo2 is glibc's: uordblks is the heap in use, and arena plus hblkhd is what was taken
    // by brk and by mmap.
    const auto heap = mallinfo2();
    std::printf("  at the end: RSS %ld MiB; the heap has %zu MiB in use of %zu MiB taken from "
                "the system\n",
                rssKiB() / 1024, heap.uordblks >> 20, (heap.arena + heap.hblkhd) >> 20);
    // Switching the delay off first means the preview cost is measured next to the live source
    // alone.
    props->PropsSet("object::mdelay.enabled", "false");

    // Preview cost per picture.
    auto panel = std::make_shared<Panel>();
    auto preview = query<IMPreview>(live);
    preview->PreviewWindowSet("", panel);
    preview->PreviewEnable("", false, true);
    std::this_thread::sleep_for(1s);
    const long p0 = panel->pictures;
    const double c0 = cpuSeconds(RUSAGE_SELF);
    const double t0 = now_s();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double withPreview = (cpuSeconds(RUSAGE_SELF) - c0) / (now_s() - t0);
    const long pictures = panel->pictures - p0;
    // The extra CPU fraction times the elapsed seconds gives extra CPU seconds, which are shared
    // over the pictures. The max avoids dividing by zero.
    const double perPicture = (withPreview - alone) * (now_s() - t0) / std::max(1L, pictures);
    const double scaleCpu =
        commandCpu(ffmpeg + bars + " -vf scale=610:344:flags=bilinear,format=bgra -f null -");
    // The bars generator's own CPU is subtracted, leaving scaling and conversion per frame.
    const double refPerPicture = (scaleCpu - genCpu) / frames;
    std::printf("preview at 611x351: %.2f ms per picture (%ld pictures), %.1f%% of a core "
                "beside the live source; ffmpeg scale+convert %.2f ms; ratio %.2f\n",
                1000 * perPicture, pictures, 100 * (withPreview - alone), 1000 * refPerPicture,
                perPicture / refPerPicture);
    live->ObjectClose();
    std::filesystem::remove_all(dir / "bench-delay");
    return 0;
}
