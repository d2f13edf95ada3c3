#include "engine/engine.h"

#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using namespace zj8;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kPlayerCookie = 22222;

// Fixture clips are made once per test program: they are inputs, not the subject.
class Clips {
  public:
    // Each clip is made on first use, once per test program.
    static const std::string& avi2s() {
        static const std::string path = make("clip2s.avi", 2.0, "-c:v mpeg2video -b:v 2M -c:a mp2");
        return path;
    }
    static const std::string& mp4_4s() {
        static const std::string path =
            make("clip4s.mp4", 4.0, "-c:v libx264 -preset ultrafast -c:a aac");
        return path;
    }
    static const std::string& wav1s() {
        static const std::string path = make("tone1s.wav", 1.0, "-vn");
        return path;
    }

    // Recorded by the engine from its own test signal, as the station records.
    static const std::string& recordedAvi() {
        static const std::string path = [] {
            const std::string p = dir().file("recorded.avi");
            auto engine = Engine::create();
            auto live = engine->create("MLive");
            auto writer = engine->create("MWriter");
            query<IMWriter>(writer)->WriterNameSet(
                p, "format='avi' video::codec='mpeg2video' audio::codec='mp2'");
            writer->ObjectStart(live);
            // Three seconds of pictures, however long a busy machine takes to start capturing.
            test::waitFor(
                [&] {
                    return std::stod(query<IMProps>(writer)->PropsGet("stat::video_time")) >= 3.0;
                },
                60s);
            writer->ObjectClose();
            live->ObjectClose();
            return p;
        }();
        return path;
    }

  private:
    static test::TempDir& dir() {
        static test::TempDir d;
        return d;
    }
    static std::string make(const std::string& name, double seconds, const std::string& args) {
        const std::string path = dir().file(name);
        test::makeClip(path, seconds, args);
        return path;
    }
};

class PlaylistTest : public ::testing::Test {
  protected:
    void SetUp() override {
        player = engine->create("MPlaylist");
        list = query<IMPlaylist>(player);
        file = query<IMFile>(player);
        events = std::make_shared<test::EventLog>();
        player->ObjectCallbackSet(events, kPlayerCookie);
        query<IMProps>(player)->PropsSet("loop", "false");
    }
    void TearDown() override { player->ObjectClose(); }

    int eofCount() const {
        int n = 0;
        for (const auto& e : events->events())
            n += e.name == "EOF";
        return n;
    }
    double pos() const { return list->PlaylistPosGet().time_s; }

    std::shared_ptr<Engine> engine = Engine::create();
    std::shared_ptr<IMObject> player;
    std::shared_ptr<IMPlaylist> list;
    std::shared_ptr<IMFile> file;
    std::shared_ptr<test::EventLog> events;
    test::TempDir dir;
};

} // namespace

TEST_F(PlaylistTest, ItemsCarryTheProbeOfTheirFile) {
    struct Case {
        std::string path, format, codecName, tag, width, height, ar;
        double duration;
    };
    for (const Case& c :
         {Case{Clips::avi2s(), "avi", "mpeg2video", "mpg2", "320", "240", "4:3", 2.0},
          Case{Clips::mp4_4s(), "mov,mp4,m4a,3gp,3g2,mj2", "h264", "avc1", "320", "240", "4:3",
               4.0},
          Case{Clips::wav1s(), "wav", "", "", "", "", "", 1.0}}) {
        auto item = list->PlaylistAdd(nullptr, c.path, "", -1);
        ASSERT_NE(item, nullptr) << c.path;
        auto p = query<IMProps>(item);
        EXPECT_EQ(p->PropsGet("file::info::format"), c.format);
        EXPECT_EQ(p->PropsGet("file::info::video.0::codec_name"), c.codecName);
        EXPECT_EQ(p->PropsGet("file::info::video.0::codec_tag"), c.tag);
        EXPECT_EQ(p->PropsGet("file::info::video.0::width"), c.width);
        EXPECT_EQ(p->PropsGet("file::info::video.0::height"), c.height);
        EXPECT_EQ(p->PropsGet("file::info::video.0::display_ar"), c.ar);
        EXPECT_EQ(p->PropsGet("file::info::size"),
                  std::to_string(std::filesystem::file_size(c.path)));
        EXPECT_GT(std::stod(p->PropsGet("file::info::bitrate")), 0);
        EXPECT_NEAR(item->FileInOutGet().duration_s, c.duration, 0.1);
        if (!c.codecName.empty()) {
            EXPECT_NEAR(std::stod(p->PropsGet("file::info::video.0::duration")), c.duration, 0.1);
            EXPECT_FALSE(p->PropsGet("file::info::video.0::codec").empty());
        }
        const auto judge = test::ffprobe(c.path);
        EXPECT_EQ(p->PropsGet("file::info::format"), judge.get("format.format_name"));
    }
    EXPECT_EQ(list->PlaylistGetCount(), 3);
    std::string path;
    double offset = -1;
    auto second = list->PlaylistGetByIndex(1, &offset, &path);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(path, Clips::mp4_4s());
    EXPECT_NEAR(offset, 2.0, 0.1);
    EXPECT_EQ(list->PlaylistGetByIndex(3), nullptr);
    EXPECT_EQ(list->PlaylistGetByIndex(-1), nullptr);
    list->PlaylistRemoveByIndex(0, -1);
    EXPECT_EQ(list->PlaylistGetCount(), 0);
}

TEST_F(PlaylistTest, WhatIsNoMediaGivesNoItemAndNoCrash) {
    std::filesystem::create_directory(dir.file("folder.avi"));
    std::ofstream(dir.file("text.avi")) << "This is a shopping list, not a video.\n";
    std::ofstream(dir.file("empty.mp4"));
    {
        // The first 3 KB of an MP4 whose index sits at the end.
        std::ifstream in(Clips::mp4_4s(), std::ios::binary);
        std::vector<char> head(3000);
        in.read(head.data(), head.size());
        std::ofstream(dir.file("truncated.mp4"), std::ios::binary).write(head.data(), head.size());
    }
    for (const char* name :
         {"missing.avi", "folder.avi", "text.avi", "empty.mp4", "truncated.mp4"}) {
        EXPECT_EQ(list->PlaylistAdd(nullptr, dir.file(name), "", -1), nullptr) << name;
        file->FileNameSet(dir.file(name), "");
        EXPECT_EQ(list->PlaylistGetByIndex(0), nullptr) << name;
    }
    EXPECT_EQ(list->PlaylistGetCount(), 0);
    EXPECT_EQ(list->PlaylistAdd(nullptr, "mp://nobody", "", -1), nullptr);
    file->FilePlayStart(); // an empty player runs with nothing to show
    EXPECT_EQ(player->ObjectStateGet(), eMS_Running);
    file->FilePlayStop(0);
}

// Texts that FFmpeg would read as addresses of the machine's own files are no network
// address: the player refuses them as it refuses a missing file.
TEST_F(PlaylistTest, AddressesThatReadLocalFilesAreRefused) {
    const std::string clip = Clips::avi2s();
    for (const std::string& url :
         {"concat:file://" + clip + "|file://" + clip, "concat:" + clip,
          "subfile,,start,0,end,0,,:" + clip, "CONCAT:file://" + clip}) {
        EXPECT_FALSE(isStreamAddress(url)) << url;
        EXPECT_EQ(list->PlaylistAdd(nullptr, url, "", -1), nullptr) << url;
    }
    for (const char* url : {"rtmp://h/a", "RTSP://h/a", "udp://h:1", "rtp://h:1", "srt://h:1",
                            "http://h/a.m3u8", "https://h/a", "rtmps://h/a"})
        EXPECT_TRUE(isStreamAddress(url)) << url;
    EXPECT_EQ(list->PlaylistGetCount(), 0);
}

namespace {

std::vector<char> bytesOf(const std::string& path) {
    std::vector<char> bytes(std::filesystem::file_size(path));
    std::ifstream(path, std::ios::binary).read(bytes.data(), bytes.size());
    return bytes;
}

void writeBytes(const std::string& path, const std::vector<char>& bytes, std::size_t count) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::min(count, bytes.size()));
}

} // namespace

// Files that open but hold nothing an operator could play are no media: the probe decodes
// the first picture (or sound) before it calls a file good.
TEST_F(PlaylistTest, BrokenFilesThatOpenAreRefused) {
    // A key frame cut short: the container opens, the picture never decodes.
    const std::string noisy = dir.file("noisy.mkv");
    ASSERT_EQ(test::run(std::string(ZJ8_FFMPEG) +
                        " -v error -y -f lavfi -i testsrc=size=640x360:rate=25 -t 1 "
                        "-vf noise=alls=80:allf=t -c:v libx264 -g 50 '" +
                        noisy + "'"),
              0);
    writeBytes(dir.file("truncated.mkv"), bytesOf(noisy), 40000);
    // A still picture under a video file's name.
    ASSERT_EQ(test::run(std::string(ZJ8_FFMPEG) +
                        " -v error -y -f lavfi -i testsrc=size=320x240 "
                        "-frames:v 1 -f image2 -c:v png '" +
                        dir.file("picture.avi") + "'"),
              0);
    // An AVI whose header was zeroed: only a raw stream can be guessed from what is left.
    auto avi = bytesOf(Clips::avi2s());
    std::fill_n(avi.begin(), 2048, '\0');
    writeBytes(dir.file("zeroed.avi"), avi, avi.size());
    // An MP4 whose picture's codec nobody knows.
    auto mp4 = bytesOf(Clips::mp4_4s());
    const std::string tag = "avc1";
    const auto at = std::find_end(mp4.begin(), mp4.end(), tag.begin(), tag.end());
    ASSERT_NE(at, mp4.end());
    std::copy_n("zzzz", 4, at);
    writeBytes(dir.file("unknown.mp4"), mp4, mp4.size());

    for (const char* name : {"truncated.mkv", "picture.avi", "zeroed.avi", "unknown.mp4"})
        EXPECT_EQ(list->PlaylistAdd(nullptr, dir.file(name), "", -1), nullptr) << name;
    EXPECT_EQ(list->PlaylistGetCount(), 0);
    // The untouched originals are media.
    EXPECT_NE(list->PlaylistAdd(nullptr, Clips::avi2s(), "", -1), nullptr);
    EXPECT_NE(list->PlaylistAdd(nullptr, noisy, "", -1), nullptr);
}

// A header that claims more than the file holds (a copy cut short) gives way to the last
// packet; a file whose header says nothing takes its duration from its packets.
TEST_F(PlaylistTest, DurationIsWhatThePacketsHold) {
    const std::string whole = dir.file("whole.avi");
    test::makeClip(whole, 6.0, "-c:v mpeg2video -b:v 2M -c:a mp2");
    const auto bytes = bytesOf(whole);
    writeBytes(dir.file("half.avi"), bytes, bytes.size() / 2);
    auto zeroedCounts = bytes; // the frame counts of the header, as a crash leaves them
    for (const std::string key : {"avih", "strh"}) {
        for (auto it =
                 std::search(zeroedCounts.begin(), zeroedCounts.end(), key.begin(), key.end());
             it != zeroedCounts.end();
             it = std::search(it + 4, zeroedCounts.end(), key.begin(), key.end())) {
            const std::size_t off = (it - zeroedCounts.begin()) + 8;
            const std::size_t count = key == "avih" ? off + 16 : off + 32; // total / length
            std::fill_n(zeroedCounts.begin() + count, 4, '\0');
        }
    }
    writeBytes(dir.file("nocounts.avi"), zeroedCounts, zeroedCounts.size() / 2);

    struct Case {
        const char* name;
        double low, high;
    };
    for (const Case& c : {Case{"whole.avi", 5.9, 6.1}, Case{"half.avi", 2.0, 3.5},
                          Case{"nocounts.avi", 2.0, 3.5}}) {
        auto item = list->PlaylistAdd(nullptr, dir.file(c.name), "", -1);
        ASSERT_NE(item, nullptr) << c.name;
        const double duration = std::stod(query<IMProps>(item)->PropsGet("file::info::duration"));
        const double video =
            std::stod(query<IMProps>(item)->PropsGet("file::info::video.0::duration"));
        EXPECT_GE(duration, c.low) << c.name;
        EXPECT_LE(duration, c.high) << c.name;
        EXPECT_GE(video, c.low) << c.name;
        EXPECT_LE(video, c.high) << c.name;
        EXPECT_NEAR(item->FileInOutGet().duration_s, duration, 1e-3) << c.name;
    }
}

TEST_F(PlaylistTest, DamagedMediaPlaysWhatItCanAndEnds) {
    std::vector<char> bytes(std::filesystem::file_size(Clips::avi2s()));
    std::ifstream(Clips::avi2s(), std::ios::binary).read(bytes.data(), bytes.size());
    // Half the file gone, and garbage written over the middle of another copy.
    std::ofstream(dir.file("half.avi"), std::ios::binary).write(bytes.data(), bytes.size() / 2);
    for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 20000 && i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919) & 0xff);
    std::ofstream(dir.file("corrupt.avi"), std::ios::binary).write(bytes.data(), bytes.size());

    for (const char* name : {"half.avi", "corrupt.avi"}) {
        events = std::make_shared<test::EventLog>();
        player->ObjectCallbackSet(events, kPlayerCookie);
        list->PlaylistRemoveByIndex(0, -1);
        auto item = list->PlaylistAdd(nullptr, dir.file(name), "", -1);
        if (!item)
            continue; // refusing it is as good as playing it
        file->FilePlayStart();
        EXPECT_TRUE(test::waitFor(
            [&] { return eofCount() == 1 || player->ObjectStateGet() == eMS_Error; }, 6s))
            << name;
    }
}

TEST_F(PlaylistTest, PlayingToTheEndSendsExactlyOneEof) {
    ASSERT_NE(list->PlaylistAdd(nullptr, Clips::avi2s(), "", 0), nullptr);
    const auto start = std::chrono::steady_clock::now();
    file->FilePlayStart();
    EXPECT_EQ(player->ObjectStateGet(), eMS_Running);
    ASSERT_TRUE(test::waitFor([&] { return eofCount() > 0; }, 6s));
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(elapsed, 1.9); // real time, not as fast as it decodes
    EXPECT_LT(elapsed, 3.5);
    std::this_thread::sleep_for(300ms);
    const auto all = events->events();
    ASSERT_EQ(eofCount(), 1);
    for (const auto& e : all)
        if (e.name == "EOF") {
            EXPECT_EQ(e.userData, kPlayerCookie);
            EXPECT_EQ(e.param, Clips::avi2s());
        }
    EXPECT_EQ(player->ObjectStateGet(), eMS_Stopped);
    EXPECT_NEAR(pos(), 2.0, 0.05);
    EXPECT_GE(events->frames(), 45); // every frame of the clip went out, ~50

    // A second play starts over and ends once more.
    file->FilePlayStart();
    ASSERT_TRUE(test::waitFor([&] { return eofCount() == 2; }, 6s));
}

TEST_F(PlaylistTest, PauseHoldsThePositionAndSeekMovesIt) {
    list->PlaylistAdd(nullptr, Clips::mp4_4s(), "", -1);
    file->FilePlayStart();
    ASSERT_TRUE(test::waitFor([&] { return pos() >= 0.4; }, 3s));
    file->FilePlayPause(0);
    EXPECT_EQ(player->ObjectStateGet(), eMS_Paused);
    const double held = pos();
    EXPECT_LT(held, 1.0);
    std::this_thread::sleep_for(400ms);
    EXPECT_DOUBLE_EQ(pos(), held);

    file->FilePosSet(2.5, 0);
    EXPECT_DOUBLE_EQ(pos(), 2.5);
    std::this_thread::sleep_for(300ms);
    EXPECT_DOUBLE_EQ(pos(), 2.5); // a seek while paused does not resume

    file->FilePlayStart(); // on from the seek, not from where the pause was
    ASSERT_TRUE(test::waitFor([&] { return pos() >= 2.8; }, 3s));
    EXPECT_LT(pos(), 3.3);
    list->PlaylistPosSet(0, 1.0, 0);
    EXPECT_DOUBLE_EQ(pos(), 1.0);
    ASSERT_TRUE(test::waitFor([&] { return pos() >= 1.2; }, 3s));
    EXPECT_LT(pos(), 1.7);
    EXPECT_EQ(eofCount(), 0);
}

// Every seek while paused shows the picture at its new position. Positions on frame
// times, back and forth, so that some fall on keyframes, where the first picture decoded
// after a seek may lie past the target.
TEST_F(PlaylistTest, EverySeekWhilePausedShowsThePictureThere) {
    struct Surface : IMPreviewSurface {
        void PreviewImage(std::shared_ptr<const MPreviewImage> image) override {
            std::lock_guard lock(m);
            times.push_back(image->time_s);
        }
        void PreviewFullScreen(bool, int) override {}
        bool shown(double t) const {
            std::lock_guard lock(m);
            return std::any_of(times.begin(), times.end(),
                               [t](double s) { return std::abs(s - t) < 1e-6; });
        }
        void clear() {
            std::lock_guard lock(m);
            times.clear();
        }
        mutable std::mutex m;
        std::vector<double> times;
    };
    auto preview = query<IMPreview>(player);
    for (const std::string& clip : {Clips::recordedAvi(), Clips::mp4_4s()}) {
        SCOPED_TRACE(clip);
        auto surface = std::make_shared<Surface>();
        preview->PreviewWindowSet("", surface);
        preview->PreviewEnable("", false, true);
        file->FileNameSet(clip, "");
        auto item = list->PlaylistGetByIndex(0);
        ASSERT_NE(item, nullptr);
        const double fps = std::stod(query<IMProps>(item)->PropsGet("file::info::video.0::fps"));
        const double duration = file->FileInOutGet().duration_s;
        ASSERT_GT(fps, 0);
        ASSERT_GT(duration, 2.0);
        file->FilePlayStart();
        ASSERT_TRUE(test::waitFor([&] { return pos() >= 0.3; }, 10s));
        file->FilePlayPause(0);
        std::this_thread::sleep_for(200ms); // what playback sent has arrived

        // Every third frame, in an order that jumps back and forth (7 and count coprime).
        int count = static_cast<int>((duration - 0.2) * fps / 3);
        if (count % 7 == 0)
            --count;
        ASSERT_GE(count, 20);
        std::vector<double> missing;
        for (int i = 0; i < count; ++i) {
            const double at = (i * 7 % count) * 3 / fps;
            surface->clear();
            file->FilePosSet(at, 0);
            if (!test::waitFor([&] { return surface->shown(at); }, 5s))
                missing.push_back(at);
        }
        EXPECT_TRUE(missing.empty())
            << "no picture after the seeks to " << ::testing::PrintToString(missing);
        EXPECT_EQ(player->ObjectStateGet(), eMS_Paused);
        EXPECT_EQ(eofCount(), 0);
        preview->PreviewWindowSet("", nullptr);
    }
}

TEST_F(PlaylistTest, InAndOutPointsBoundPlaybackAndTheEof) {
    auto item = list->PlaylistAdd(nullptr, Clips::mp4_4s(), "", -1);
    item->FileInOutSet(1.0, 2.0);
    const MInOut io = file->FileInOutGet();
    EXPECT_DOUBLE_EQ(io.in_s, 1.0);
    EXPECT_DOUBLE_EQ(io.out_s, 2.0);
    EXPECT_NEAR(io.duration_s, 4.0, 0.1);

    struct Times : test::EventLog {
        void OnFrame(std::int64_t, const std::string&, const MFrameInfo& f) override {
            std::lock_guard lock(m);
            if (times.empty())
                first = std::chrono::steady_clock::now();
            times.push_back(f.time_s);
        }
        void OnEvent(std::int64_t u, const std::string& c, const std::string& name,
                     const std::string& p, const std::shared_ptr<IMObject>& o) override {
            {
                std::lock_guard lock(m);
                end = std::chrono::steady_clock::now();
            }
            test::EventLog::OnEvent(u, c, name, p, o);
        }
        std::mutex m;
        std::vector<double> times;
        std::chrono::steady_clock::time_point first, end;
    };
    auto times = std::make_shared<Times>();
    player->ObjectCallbackSet(times, kPlayerCookie);
    list->PlaylistPosSet(0, 0, 0); // before the in point: playback starts at the in point
    file->FilePlayStart();
    ASSERT_TRUE(test::waitFor(
        [&] {
            for (const auto& e : times->events())
                if (e.name == "EOF")
                    return true;
            return false;
        },
        5s));
    // Real time from the first picture to the end.
    EXPECT_NEAR(std::chrono::duration<double>(times->end - times->first).count(), 1.0, 0.25);
    std::lock_guard lock(times->m);
    ASSERT_FALSE(times->times.empty());
    EXPECT_NEAR(times->times.front(), 1.0, 0.05);
    EXPECT_LT(times->times.back(), 2.0);
    EXPECT_GT(times->times.back(), 1.9);
}

TEST_F(PlaylistTest, LoopPlaysAgainWithoutEof) {
    query<IMProps>(player)->PropsSet("loop", "true");
    list->PlaylistAdd(nullptr, Clips::avi2s(), "", -1);
    list->PlaylistGetByIndex(0)->FileInOutSet(0.5, 1.0);
    file->FilePlayStart();
    std::this_thread::sleep_for(1500ms); // three rounds
    EXPECT_EQ(eofCount(), 0);
    EXPECT_EQ(player->ObjectStateGet(), eMS_Running);
    EXPECT_GE(pos(), 0.5);
    EXPECT_LE(pos(), 1.0);
}

TEST_F(PlaylistTest, ExportWritesTheSegmentBetweenInAndOut) {
    auto item = list->PlaylistAdd(nullptr, Clips::mp4_4s(), "", -1);
    auto writer = engine->create("MWriter");
    auto writerEvents = std::make_shared<test::EventLog>();
    writer->ObjectCallbackSet(writerEvents, 33333);
    item->FileInOutSet(1.0, 3.0);
    list->PlaylistBackgroundSet(nullptr, "", "");
    // The station has the writer encode in the house format, whatever the clip's size.
    auto wformat = query<IMFormat>(writer);
    for (int i = 0; i < wformat->FormatVideoGetCount(eMFT_Convert); ++i) {
        M_VID_PROPS p;
        if (wformat->FormatVideoGetByIndex(eMFT_Convert, i, p) == "NTSC") {
            ASSERT_TRUE(wformat->FormatVideoSet(eMFT_Convert, p));
        }
    }
    auto wprops = query<IMProps>(writer);
    wprops->PropsSet("rate_control", "true");
    wprops->PropsSet("pull_mode", "false");
    const std::string out = dir.file("export.avi");
    query<IMWriter>(writer)->WriterNameSet(
        out, "format='avi' video::codec='mpeg2video' video::b='4000K' audio::codec='mp2'");
    writer->ObjectStart(player);
    ASSERT_EQ(writer->ObjectStateGet(), eMS_Running) << wprops->PropsGet("stat::error");
    list->PlaylistPosSet(0, 0, 0);
    file->FilePlayStart();
    ASSERT_TRUE(test::waitFor([&] { return eofCount() == 1; }, 6s));
    writer->ObjectClose(); // the station's STOP on "EOF"
    EXPECT_TRUE(writerEvents->events().empty());

    const auto probe = test::ffprobe(out);
    ASSERT_EQ(probe.exitCode, 0);
    EXPECT_NEAR(probe.number("format.duration"), 2.0, 0.1);
    const int v = probe.stream("video");
    ASSERT_GE(v, 0);
    EXPECT_EQ(probe.get("streams.stream." + std::to_string(v) + ".width"), "720");
    EXPECT_EQ(probe.get("streams.stream." + std::to_string(v) + ".height"), "480");
    EXPECT_GE(probe.stream("audio"), 0);
}

TEST_F(PlaylistTest, ColourBarsShowWhileStoppedWithThatBackground) {
    struct Surface : IMPreviewSurface {
        void PreviewImage(std::shared_ptr<const MPreviewImage>) override { ++count; }
        void PreviewFullScreen(bool, int) override {}
        std::atomic<int> count{0};
    };
    auto surface = std::make_shared<Surface>();
    auto preview = query<IMPreview>(player);
    preview->PreviewWindowSet("", surface);
    preview->PreviewEnable("", false, true);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(surface->count, 0);

    list->PlaylistBackgroundSet(nullptr, "colorbars-ntsc", "");
    EXPECT_TRUE(test::waitFor([&] { return surface->count >= 5; }, 3s));
    list->PlaylistBackgroundSet(nullptr, "", "");
    std::this_thread::sleep_for(100ms);
    const int after = surface->count;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(surface->count, after);
}

TEST_F(PlaylistTest, PlaysTheOutputOfANamedObject) {
    auto live = engine->create("MLive");
    live->ObjectNameSet("Ingest Live");
    auto f = query<IMFormat>(live);
    for (int i = 0; i < f->FormatVideoGetCount(eMFT_Input); ++i) {
        M_VID_PROPS p;
        if (f->FormatVideoGetByIndex(eMFT_Input, i, p) == "NTSC")
            f->FormatVideoSet(eMFT_Input, p);
    }
    file->FileNameSet("mp://Ingest Live", "");
    ASSERT_NE(list->PlaylistGetByIndex(0), nullptr);
    file->FilePlayStart();
    EXPECT_TRUE(test::waitFor([&] { return events->frames() >= 10; }, 3s));
    EXPECT_EQ(live->ObjectStateGet(), eMS_Running);
    file->FileNameSet("", "");
    EXPECT_TRUE(test::waitFor([&] { return live->ObjectStateGet() == eMS_Closed; }, 3s));
}

TEST_F(PlaylistTest, NetworkSourcesThatDoNotAnswerAreRefusedInBoundedTime) {
    for (const char* url : {"rtmp://127.0.0.1:1/live/none", "http://127.0.0.1:1/none.ts",
                            "udp://127.0.0.1:47913?timeout=1000000"}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(list->PlaylistAdd(nullptr, url, "", -1), nullptr) << url;
        const double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(waited, 8.0) << url;
    }
}

TEST_F(PlaylistTest, FileGoneBeforePlayGivesTheErrorStateWithItsReason) {
    const std::string path = dir.file("soon-gone.avi");
    std::filesystem::copy_file(Clips::avi2s(), path);
    ASSERT_NE(list->PlaylistAdd(nullptr, path, "", -1), nullptr);
    std::filesystem::remove(path);
    file->FilePlayStart();
    ASSERT_TRUE(test::waitFor([&] { return player->ObjectStateGet() == eMS_Error; }, 3s));
    EXPECT_NE(query<IMProps>(player)->PropsGet("stat::error").find("soon-gone.avi"),
              std::string::npos);
    EXPECT_EQ(eofCount(), 0);
}

TEST_F(PlaylistTest, LevelsFollowTheSoundBeingPlayed) {
    // lavfi's sine has amplitude 1/8 (-18.1 dBFS); spread from mono to stereo it loses 3 dB.
    list->PlaylistAdd(nullptr, Clips::mp4_4s(), "", -1);
    auto audio = query<IMAudio>(player);
    auto track = audio->AudioTrackGetByIndex(audio->AudioTracksGetCount() - 1);
    ASSERT_NE(track, nullptr);
    M_AUDIO_TRACK_LOUDNESS in, out;
    track->TrackLoudnessGet(in, out);
    EXPECT_LE(out.arrVUMeter[1], -60.0); // nothing played yet
    file->FilePlayStart();
    ASSERT_TRUE(test::waitFor([&] { return pos() >= 0.8; }, 3s));
    track->TrackLoudnessGet(in, out);
    EXPECT_EQ(out.nChannels, 2);
    EXPECT_NEAR(out.arrVUMeter[0], -21.1, 1.0);
    EXPECT_NEAR(out.arrVUMeter[1], -21.1, 1.0);
    file->FilePlayStop(0);
    track->TrackLoudnessGet(in, out);
    EXPECT_LE(out.arrVUMeter[1], -60.0);
}

// The live signal streamed by a writer as MPEG-TS over UDP, and played back from the URL.
TEST_F(PlaylistTest, PlaysANetworkStream) {
    const std::string port = std::to_string(41000 + getpid() % 2000);
    auto live = engine->create("MLive");
    auto f = query<IMFormat>(live);
    for (int i = 0; i < f->FormatVideoGetCount(eMFT_Input); ++i) {
        M_VID_PROPS p;
        if (f->FormatVideoGetByIndex(eMFT_Input, i, p) == "NTSC")
            f->FormatVideoSet(eMFT_Input, p);
    }
    auto sender = engine->create("MWriter");
    auto config = query<IMConfig>(sender);
    query<IMWriter>(sender)->WriterNameSet("udp://127.0.0.1:" + port + "?pkt_size=1316",
                                           "format='mpegts' video::codec='mpeg2video' "
                                           "video::b='2M' audio::codec='mp2'");
    EXPECT_TRUE(config->ConfigGet("format").attributes->AttributesBoolGet("network"));
    sender->ObjectStart(live);
    // Running once its socket is open, on its own thread.
    ASSERT_TRUE(test::waitFor([&] { return sender->ObjectStateGet() == eMS_Running; }, 5s))
        << query<IMProps>(sender)->PropsGet("stat::error");

    auto item = list->PlaylistAdd(nullptr, "udp://127.0.0.1:" + port, "", -1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(query<IMProps>(item)->PropsGet("file::info::format"), "mpegts");
    EXPECT_EQ(query<IMProps>(item)->PropsGet("file::info::video.0::width"), "720");
    file->FilePlayStart();
    EXPECT_TRUE(test::waitFor([&] { return events->frames() >= 15; }, 5s));
    EXPECT_EQ(player->ObjectStateGet(), eMS_Running);
    sender->ObjectClose();
}

namespace {

// A picture that carries its frame number: sixteen vertical stripes, stripe k white when bit
// k of the number is set. Sent live by the ffmpeg command line as MPEG-TS over UDP.
constexpr int kStripes = 16;
std::string numberedPicture(int first = 0) {
    return "nullsrc=size=320x240:rate=25,format=gray,geq=lum='if(mod(floor((N+" +
           std::to_string(first) +
           ")/pow(2\\,floor(X/20)))\\,2)\\,235\\,16)',format=yuv420p";
}

// The frame number a picture carries; `at(x, y)` is the luma there (0-255).
template <typename Luma> int frameNumber(int width, int height, Luma at) {
    int n = 0;
    for (int k = 0; k < kStripes; ++k)
        if (at((2 * k + 1) * width / (2 * kStripes), height / 2) > 128)
            n |= 1 << k;
    return n;
}

// The number carried by the first picture of a file, read by the ffmpeg command line.
int firstFrameNumber(const std::string& path) {
    const std::string gray = test::output(std::string(ZJ8_FFMPEG) + " -v error -i \"" + path +
                                          "\" -frames:v 1 -vf scale=320:240 -pix_fmt gray "
                                          "-f rawvideo -");
    if (gray.size() != 320u * 240u)
        return -1;
    return frameNumber(320, 240, [&](int x, int y) {
        return static_cast<unsigned char>(gray[std::size_t(y) * 320 + x]);
    });
}

// What the player showed: the frame number of each preview picture, by player time.
struct NumberedSurface : IMPreviewSurface {
    void PreviewImage(std::shared_ptr<const MPreviewImage> image) override {
        const int n = frameNumber(image->width, image->height, [&](int x, int y) {
            return image->pixels[std::size_t(y) * image->stride + std::size_t(x) * 4 + 1];
        });
        std::lock_guard lock(m);
        shown.emplace_back(image->time_s, n);
    }
    void PreviewFullScreen(bool, int) override {}
    // The number shown at player time `t`, from the nearest picture shown and the rate.
    // The number of the latest picture shown; -1 before any.
    int last() const {
        std::lock_guard lock(m);
        return shown.empty() ? -1 : shown.back().second;
    }
    int numberAt(double t, double fps) const {
        std::lock_guard lock(m);
        auto best = std::min_element(shown.begin(), shown.end(), [&](auto& a, auto& b) {
            return std::abs(a.first - t) < std::abs(b.first - t);
        });
        return best == shown.end() ? -1 : best->second + int(std::lround((t - best->first) * fps));
    }
    mutable std::mutex m;
    std::vector<std::pair<double, int>> shown;
};

} // namespace

// A live stream cannot seek, yet the marks were set while it played: the export goes back to
// the in mark (kept by the player since it opened the address), not on from the live edge.
TEST_F(PlaylistTest, ExportOfALiveStreamWritesTheMarkedStretch) {
    const std::string url = "udp://127.0.0.1:" + std::to_string(test::freePort(SOCK_DGRAM));
    // Noise keeps the stream at 8 Mb/s, so the seconds before the in mark are long gone from
    // any buffer of the network layer.
    test::Process sender({ZJ8_FFMPEG,
                          "-v",
                          "error",
                          "-re",
                          "-f",
                          "lavfi",
                          "-i",
                          numberedPicture() + ",noise=alls=30:allf=t",
                          "-f",
                          "lavfi",
                          "-i",
                          "sine=frequency=1000:sample_rate=48000",
                          "-c:v",
                          "mpeg2video",
                          "-b:v",
                          "8M",
                          "-minrate",
                          "8M",
                          "-maxrate",
                          "8M",
                          "-bufsize",
                          "2M",
                          "-g",
                          "25",
                          "-bf",
                          "2",
                          "-c:a",
                          "mp2",
                          "-f",
                          "mpegts",
                          url + "?pkt_size=1316"});
    auto surface = std::make_shared<NumberedSurface>();
    auto preview = query<IMPreview>(player);
    preview->PreviewWindowSet("", surface);
    preview->PreviewEnable("", false, true);
    auto item = list->PlaylistAdd(nullptr, url, "", -1);
    ASSERT_NE(item, nullptr);
    file->FilePlayStart();

    // The operator marks two seconds while watching, and presses EXPORT a while later.
    ASSERT_TRUE(test::waitFor([&] { return pos() >= 8.0; }, 20s));
    const double in = pos();
    ASSERT_TRUE(test::waitFor([&] { return pos() >= in + 2.0; }, 10s));
    const double out = pos();
    ASSERT_TRUE(test::waitFor([&] { return pos() >= out + 2.0; }, 10s));
    const int expectedFirst = surface->numberAt(in, 25.0);
    ASSERT_GE(expectedFirst, 0);

    // The station's EXPORT: to the in mark, the marks on the item, the writer, play.
    auto writer = engine->create("MWriter");
    query<IMProps>(writer)->PropsSet("rate_control", "true");
    query<IMProps>(writer)->PropsSet("pull_mode", "false");
    list->PlaylistPosSet(0, in, 0);
    item->FileInOutSet(in, out);
    const std::string exported = dir.file("marked.avi");
    query<IMWriter>(writer)->WriterNameSet(
        exported, "format='avi' video::codec='mpeg2video' video::b='4000K' audio::codec='mp2'");
    writer->ObjectStart(player);
    ASSERT_EQ(writer->ObjectStateGet(), eMS_Running);
    list->PlaylistPosSet(0, 0, 0);
    file->FilePlayStart();
    ASSERT_TRUE(test::waitFor([&] { return eofCount() == 1; }, 15s));
    writer->ObjectClose();
    preview->PreviewWindowSet("", nullptr);

    const auto probe = test::ffprobe(exported);
    ASSERT_EQ(probe.exitCode, 0);
    EXPECT_NEAR(probe.number("format.duration"), out - in, 0.2);
    // The picture at the in mark, give or take a frame.
    EXPECT_NEAR(firstFrameNumber(exported), expectedFirst, 1);
}

// An encoder restarted mid-stream with its clock far back (as a restart or a wrapped MPEG-TS
// clock gives): the player goes on over the jump, and pause and a seek back still reach the
// pictures sent before it.
TEST_F(PlaylistTest, LiveStreamGoesOnOverATimestampJump) {
    const std::string url = "udp://127.0.0.1:" + std::to_string(test::freePort(SOCK_DGRAM));
    constexpr int kSecondRun = 5000; // numbers of the restarted encoder's pictures
    auto send = [&](int first, const char* clock_s) {
        return std::make_unique<test::Process>(std::vector<std::string>{
            ZJ8_FFMPEG, "-v", "error", "-re", "-f", "lavfi", "-i", numberedPicture(first),
            "-c:v", "mpeg2video", "-b:v", "2M", "-g", "25", "-output_ts_offset", clock_s, "-f",
            "mpegts", url + "?pkt_size=1316"});
    };
    auto sender = send(0, "1000");
    auto surface = std::make_shared<NumberedSurface>();
    auto preview = query<IMPreview>(player);
    preview->PreviewWindowSet("", surface);
    preview->PreviewEnable("", false, true);
    ASSERT_NE(list->PlaylistAdd(nullptr, url, "", -1), nullptr);
    file->FilePlayStart();
    ASSERT_TRUE(test::waitFor([&] { return pos() >= 5.0; }, 20s));
    sender.reset();
    sender = send(kSecondRun, "0");
    const double before = pos();
    const double back = before - 2.0;
    const int numberBack = surface->numberAt(back, 25.0);
    ASSERT_GE(numberBack, 0);
    ASSERT_LT(numberBack, kSecondRun);

    // Two seconds of the restarted encoder's pictures, at times after those before.
    ASSERT_TRUE(test::waitFor([&] { return surface->last() >= kSecondRun + 50; }, 20s));
    EXPECT_GT(pos(), before + 1.0);

    file->FilePlayPause(0);
    file->FilePosSet(back, 0);
    EXPECT_TRUE(test::waitFor([&] { return std::abs(surface->last() - numberBack) <= 1; }, 5s))
        << "shown after the seek back: " << surface->last() << ", expected " << numberBack;
    EXPECT_EQ(player->ObjectStateGet(), eMS_Paused);
    preview->PreviewWindowSet("", nullptr);
}
