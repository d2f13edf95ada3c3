// Switching the time delay off with a big buffer behind it, on the 1080i59.94 test signal
// with a detailed picture (testsrc2) so that the ring grows fast:
//   bench_engine_delay_off [ring-GiB] [folder]
// The caller's wait in PropsSet("object::mdelay.enabled", "false") (what the station's
// window would stall for), against `rm` removing a file of the same size, which is what the
// call used to wait for on top of the buffer's thread; and how long the file takes to go
// once the call has returned.

#include "bench_clock.h"
#include "engine/engine.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace zj8;
using namespace std::chrono_literals;

namespace {

using benchclock::now_s;

std::int64_t propNumber(IMProps& p, const std::string& name) {
    return std::atoll(p.PropsGet(name).c_str());
}

} // namespace

int main(int argc, char** argv) {
    const double gib = argc > 1 ? std::atof(argv[1]) : 5.0;
    const std::filesystem::path folder = argc > 2 ? argv[2] : "/tmp";
    const auto target = static_cast<std::int64_t>(gib * (1LL << 30));
    const std::string path = (folder / "zj8-bench-delay-off" / "live.sbe").string();

    auto engine = Engine::create();
    auto live = engine->create("MLive");
    auto props = query<IMProps>(live);
    query<IMDevice>(live)
        ->DevicePropsGet("video", "device")
        ->AttributesStringSet("pattern", "testsrc2");
    props->PropsSet("object::mdelay.buffer_path", path);
    props->PropsSet("object::mdelay.buffer_size_disk", std::to_string(target));
    props->PropsSet("object::mdelay.enabled", "true");
    live->ObjectStart(nullptr);

    const double start = now_s();
    std::int64_t disk = 0;
    while ((disk = propNumber(*props, "object::mdelay.stat::disk")) < target * 95 / 100) {
        std::this_thread::sleep_for(1s);
        if (now_s() - start > 1800) {
            std::fprintf(stderr, "the ring reached only %lld bytes in 30 minutes\n",
                         static_cast<long long>(disk));
            break;
        }
    }
    const std::int64_t file = std::filesystem::file_size(path);
    std::printf("ring %.2f GiB (file %.2f GiB) after %.0f s, %s s buffered\n",
                disk / double(1LL << 30), file / double(1LL << 30), now_s() - start,
                props->PropsGet("object::mdelay.available").c_str());

    const double off0 = now_s();
    props->PropsSet("object::mdelay.enabled", "false");
    const double callWait = now_s() - off0;
    while (std::filesystem::exists(path))
        std::this_thread::sleep_for(1ms);
    const double fileGone = now_s() - off0;
    live->ObjectClose();

    // The reference: the same size removed by rm.
    const std::string copy = (folder / "zj8-bench-delay-off" / "reference").string();
    const std::string make = "fallocate -l " + std::to_string(file) + " '" + copy + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", make.c_str());
        return 1;
    }
    std::system("sync");
    const double rm0 = now_s();
    if (std::system(("rm -f '" + copy + "'").c_str()) != 0)
        std::fprintf(stderr, "rm failed\n");
    const double rmTime = now_s() - rm0;
    std::filesystem::remove_all(folder / "zj8-bench-delay-off");

    std::printf("switch-off: caller waits %.2f ms; file gone after %.1f ms\n", callWait * 1e3,
                fileGone * 1e3);
    std::printf("rm of the same size: %.1f ms; caller / rm = %.3f\n", rmTime * 1e3,
                callWait / rmTime);
    return 0;
}
