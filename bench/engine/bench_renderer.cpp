// The renderer at "rate-control" true: the live 1080i59.94 test signal (29.97 frames a second,
// with its tone) to a 1920x1080 screen in the same format, so the conversion needs no repeated
// and no dropped picture:
//   bench_engine_renderer [seconds]
// 1. pacing: pictures shown against the output clock, pictures repeated and dropped, the
//    longest gap between two pictures and how many came more than half a period late, the
//    A/V offset at the end; beside it ffmpeg pacing the same signal with -re through the same
//    conversion, run at the same time (its wall time against the signal's length);
// 2. CPU per second of output (live source alone subtracted) against ffmpeg converting the
//    same pictures to the screen's BGRA (ffmpeg generating alone subtracted).

#include "bench_clock.h"
#include "engine/engine.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zj8;
using namespace std::chrono_literals;

namespace {

using benchclock::cpuSeconds;
using benchclock::now_s;

// CPU of a command line run to its end (children's figures: only one may run at a time).
double commandCpu(const std::string& cmd) {
    const double c0 = cpuSeconds(RUSAGE_CHILDREN);
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    return cpuSeconds(RUSAGE_CHILDREN) - c0;
}

// The program's side of the screen: notes when each picture arrives.
class Screen : public IMOutputSurface {
  public:
    void PreviewImage(std::shared_ptr<const MPreviewImage>) override {
        std::lock_guard lock(mutex);
        arrivals.push_back(now_s());
    }
    void PreviewFullScreen(bool, int) override {}
    MSize PreviewSize() const override { return {1920, 1080}; }
    void OutputShow(bool) override {}
    std::mutex mutex;
    std::vector<double> arrivals;
};

std::string stat(const std::shared_ptr<IMProps>& props, const std::string& name) {
    return props->PropsGet("stat::" + name);
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const std::string ffmpeg = ZJ8_FFMPEG;
    const double rate = 30000.0 / 1001;
    const double period = 1 / rate;

    auto engine = Engine::create();
    auto screen = std::make_shared<Screen>();
    engine->OutputScreensSet({{"Screen 1: bench 1920x1080", {1920, 1080}, screen}});
    auto live = engine->create("MLive"); // 1080i59.94 colour bars with a tone
    live->ObjectStart(nullptr);
    std::this_thread::sleep_for(2s);
    const double aloneFor = std::min(seconds, 20);
    double c0 = cpuSeconds(RUSAGE_SELF), t0 = now_s();
    std::this_thread::sleep_for(std::chrono::duration<double>(aloneFor));
    const double alone = (cpuSeconds(RUSAGE_SELF) - c0) / (now_s() - t0);

    auto renderer = engine->create("MRenderer");
    auto props = query<IMProps>(renderer);
    query<IMDevice>(renderer)->DeviceSet("renderer", "Screen 1: bench 1920x1080", "");
    auto format = query<IMFormat>(renderer);
    for (int i = 0; i < format->FormatVideoGetCount(eMFT_Convert); ++i) {
        M_VID_PROPS p;
        if (format->FormatVideoGetByIndex(eMFT_Convert, i, p) == "1080i59.94")
            format->FormatVideoSet(eMFT_Convert, p);
    }
    props->PropsSet("rate-control", "true");
    renderer->ObjectStart(live);
    if (renderer->ObjectStateGet() != eMS_Running) {
        std::fprintf(stderr, "the renderer did not start: %s\n", stat(props, "error").c_str());
        return 1;
    }
    std::this_thread::sleep_for(2s);

    // ffmpeg pacing the same signal through the same conversion, alongside.
    const std::string convert =
        " -vf format=yuv420p,scale=1920:1080:flags=bilinear,format=bgra -f null -";
    auto reference = std::async(std::launch::async, [&] {
        const double start = now_s();
        const std::string cmd = ffmpeg +
                                " -v error -nostdin -re -f lavfi -i "
                                "smptehdbars=size=1920x1080:rate=30000/1001 -t " +
                                std::to_string(seconds) + convert;
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        return now_s() - start;
    });

    {
        std::lock_guard lock(screen->mutex);
        screen->arrivals.clear();
    }
    const long f0 = std::atol(stat(props, "frames").c_str());
    const long r0 = std::atol(stat(props, "repeated").c_str());
    const long d0 = std::atol(stat(props, "dropped").c_str());
    c0 = cpuSeconds(RUSAGE_SELF);
    t0 = now_s();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double elapsed = now_s() - t0;
    const double cpu = (cpuSeconds(RUSAGE_SELF) - c0) / elapsed;
    const long shown = std::atol(stat(props, "frames").c_str()) - f0;
    const long repeated = std::atol(stat(props, "repeated").c_str()) - r0;
    const long dropped = std::atol(stat(props, "dropped").c_str()) - d0;
    const double offset = std::strtod(stat(props, "av_offset").c_str(), nullptr);
    std::vector<double> arrivals;
    {
        std::lock_guard lock(screen->mutex);
        arrivals = screen->arrivals;
    }
    renderer->ObjectClose();
    const double ffmpegWall = reference.get();

    double longest = 0;
    long late = 0;
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        const double gap = arrivals[i] - arrivals[i - 1];
        longest = std::max(longest, gap);
        if (gap > 1.5 * period)
            ++late;
    }
    std::printf("renderer, %d s of 29.97 to a 1920x1080 screen: %ld pictures for %.1f expected "
                "(ratio %.4f), %ld repeated, %ld dropped, %ld more than half a period late, "
                "longest gap %.1f ms; A/V offset at the end %.2f ms (%.3f frame)\n",
                seconds, shown, rate * elapsed, shown / (rate * elapsed), repeated, dropped, late,
                1000 * longest, 1000 * offset, std::abs(offset) / period);
    std::printf("ffmpeg -re, same signal and conversion alongside: %.2f s for %d s (ratio "
                "%.4f)\n",
                ffmpegWall, seconds, ffmpegWall / seconds);

    // CPU against ffmpeg's conversion of as many pictures.
    const int frames = static_cast<int>(std::min(seconds, 60) * rate);
    const std::string bars = " -v error -nostdin -f lavfi -i smptehdbars=size=1920x1080:rate=30000/"
                             "1001 -frames:v " +
                             std::to_string(frames);
    const double genCpu = commandCpu(ffmpeg + bars + " -vf format=yuv420p -f null -");
    const double convCpu = commandCpu(ffmpeg + bars + convert);
    const double theirs = (convCpu - genCpu) / frames * rate;
    std::printf("renderer CPU %.3f s per s of output (live source alone %.3f); ffmpeg "
                "converting the same pictures %.3f; ratio %.2f\n",
                cpu - alone, alone, theirs, (cpu - alone) / theirs);
    live->ObjectClose();
    return 0;
}
