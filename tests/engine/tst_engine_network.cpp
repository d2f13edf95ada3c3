#include "engine/engine.h"

#include "netpeers.h"
#include "support.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <thread>

using namespace zj8;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The streaming frame's line for 640x360 H.264/AAC, with a format of its choice.
std::string h264Line(const std::string& format, const std::string& extra = "") {
    return "format='" + format + "' " + extra +
           " video::codec='libx264' video::preset='veryfast' video::b='1000K' "
           "video::video_size='640X360' audio::codec='aac' audio::b='128K'";
}

class NetworkWriter : public ::testing::Test {
  protected:
    std::shared_ptr<IMObject> start(const std::string& target, const std::string& line) {
        auto writer = engine->create("MWriter");
        query<IMWriter>(writer)->WriterNameSet(target, line);
        const auto t0 = Clock::now();
        writer->ObjectStart(live);
        EXPECT_LT(Clock::now() - t0, 1s) << "the start waited for the network";
        return writer;
    }
    static std::string error(const std::shared_ptr<IMObject>& writer) {
        return query<IMProps>(writer)->PropsGet("stat::error");
    }
    static int frames(const std::shared_ptr<IMObject>& writer) {
        return std::stoi(query<IMProps>(writer)->PropsGet("stat::frames"));
    }
    // Whatever the peer does, closing gives the caller back within 2 seconds.
    static void closeWithin2s(const std::shared_ptr<IMObject>& writer) {
        const auto t0 = Clock::now();
        writer->ObjectClose();
        EXPECT_LT(Clock::now() - t0, 2s);
    }
    // A stream's close waits for no peer: well under what an operator would notice.
    static void closeAtOnce(const std::shared_ptr<IMObject>& writer, const std::string& what) {
        const auto t0 = Clock::now();
        writer->ObjectClose();
        EXPECT_LT(Clock::now() - t0, 100ms) << what;
        EXPECT_NE(writer->ObjectStateGet(), eMS_Running) << what;
        EXPECT_NE(writer->ObjectStateGet(), eMS_Starting) << what;
    }

    std::shared_ptr<Engine> engine = Engine::create();
    std::shared_ptr<IMObject> live = test::liveIn(engine, "NTSC");
    test::TempDir dir;
};

// Video bits per second of a recorded file, over the time its pictures cover: a reader that
// joins a live stream gets pictures only from the next key frame on, while sound flows at
// once, so the file's own duration would count up to a key-frame interval of no pictures.
double videoBitrate(const std::string& file) {
    const std::string packets = test::output(std::string(ZJ8_FFPROBE) +
                                             " -v error -select_streams v:0 -show_entries "
                                             "packet=pts_time,duration_time,size -of csv=p=0 \"" +
                                             file + "\"");
    double bytes = 0, first = 1e300, last = -1e300;
    std::istringstream lines(packets);
    for (std::string line; std::getline(lines, line);) {
        double pts = 0, duration = 0, size = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &pts, &duration, &size) != 3)
            continue;
        bytes += size;
        first = std::min(first, pts);
        last = std::max(last, pts + duration);
    }
    return last > first ? bytes * 8 / (last - first) : 0;
}

} // namespace

TEST_F(NetworkWriter, RtmpServerGetsTheScaledStreamAndItsLossIsAnError) {
    test::Nginx nginx;
    nginx.start();
    auto writer = start(nginx.rtmp("one"), h264Line("flv"));
    ASSERT_TRUE(test::waitFor([&] { return frames(writer) > 15; })) << error(writer);
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Running);

    // Another program reads the stream back from the server.
    const std::string copy = dir.file("back.flv");
    ASSERT_EQ(test::run("timeout -s KILL 30 " ZJ8_FFMPEG " -v error -rw_timeout 5000000 -i " +
                        nginx.rtmp("one") + " -t 4 -c copy -y " + copy),
              0);
    const auto probe = test::ffprobe(copy);
    const int v = probe.stream("video");
    ASSERT_GE(v, 0);
    const std::string vs = "streams.stream." + std::to_string(v) + ".";
    EXPECT_EQ(probe.get(vs + "codec_name"), "h264");
    EXPECT_EQ(probe.number(vs + "width"), 640);
    EXPECT_EQ(probe.number(vs + "height"), 360);
    EXPECT_EQ(probe.get("streams.stream." + std::to_string(probe.stream("audio")) + ".codec_name"),
              "aac");
    EXPECT_NEAR(videoBitrate(copy), 1000e3, 200e3);

    // The server goes away: the error state within 5 seconds, with its reason.
    nginx.kill();
    const auto lost = Clock::now();
    ASSERT_TRUE(test::waitFor([&] { return writer->ObjectStateGet() == eMS_Error; }, 5s));
    EXPECT_LT(Clock::now() - lost, 5s);
    EXPECT_FALSE(error(writer).empty());
    closeWithin2s(writer);

    // The server is back: a new writer streams again.
    nginx.start();
    auto again = start(nginx.rtmp("two"), h264Line("flv"));
    ASSERT_TRUE(test::waitFor([&] { return frames(again) > 15; })) << error(again);
    const auto back = test::ffprobe(nginx.rtmp("two"), "-rw_timeout 5000000", 30);
    EXPECT_EQ(back.get("streams.stream." + std::to_string(back.stream("video")) + ".codec_name"),
              "h264");
    EXPECT_EQ(again->ObjectStateGet(), eMS_Running) << error(again);
    closeWithin2s(again);
    EXPECT_EQ(again->ObjectStateGet(), eMS_Closed);
}

struct Receiver {
    const char* name;
    const char* format;
    const char* codec;
    const char* line;   // the writer's parameter line
    bool tcp;           // the receiver listens on TCP (else UDP)
    const char* listen; // ffmpeg options and input URL, %d for the port
    const char* target; // the writer's target, %d for the port
    const char* keep;   // what the receiver keeps (RTP gives B-frames no DTS: raw H.264)
    const char* file;
};

void PrintTo(const Receiver& r, std::ostream* os) {
    *os << r.name;
}

class NetworkReceiver : public NetworkWriter, public ::testing::WithParamInterface<Receiver> {};

std::string withPort(const char* pattern, int port) {
    char buf[512];
    std::snprintf(buf, sizeof buf, pattern, port);
    return buf;
}

// The ffmpeg command line receives what the writer sends and keeps 3 seconds of it.
TEST_P(NetworkReceiver, FfmpegReceivesThePicturesAtTheChosenSize) {
    const Receiver& r = GetParam();
    const int port = test::freePort(r.tcp ? SOCK_STREAM : SOCK_DGRAM);
    const std::string file = dir.file(r.file);
    test::Process receiver({"sh", "-c",
                            std::string(ZJ8_FFMPEG) + " -v error " + withPort(r.listen, port) +
                                " -t 3 " + r.keep + " -y " + file});
    if (r.tcp)
        ASSERT_TRUE(test::waitForListener(port));
    else
        std::this_thread::sleep_for(500ms);
    auto writer = start(withPort(r.target, port), r.line);
    EXPECT_EQ(receiver.wait(30s), 0);
    const auto probe = test::ffprobe(file);
    const std::string vs = "streams.stream." + std::to_string(probe.stream("video")) + ".";
    EXPECT_EQ(probe.get(vs + "codec_name"), r.codec);
    EXPECT_EQ(probe.number(vs + "width"), 640);
    EXPECT_EQ(probe.number(vs + "height"), 360);
    if (std::string(r.keep) == "-c copy") {
        EXPECT_GE(probe.stream("audio"), 0);
    }
    closeWithin2s(writer);
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, NetworkReceiver,
    ::testing::Values(
        Receiver{"Udp", "mpegts", "mpeg2video",
                 "format='mpegts' video::codec='mpeg2video' video::b='2M' "
                 "video::video_size='640X360' audio::codec='mp2' audio::b='128K'",
                 false, "-i udp://127.0.0.1:%d?timeout=20000000",
                 "udp://127.0.0.1:%d?pkt_size=1316", "-c copy", "received.ts"},
        Receiver{"RtspListen", "rtsp", "h264",
                 "format='rtsp' rtsp_transport='tcp' video::codec='libx264' "
                 "video::preset='veryfast' video::b='1000K' video::video_size='640X360' "
                 "audio::codec='aac' audio::b='128K'",
                 true, "-rtsp_flags listen -i rtsp://127.0.0.1:%d/live", "rtsp://127.0.0.1:%d/live",
                 "-map 0:v -c copy -bsf:v dump_extra -f h264", "received.h264"}),
    [](const auto& info) { return std::string(info.param.name); });

// HTTP streaming: the playlist and its segments are uploaded (PUT) to a web server.
TEST_F(NetworkWriter, HttpServerGetsThePlaylistAndItsSegments) {
    test::Nginx nginx;
    nginx.start();
    auto writer = start(nginx.http("live/index.m3u8"), h264Line("hls", "hls_time='1'"));
    ASSERT_TRUE(test::waitFor([&] { return frames(writer) > 90; }, 20s)) << error(writer);
    const auto probe = test::ffprobe(nginx.http("live/index.m3u8"), "-rw_timeout 5000000", 30);
    const std::string vs = "streams.stream." + std::to_string(probe.stream("video")) + ".";
    EXPECT_EQ(probe.get(vs + "codec_name"), "h264");
    EXPECT_EQ(probe.number(vs + "width"), 640);
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Running) << error(writer);
    closeWithin2s(writer);
}

// Peers that accept the connection and then never read nor answer.
TEST_F(NetworkWriter, StalledPeersDoNotHoldUpStartOrClose) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 8), 0); // the kernel accepts; nobody ever reads
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string port = std::to_string(ntohs(a.sin_port));
    struct Case {
        std::string target, line;
    };
    for (const auto& c :
         {Case{"rtsp://127.0.0.1:" + port + "/live",
               "format='rtsp' rtsp_transport='tcp' video::codec='libx264'"},
          Case{"rtsp://127.0.0.1:" + port + "/live", "format='rtsp' video::codec='mpeg4'"},
          Case{"rtmp://127.0.0.1:" + port + "/live/x", "format='flv'"},
          Case{"http://127.0.0.1:" + port + "/x/index.m3u8", "format='hls'"}}) {
        auto writer = start(c.target, c.line);
        std::this_thread::sleep_for(1500ms);
        EXPECT_NE(writer->ObjectStateGet(), eMS_Closed) << c.line;
        closeWithin2s(writer);
    }
    ::close(fd);
}

// A stream runs only once its target is open. A peer that refuses, never answers or drops
// every packet gives the error state within the open's 5 s, never "running" on the way;
// a file format given a network address is opened the same way; no close waits.
TEST_F(NetworkWriter, RunningOnlyOnceTheTargetIsOpen) {
    test::Nginx nginx;
    nginx.start();
    const std::string refused = std::to_string(test::freePort(SOCK_STREAM));
    test::StoppingReader silent(0); // accepts, never says a word
    test::BlackHole hole;
    const std::string quiet = std::to_string(silent.port());
    const std::string dropped = std::to_string(hole.port());
    // What the operator reads when nobody answered in time.
    const std::string noAnswer = "no answer from the network target within 5 s";
    struct Case {
        std::string name, target, line;
        eMState end;
        std::chrono::milliseconds within;
        std::string reason; // empty: any
    };
    for (const auto& c : {
             Case{"refused", "rtmp://127.0.0.1:" + refused + "/live/x", h264Line("flv"), eMS_Error,
                  1000ms, ""},
             Case{"silent", "rtmp://127.0.0.1:" + quiet + "/live/x", h264Line("flv"), eMS_Error,
                  6500ms, noAnswer},
             Case{"black hole", "rtmp://127.0.0.1:" + dropped + "/live/x", h264Line("flv"),
                  eMS_Error, 6500ms, noAnswer},
             Case{"file format, black hole", "tcp://127.0.0.1:" + dropped,
                  "format='avi' video::codec='mpeg2video' audio::codec='mp2'", eMS_Error, 6500ms,
                  noAnswer},
             Case{"nginx", nginx.rtmp("open"), h264Line("flv"), eMS_Running, 5000ms, ""},
         }) {
        const auto t0 = Clock::now();
        auto writer = start(c.target, c.line);
        const eMState first = writer->ObjectStateGet();
        EXPECT_TRUE(first == eMS_Starting || (c.end == eMS_Error && first == eMS_Error))
            << c.name << ": " << first;
        bool ranEarly = false;
        const bool ended = test::waitFor(
            [&] {
                const eMState s = writer->ObjectStateGet();
                ranEarly = ranEarly || (s == eMS_Running && c.end != eMS_Running);
                return s == c.end;
            },
            c.within + 1s);
        EXPECT_TRUE(ended) << c.name << ": " << writer->ObjectStateGet() << " " << error(writer);
        EXPECT_LT(Clock::now() - t0, c.within) << c.name;
        EXPECT_FALSE(ranEarly) << c.name;
        if (c.end == eMS_Error) {
            EXPECT_FALSE(error(writer).empty()) << c.name;
            if (!c.reason.empty()) {
                // And stays so once the interrupted open has given up too.
                test::waitFor([&] { return error(writer) != c.reason; }, 1s);
                EXPECT_EQ(error(writer), c.reason) << c.name;
            }
        }
        closeAtOnce(writer, c.name);
    }
}

// A peer that stops reading: the stalled write ends the stream with an error, and neither
// the stall nor the close holds anyone up.
TEST_F(NetworkWriter, AReaderThatStopsEndsTheStreamWithAnError) {
    test::StoppingReader peer(512 * 1024);
    auto writer =
        start("tcp://127.0.0.1:" + std::to_string(peer.port()),
              "format='mpegts' video::codec='mpeg2video' video::b='8M' audio::codec='mp2'");
    ASSERT_TRUE(test::waitFor([&] { return writer->ObjectStateGet() == eMS_Running; }, 6s))
        << error(writer);
    ASSERT_TRUE(test::waitFor([&] { return peer.bytesRead() > 0; }, 10s));
    // Once the buffers between them are full the writer writes no more frames; 2 s later
    // it gives up.
    int last = -1;
    auto still = Clock::now();
    ASSERT_TRUE(test::waitFor(
        [&] {
            const int now = frames(writer);
            if (now != last) {
                last = now;
                still = Clock::now();
            }
            return writer->ObjectStateGet() == eMS_Error;
        },
        20s));
    EXPECT_LT(Clock::now() - still, 3s);
    EXPECT_FALSE(error(writer).empty());
    closeAtOnce(writer, "stopped reader");

    // Closed while its write is stalled, before the stall's deadline.
    test::StoppingReader second(512 * 1024);
    auto again =
        start("tcp://127.0.0.1:" + std::to_string(second.port()),
              "format='mpegts' video::codec='mpeg2video' video::b='8M' audio::codec='mp2'");
    ASSERT_TRUE(test::waitFor([&] { return second.bytesRead() > 0; }, 10s)) << error(again);
    std::this_thread::sleep_for(1200ms);
    closeAtOnce(again, "closed while stalled");
}
