#include "engine/engine.h"

#include "support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zj8;
using namespace std::chrono_literals;

using test::liveIn;

TEST(WriterConfig, FormatsSayWhichOnesStream) {
    auto config = query<IMConfig>(Engine::create()->create("MWriter"));
    struct Case {
        const char* format;
        bool network;
        const char* extension;
    };
    for (const Case& c : {Case{"avi", false, "avi"}, Case{"mp4", false, "mp4"},
                          Case{"mpegts", true, "ts"}, Case{"flv", true, "flv"}}) {
        auto attrs = config->ConfigSet("format", c.format);
        ASSERT_NE(attrs, nullptr) << c.format;
        EXPECT_EQ(attrs->AttributesBoolGet("network"), c.network) << c.format;
        EXPECT_NE(attrs->AttributesHave("extensions").value.find(c.extension), std::string::npos)
            << c.format;
        EXPECT_EQ(config->ConfigGet("format").name, c.format);
    }
    EXPECT_THROW(config->ConfigSet("format", "no-such-muxer"), EngineError);
    EXPECT_THROW(config->ConfigSet("format::nonsense", "avi"), EngineError);
    EXPECT_THROW(config->ConfigGet("format").attributes->AttributesBoolGet("no-such"), EngineError);
}

TEST(WriterConfig, EncoderListsFollowTheFormat) {
    auto config = query<IMConfig>(Engine::create()->create("MWriter"));
    auto names = [&](const std::string& type) {
        std::vector<std::string> out;
        for (int i = 0; i < config->ConfigGetCount(type); ++i)
            out.push_back(config->ConfigGetByIndex(type, i));
        return out;
    };
    auto has = [](const std::vector<std::string>& list, const std::string& n) {
        return std::find(list.begin(), list.end(), n) != list.end();
    };
    config->ConfigSet("format", "avi");
    EXPECT_TRUE(has(names("format::video"), "mpeg2video"));
    EXPECT_TRUE(has(names("format::audio"), "mp2"));
    // Choosing a format also chooses its first encoders.
    EXPECT_EQ(config->ConfigGet("format::video").name, names("format::video").front());
    config->ConfigSet("format", "flv");
    EXPECT_FALSE(has(names("format::video"), "mpeg2video"));
    EXPECT_THROW(config->ConfigSet("format::video", "mpeg2video"), EngineError);
    EXPECT_EQ(config->ConfigGetByIndex("format::video", 99), "");
}

TEST(WriterConfig, EncoderAttributesComeFromItsOptions) {
    auto config = query<IMConfig>(Engine::create()->create("MWriter"));
    config->ConfigSet("format", "avi");
    auto video = config->ConfigSet("format::video", "mpeg2video");
    ASSERT_GT(video->AttributesInfoGetCount(), 10);
    bool listed = false;
    for (int i = 0; i < video->AttributesInfoGetCount(); ++i)
        listed |= video->AttributesInfoGetByIndex(i) == "b";
    EXPECT_TRUE(listed);

    EXPECT_NE(video->AttributesInfoGet("b", eMIT_Help).find("bitrate"), std::string::npos);
    EXPECT_EQ(video->AttributesInfoGet("b", eMIT_Type), "int64");
    EXPECT_FALSE(video->AttributesInfoGet("b", eMIT_Default).empty());
    // An option with named values: macroblock decision.
    EXPECT_EQ(video->AttributesInfoGet("mbd", eMIT_Type).rfind("option", 0), 0u);
    EXPECT_EQ(video->AttributesInfoGet("mbd", eMIT_Values), "simple,bits,rd");
    EXPECT_EQ(video->AttributesInfoGet("no-such", eMIT_Help), "");

    // Unset, an attribute reads its default; set, its value. Bad values are refused.
    EXPECT_FALSE(video->AttributesHave("mbd").is_set);
    EXPECT_TRUE(video->AttributesStringSet("mbd", "rd"));
    EXPECT_EQ(video->AttributesHave("mbd").value, "rd");
    EXPECT_FALSE(video->AttributesStringSet("mbd", "sideways"));
    EXPECT_EQ(video->AttributesHave("mbd").value, "rd");
    EXPECT_FALSE(video->AttributesStringSet("no-such", "1"));
    EXPECT_TRUE(video->AttributesStringSet("b", "20000K"));

    auto audio = config->ConfigSet("format::audio", "mp2");
    EXPECT_TRUE(audio->AttributesStringSet("b", "64K"));
    EXPECT_EQ(config->ConfigGetAll(), "format='avi' video::codec='mpeg2video' video::mbd='rd' "
                                      "video::b='20000K' audio::codec='mp2' audio::b='64K'");
}

TEST(WriterConfig, ParameterLineRoundTripsThroughWriterNameSet) {
    auto engine = Engine::create();
    auto writer = engine->create("MWriter");
    const std::string line = "format='mpegts' video::codec='mpeg2video' video::b='2M' "
                             "audio::codec='mp2' audio::b='128K'";
    query<IMWriter>(writer)->WriterNameSet("udp://127.0.0.1:1234", line);
    EXPECT_EQ(query<IMConfig>(writer)->ConfigGetAll(), line);
    EXPECT_EQ(query<IMWriter>(writer)->WriterNameGet(), "udp://127.0.0.1:1234");
    // Order within the line does not matter; the config attributes reach the same values.
    auto other = query<IMConfig>(engine->create("MWriter"));
    query<IMWriter>(other)->WriterNameSet("x.ts", "audio::b='128K' video::b='2M' format='mpegts' "
                                                  "audio::codec='mp2' video::codec='mpeg2video'");
    EXPECT_EQ(other->AttributesHave("video::b").value, "2M");
    EXPECT_EQ(other->AttributesHave("format").value, "mpegts");

    for (const char* bad : {"format='avi", "format", "=x", "format='nope'", "video::codec='nope'"})
        EXPECT_THROW(query<IMWriter>(writer)->WriterNameSet("x.avi", bad), EngineError) << bad;
}

namespace {

// The picture's rate in bits a second of a recording at 29.97 pictures a second, over the
// pictures after its first half second, when the encoder's buffer, which starts three
// quarters full, has settled. A loaded machine may drop pictures: their empty places add no
// bytes and are not counted. 0 with fewer than ten pictures.
double videoBitsPerSecond(const std::string& file) {
    double bits = 0;
    int pictures = 0, skipped = 0;
    for (const test::Packet& p : test::packets(file, "v"))
        if (p.size > 0 && ++skipped > 15) {
            bits += 8.0 * p.size;
            ++pictures;
        }
    return pictures >= 10 ? bits / (pictures * 1001.0 / 30000.0) : 0;
}

} // namespace

// A value that its option does not read refuses the whole line, and the reason names it:
// a recording at the default rate instead would go unnoticed until the file is looked at.
TEST(WriterConfig, ValueThatDoesNotReadRefusesTheLine) {
    auto engine = Engine::create();
    auto writer = engine->create("MWriter");
    for (const char* pair : {"video::b='2,5M'", "video::b='fast'", "audio::b='loud'",
                             "video::g='often'", "movflags='+sideways'"}) {
        const std::string line = std::string("format='mp4' ") + pair;
        try {
            query<IMWriter>(writer)->WriterNameSet("x.mp4", line);
            ADD_FAILURE() << line << " was taken";
        } catch (const EngineError& e) {
            EXPECT_NE(std::string(e.what()).find(pair), std::string::npos) << e.what();
        }
    }
    // A name that no option has is passed over, as before.
    query<IMWriter>(writer)->WriterNameSet("x.mp4", "video::nosuch='1' video::b='3M'");
    EXPECT_EQ(query<IMConfig>(writer)->AttributesHave("video::b").value, "3M");
}

// In a program that took a Portuguese locale (decimal comma) the engine reads the line's
// numbers as written: "2.5M" is two and a half million bits a second, not the default rate.
TEST(Writer, NumbersReadAsWrittenInAPortugueseProgram) {
    test::PortugueseLocale portuguese;
    ASSERT_TRUE(portuguese.active()) << "the locale pt_BR.UTF-8 is not generated";
    test::TempDir dir;
    auto engine = Engine::create();
    auto live = liveIn(engine, "NTSC");
    auto writer = engine->create("MWriter");
    const std::string file = dir.file("portugues.avi");
    const std::string line = "format='avi' video::codec='mpeg2video' video::b='2.5M' "
                             "video::minrate='2.5M' video::maxrate='2.5M' "
                             "video::bufsize='1.5M' audio::codec='mp2'";
    query<IMWriter>(writer)->WriterNameSet(file, line);
    EXPECT_EQ(query<IMConfig>(writer)->ConfigGetAll(), line);
    writer->ObjectStart(live);
    ASSERT_EQ(writer->ObjectStateGet(), eMS_Running)
        << query<IMProps>(writer)->PropsGet("stat::error");
    std::this_thread::sleep_for(3s);
    writer->ObjectClose();
    const double videoBits = videoBitsPerSecond(file);
    EXPECT_GT(videoBits, 2.0e6);
    EXPECT_LT(videoBits, 3.0e6);
}

struct Recording {
    const char* name;
    const char* liveFormat;
    const char* file;
    const char* line;
    const char* videoCodec;
    const char* audioCodec;
    int width;
    const char* displayAr;
};

void PrintTo(const Recording& r, std::ostream* os) {
    *os << r.name;
}

class WriterRecording : public ::testing::TestWithParam<Recording> {};

// Five seconds of the test signal, judged by ffprobe and by the engine's own probe.
TEST_P(WriterRecording, FiveSecondsOfTheTestSignal) {
    const Recording& r = GetParam();
    test::TempDir dir;
    auto engine = Engine::create();
    auto live = liveIn(engine, r.liveFormat);
    auto writer = engine->create("MWriter");
    const std::string file = dir.file(r.file);
    query<IMWriter>(writer)->WriterNameSet(file, r.line);
    writer->ObjectStart(live);
    ASSERT_EQ(writer->ObjectStateGet(), eMS_Running)
        << query<IMProps>(writer)->PropsGet("stat::error");
    EXPECT_EQ(live->ObjectStateGet(), eMS_Running); // the writer's demand starts the source
    std::this_thread::sleep_for(5s);
    auto props = query<IMProps>(writer);
    EXPECT_GT(std::stod(props->PropsGet("stat::video_time")), 4.0);
    writer->ObjectClose();
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Closed);
    EXPECT_TRUE(test::waitFor([&] { return live->ObjectStateGet() == eMS_Closed; }));
    const double written = std::stod(props->PropsGet("stat::video_time"));
    EXPECT_NEAR(written, 5.0, 0.35);
    // The live queue drops rather than lags. Whatever a loaded machine sheds is counted:
    // every frame of the span is either written or dropped. (The benchmark holds the goal
    // of no drops at all on an idle machine.)
    const double rate = std::string(r.liveFormat) == "720p59.94" ? 60000.0 / 1001 : 30000.0 / 1001;
    const double frames = std::stod(props->PropsGet("stat::frames"));
    const double dropped = std::stod(props->PropsGet("stat::dropped"));
    EXPECT_GE(frames + dropped, std::round(written * rate));
    EXPECT_LE(dropped, frames / 5);
    const auto probe = test::ffprobe(file);
    ASSERT_EQ(probe.exitCode, 0);
    const int v = probe.stream("video"), a = probe.stream("audio");
    ASSERT_GE(v, 0);
    ASSERT_GE(a, 0);
    const std::string vs = "streams.stream." + std::to_string(v) + ".";
    EXPECT_EQ(probe.get(vs + "codec_name"), r.videoCodec);
    EXPECT_EQ(probe.get("streams.stream." + std::to_string(a) + ".codec_name"), r.audioCodec);
    EXPECT_EQ(probe.number(vs + "width"), r.width);
    const double frame = 1001.0 / 30000.0 * (std::string(r.liveFormat) == "720p59.94" ? 0.5 : 1.0);
    const double duration = probe.number(vs + "duration") > 0 ? probe.number(vs + "duration")
                                                              : probe.number("format.duration");
    EXPECT_NEAR(duration, written, frame + 1e-3);

    // The engine's probe of the same file.
    auto probePlaylist = engine->create("MPlaylist");
    query<IMFile>(probePlaylist)->FileNameSet(file, "");
    auto item = query<IMPlaylist>(probePlaylist)->PlaylistGetByIndex(0);
    ASSERT_NE(item, nullptr);
    auto itemProps = query<IMProps>(item);
    EXPECT_EQ(itemProps->PropsGet("file::info::video.0::codec_name"), r.videoCodec);
    EXPECT_EQ(itemProps->PropsGet("file::info::video.0::width"), std::to_string(r.width));
    EXPECT_EQ(itemProps->PropsGet("file::info::video.0::display_ar"), r.displayAr);
    EXPECT_EQ(itemProps->PropsGet("file::info::size"),
              std::to_string(std::filesystem::file_size(file)));
    // The whole media's rate, in kilobits a second.
    EXPECT_NEAR(std::stod(itemProps->PropsGet("file::info::bitrate")),
                probe.number("format.bit_rate") / 1000, 1);
    EXPECT_NEAR(std::stod(itemProps->PropsGet("file::info::video.0::duration")), duration, frame);
    query<IMFile>(probePlaylist)->FileNameSet("", "");
    EXPECT_EQ(query<IMPlaylist>(probePlaylist)->PlaylistGetCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, WriterRecording,
    ::testing::Values(
        Recording{"AviMpeg2", "NTSC", "rec.avi",
                  "format='avi' video::codec='mpeg2video' video::b='8000K' audio::codec='mp2' "
                  "audio::b='192K'",
                  "mpeg2video", "mp2", 720, "4:3"},
        Recording{"Mp4H264", "720p59.94", "rec.mp4",
                  "format='mp4' video::codec='libx264' video::preset='veryfast' audio::codec='aac'",
                  "h264", "aac", 1280, "16:9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Writer, TargetThatCannotBeOpenedGivesTheErrorStateAndItsReason) {
    test::TempDir dir;
    auto engine = Engine::create();
    auto live = liveIn(engine, "NTSC");
    auto writer = engine->create("MWriter");
    const std::string target = dir.file("no-such-folder/rec.avi");
    query<IMWriter>(writer)->WriterNameSet(target, "format='avi'");
    writer->ObjectStart(live);
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Error);
    const std::string reason = query<IMProps>(writer)->PropsGet("stat::error");
    EXPECT_NE(reason.find(target), std::string::npos) << reason;
    // The system's own words, in the language of the program's locale.
    EXPECT_NE(reason.find(std::strerror(ENOENT)), std::string::npos) << reason;
    EXPECT_EQ(live->ObjectStateGet(), eMS_Closed); // a failed writer does not run the source

    // A later good start clears the error.
    query<IMWriter>(writer)->WriterNameSet(dir.file("ok.avi"), "");
    writer->ObjectStart(live);
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Running);
    EXPECT_EQ(query<IMProps>(writer)->PropsGet("stat::error"), "");
    writer->ObjectClose();
}

TEST(Writer, StartNeedsATargetAndASource) {
    test::TempDir dir;
    auto engine = Engine::create();
    auto live = liveIn(engine, "NTSC");
    auto writer = engine->create("MWriter");
    writer->ObjectStart(live); // no target yet
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Error);
    EXPECT_FALSE(query<IMProps>(writer)->PropsGet("stat::error").empty());

    query<IMWriter>(writer)->WriterNameSet(dir.file("x.avi"), "");
    writer->ObjectStart(engine->create("MWriter")); // a writer is no source
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Error);
    writer->ObjectStart(nullptr);
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Error);
}

TEST(Writer, EmptyTargetEndsTheFileAndKeepsTheSettings) {
    test::TempDir dir;
    auto engine = Engine::create();
    auto live = liveIn(engine, "NTSC");
    auto writer = engine->create("MWriter");
    auto props = query<IMProps>(writer);
    props->PropsSet("rate_control", "true");
    props->PropsSet("pull_mode", "false");
    const std::string file = dir.file("short.avi");
    query<IMWriter>(writer)->WriterNameSet(file, "format='avi' video::codec='mpeg2video'");
    writer->ObjectStart(live);
    std::this_thread::sleep_for(1s);
    query<IMWriter>(writer)->WriterNameSet("", "");
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Closed);
    const auto probe = test::ffprobe(file);
    ASSERT_EQ(probe.exitCode, 0);
    EXPECT_NEAR(probe.number("format.duration"), 1.0, 0.3);
    EXPECT_EQ(props->PropsGet("rate_control"), "true");
    EXPECT_EQ(query<IMConfig>(writer)->ConfigGet("format::video").name, "mpeg2video");
}

TEST(Writer, SourceFormatChangeMidRecordingKeepsTheFileGoing) {
    test::TempDir dir;
    auto engine = Engine::create();
    auto live = liveIn(engine, "NTSC");
    auto writer = engine->create("MWriter");
    const std::string file = dir.file("switch.avi");
    query<IMWriter>(writer)->WriterNameSet(
        file, "format='avi' video::codec='mpeg2video' audio::codec='mp2'");
    writer->ObjectStart(live);
    std::this_thread::sleep_for(1s);
    auto format = query<IMFormat>(live);
    for (int i = 0; i < format->FormatVideoGetCount(eMFT_Input); ++i) {
        M_VID_PROPS p;
        if (format->FormatVideoGetByIndex(eMFT_Input, i, p) == "PAL")
            format->FormatVideoSet(eMFT_Input, p); // the source restarts in the new format
    }
    std::this_thread::sleep_for(1s);
    writer->ObjectClose();
    EXPECT_EQ(writer->ObjectStateGet(), eMS_Closed)
        << query<IMProps>(writer)->PropsGet("stat::error");
    const auto probe = test::ffprobe(file);
    ASSERT_EQ(probe.exitCode, 0);
    EXPECT_EQ(probe.number("streams.stream.0.width"), 720);
    EXPECT_EQ(probe.number("streams.stream.0.height"), 480); // the file keeps its first size
    EXPECT_NEAR(probe.number("format.duration"), 2.0, 0.4);
}

// What the setup dialog and the streaming frame rely on, for every format the writer lists.
TEST(WriterConfig, EveryFormatAnswersNetworkExtensionsAndRoundTripsItsLine) {
    auto engine = Engine::create();
    auto config = query<IMConfig>(engine->create("MWriter"));
    // The streaming frame's address prefill by position among the network formats.
    const std::vector<std::string> prefill = {"rtmp://", "udp://",  "rtsp://",
                                              "rtmp://", "rtmp://", "http://"};
    std::vector<std::string> network;
    const int formats = config->ConfigGetCount("format");
    ASSERT_GT(formats, 5);
    for (int i = 0; i < formats; ++i) {
        const std::string name = config->ConfigGetByIndex("format", i);
        auto attrs = config->ConfigSet("format", name);
        bool streams = false;
        ASSERT_NO_THROW(streams = attrs->AttributesBoolGet("network")) << name;
        const std::string extensions = attrs->AttributesHave("extensions").value;
        EXPECT_EQ(extensions.find(' '), std::string::npos) << name << ": " << extensions;
        if (streams) {
            EXPECT_LT(network.size(), prefill.size()) << name << ": no scheme for its position";
            if (network.size() < prefill.size()) {
                EXPECT_EQ(attrs->AttributesHave("protocol").value, prefill[network.size()]) << name;
            }
            network.push_back(name);
        } else {
            EXPECT_FALSE(extensions.empty()) << name;
        }
        for (int v = 0; v < config->ConfigGetCount("format::video"); ++v) {
            for (int a = 0; a < std::max(1, config->ConfigGetCount("format::audio")); ++a) {
                config->ConfigSet("format", name);
                const std::string vname = config->ConfigGetByIndex("format::video", v);
                auto video = config->ConfigSet("format::video", vname);
                // The frame's and the setup dialog's bitrate forms, and the frame's size.
                EXPECT_TRUE(video->AttributesStringSet("b", "20000K")) << vname;
                EXPECT_TRUE(video->AttributesStringSet("b", "2M")) << vname;
                EXPECT_TRUE(video->AttributesStringSet("video_size", "640X360")) << vname;
                if (config->ConfigGetCount("format::audio") > 0) {
                    auto audio = config->ConfigSet("format::audio",
                                                   config->ConfigGetByIndex("format::audio", a));
                    EXPECT_TRUE(audio->AttributesStringSet("b", "128K"));
                }
                const std::string line = config->ConfigGetAll();
                auto writer = engine->create("MWriter");
                ASSERT_NO_THROW(query<IMWriter>(writer)->WriterNameSet("target", line)) << line;
                EXPECT_EQ(query<IMConfig>(writer)->ConfigGetAll(), line);
            }
        }
    }
    EXPECT_EQ(network.size(), prefill.size());
    // The streaming frame's line at its creation is accepted as it stands.
    auto writer = engine->create("MWriter");
    query<IMWriter>(writer)->WriterNameSet("udp://127.0.0.1:1234",
                                           "format='mpegts' protocol='udp://' \n"
                                           "video::codec='mpeg2video' video::b='2M' \n"
                                           "audio::codec='libmp3lame' audio::b='128K'");
    EXPECT_EQ(query<IMConfig>(writer)->ConfigGetAll(),
              "format='mpegts' video::codec='mpeg2video' video::b='2M' "
              "audio::codec='libmp3lame' audio::b='128K'");
    EXPECT_FALSE(query<IMConfig>(writer)
                     ->ConfigSet("format::video", "mpeg2video")
                     ->AttributesStringSet("video_size", "wide"));
}

// An encoder far slower than the source (H.264 with the costliest analysis on one thread,
// about four times slower than 720p59.94 on a fast idle core) makes the live queue drop once
// its two seconds are full: six seconds of recording overflow it even on a machine twice as fast.
// The file still keeps real time: sound stays on its picture within one frame, and every frame
// the source was due is either in the file or counted as dropped.
TEST(Writer, DroppedFramesLeaveSoundOnThePictureAndAreCounted) {
    test::TempDir dir;
    auto engine = Engine::create();
    auto live = liveIn(engine, "720p59.94");
    auto writer = engine->create("MWriter");
    const std::string file = dir.file("slow.avi");
    query<IMWriter>(writer)->WriterNameSet(
        file, "format='avi' video::codec='libx264' video::preset='placebo' "
              "video::tune='zerolatency' video::threads='1' audio::codec='mp2'");
    writer->ObjectStart(live);
    ASSERT_EQ(writer->ObjectStateGet(), eMS_Running)
        << query<IMProps>(writer)->PropsGet("stat::error");
    std::this_thread::sleep_for(6s);
    writer->ObjectClose();
    auto props = query<IMProps>(writer);
    const int frames = std::stoi(props->PropsGet("stat::frames"));
    const int dropped = std::stoi(props->PropsGet("stat::dropped"));
    ASSERT_GT(dropped, 0) << "the encoder kept up: nothing was forced to drop";

    const double frame = 1001.0 / 60000.0;
    const auto probe = test::ffprobe(file);
    ASSERT_EQ(probe.exitCode, 0);
    const std::string vs = "streams.stream." + std::to_string(probe.stream("video")) + ".";
    // Where the last packet of each stream ends (an AVI header's sound length is rounded).
    const double video = test::streamEnd(file, "v");
    const double audio = test::streamEnd(file, "a");
    EXPECT_NEAR(audio, video, frame) << "video " << video << " s, audio " << audio << " s";
    EXPECT_NEAR(video, (frames + dropped) * frame, frame);
    EXPECT_NEAR(std::stod(props->PropsGet("stat::video_time")), video, frame);
    // The file's frame count holds the written frames and, as empty frames, the dropped.
    EXPECT_EQ(probe.number(vs + "nb_frames"), frames + dropped);
}

namespace {

// Runs the recording child until it has acknowledged `seconds`, then kills it with SIGKILL.
// Returns the last time it acknowledged.
double recordAndKill(const std::string& file, const std::string& line, double seconds) {
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = ZJ8_RECORD_CHILD;
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()),
                            const_cast<char*>(line.c_str()), const_cast<char*>("NTSC"), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return -1;
    }
    FILE* child = fdopen(out[0], "r");
    double acknowledged = 0;
    char buf[64];
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (acknowledged < seconds && std::chrono::steady_clock::now() < giveUp &&
           fgets(buf, sizeof buf, child))
        acknowledged = test::number(buf);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    fclose(child);
    return acknowledged;
}

} // namespace

// A recording killed mid-way (a crash, a power cut) leaves a file that plays up to about
// where it was: of what the writer reported written, at most a second is lost.
TEST(Writer, KilledRecordingStaysPlayable) {
    struct Case {
        const char* file;
        const char* line;
    };
    for (const Case& c :
         {Case{"killed.mp4", "format='mp4' video::codec='libx264' video::preset='ultrafast' "
                             "audio::codec='aac'"},
          // x264's default preset looks far ahead.
          Case{"killed-medium.mp4", "format='mp4' video::codec='libx264' audio::codec='aac'"},
          Case{"killed.mov", "format='mov' video::codec='mpeg2video' audio::codec='pcm_s16le'"},
          Case{"killed.avi", "format='avi' video::codec='mpeg2video' audio::codec='mp2'"}}) {
        test::TempDir dir;
        const std::string file = dir.file(c.file);
        const double acknowledged = recordAndKill(file, c.line, 4.0);
        ASSERT_GE(acknowledged, 4.0) << c.file;
        const auto probe = test::ffprobe(file);
        ASSERT_EQ(probe.exitCode, 0) << c.file;
        EXPECT_GE(probe.stream("audio"), 0) << c.file;
        const int decoded = test::decodedFrames(file);
        EXPECT_GE(decoded * 1001.0 / 30000.0, acknowledged - 1.0) << c.file;

        // The engine's probe finds the duration that decodes.
        auto engine = Engine::create();
        auto player = engine->create("MPlaylist");
        auto item = query<IMPlaylist>(player)->PlaylistAdd(nullptr, file, "", -1);
        ASSERT_NE(item, nullptr) << c.file;
        EXPECT_NEAR(item->FileInOutGet().duration_s, decoded * 1001.0 / 30000.0, 0.5) << c.file;
    }
}

// A disk that fills mid-recording: the writer takes the error state with the system's
// reason, and what reached the disk stays playable.
TEST(Writer, FullDiskGivesTheErrorStateAndAPlayableFile) {
    for (const char* name : {"full.avi", "full.mp4"}) {
        test::SmallDisk disk("2m");
        if (!disk.mounted())
            GTEST_SKIP() << "mounting a tmpfs is not permitted here: the full disk is not tried";
        auto engine = Engine::create();
        auto live = liveIn(engine, "NTSC");
        auto writer = engine->create("MWriter");
        const std::string file = disk.file(name);
        query<IMWriter>(writer)->WriterNameSet(
            file, std::string("video::codec='mpeg2video' video::b='8000K' video::minrate='8000K' "
                              "video::maxrate='8000K' video::bufsize='1835008' format='") +
                      (std::string(name).ends_with(".avi") ? "avi" : "mp4") + "'");
        writer->ObjectStart(live);
        ASSERT_EQ(writer->ObjectStateGet(), eMS_Running) << name;
        ASSERT_TRUE(test::waitFor([&] { return writer->ObjectStateGet() == eMS_Error; }, 30s))
            << name;
        const auto props = query<IMProps>(writer);
        EXPECT_NE(props->PropsGet("stat::error").find(std::strerror(ENOSPC)), std::string::npos)
            << props->PropsGet("stat::error");
        const double written = std::stod(props->PropsGet("stat::video_time"));
        writer->ObjectClose();
        EXPECT_EQ(writer->ObjectStateGet(), eMS_Error) << name; // the failure stays readable
        live->ObjectClose();
        ASSERT_EQ(test::ffprobe(file).exitCode, 0) << name;
        EXPECT_GE(test::decodedFrames(file) * 1001.0 / 30000.0, written - 2.0) << name;
    }
}

// A writer given no rates writes at a station's rates, not the encoder's bare defaults.
TEST(Writer, EmptyParameterLineRecordsHdAtBroadcastRate) {
    test::TempDir dir;
    auto engine = Engine::create();
    auto live = liveIn(engine, "1080i59.94");
    auto writer = engine->create("MWriter");
    const std::string file = dir.file("fresh.avi");
    query<IMWriter>(writer)->WriterNameSet(file, "");
    writer->ObjectStart(live);
    ASSERT_EQ(writer->ObjectStateGet(), eMS_Running);
    std::this_thread::sleep_for(3s);
    writer->ObjectClose();
    const auto probe = test::ffprobe(file);
    ASSERT_EQ(probe.exitCode, 0);
    const std::string vs = "streams.stream." + std::to_string(probe.stream("video")) + ".";
    const std::string as = "streams.stream." + std::to_string(probe.stream("audio")) + ".";
    EXPECT_EQ(probe.get(vs + "codec_name"), "mpeg2video");
    const double videoBits = videoBitsPerSecond(file);
    EXPECT_GT(videoBits, 18e6);
    EXPECT_LT(videoBits, 23e6);
    EXPECT_GE(probe.number(as + "bit_rate"), 256000);
}
