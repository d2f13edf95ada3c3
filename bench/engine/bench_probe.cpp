// Probes a 1 GB file through the engine (the station's media probe: add, read the item's
// properties, release) against an ffprobe -show_format -show_streams process.
//   bench_engine_probe [file]   (without a file, a 1 GB MPEG-TS is made in the temp folder)

#include "engine/engine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace zj8;

namespace {

// Returns the shortest wall time over the runs. With zero runs it returns 1e9.
double bestOf(int runs, const auto& work) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::string file = argc > 1 ? argv[1] : "";
    bool made = false;
    if (file.empty()) {
        const fs::path dir = fs::temp_directory_path();
        const std::string clip = (dir / "bench_probe_clip.ts").string();
        file = (dir / "bench_probe_1gb.ts").string();
        // 10 s at ~50 Mb/s, then copied end to end until the file passes 1 GB.
        std::string cmd =
            std::string(ZJ8_FFMPEG) +
            " -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30000/1001 -f lavfi -i "
            "sine=frequency=1000:sample_rate=48000 -t 10 -c:v mpeg2video -b:v 50M -maxrate 50M "
            "-bufsize 20M -c:a mp2 \"" +
            clip + "\"";
        if (std::system(cmd.c_str()) != 0)
            return 1;
        // -stream_loop N plays the input N + 1 times. A 62.5 MB clip gives 1 + 17 = 18 loops and
        // 19 copies, about 1.19 GB, which passes 1 GiB.
        const auto loops = 1 + (1024ull * 1024 * 1024) / fs::file_size(clip);
        cmd = std::string(ZJ8_FFMPEG) + " -v error -y -stream_loop " + std::to_string(loops) +
              " -i \"" + clip + "\" -c copy \"" + file + "\"";
        if (std::system(cmd.c_str()) != 0)
            return 1;
        fs::remove(clip);
        made = true;
    }

    auto engine = Engine::create();
    auto probe = engine->create("MPlaylist");
    auto list = query<IMPlaylist>(probe);
    auto asFile = query<IMFile>(probe);
    std::string info;
    // Each run opens the file, reads ten properties of item 0, then clears the file name. If there
    // is no item, the run returns early but is still timed. info keeps the last run's values.
    const double ours = bestOf(3, [&] {
        asFile->FileNameSet(file, "");
        auto item = list->PlaylistGetByIndex(0);
        if (!item)
            return;
        auto p = query<IMProps>(item);
        info.clear();
        for (const char* name :
             {"file::info::format", "file::info::video.0::codec", "file::info::video.0::codec_name",
              "file::info::video.0::codec_tag", "file::info::video.0::width",
              "file::info::video.0::height", "file::info::video.0::display_ar",
              "file::info::video.0::duration", "file::info::bitrate", "file::info::size"})
            info += p->PropsGet(name) + " ";
        asFile->FileNameSet("", "");
    });
    const std::string cmd = std::string(ZJ8_FFPROBE) + " -v error -show_format -show_streams \"" +
                            file + "\" > /dev/null";
    // The reference includes ffprobe's process start-up and writing its report, which is
    // discarded.
    const double theirs = bestOf(3, [&] { std::system(cmd.c_str()); });

    std::printf("file   : %s, %.2f GB\n", file.c_str(), fs::file_size(file) / 1e9);
    std::printf("engine : %.3f s  (%s)\n", ours, info.c_str());
    std::printf("ffprobe: %.3f s\n", theirs);
    // A ratio below 1 means the engine probed faster than ffprobe.
    std::printf("ratio  : %.3f (goal < 1)\n", ours / theirs);
    if (made)
        fs::remove(file);
    return 0;
}
