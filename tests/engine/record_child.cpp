// A recording to be killed: records the test signal into argv[1] with the parameter line
// argv[2], the live source in the format named argv[3], and prints, every quarter second, the
// seconds the writer reports as written.

#include "engine/engine.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <thread>

using namespace zj8;

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    std::setlocale(LC_ALL, ""); // as the station, in its operator's locale
    auto engine = Engine::create();
    auto live = engine->create("MLive");
    if (argc > 3) {
        auto format = query<IMFormat>(live);
        for (int i = 0; i < format->FormatVideoGetCount(eMFT_Input); ++i) {
            M_VID_PROPS p;
            if (format->FormatVideoGetByIndex(eMFT_Input, i, p) == argv[3])
                format->FormatVideoSet(eMFT_Input, p);
        }
    }
    auto writer = engine->create("MWriter");
    query<IMWriter>(writer)->WriterNameSet(argv[1], argv[2]);
    writer->ObjectStart(live);
    if (writer->ObjectStateGet() != eMS_Running) {
        std::fprintf(stderr, "%s\n", query<IMProps>(writer)->PropsGet("stat::error").c_str());
        return 1;
    }
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::printf("%s\n", query<IMProps>(writer)->PropsGet("stat::video_time").c_str());
        std::fflush(stdout);
    }
}
